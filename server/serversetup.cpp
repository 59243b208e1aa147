#include "server/serversetup.h"

#include <QCloseEvent>
#include <QFont>
#include <QShowEvent>
#include <algorithm>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/inifiles.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "platform/topwindows.h"
#include "server/main.h"

using namespace win;

namespace {

constexpr TLangText kRestart{"Restart", "Neustart"};
constexpr TLangText kCancel{"Cancel", "Abbruch"};
constexpr TLangText kNotice{"You have to restart the server to get the changes active!",
                            "\xC4nderungen treten erst nach Neustart des Servers ein !"};

// A handler's error is shown by the application's default handling, and the
// dialog stays as the error left it (open).
QPushButton* MakeButton(QWidget* parent, int x, const char* text) {
    auto* b = new QPushButton(AnsiToQString(text), parent);
    b->setGeometry(x, 75, 75, 25);
    // Enter presses the focused button, as Space does; the dialog has no
    // default button that Enter in the port field would press.
    b->setAutoDefault(true);
    b->setDefault(false);
    return b;
}

}  // namespace

TForm3::TForm3(TForm1* form1, QWidget* parent) : QWidget(parent), Form1(form1) {
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setWindowTitle("Brambix-Server Setup");
    resize(309, 170);
    Label1 = new QLabel("Port:", this);
    Label1->move(15, 15);
    port = new QLineEdit("1007", this);
    port->setGeometry(15, 30, 66, 21);
    ok = MakeButton(this, 15, "OK");
    BitBtn3 = MakeButton(this, 110, "Neustart");
    abbruch = MakeButton(this, 205, "Abbruch");
    Label2 = new QLabel(AnsiToQString("\xC4nderungen treten erst nach Neustart des Servers Auf!"), this);
    Label2->setGeometry(20, 115, 259, 13);
    connect(ok, &QPushButton::clicked, this, [this] { Guarded([this] { okClick(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn3Click(); }); });
    connect(abbruch, &QPushButton::clicked, this, [this] { Guarded([this] { abbruchClick(); }); });
    // Centred on the screen.
    move((ScreenWidth() - width()) / 2, (ScreenHeight() - height()) / 2);
}

void TForm3::Create() {
    Guarded([this] { FormCreate(); });
}

void TForm3::FormCreate() {
    std::string arg = ParamStr(1);
    FProfileChar = arg.empty() ? '0' : arg[0];
    BitBtn3->setText(AnsiToQString(kRestart.get()));
    abbruch->setText(AnsiToQString(kCancel.get()));
    Label2->setText(AnsiToQString(kNotice.get()));
    // Designed 259 wide; wider where the font here needs it, so the notice
    // is never cut off.
    Label2->resize(std::max(259, Label2->sizeHint().width()), 13);
}

void TForm3::FormShow() { port->setText(AnsiToQString(Form1->TcpServer1->Port)); }

void TForm3::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
    QWidget::showEvent(event);
}

void TForm3::Show() { BringToFront(this); }

void TForm3::speichern() {
    TIniFile ini("Server.ini");
    ini.WriteString(std::string("Config") + FProfileChar, "Port", QStringToAnsi(port->text()));
}

void TForm3::okClick() {
    speichern();
    Form1->neuer_port(QStringToAnsi(port->text()));
    hide();
}

void TForm3::BitBtn3Click() {
    speichern();
    Form1->neuer_port(QStringToAnsi(port->text()));
    Form1->herunterfahren();
    Form1->initialisieren();
    hide();
}

void TForm3::abbruchClick() { hide(); }

void TForm3::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}
