#include "server/main.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <unordered_map>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/inifiles.h"
#include "platform/lang.h"
#include "platform/sysutils.h"

using namespace win;

namespace {

constexpr char kVersionChar = '7';
constexpr const char* kIniFile = "Server.ini";
constexpr const char* kListEnd = "** ENDE **";
constexpr size_t kMaxNick = 20;

constexpr TLangText kGreetHead{"cmd_greet|Harbeck V1.7 - There are ", "cmd_greet|Harbeck V1.7 - Es sind "};
constexpr TLangText kGreetTail{" users online.", " Benutzer anwesend."};
constexpr TLangText kRejectLimit{"cmd_reject|There are too much users, can`t connect!",
                                 "cmd_reject|Zu viele benutzer, kann Verbindung nicht herstellen!"};
constexpr TLangText kRejectAddress{"cmd_reject|Your IP is not accepted!", "cmd_reject|Deine IP ist nicht zugelassen!"};
constexpr TLangText kRejectVersion{"cmd_message|0system> You need at least Version 1.7! - Bye",
                                   "cmd_message|0system> Du brauchst mindestens Version 1.7! - Bye"};

// Window texts (8-bit ANSI: "\xB4" is the acute accent of "IP´s").
constexpr TLangText kBox1{"Server Information", "Server Informationen"};
constexpr TLangText kLabel4{"Server Adress:", "Server Adresse:"};
constexpr TLangText kLabel6{"Current Users:", "Benutzeranzahl:"};
constexpr TLangText kGroupBox1{"Winsock Information", "Winsock Informationen"};
constexpr TLangText kBegrenzen{"Limit amount of users to", "Benutzeranzahl begrenzen auf"};
constexpr TLangText kAccept{"accept following IP\xB4s", "bestimmte IP\xB4s zulassen"};
constexpr TLangText kDeny{"deny following IP\xB4s", "bestimmte IP\xB4s nicht zulassen"};
constexpr TLangText kAllgemein{"General", "Allgemein"};
constexpr TLangText kSicherheit{"Security", "Sicherheit"};
constexpr TLangText kInvalidIp{"Invalid IP!\r\nUse IPs like 123.34.12.12",
                               "Fehlerhafte IP!\r\nIPs m\xFCssen so aussehen: 123.34.12.12"};

// Our own texts for what the user must know about a server that cannot serve.
constexpr TLangText kNotListening{"Not listening on port ", "Keine Verbindungen auf Port "};
constexpr TLangText kLowPortHint{
    "Ports below 1024 need privileges on Linux: choose a port from 1024 up in Setup, "
    "or allow it with: sudo sysctl net.ipv4.ip_unprivileged_port_start=",
    "Ports unter 1024 brauchen auf Linux Rechte: im Setup einen Port ab 1024 w\xE4hlen "
    "oder ihn erlauben mit: sudo sysctl net.ipv4.ip_unprivileged_port_start="};
constexpr TLangText kOutOfDescriptors{"No descriptors left: new connections wait until some are free. ",
                                      "Keine Deskriptoren frei: neue Verbindungen warten, bis welche frei sind. "};
constexpr TLangText kLimitNotNumber{"The user limit is not a whole number: no limit in force.",
                                    "Die Benutzergrenze ist keine ganze Zahl: keine Grenze aktiv."};

const std::string kToolTipHead = "Brambix-Server V1.7 - Port ";

// Cuts text at its first "|": field before it, remainder after it. With no
// "|" the field is empty and the remainder is the whole text.
void Cut(const std::string& text, std::string& field, std::string& remainder) {
    size_t p = text.find('|');
    if (p == std::string::npos) {
        field.clear();
        remainder = text;
    } else {
        field = text.substr(0, p);
        remainder = text.substr(p + 1);
    }
}

// A chat line or a private message: the one kind of message that changes
// nothing a client holds (see "spacing").
bool IsLine(const std::string& text) { return text.compare(0, 12, "cmd_message|") == 0; }

// The text between the first and the second "|" (empty with fewer than two).
std::string SecondField(const std::string& text) {
    size_t p1 = text.find('|');
    if (p1 == std::string::npos) return {};
    size_t p2 = text.find('|', p1 + 1);
    if (p2 == std::string::npos) return {};
    return text.substr(p1 + 1, p2 - p1 - 1);
}

// Used when no tray form is attached (tests, a bare status window).
class TPlainShell : public TServerShell {
public:
    void SetToolTip(const std::string&) override {}
    void SetMenuItemsEnabled(bool) override {}
    void ShowAboutBox() override {}
};

QLabel* MakeLabel(QWidget* parent, int x, int y, const char* text) {
    auto* l = new QLabel(AnsiToQString(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// No entry selected, the field's text kept.
void Unselect(QComboBox* box) {
    const QString text = box->currentText();
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

QComboBox* MakeListBox(QWidget* parent, int x, int y, int w, int h) {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);  // entries come only through "+"
    c->setCompleter(nullptr);
    c->setGeometry(x, y, w, h);
    return c;
}

}  // namespace

TForm1::TForm1(TServerShell* shell, QWidget* parent) : QWidget(parent) {
    SetShell(shell);
    // Border icons: the system menu with its close box, nothing else; the
    // border stays resizable.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setWindowTitle(AnsiToQString("Brambix-Server V1.7 "));

    Page = new QTabWidget(this);
    Page->setGeometry(0, 0, 406, 153);
    Allgemein = new QWidget;
    Sicherheit = new QWidget;
    Page->addTab(Allgemein, "Allgemein");
    Page->addTab(Sicherheit, "Sicherheit");
    Page->setCurrentWidget(Allgemein);

    box1 = new QGroupBox("Server Information", Allgemein);
    box1->setGeometry(8, 8, 185, 105);
    Label4 = MakeLabel(box1, 14, 24, "Server Adress:");
    Label5 = MakeLabel(box1, 16, 48, "Server Port:");
    Label6 = MakeLabel(box1, 16, 72, "Current Users:");
    server = MakeLabel(box1, 96, 24, "0.0.0.0");
    server->resize(85, server->height());
    port = new TDigit(box1);
    port->move(96, 48);
    port->SetZoomfaktor(60);
    users = new TDigit(box1);
    users->move(96, 72);
    users->SetZoomfaktor(60);

    GroupBox1 = new QGroupBox("Winsock Information", Allgemein);
    GroupBox1->setGeometry(204, 8, 185, 105);
    Label1 = MakeLabel(GroupBox1, 8, 24, "Ws Version");
    Version = MakeLabel(GroupBox1, 72, 24, "1");
    Label2 = MakeLabel(GroupBox1, 8, 48, "Max. Users:");
    max = MakeLabel(GroupBox1, 72, 48, "0");
    Label3 = MakeLabel(GroupBox1, 8, 72, "Status:");
    status = MakeLabel(GroupBox1, 48, 72, "ok");
    for (QLabel* l : {Version, max, status}) l->resize(110, l->height());

    listenState = MakeLabel(Allgemein, 8, 114, "");
    listenState->setGeometry(8, 114, 384, 14);
    listenState->setStyleSheet("color: #b00000");

    begrenzen = new QCheckBox("Benutzeranzahl begrenzen auf", Sicherheit);
    begrenzen->setGeometry(12, 24, 173, 17);
    begrenzen_auf = new QLineEdit("10", Sicherheit);
    begrenzen_auf->setGeometry(184, 20, 45, 21);
    accept = new QCheckBox("bestimmte IP's zulassen:", Sicherheit);
    accept->setGeometry(12, 60, 161, 17);
    accept_box = MakeListBox(Sicherheit, 184, 56, 141, 21);
    add = new QPushButton("+", Sicherheit);
    add->setGeometry(332, 56, 25, 21);
    remove = new QPushButton("-", Sicherheit);
    remove->setGeometry(364, 56, 25, 21);
    deny = new QCheckBox("bestimmte IP's nicht zulassen:", Sicherheit);
    deny->setGeometry(12, 96, 165, 17);
    deny_box = MakeListBox(Sicherheit, 184, 92, 141, 21);
    Button1 = new QPushButton("+", Sicherheit);
    Button1->setGeometry(332, 92, 25, 21);
    Button2 = new QPushButton("-", Sicherheit);
    Button2->setGeometry(364, 92, 25, 21);
    limitState = MakeLabel(Sicherheit, 12, 114, "");
    limitState->setGeometry(12, 114, 380, 14);
    limitState->setStyleSheet("color: #b00000");
    // Enter presses the focused button, as Space does; none is a default
    // that Enter in the list fields would press.
    for (QPushButton* b : {add, remove, Button1, Button2}) {
        b->setAutoDefault(true);
        b->setDefault(false);
    }

    connect(add, &QPushButton::clicked, this, [this] { addClick(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // A user's keys go to the combo box, which has the focus and hands them
    // to its line edit directly: a filter on the line edit would see none.
    accept_box->installEventFilter(this);
    deny_box->installEventFilter(this);

    TcpServer1 = std::make_unique<THarbeck>();
    TcpServer1->OnError = [this](TSocketBase* s, int e, const std::string& m) { TcpServer1Error(s, e, m); };
    TcpServer1->OnData = [this](TSocketBase* s, SOCKET k) { TCPServer1Data(s, k); };
    TcpServer1->OnAccept = [this](TSocketBase* s, SOCKET k) { TCPServer1Accept(s, k); };
    TcpServer1->OnLeft = [this](TSocketBase* s, SOCKET k, const std::string& n) { TcpServer1Left(s, k, n); };

    // The gradient caption bar, as the form sets it; nothing changes it later.
    MSOfficeCaption1 = new TMSOfficeCaption(this);
    MSOfficeCaption1->AppNameText.Caption = "Brambix-Server V1.7";
    MSOfficeCaption1->AppNameText.ColorActive = clBlack;
    MSOfficeCaption1->AppNameText.Font = fkSystemB;
    MSOfficeCaption1->CaptionText.Font = fkSystem;
    MSOfficeCaption1->CompanyText.Font = fkSystemBI;
    MSOfficeCaption1->Color = clAqua;
    MSOfficeCaption1->Enabled = geAlways;
    MSOfficeCaption1->SetFormCaption(QStringToAnsi(windowTitle()));
    Page->move(0, TMSOfficeCaption::kHeight);

    FClock.start();
    FLinkTimer.setSingleShot(true);
    FLinkTimer.setTimerType(Qt::PreciseTimer);  // the gaps are a few ms
    connect(&FLinkTimer, &QTimer::timeout, this, [this] { ServeDue(); });
    FSweepTimer.setInterval(1000);
    connect(&FSweepTimer, &QTimer::timeout, this, [this] { SweepLinks(); });
    FSweepTimer.start();

    resize(414, 180);
}

TForm1::~TForm1() = default;

void TForm1::SetShell(TServerShell* shell) {
    if (shell) {
        FShell = shell;
        FOwnShell.reset();
    } else {
        FOwnShell = std::make_unique<TPlainShell>();
        FShell = FOwnShell.get();
    }
}

void TForm1::Create() {
    try {
        FormCreate();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

void TForm1::FormCreate() {
    std::string arg = ParamStr(1);
    FProfileChar = arg.empty() ? '0' : arg[0];
    initialisieren();
    box1->setTitle(AnsiToQString(kBox1.get()));
    Label4->setText(AnsiToQString(kLabel4.get()));
    Label4->adjustSize();
    Label6->setText(AnsiToQString(kLabel6.get()));
    Label6->adjustSize();
    GroupBox1->setTitle(AnsiToQString(kGroupBox1.get()));
    Version->setText(AnsiToQString(TcpServer1->WinsockVersion));
    max->setText(QString::number(TcpServer1->MaxSockets));
    status->setText(AnsiToQString(TcpServer1->SystemStatus));
    begrenzen->setText(AnsiToQString(kBegrenzen.get()));
    accept->setText(AnsiToQString(kAccept.get()));
    deny->setText(AnsiToQString(kDeny.get()));
    Page->setTabText(Page->indexOf(Allgemein), AnsiToQString(kAllgemein.get()));
    Page->setTabText(Page->indexOf(Sicherheit), AnsiToQString(kSicherheit.get()));
}

void TForm1::initialisieren() {
    TIniFile ini(kIniFile);
    const std::string pc(1, FProfileChar);

    // The keys "0", "1", ... up to the first missing one or the end marker;
    // the section is read once, however long the list.
    auto loadList = [&](QComboBox* box, const std::string& section) {
        QString text = box->currentText();
        box->clear();
        std::unordered_map<std::string, std::string> values;
        for (auto& kv : ini.ReadSectionValues(section)) values.emplace(std::move(kv));
        QStringList entries;
        for (int n = 0;; ++n) {
            auto it = values.find(std::to_string(n));
            if (it == values.end() || it->second == kListEnd) break;
            entries.append(AnsiToQString(it->second));
        }
        box->addItems(entries);
        Unselect(box);
        box->setEditText(text);
    };
    loadList(accept_box, "Accept" + pc);
    loadList(deny_box, "Deny" + pc);

    const std::string windows = "Windows" + pc;
    resize(ini.ReadInteger(windows, "width", 415), height());
    resize(width(), ini.ReadInteger(windows, "height", 180));
    move(OnScreenLeft(ini.ReadInteger(windows, "xpos", (ScreenWidth() - width()) / 2), width()), y());
    move(x(), OnScreenTop(ini.ReadInteger(windows, "ypos", (ScreenHeight() - y()) / 2), height()));

    const std::string security = "Security" + pc;
    begrenzen_auf->setText(AnsiToQString(ini.ReadString(security, "max", "10")));
    begrenzen->setChecked(ini.ReadBool(security, "limit", false));
    accept->setChecked(ini.ReadBool(security, "accept", false));
    deny->setChecked(ini.ReadBool(security, "deny", false));

    std::string p = ini.ReadString("Config" + pc, "Port", "1007");
    TcpServer1->Port = p;
    FPendingPort = p;

    FToolTip = kToolTipHead + p;
    FShell->SetToolTip(FToolTip);

    const std::string about = "About" + pc;
    bool show = ini.ReadBool(about, "Show", true);
    if (show) ini.WriteBool(about, "Show", false);

    if (show) {
        FShell->SetMenuItemsEnabled(false);
        FShell->ShowAboutBox();
        FShell->SetMenuItemsEnabled(true);
        // Shutdown was chosen while the box was open: the settings are saved
        // and the program ends, so nothing may start listening now.
        if (FShell->Ending()) return;
    }
    server->setText(AnsiToQString(TcpServer1->LocalAddress()));
    port->SetWert(FPendingPort);
    users->SetWert("0");
    listenState->clear();
    FDescriptorsOut = false;
    TcpServer1->LastError = 0;
    try {
        TcpServer1->Listen();
    } catch (const EConvertError& e) {
        ShowListenFailure(0, e.what());
        throw;
    }
    if (TcpServer1->State != ssListening) ShowListenFailure(TcpServer1->LastError);
}

void TForm1::ShowListenFailure(int Code, const std::string& Reason) {
    std::string text = std::string(kNotListening.get()) + TcpServer1->Port;
    if (Code != 0) text += ": " + TCustom2Socket::ErrorText(Code) + " (" + std::to_string(Code) + ")";
    else if (!Reason.empty()) text += ": " + Reason;
    listenState->setText(AnsiToQString(text));
    listenState->setToolTip(AnsiToQString(text));
    std::string line = text;
    std::int32_t n = 0;
    if (Code == WSAEACCES && TryStrToInt(TcpServer1->Port, n))
        line += "\n" + std::string(kLowPortHint.get()) + std::to_string(n);
    else if (Code == WSAEACCES) line += "\n" + std::string(kLowPortHint.get()) + "<port>";
    if (Code == WSAEACCES) listenState->setToolTip(AnsiToQString(line));
    std::fprintf(stderr, "harbeck: %s\n", QStringToAnsi(AnsiToQString(line)).c_str());
    FToolTip = kToolTipHead + TcpServer1->Port + ": " +
               (Code != 0        ? TCustom2Socket::ErrorText(Code)
                : Reason.empty() ? std::string("-")
                                 : Reason);
    FShell->SetToolTip(FToolTip);
}

void TForm1::herunterfahren() {
    TIniFile ini(kIniFile);
    // The whole new file is made in memory and replaces the old one at once:
    // a kill in the middle must not leave an address list half written.
    ini.BeginUpdate();
    const std::string pc(1, FProfileChar);
    auto saveList = [&](QComboBox* box, const std::string& section) {
        ini.EraseSection(section);
        for (int n = 0; n < box->count(); ++n)
            ini.WriteString(section, std::to_string(n), QStringToAnsi(box->itemText(n)));
    };
    saveList(accept_box, "Accept" + pc);
    saveList(deny_box, "Deny" + pc);
    const std::string security = "Security" + pc;
    ini.WriteString(security, "max", QStringToAnsi(begrenzen_auf->text()));
    ini.WriteBool(security, "limit", begrenzen->isChecked());
    ini.WriteBool(security, "accept", accept->isChecked());
    ini.WriteBool(security, "deny", deny->isChecked());
    const std::string windows = "Windows" + pc;
    ini.WriteInteger(windows, "width", width());
    ini.WriteInteger(windows, "height", height());
    ini.WriteInteger(windows, "xpos", x());
    ini.WriteInteger(windows, "ypos", y());
    ini.WriteString("Config" + pc, "Port", FPendingPort);
    ini.UpdateFile();

    // The notice arrives alone: what still waited is dropped (the clients
    // are told the server is gone, which is all that still matters to them),
    // and the notice keeps its gap to what went before.
    SettleBeforeNotice();
    auto notice = std::make_shared<const std::string>("cmd_disconnect|");
    for (int i = 0; i < TcpServer1->Clients->Count(); ++i)
        TcpServer1->SendString(TcpServer1->Clients->GetSocket(i), notice);
    TcpServer1->Close();
    FOffers.clear();
    FLinks.clear();
    FDue = {};
    FLinkTimer.stop();
}

void TForm1::neuer_port(const std::string& port) { FPendingPort = port; }

void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The page control fills what the caption bar leaves of the window.
    Page->setGeometry(0, TMSOfficeCaption::kHeight, width(), std::max(0, height() - TMSOfficeCaption::kHeight));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const bool released =
        (watched == accept_box && FAcceptKeys.Released(event)) || (watched == deny_box && FDenyKeys.Released(event));
    if (released) {
        int key = static_cast<QKeyEvent*>(event)->key();
        int code = (key == Qt::Key_Return || key == Qt::Key_Enter) ? 13 : key;
        if (watched == accept_box) accept_boxKeyUp(code);
        else deny_boxKeyUp(code);
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------ Security page

int TForm1::CountChar(const std::string& Text, char C) {
    int n = 0;
    for (char c : Text)
        if (c == C) ++n;
    return n;
}

void TForm1::AddPattern(QComboBox* box) {
    std::string t = QStringToAnsi(box->currentText());
    if (t.empty()) {
        box->setEditText(QString());
        return;
    }
    if (CountChar(t, '.') == 3) {
        const int selected = box->currentIndex();
        box->addItem(AnsiToQString(t));
        // Adding an entry selects none (Qt selects the first one added to an
        // empty box).
        if (selected < 0) Unselect(box);
        box->setEditText(QString());
        return;
    }
    ShowMessage(kInvalidIp.get());
}

void TForm1::RemovePattern(QComboBox* box) {
    if (!box->currentText().isEmpty()) {
        // The entry at the selection, whatever the field shows; with none
        // selected nothing goes. Deleting it leaves no entry selected.
        const int i = box->currentIndex();
        if (i >= 0) {
            box->removeItem(i);
            Unselect(box);
        }
    }
    box->setEditText(QString());
}

void TForm1::addClick() { AddPattern(accept_box); }
void TForm1::Button1Click() { AddPattern(deny_box); }
void TForm1::removeClick() { RemovePattern(accept_box); }
void TForm1::Button2Click() { RemovePattern(deny_box); }

void TForm1::accept_boxKeyUp(int Key) {
    if (Key == 13 && !accept_box->currentText().isEmpty()) add->click();
}

void TForm1::deny_boxKeyUp(int Key) {
    if (Key == 13 && !deny_box->currentText().isEmpty()) Button1->click();
}

std::vector<std::string> TForm1::Patterns(const QComboBox* box) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(box->count()));
    for (int i = 0; i < box->count(); ++i) out.push_back(QStringToAnsi(box->itemText(i)));
    return out;
}

// ---------------------------------------------------------- protocol engine

int TForm1::UserCount() const { return static_cast<std::uint16_t>(StrToIntDef(users->Wert(), 0)); }

void TForm1::SetUserCount(int Count) { users->SetWert(std::to_string(static_cast<std::uint16_t>(Count))); }

std::string TForm1::RegisteredNick(SOCKET Socket) const {
    int i = TcpServer1->Clients->IndexOfSocket(Socket);
    return i < 0 ? std::string() : TcpServer1->Clients->GetNick(i);
}

// The first connection holding Nick; the placeholder names nobody.
int TForm1::TargetIndex(const std::string& Nick) const {
    if (Nick == kPlaceholderNick) return -1;
    return TcpServer1->Clients->IndexOfNick(Nick);
}

void TForm1::ForgetOffers(SOCKET Socket) {
    for (auto it = FOffers.begin(); it != FOffers.end();) {
        if (it->first == Socket || it->second == Socket) it = FOffers.erase(it);
        else ++it;
    }
}

std::string TForm1::ClientAddress(SOCKET Socket) {
    int i = TcpServer1->Clients->IndexOfSocket(Socket);
    if (i >= 0 && !TcpServer1->Clients->GetAddress(i).empty()) return TcpServer1->Clients->GetAddress(i);
    return TcpServer1->SocketAddress(Socket);
}

// Errors are ignored, except that running out of descriptors is said once
// (accepting waits meanwhile), until a connection is accepted again.
void TForm1::TcpServer1Error(TSocketBase*, int Error, const std::string&) {
    if (Error != WSAEMFILE || FDescriptorsOut || TcpServer1->State != ssListening) return;
    FDescriptorsOut = true;
    const std::string text =
        std::string(kOutOfDescriptors.get()) + TCustom2Socket::ErrorText(Error) + " (" + std::to_string(Error) + ")";
    listenState->setText(AnsiToQString(text));
    listenState->setToolTip(AnsiToQString(text));
    std::fprintf(stderr, "harbeck: %s\n", QStringToAnsi(AnsiToQString(text)).c_str());
}

void TForm1::TCPServer1Accept(TSocketBase*, SOCKET Socket) {
    if (FDescriptorsOut) {
        FDescriptorsOut = false;
        listenState->clear();
        listenState->setToolTip(QString());
    }
    SetUserCount(UserCount() + 1);
    // A client logs in at once, and its greeting is to be the first thing
    // it reads: what comes for it meanwhile waits behind the greeting.
    const qint64 now = FClock.elapsed();
    TLink& link = FLinks[Socket];
    link = TLink{};
    link.Stage = TLinkStage::Arriving;  // not logged in: no line to everyone reaches it
    link.Since = now;
    Schedule(Socket, link, now + kArrivalHold);
}

void TForm1::TcpServer1Left(TSocketBase*, SOCKET Socket, const std::string& Nick) {
    int c = UserCount();
    SetUserCount(c > 0 ? c - 1 : 0);
    ForgetOffers(Socket);
    FLinks.erase(Socket);  // what waited for it goes with it
    if (Nick != kPlaceholderNick) Nachricht_an_alle_bis_auf(Socket, "cmd_userleft|" + Nick);
}

void TForm1::TCPServer1Data(TSocketBase*, SOCKET Socket) {
    int index = TcpServer1->Clients->IndexOfSocket(Socket);
    if (index < 0) return;
    std::string text = TcpServer1->ReceiveString(Socket);
    std::string command, rest;
    Cut(text, command, rest);
    const bool loggedIn = TcpServer1->Clients->GetNick(index) != kPlaceholderNick;

    using Handler = void (TForm1::*)(SOCKET, const std::string&);
    struct Entry {
        const char* word;
        Handler handler;
    };
    static const Entry kTable[] = {
        {"cmd_getnames", &TForm1::SendNames},
        {"rep_identify", &TForm1::Identify},
        {"cmd_quit", &TForm1::Quit},
        {"cmd_page", &TForm1::RelayPage},
        {"cmd_offpager", &TForm1::RelayOffPager},
        {"cmd_nopage", &TForm1::RelayNoPage},
        {"cmd_okpage", &TForm1::RelayOkPage},
        {"cmd_privmsg", &TForm1::PrivateMessage},
        {"cmd_sendfile", &TForm1::RelaySendFile},
        {"req_nosend", &TForm1::RelayNoSend},
        {"req_oksend", &TForm1::RelayOkSend},
        {"req_busysend", &TForm1::RelayBusySend},
        {"cmd_changenick", &TForm1::ChangeNick},
        {"cmd_write", &TForm1::ChatLine},
    };
    for (const Entry& e : kTable) {
        if (command != e.word) continue;
        // Until its login succeeds a connection is served nothing but its login.
        if (loggedIn || command == "rep_identify") (this->*e.handler)(Socket, rest);
        return;
    }
    TcpServer1->Disconnect(Socket);
}

// The client says it goes; its close follows and ends the connection.
void TForm1::Quit(SOCKET, const std::string&) {}
void TForm1::PrivateMessage(SOCKET Socket, const std::string& Rest) { Nachricht_nur_an(Rest, Socket); }
void TForm1::ChatLine(SOCKET Socket, const std::string& Rest) {
    Nachricht_an_alle(Socket, "cmd_message|" + Rest, true);
}

void TForm1::Nachricht_an_alle(SOCKET Socket, const std::string& Text, bool CheckSender) {
    if (CheckSender) {
        // The message is "cmd_message|" + digit + "|" + nick + "| " + text.
        std::string rest = Text.substr(Text.find('|') + 1);
        if (SecondField(rest) != RegisteredNick(Socket)) {
            TcpServer1->Disconnect(Socket);
            return;
        }
    }
    auto shared = std::make_shared<const std::string>(Text);
    const bool line = IsLine(Text);
    if (line) FLastLineToAll = FClock.elapsed();
    CSockets::TClientList& list = *TcpServer1->Clients;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetNick(i) != kPlaceholderNick) Deliver(list.GetSocket(i), shared, line);
}

void TForm1::Nachricht_an_alle_bis_auf(SOCKET Socket, const std::string& Text) {
    auto shared = std::make_shared<const std::string>(Text);
    CSockets::TClientList& list = *TcpServer1->Clients;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetSocket(i) != Socket) Deliver(list.GetSocket(i), shared);
}

void TForm1::Nachricht_nur_an(const std::string& Rest, SOCKET Socket) {
    std::string target, after;
    Cut(Rest, target, after);
    if (target == kPlaceholderNick) return;
    std::string digit = after.substr(0, 1);
    std::string text = after.size() > 1 ? after.substr(1) : std::string();
    auto line = std::make_shared<const std::string>("cmd_message|" + digit + RegisteredNick(Socket) + "--> " + text);
    CSockets::TClientList& list = *TcpServer1->Clients;
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetNick(i) == target) Deliver(list.GetSocket(i), line);
}

bool TForm1::User_anmelden(SOCKET Socket, const std::string& Nick) {
    if (TcpServer1->Clients->NickExists(Nick)) return false;
    TcpServer1->Clients->SetNick(Socket, Nick);
    return true;
}

void TForm1::Namensliste_ausgeben(SOCKET Socket) {
    std::string text = "cmd_names|";
    CSockets::TClientList& list = *TcpServer1->Clients;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) text += ",";
        text += list.GetNick(i);
    }
    text += "@";
    Deliver(Socket, text);
}

void TForm1::SendNames(SOCKET Socket, const std::string&) { Namensliste_ausgeben(Socket); }

bool TForm1::CheckVersion(SOCKET Socket, const std::string& Rest, std::string& Nick) {
    size_t bar = Rest.find('|');
    if (bar == std::string::npos || Rest.empty() || Rest[0] != kVersionChar) {
        TcpServer1->SendString(Socket, kRejectVersion.get());
        TcpServer1->Disconnect(Socket);
        return false;
    }
    Nick = Rest.substr(bar + 1);
    return true;
}

bool TForm1::CheckUserLimit(SOCKET Socket) {
    if (!begrenzen->isChecked()) {
        limitState->clear();
        return true;
    }
    std::int32_t maxUsers = 0;
    if (!TryStrToInt(QStringToAnsi(begrenzen_auf->text()), maxUsers)) {
        // A limit nobody can read limits nobody; the window says so.
        limitState->setText(AnsiToQString(kLimitNotNumber.get()));
        return true;
    }
    limitState->clear();
    if (UserCount() >= maxUsers) {
        TcpServer1->SendString(Socket, kRejectLimit.get());
        TcpServer1->Disconnect(Socket);
        return false;
    }
    return true;
}

bool TForm1::CheckAcceptList(SOCKET Socket) {
    if (!accept->isChecked()) return true;
    std::string address = ClientAddress(Socket);
    // An address we cannot tell is not on the list.
    if (address.empty() || !IpMatches(address, Patterns(accept_box))) {
        TcpServer1->SendString(Socket, kRejectAddress.get());
        TcpServer1->Disconnect(Socket);
        return false;
    }
    return true;
}

bool TForm1::CheckDenyList(SOCKET Socket) {
    if (!deny->isChecked()) return true;
    std::string address = ClientAddress(Socket);
    // Unknown could be any address, denied ones included: refuse.
    if (address.empty() || IpMatches(address, Patterns(deny_box))) {
        TcpServer1->SendString(Socket, kRejectAddress.get());
        TcpServer1->Disconnect(Socket);
        return false;
    }
    return true;
}

void TForm1::Identify(SOCKET Socket, const std::string& Rest) {
    std::string nick;
    if (!CheckVersion(Socket, Rest, nick)) return;
    if (!CheckUserLimit(Socket)) return;
    if (!CheckAcceptList(Socket)) return;
    if (!CheckDenyList(Socket)) return;
    std::string old = RegisteredNick(Socket);
    // The placeholder marks a connection that has not logged in: nobody may
    // take it, or his lines would be ignored and his leave never told.
    if (nick == kPlaceholderNick || TcpServer1->Clients->NickExists(nick)) {
        TcpServer1->SendString(Socket, "cmd_nickinuse|");
        TcpServer1->Disconnect(Socket);
        return;
    }
    if (old != kPlaceholderNick) {
        // Logging in again under a new nick: the old one is gone for the others.
        ForgetOffers(Socket);
        Nachricht_an_alle_bis_auf(Socket, "cmd_userleft|" + old);
    }
    User_anmelden(Socket, nick);
    Greet(Socket, std::string(kGreetHead.get()) + std::to_string(UserCount()) + kGreetTail.get());
    Nachricht_an_alle_bis_auf(Socket, "cmd_newuser|" + nick);
}

void TForm1::RelayToNick(SOCKET, const std::string& Target, const std::string& Text) {
    int i = TargetIndex(Target);
    if (i >= 0) Deliver(TcpServer1->Clients->GetSocket(i), Text);
}

void TForm1::RelayPage(SOCKET Socket, const std::string& Rest) {
    RelayToNick(Socket, Rest, "cmd_page|" + RegisteredNick(Socket));
}
void TForm1::RelayOffPager(SOCKET Socket, const std::string& Rest) {
    RelayToNick(Socket, Rest, "cmd_offpager|" + RegisteredNick(Socket));
}
void TForm1::RelayNoPage(SOCKET Socket, const std::string& Rest) {
    RelayToNick(Socket, Rest, "cmd_nopage|" + RegisteredNick(Socket));
}
void TForm1::RelayOkPage(SOCKET Socket, const std::string& Rest) {
    RelayToNick(Socket, Rest, "cmd_okpage|" + RegisteredNick(Socket));
}

void TForm1::RelaySendFile(SOCKET Socket, const std::string& Rest) {
    std::string target, forwarded, offerer, tail;
    Cut(Rest, target, forwarded);
    Cut(forwarded, offerer, tail);
    if (offerer != RegisteredNick(Socket)) return;
    int i = TargetIndex(target);
    if (i < 0) return;
    SOCKET to = TcpServer1->Clients->GetSocket(i);
    FOffers.insert({Socket, to});
    Deliver(to, "cmd_sendfile|" + forwarded);
}

// An answer to a file offer goes only to the offerer whose offer to this
// sender is still open, and closes that offer.
void TForm1::RelayOfferAnswer(SOCKET Socket, const std::string& Rest, const char* Command, bool NamesSender) {
    std::string offererNick, forwarded;
    Cut(Rest, offererNick, forwarded);
    if (NamesSender && forwarded != RegisteredNick(Socket)) return;
    int i = TargetIndex(offererNick);
    if (i < 0) return;
    SOCKET offerer = TcpServer1->Clients->GetSocket(i);
    auto offer = FOffers.find({offerer, Socket});
    if (offer == FOffers.end()) return;
    FOffers.erase(offer);  // one answer closes one offer
    Deliver(offerer, std::string(Command) + "|" + forwarded);
}

void TForm1::RelayNoSend(SOCKET Socket, const std::string& Rest) { RelayOfferAnswer(Socket, Rest, "req_nosend", true); }
void TForm1::RelayBusySend(SOCKET Socket, const std::string& Rest) {
    RelayOfferAnswer(Socket, Rest, "req_busysend", true);
}
void TForm1::RelayOkSend(SOCKET Socket, const std::string& Rest) {
    RelayOfferAnswer(Socket, Rest, "req_oksend", false);
}

void TForm1::ChangeNick(SOCKET Socket, const std::string& Rest) {
    std::string old, requested;
    Cut(Rest, old, requested);
    std::string fresh = requested.substr(0, kMaxNick);
    if (old != RegisteredNick(Socket)) return;
    if (fresh == kPlaceholderNick || TcpServer1->Clients->NickExists(fresh)) {
        Deliver(Socket, "cmd_nochange|");
        return;
    }
    TcpServer1->Clients->SetNick(Socket, fresh);
    ForgetOffers(Socket);
    Nachricht_an_alle(Socket, "cmd_changenick|" + Rest, false);
}

// ------------------------------------------------------------ spacing
//
// One read at a client is taken as one message, so two messages that reach
// it together garble what it shows. A line ("cmd_message|": a chat line or a
// private message) only shows up joined to the next one; every other message
// changes what the client holds (its greeting, its nick list, a page or a
// file offer it must answer, the notice that the server goes). Each of those
// goes out in a read of its own: it is not written within kStateGap after
// the previous message to that connection, and nothing else is written
// within kStateGap after it. Lines to a connection with nothing waiting go
// out at once, at full speed; what waits goes out in order, one message at a
// time, lines kLineGap apart: a chat of 50 lines/s brings one every 20 ms,
// so a backlog shrinks while the chat goes on.
//
// The gaps count from when the bytes reach the system: on a busy machine the
// sender threads can be late, and two messages that they write back to back
// arrive together however far apart they were handed over. So a waiting
// message also waits until its connection has nothing unwritten, and its gap
// then counts from that moment.
//
// Why 25 ms: a client takes a read and is ready for the next within a
// millisecond or two on an idle machine (its handler shows one line or
// fills the nick list). With 25 ms, raw clients that log every read saw no
// state message joined to another one, on this project's development
// machine while other builds and test suites kept it busy (load 12-30 on
// 15 cores), and real clients that start together (20 at once, three such
// runs side by side) read none of their greetings and names lists joined. A shorter gap would leave less
// room for a client or a sender thread that is slow for a moment; a longer
// one would make a burst of announcements (20 logins: 20 gaps) lag more.
// 8 ms between lines that waited keeps them apart on an idle machine and
// drains a backlog at 125 lines/s, well above the 50 lines/s of a lively
// chat.
//
// Beyond what the gaps can carry (thousands of logins at once bring every
// connection hundreds of announcements a second), a connection whose waiting
// messages pass kMaxWaiting, or whose first waiting message has waited
// kMaxWait, gets all of them at once and from then on everything at once,
// until no state message has come for it for kFloodCalm: it reads them
// joined, as it would without the rule, but nothing is late by seconds,
// nothing piles up and a login costs what it cost without the rule.

namespace {

// How soon a connection with unwritten bytes is looked at again.
constexpr qint64 kRecheck = 2;
// How long a shutdown waits at most for the bytes of its connections to
// reach the system before the notice goes.
constexpr qint64 kSettleLimit = 300;

}  // namespace

void TForm1::Deliver(SOCKET Socket, const TSharedText& Text, bool ToAll) {
    const bool state = !IsLine(*Text);
    auto it = FLinks.find(Socket);
    if (it == FLinks.end()) {
        // A line to everyone needs no record of its own: FLastLineToAll has
        // its time.
        if (!state && ToAll) {
            TcpServer1->SendString(Socket, Text);
            return;
        }
    }
    TLink& link = it != FLinks.end() ? it->second : LinkOf(Socket);
    const qint64 now = FClock.elapsed();
    if (link.Stage == TLinkStage::Flooded) {
        Write(Socket, link, Text, state, now);
        if (state) {
            link.LastState = now;
            Schedule(Socket, link, now + kFloodCalm);
        }
        return;
    }
    if (!link.HasWaiting() && link.Stage == TLinkStage::Open) {
        // Nothing waits: a line goes at once, a state message once its gap
        // is over and the last bytes have reached the system.
        if (!state && now >= link.Quiet) {
            TcpServer1->SendString(Socket, Text);
            link.LastWrite = now;
            if (!ToAll) link.OwnWrite = now;
            return;
        }
        if (state && now >= std::max(link.Quiet, link.LastWrite + kStateGap) && TcpServer1->Unwritten(Socket) == 0) {
            Write(Socket, link, Text, true, now);
            return;
        }
    }
    if (link.HasWaiting() && (link.WaitingCount() >= kMaxWaiting ||
                              (link.Stage == TLinkStage::Open && now - link.Waiting[link.Head].Queued >= kMaxWait))) {
        WriteAllWaiting(Socket, link, now);
        Write(Socket, link, Text, state, now);
        link.Stage = TLinkStage::Flooded;
        link.LastState = now;
        Schedule(Socket, link, now + kFloodCalm);
        return;
    }
    if (!link.HasWaiting()) {
        link.LinesSince = now;
        link.LinesMark = 1;
    }
    link.Waiting.push_back({Text, state, now});
    if (state) ++link.StatesWaiting;
    if (link.WaitingCount() == 1) Serve(Socket, link, now);
}

void TForm1::Deliver(SOCKET Socket, const std::string& Text) {
    Deliver(Socket, std::make_shared<const std::string>(Text));
}

// The greeting answers the login: it goes before whatever waits (that came
// for the connection before it logged in), keeping its gaps.
void TForm1::Greet(SOCKET Socket, const std::string& Text) {
    TLink& link = LinkOf(Socket);
    const qint64 now = FClock.elapsed();
    if (link.Stage == TLinkStage::Flooded) {
        Write(Socket, link, std::make_shared<const std::string>(Text), true, now);
        link.LastState = now;
        Schedule(Socket, link, now + kFloodCalm);
        return;
    }
    if (link.Stage == TLinkStage::Arriving) {
        link.Stage = TLinkStage::Open;
        // The arriving ones only now start to wait.
        for (std::size_t i = link.Head; i < link.Waiting.size(); ++i) link.Waiting[i].Queued = now;
    }
    link.Waiting.insert(link.Waiting.begin() + static_cast<long>(link.Head),
                        TWaiting{std::make_shared<const std::string>(Text), true, now});
    ++link.StatesWaiting;
    Serve(Socket, link, now);
}

// A connection's record; a new one counts the last line to everyone as
// written to it (it may have had it).
TForm1::TLink& TForm1::LinkOf(SOCKET Socket) {
    auto [it, added] = FLinks.try_emplace(Socket);
    if (added) it->second.LastWrite = FLastLineToAll;
    return it->second;
}

// Writes the first waiting message if its time has come, and says when to
// look again.
void TForm1::Serve(SOCKET Socket, TLink& Link, qint64 Now) {
    if (Link.Stage == TLinkStage::Arriving) {
        if (Now < Link.Since + kArrivalHold) {
            Schedule(Socket, Link, Link.Since + kArrivalHold);
            return;
        }
        // Not logged in within its first moments: what waited goes out by
        // the rule, as to everyone else.
        Link.Stage = TLinkStage::Open;
        for (std::size_t i = Link.Head; i < Link.Waiting.size(); ++i) Link.Waiting[i].Queued = Now;
    }
    if (Link.Stage == TLinkStage::Flooded) {
        if (Now < Link.LastState + kFloodCalm) {
            Schedule(Socket, Link, Link.LastState + kFloodCalm);
            return;
        }
        Link.Stage = TLinkStage::Open;  // calm again: the gaps hold from here
    }
    if (!Link.HasWaiting()) {
        // Nothing to do until something comes; SweepLinks drops the record.
        return;
    }
    if (Now - Link.Waiting[Link.Head].Queued >= kMaxWait) {
        WriteAllWaiting(Socket, Link, Now);
        Link.Stage = TLinkStage::Flooded;
        Link.LastState = Now;
        Schedule(Socket, Link, Now + kFloodCalm);
        return;
    }
    if (Link.StatesWaiting == 0 && Now - Link.LinesSince >= kLineBacklogCheck) {
        // Only lines have waited all this while and they are no fewer: they
        // come at least as fast as kLineGap drains them (a chat whose next
        // line waits for the last one keeps one waiting for good, and would
        // go on at 1000 / kLineGap lines a second). They go together, and
        // the chat goes on at full speed. At 50 lines/s a backlog shrinks by
        // about 18 lines in that time, so it never gets here.
        if (Link.WaitingCount() >= Link.LinesMark) {
            WriteAllWaiting(Socket, Link, Now);
            return;
        }
        Link.LinesSince = Now;
        Link.LinesMark = Link.WaitingCount();
    }
    const TWaiting& next = Link.Waiting[Link.Head];
    const qint64 gap = next.State ? kStateGap : kLineGap;
    const qint64 at = std::max(Link.Quiet, Link.LastWrite + gap);
    if (Now < at) {
        Schedule(Socket, Link, at);
        return;
    }
    if (TcpServer1->Unwritten(Socket) > 0) {
        Link.Draining = true;
        Schedule(Socket, Link, Now + kRecheck);
        return;
    }
    if (Link.Draining) {
        // The last bytes reached the system since the last look: the gap
        // counts from here.
        Link.Draining = false;
        Link.LastWrite = Now;
        Schedule(Socket, Link, Now + gap);
        return;
    }
    TWaiting item = std::move(Link.Waiting[Link.Head++]);
    if (item.State && --Link.StatesWaiting == 0) {
        Link.LinesSince = Now;
        Link.LinesMark = Link.WaitingCount();
    }
    if (!Link.HasWaiting()) {
        Link.Waiting.clear();
        Link.Head = 0;
    } else if (Link.Head >= 16 && Link.Head * 2 >= Link.Waiting.size()) {
        Link.Waiting.erase(Link.Waiting.begin(), Link.Waiting.begin() + static_cast<long>(Link.Head));
        Link.Head = 0;
    }
    Write(Socket, Link, item.Text, item.State, Now);
    if (!Link.HasWaiting()) return;
    const qint64 nextGap = Link.Waiting[Link.Head].State ? kStateGap : kLineGap;
    Schedule(Socket, Link, std::max(Link.Quiet, Now + nextGap));
}

void TForm1::Write(SOCKET Socket, TLink& Link, const TSharedText& Text, bool State, qint64 Now) {
    TcpServer1->SendString(Socket, Text);
    Link.LastWrite = Link.OwnWrite = Now;
    if (State) Link.Quiet = Now + kStateGap;
}

// Lines alone set no quiet time after them: a chat faster than the gaps can
// carry goes on at full speed once its backlog is out.
void TForm1::WriteAllWaiting(SOCKET Socket, TLink& Link, qint64 Now) {
    bool state = false;
    for (std::size_t i = Link.Head; i < Link.Waiting.size(); ++i) {
        TcpServer1->SendString(Socket, Link.Waiting[i].Text);
        state = state || Link.Waiting[i].State;
    }
    Link.Waiting.clear();
    Link.Waiting.shrink_to_fit();
    Link.Head = 0;
    Link.StatesWaiting = 0;
    Link.Draining = false;
    Link.LastWrite = Link.OwnWrite = Now;
    if (state) Link.Quiet = Now + kStateGap;
}

void TForm1::Schedule(SOCKET Socket, TLink& Link, qint64 At) {
    if (Link.Scheduled && Link.Due <= At) return;
    Link.Scheduled = true;
    Link.Due = At;
    FDue.push({At, Socket});
    if (!FLinkTimer.isActive() || At < FTimerAt) {
        FTimerAt = At;
        FLinkTimer.start(static_cast<int>(std::max<qint64>(0, At - FClock.elapsed())));
    }
}

void TForm1::ServeDue() {
    const qint64 now = FClock.elapsed();
    while (!FDue.empty() && FDue.top().first <= now) {
        const auto [at, socket] = FDue.top();
        FDue.pop();
        auto it = FLinks.find(socket);
        // Gone, or looked at earlier since: stale.
        if (it == FLinks.end() || !it->second.Scheduled || it->second.Due != at) continue;
        it->second.Scheduled = false;
        Serve(socket, it->second, now);
    }
    ArmTimer();
}

// Records with nothing left to keep go (lines to everyone need none: a new
// record starts from the last of them), once a second rather than each on
// a timer of its own, which a burst of logins would set for every
// connection at once.
void TForm1::SweepLinks() {
    const qint64 now = FClock.elapsed();
    for (auto it = FLinks.begin(); it != FLinks.end();) {
        const TLink& l = it->second;
        if (l.Stage == TLinkStage::Open && !l.HasWaiting() && !l.Scheduled &&
            now >= std::max(l.Quiet, l.OwnWrite + kStateGap))
            it = FLinks.erase(it);
        else ++it;
    }
}

void TForm1::ArmTimer() {
    if (FDue.empty()) {
        FLinkTimer.stop();
        return;
    }
    FTimerAt = FDue.top().first;
    FLinkTimer.start(static_cast<int>(std::max<qint64>(0, FTimerAt - FClock.elapsed())));
}

// Before the shutdown notice: what waited is dropped, and the notice keeps
// its gap to the last message to each connection, counted from when that
// reached the system (bounded: a reader that takes nothing holds up no one).
void TForm1::SettleBeforeNotice() {
    qint64 until = FLastLineToAll + kStateGap;
    for (const auto& [socket, link] : FLinks) until = std::max({until, link.Quiet, link.LastWrite + kStateGap});
    FLinks.clear();
    FDue = {};
    FLinkTimer.stop();
    const qint64 deadline = FClock.elapsed() + kSettleLimit;
    const std::vector<SOCKET> sockets = TcpServer1->Clients->Sockets();
    bool waited = false;
    for (;;) {
        const qint64 now = FClock.elapsed();
        bool unwritten = false;
        for (SOCKET s : sockets)
            if (TcpServer1->Unwritten(s) > 0) {
                unwritten = true;
                break;
            }
        if (unwritten) waited = true;
        else if (waited) until = std::max(until, now + kStateGap), waited = false;
        if ((!unwritten && now >= until) || now >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(unwritten ? kRecheck : std::max<qint64>(1, until - now)));
    }
}

bool TForm1::IpMatches(const std::string& Address, const std::vector<std::string>& Patterns) {
    if (Patterns.empty()) return false;
    auto parts = [](const std::string& text) {
        std::array<std::string, 4> p;
        std::string remain = text;
        for (int k = 0; k < 3; ++k) {
            size_t dot = remain.find('.');
            if (dot == std::string::npos) {
                p[static_cast<size_t>(k)].clear();
            } else {
                p[static_cast<size_t>(k)] = remain.substr(0, dot);
                remain = remain.substr(dot + 1);
            }
        }
        p[3] = remain;
        for (std::string& s : p) s = s.substr(0, 8);
        return p;
    };
    const auto a = parts(Address);
    std::vector<std::array<std::string, 4>> left;
    for (const std::string& pat : Patterns) left.push_back(parts(pat));
    for (size_t pos = 0; pos < 4; ++pos) {
        for (size_t k = left.size(); k-- > 0;) {
            const std::string& part = left[k][pos];
            if (part != "*" && part != a[pos]) left.erase(left.begin() + static_cast<long>(k));
        }
        if (left.empty()) return false;
    }
    return true;
}
