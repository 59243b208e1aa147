#include "client/clientpriv.h"

#include <QKeyEvent>
#include <QStyle>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"

using namespace win;

namespace {

constexpr TLangText kCaption{"Send private message", "private Nachricht senden"};
constexpr TLangText kHeading{"private message to:", "private Nachricht an:"};
constexpr TLangText kOk{"OK", "OK"};
constexpr TLangText kCancel{"Cancel", "Abbruch"};

}  // namespace

TForm5::TForm5(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setFixedSize(435, 129);

    messy = new QLineEdit(this);
    messy->setGeometry(8, 32, 419, 21);

    Label2 = new QLabel(this);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setGeometry(8, 8, 120, 16);

    nick = new QLabel(this);
    nick->setTextFormat(Qt::PlainText);
    QFont bold = font();
    bold.setBold(true);
    nick->setFont(bold);
    nick->setGeometry(132, 8, 295, 16);

    ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    ok->setGeometry(256, 72, 80, 27);
    abbruch = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    abbruch->setGeometry(347, 72, 80, 27);
    ok->setText(AnsiToQString(kOk.get()));

    setTabOrder(messy, ok);
    setTabOrder(ok, abbruch);
    messy->installEventFilter(this);
    connect(ok, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(abbruch, &QPushButton::clicked, this, [this] { done(mrCancel); });

    Guarded([this] { FormCreate(); });
}

void TForm5::FormCreate() {
    setWindowTitle(AnsiToQString(kCaption.get()));
    Label2->setText(AnsiToQString(kHeading.get()));
    abbruch->setText(AnsiToQString(kCancel.get()));
}

void TForm5::messyKeyDown(int Key) {
    if (Key == 13) ok->click();
}

void TForm5::setVisible(bool visible) {
    if (visible) {
        move((ScreenWidth() - width()) / 2, (ScreenHeight() - height()) / 2);
        messy->setFocus();
    }
    QDialog::setVisible(visible);
}

void TForm5::reject() { done(mrCancel); }

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
    if (watched == messy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so the dialog's own default-button handling does
            // not act on the same key a second time.
            Guarded([this] { messyKeyDown(13); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
