#include "client/clientpager.h"

#include <QKeyEvent>
#include <QShowEvent>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"

using namespace win;

namespace {

constexpr TLangText kCaption{"Pager", "Pager"};
constexpr TLangText kHeading{"You received a call from", "Du hast einen Anruf bekommen von:"};
constexpr TLangText kAccept{"Accept", "Annehmen"};
constexpr TLangText kIgnore{"Ignore", "Ignorieren"};

}  // namespace

TForm3::TForm3(QWidget* owner) : QDialog(owner) {
    // A fixed dialog frame that stays above the other windows; no help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(AnsiToQString(kCaption.get()));
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setFixedSize(200, 90);

    Label1 = new QLabel(this);
    QFont big = font();
    big.setPixelSize(16);
    Label1->setFont(big);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The German heading is wider than the dialog: it takes two lines.
    Label1->setWordWrap(true);
    Label1->setGeometry(4, 2, 192, 38);

    Button1 = new QPushButton(this);
    Button1->setGeometry(16, 60, 75, 25);
    Button2 = new QPushButton(this);
    Button2->setGeometry(109, 60, 75, 25);

    pagenick = new QLabel(this);
    pagenick->setTextFormat(Qt::PlainText);
    pagenick->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont bold = font();
    bold.setBold(true);
    pagenick->setFont(bold);
    pagenick->setGeometry(4, 40, 192, 18);

    setTabOrder(Button1, Button2);
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrIgnore); });

    Guarded([this] { FormCreate(); });
}

void TForm3::FormCreate() {
    Label1->setText(AnsiToQString(kHeading.get()));
    Button2->setText(AnsiToQString(kIgnore.get()));
    Button1->setText(AnsiToQString(kAccept.get()));
}

void TForm3::FormShow() {
    raise();
    activateWindow();
}

void TForm3::setVisible(bool visible) {
    // Centred on the screen each time it comes up.
    if (visible) move((ScreenWidth() - width()) / 2, (ScreenHeight() - height()) / 2);
    QDialog::setVisible(visible);
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    // Neither button is the dialog's cancel button: Esc leaves the call
    // waiting for an answer instead of ending the dialog. (The close box
    // still ends it, with a result that counts as Accept.)
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
