/*
 * Builds the fixed-size dialog for an offered file, fills in its captions in the chosen language
 * and centres it whenever it is shown. The constructor creates the controls first, then FormCreate
 * sets their texts; the buttons end the dialog with its modal result.
 */
#include "client/cilentfile.h"

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"

using namespace win;

namespace {

constexpr TLangText kCaption{"Receive File", "Datei empfangen"};
constexpr TLangText kFile{"File:", "Datei:"};
// The literal is split because a hex escape takes every hex digit that follows: unsplit, the "e"
// would become part of \xDF.
constexpr TLangText kSize{"Size:",
                          "Gr\xF6\xDF"
                          "e:"};
constexpr TLangText kFrom{"from:", "von  :"};
constexpr TLangText kSaveAs{"save as:", "speichern unter::"};
constexpr TLangText kGet{"Get File", "Speichern"};
constexpr TLangText kCancel{"Cancel", "Abbruch"};

QLabel* PlainLabel(QWidget* parent, int x, int y, int w, int h) {
    auto* l = new QLabel(parent);
    // Without this QLabel guesses the format and would render text that looks like HTML.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(x, y, w, h);
    return l;
}

}  // namespace

TForm7::TForm7(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setFixedSize(226, 181);

    Label1 = PlainLabel(this, 8, 8, 60, 16);
    Label2 = PlainLabel(this, 8, 28, 60, 16);
    Label3 = PlainLabel(this, 8, 48, 60, 16);
    Label4 = PlainLabel(this, 8, 72, 210, 16);
    datei = PlainLabel(this, 72, 8, 146, 16);
    groesse = PlainLabel(this, 72, 28, 146, 16);
    von = PlainLabel(this, 72, 48, 146, 16);
    speichernunter = new QLineEdit(this);
    speichernunter->setGeometry(8, 92, 210, 21);
    Button1 = new QPushButton(this);
    Button1->setGeometry(16, 140, 89, 25);
    Button2 = new QPushButton(this);
    Button2->setGeometry(121, 140, 89, 25);
    Button1->setDefault(true);

    setTabOrder(speichernunter, Button1);
    setTabOrder(Button1, Button2);
    // done() hides the dialog and sets the result. Escape ends in reject() with result 0, which is
    // neither mrOk nor mrCancel, so acceptance is told by comparing with mrOk.
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });

    Guarded([this] { FormCreate(); });
}

void TForm7::FormCreate() {
    setWindowTitle(AnsiToQString(kCaption.get()));
    Label1->setText(AnsiToQString(kFile.get()));
    Label2->setText(AnsiToQString(kSize.get()));
    Label3->setText(AnsiToQString(kFrom.get()));
    Label4->setText(AnsiToQString(kSaveAs.get()));
    Button1->setText(AnsiToQString(kGet.get()));
    Button2->setText(AnsiToQString(kCancel.get()));
}

// Both show() and exec() come through here. The move precedes the base call, so the dialog appears
// in place: on a screen 1920 wide its left edge is (1920 - 226) / 2 = 847.
void TForm7::setVisible(bool visible) {
    // Centred on the screen each time it comes up.
    if (visible) move((ScreenWidth() - width()) / 2, (ScreenHeight() - height()) / 2);
    QDialog::setVisible(visible);
}
