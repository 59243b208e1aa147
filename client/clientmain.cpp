#include "client/clientmain.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <array>
#include <cstdlib>
#include <utility>

#include "client/clientsetup.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/graphics.h"
#include "platform/inifiles.h"
#include "platform/lang.h"
#include "platform/sound.h"
#include "platform/sysutils.h"
#include "platform/topwindows.h"

using namespace win;

namespace {

// The settings file, read and written under one spelling of its name.
constexpr const char* kSettingsFile = "client.ini";
constexpr char kVersionChar = '7';
constexpr size_t kMaxNick = 20;
constexpr int kMaxLines = 100;
constexpr int kHistory = 6;
constexpr int kHidden = -5000;
// The server's nick for a connection that has not logged in yet.
constexpr const char* kPlaceholderNick = "@@nix";
const std::string kAppName = "Brambix-Client V1.7 - ";
const std::string kToolTipHead = "Brambix-Client V1.7 - Port ";

constexpr TLangText kNotConnected{"0system> not connected.", "0system> nicht verbuden."};
constexpr TLangText kConnecting{"0system> Connecting to Server....", "0system> verbinde zum Server...."};
constexpr TLangText kOffline{"0Server is going offline.", "0Server wurde heruntergefahren."};
constexpr TLangText kExists{"already exists! - try again.", "gibt es schon. nochmal versuchen."};
constexpr TLangText kJoined{"has joined.", "ist gekommen"};
constexpr TLangText kLeft{"has left...", "ist gegangen"};
constexpr TLangText kKnownAs{"is now known as", "hei\xDFt jetzt"};
constexpr TLangText kPagerOff{"has turned his pager off!", "hat seinen Pager ausgeschaltet!"};
constexpr TLangText kPageRefused{"doesn't want to talk to you!", "nimmt Anruf nicht an!"};
constexpr TLangText kPageAccepted{"wants to talk to you.", "nimmt Anruf an."};

// Our own question before "Save Buffer" replaces a file the user did not name.
constexpr TLangText kReplaceTitle{"Save Textbuffer", "Save Textbuffer"};
constexpr TLangText kReplaceText{" already exists.\nDo you want to replace it?",
                                 " gibt es schon.\nSoll die Datei ersetzt werden?"};
constexpr TLangText kCannotWrite{"Cannot write the file ", "Die Datei kann nicht geschrieben werden: "};

// The question before a received file replaces an existing one.
constexpr TLangText kReceiveTitle{"Receive File", "Datei empfangen"};
constexpr TLangText kReplaceReceived{" already exists.\nDo you want to replace it?",
                                     " gibt es schon.\nSoll die Datei ersetzt werden?"};

// The colour digit tables: text colour and background colour by the first
// character; anything not listed is black text on white.
TColor TextColour(char digit) {
    switch (digit) {
    case '1': return RGB(0, 128, 0);
    case '2': return RGB(255, 0, 0);
    case '3': return RGB(255, 255, 0);
    case '4': return RGB(0, 0, 128);
    case '5': return RGB(128, 0, 128);
    case '6': return RGB(128, 128, 128);
    case '7': return RGB(0, 255, 255);
    case '8': return RGB(0, 255, 0);
    case '9': return RGB(0, 0, 255);
    default: return RGB(0, 0, 0);
    }
}

TColor BackgroundColour(char digit) { return (digit >= '1' && digit <= '9') ? TextColour(digit) : RGB(255, 255, 255); }

std::string First20(const std::string& s) { return s.substr(0, std::min(s.size(), kMaxNick)); }

// Used when no tray form is attached (tests, a bare chat window).
class TPlainShell : public TClientShell {
public:
    void SetToolTip(const std::string&) override {}
    void SetMenuItemsEnabled(bool) override {}
    void ShowAboutBox() override {}
};

// The dispatcher: command words in the order they are tried.
using Branch = void (*)(TForm1&, const std::string&);
const std::array<std::pair<const char*, Branch>, 17> kCommands = {{
    {"cmd_greet",
     [](TForm1& f, const std::string& r) {
         f.anzeigen("0" + r);
         f.TCPClient1->SendString("cmd_getnames|");
     }},
    {"cmd_disconnect", [](TForm1& f, const std::string&) { f.ServerOffline(); }},
    {"cmd_reject", [](TForm1& f, const std::string& r) { f.anzeigen("0" + r); }},
    {"cmd_nickinuse", [](TForm1& f, const std::string&) { f.NickInUse(); }},
    {"cmd_names", [](TForm1& f, const std::string& r) { f.AddNames(r); }},
    {"cmd_page", [](TForm1& f, const std::string& r) { f.PageReceived(r); }},
    {"cmd_offpager", [](TForm1& f, const std::string& r) { f.PagerOff(r); }},
    {"cmd_nopage", [](TForm1& f, const std::string& r) { f.PageRefused(r); }},
    {"cmd_okpage", [](TForm1& f, const std::string& r) { f.PageAccepted(r); }},
    {"cmd_newuser", [](TForm1& f, const std::string& r) { f.UserJoined(r); }},
    {"cmd_userleft",
     [](TForm1& f, const std::string& r) {
         f.anzeigen("0" + r + " " + kLeft.get());
         f.RemoveNick(r);
         f.WithdrawOffer(r);
     }},
    {"cmd_sendfile", [](TForm1& f, const std::string& r) { f.FileOffered(r); }},
    {"req_nosend", [](TForm1& f, const std::string& r) { f.FileRefused(r); }},
    {"req_oksend", [](TForm1& f, const std::string& r) { f.FileAccepted(r); }},
    {"req_busysend", [](TForm1& f, const std::string& r) { f.FileBusy(r); }},
    {"cmd_nochange", [](TForm1& f, const std::string&) { f.anzeigen("0" + f.PendingNick + " " + kExists.get()); }},
    {"cmd_changenick", [](TForm1& f, const std::string& r) { f.NickChanged(r); }},
}};

QAction* AddItem(QMenu* menu, const char* caption) {
    QAction* a = menu->addAction(AnsiToQString(caption));
    return a;
}

}  // namespace

TForm1::TForm1(TClientShell* shell, QWidget* parent) : QWidget(parent) {
    SetShell(shell);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);

    auto* model = new QStandardItemModel(0, 1, this);
    Header = new QHeaderView(Qt::Horizontal, this);
    Header->setModel(model);
    Header->setSectionsClickable(false);
    Header->setStretchLastSection(false);
    Header->setSectionResizeMode(QHeaderView::Interactive);
    Header->setMinimumSectionSize(1);
    Header->resizeSection(0, 430);
    Header->setGeometry(0, 0, 505, 5);
    connect(Header, &QHeaderView::sectionResized, this,
            [this](int, int, int) { Guarded([this] { HeaderSectionResize(); }); });

    Listbox1 = new TWrapListbox(this);
    Listbox1->setGeometry(0, 3, 430, 89);
    Listbox1->DefaultItemHeight = 16;
    Listbox1->OnMeasureItem = [this](TWrapListbox* c, int i, int& h) { ListBox1MeasureItem(c, i, h); };
    Listbox1->OnDrawItem = [this](TWrapListbox* c, int i, QPainter& p, const QRect& r, bool) {
        ListBox1DrawItem(c, i, p, r);
    };
    Listbox1->OnExit = [this](QObject*) { ListBox1Exit(); };
    Listbox1->setContextMenuPolicy(Qt::CustomContextMenu);

    Nicklist = new QListWidget(this);
    Nicklist->setGeometry(440, 3, 65, 116);
    Nicklist->setSortingEnabled(false);
    Nicklist->setUniformItemSizes(true);  // thousands of nicks lay out at once
    Nicklist->setSelectionMode(QAbstractItemView::SingleSelection);
    Nicklist->setContextMenuPolicy(Qt::CustomContextMenu);
    FocusOnLeftClickOnly(Nicklist);

    nachricht = new QComboBox(this);
    nachricht->setEditable(true);
    nachricht->setInsertPolicy(QComboBox::NoInsert);  // the Enter handler keeps the history
    nachricht->setCompleter(nullptr);
    nachricht->setMaxVisibleItems(kHistory);
    nachricht->setGeometry(0, 96, 430, 21);
    // A user's keys go to the combo box, which has the focus and hands them
    // to its line edit directly: a filter on the line edit would see none.
    nachricht->installEventFilter(this);

    popup = new QMenu(this);
    Setup = AddItem(popup, "Setup");
    Bufferlschen1 = AddItem(popup, "Clear Buffer");
    SaveBuffer1 = AddItem(popup, "Save Buffer");
    minimieren1 = AddItem(popup, "Hide Screen");
    changeNick1 = AddItem(popup, "change Nick");
    copy1 = AddItem(popup, "Copy to clipboard");
    N1 = popup->addSeparator();
    Connect1 = AddItem(popup, "Connect");
    N2 = popup->addSeparator();
    EXIT1 = AddItem(popup, "Exit");
    nickpopup = new QMenu(this);
    Nickanpagen1 = AddItem(nickpopup, "Page Nick");
    Privatenachricht1 = AddItem(nickpopup, "Private Msg");
    senden = AddItem(nickpopup, "Send File");

    auto bind = [this](QAction* a, void (TForm1::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(Setup, &TForm1::SetupClick);
    bind(Bufferlschen1, &TForm1::Bufferlschen1Click);
    bind(SaveBuffer1, &TForm1::SaveBuffer1Click);
    bind(minimieren1, &TForm1::minimieren1Click);
    bind(changeNick1, &TForm1::changeNick1Click);
    bind(copy1, &TForm1::copy1Click);
    bind(Connect1, &TForm1::Connect1Click);
    bind(EXIT1, &TForm1::EXIT1Click);
    bind(Nickanpagen1, &TForm1::Nickanpagen1Click);
    bind(Privatenachricht1, &TForm1::Privatenachricht1Click);
    bind(senden, &TForm1::sendenClick);
    connect(Listbox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup->popup(Listbox1->mapToGlobal(p)); });
    connect(Nicklist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { nickpopup->popup(Nicklist->mapToGlobal(p)); });

    ChooseSavePath = [this] {
        return QFileDialog::getSaveFileName(this, "Save Textbuffer", SaveDialogProposal(), "Textfile (*.txt)");
    };
    ConfirmReplace = [this](const QString& path) {
        return QMessageBox::question(this, AnsiToQString(kReplaceTitle.get()), path + AnsiToQString(kReplaceText.get()),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };

    TCPClient1 = std::make_unique<TTCPClient>();
    TCPClient1->Host = "127.0.0.1";
    TCPClient1->Port = "1007";
    TCPClient1->OnError = [this](TSocketBase* s, int e, const std::string& m) {
        Guarded([&] { TCPClient1Error(s, e, m); });
    };
    TCPClient1->OnData = [this](TSocketBase* s, SOCKET k) { Guarded([&] { TCPClient1Data(s, k); }); };
    TCPClient1->OnConnect = [this](TSocketBase* s, SOCKET k) { Guarded([&] { TCPClient1Connect(s, k); }); };
    TCPClient1->OnClose = [this](TSocketBase* s, SOCKET k) { Guarded([&] { TCPClient1Close(s, k); }); };

    OpenDialog1 = [this] { return QFileDialog::getOpenFileName(this, QString(), QString(), "Alle Dateien (*)"); };
    ConfirmReceiveReplace = [this](const QString& path) {
        return QMessageBox::question(this, AnsiToQString(kReceiveTitle.get()),
                                     path + AnsiToQString(kReplaceReceived.get()), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    FileSender = std::make_unique<TFileSender>(*this);
    FileReceiver = std::make_unique<TFileReceiver>(*this);

    snd = new TWaveButton(this);
    snd->SetWavedatei("pager.wav");
    snd->setVisible(false);
    spk = new TPCSpeaker(this);

    // The gradient caption bar, and below it the area of the controls: the
    // window's size is its outer size, caption bar included, as the layout
    // reckons it.
    FCaption = new TMSOfficeCaption(this);
    FCaption->Color = clAqua;
    FCaption->Enabled = geAlways;
    FCaption->AppNameText.Caption = kAppName;
    FCaption->SetFormCaption(FWindowCaption);
    ClientArea = new QWidget(this);
    ClientArea->setGeometry(0, TMSOfficeCaption::kHeight, 513, 145 - TMSOfficeCaption::kHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{Header, Listbox1, Nicklist, nachricht}) {
        w->setParent(ClientArea);
        w->show();
    }

    setWindowTitle(AnsiToQString(kAppName + FWindowCaption));
    resize(513, 145);
}

// A transfer still running leaves nothing behind: it ends with its sender or
// receiver, and the socket components report nothing as they go.
TForm1::~TForm1() = default;

void TForm1::SetShell(TClientShell* shell) {
    if (shell) {
        FShell = shell;
        FOwnShell.reset();
    } else {
        FOwnShell = std::make_unique<TPlainShell>();
        FShell = FOwnShell.get();
    }
}

// ------------------------------------------------------------ start-up

void TForm1::Create() {
    Guarded([this] { FormCreate(); });
    if (FShell->Ending()) return;
    // Whatever stopped the creation, the tray must be able to bring it up.
    if (!ChatHidden) HideChatWindow();
}

void TForm1::FormCreate() {
    const std::string arg = ParamStr(1);
    FProfileChar = arg.empty() ? '0' : arg[0];
    QAction* items[] = {Setup, Bufferlschen1, SaveBuffer1,  minimieren1,       changeNick1, copy1, N1, Connect1,
                        N2,    EXIT1,         Nickanpagen1, Privatenachricht1, senden};
    for (int i = 0; i < 13; ++i) {
        // A caption "-" makes the item a separator, which shows no text.
        const std::string caption = MenuCaptions[i].get();
        items[i]->setSeparator(caption == "-");
        items[i]->setText(caption == "-" ? QString() : AnsiToQString(caption));
    }
    FirstMessage = true;
    nachricht->setEnabled(false);
    Einrichten();
    Initialisieren();
    if (FShell->Ending()) return;
    anzeigen(kNotConnected.get());
    // Parked: ShowChatWindow (tray, "Chatscreen", a message) brings it up.
    HideChatWindow();
}

void TForm1::Initialisieren() {
    const std::string pc(1, FProfileChar);
    const std::string windows = "Windows" + pc;
    const std::string config = "Config" + pc;
    const std::string about = "About" + pc;
    {
        TIniFile ini(kSettingsFile);
        resize(ini.ReadInteger(windows, "width", 513), height());
        resize(width(), ini.ReadInteger(windows, "height", 145));
        move(OnScreenLeft(ini.ReadInteger(windows, "xpos", (ScreenWidth() - width()) / 2), width()), y());
        move(x(), OnScreenTop(ini.ReadInteger(windows, "ypos", (ScreenHeight() - y()) / 2), height()));
        {
            // Only the user's drag is a section resize; the layout follows
            // with the window's next resize handling.
            const QSignalBlocker block(Header);
            Header->resizeSection(0, ini.ReadInteger(windows, "header", Header->sectionSize(0)));
        }
        // The resize handling follows a change of size at once, as the
        // settings expect; Qt holds a hidden window's resize event back until
        // it is shown, and lines added before then would be measured at the
        // width of the window's first, arbitrary size.
        if (!isVisible()) FormResize();
        TCPClient1->Host = ini.ReadString(config, "Host", "localhost");
        TCPClient1->Port = ini.ReadString(config, "Port", "1007");
        FShell->SetToolTip(kToolTipHead + TCPClient1->Port);
        Nick = First20(ini.ReadString(config, "Nick", "??"));
        Farbe = ini.ReadString(config, "Farbe", "0");
        Backcol = ini.ReadString(config, "Backcol", "0");
        Onstartconnect = ini.ReadBool(config, "Onstartconnect", false);
        Ontop = ini.ReadBool(config, "Ontop", false);
        Popup = ini.ReadBool(config, "Popup", false);
        Pager = ini.ReadBool(config, "Pager", false);
        Speaker = ini.ReadBool(config, "Speaker", false);
        Filerequest = ini.ReadBool(config, "Filerequest", false);
        FAboutWanted = ini.ReadBool(about, "Show", true);
        if (FAboutWanted) ini.WriteBool(about, "Show", false);
    }
    if (FAboutWanted) {
        FShell->SetMenuItemsEnabled(false);
        FShell->ShowAboutBox();
        FShell->SetMenuItemsEnabled(true);
        // Exit was chosen while the box was open: nothing more may start.
        if (FShell->Ending()) return;
    }
    Formupdate();
    if (Onstartconnect) {
        // A port that is no number nor service is shown, and start-up goes on.
        Guarded([this] { Connect1Click(); });
    }
}

void TForm1::SaveAndQuit() {
    {
        TIniFile ini(kSettingsFile);
        const std::string windows = "Windows" + std::string(1, FProfileChar);
        ini.WriteInteger(windows, "xpos", x() >= 0 ? x() : RememberedLeft);
        ini.WriteInteger(windows, "ypos", y());
        ini.WriteInteger(windows, "width", width());
        ini.WriteInteger(windows, "height", height());
        ini.WriteInteger(windows, "header", Header->sectionSize(0));
    }
    TCPClient1->SendString("cmd_quit|" + Nick);
    TCPClient1->Close();
}

// ------------------------------------------------------------ display

void TForm1::anzeigen(const std::string& Line) {
    Listbox1->Add(Line);
    if (Listbox1->Count() > kMaxLines) Listbox1->Delete(0);
    Listbox1->ScrollToEnd();
}

void TForm1::ListBox1DrawItem(TWrapListbox* Control, int Index, QPainter& Canvas, const QRect& Rect) {
    const std::string& line = Control->Strings(Index);
    Canvas.fillRect(Rect, Canvas.brush());
    if (line.empty()) return;
    Canvas.setPen(ToQColor(TextColour(line[0])));
    wraptext::Draw(Canvas, Rect, line.substr(1));
}

void TForm1::ListBox1MeasureItem(TWrapListbox* Control, int Index, int& Height) {
    const std::string& line = Control->Strings(Index);
    // Measured at the width the line is drawn at (see ItemWidth).
    const std::string text = line.empty() ? std::string() : line.substr(1);
    Height = wraptext::Height(Control->font(), text, Control->ItemWidth()) + 1;
}

void TForm1::ListBox1Exit() { Listbox1->SetItemIndex(-1); }

void TForm1::Einrichten() {
    // The window's width and height are its outer size: the controls' area
    // is what the caption bar leaves of it.
    if (ClientArea)
        ClientArea->setGeometry(0, TMSOfficeCaption::kHeight, width(),
                                std::max(0, height() - TMSOfficeCaption::kHeight));
    const int w0 = Header->sectionSize(0);
    Listbox1->resize(w0, Listbox1->height());
    nachricht->resize(w0, nachricht->height());
    Nicklist->move(w0 + 3, Nicklist->y());
    Nicklist->resize(width() - Nicklist->x() - 5, Nicklist->height());
    nachricht->move(nachricht->x(), height() - 50);
    Listbox1->resize(Listbox1->width(), nachricht->y() - 6);
    Nicklist->resize(Nicklist->width(), nachricht->y() + nachricht->height());
}

void TForm1::HeaderSectionResize() {
    Einrichten();
    Listbox1->Remeasure();
}

void TForm1::FormResize() { Einrichten(); }

void TForm1::SetBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

void TForm1::Formupdate() {
    if (Backcol.empty()) Backcol = "0";
    const TColor back = BackgroundColour(Backcol[0]);
    Listbox1->SetColor(back);
    SetBackground(nachricht, ToQColor(back));
    SetBackground(nachricht->lineEdit(), ToQColor(back));
    SetBackground(Nicklist, ToQColor(back));
    const bool onTop = (windowFlags() & Qt::WindowStaysOnTopHint) != 0;
    if (onTop != Ontop) {
        // Qt re-creates the native window for a new style: keep its place
        // and size, and measure the lines again as the list is new too.
        const QRect g = geometry();
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, Ontop);
        setGeometry(g);
        if (wasVisible) show();
        Listbox1->Remeasure();
    }
    FWindowCaption = Nick;
    FCaption->AppNameText.Caption = kAppName;
    FCaption->SetFormCaption(FWindowCaption);
    setWindowTitle(AnsiToQString(kAppName + FWindowCaption));
}

void TForm1::HideChatWindow() {
    if (x() >= 0) RememberedLeft = x();
    // A window manager would keep a strip of a window at -5000 on the
    // screen: the parked window is taken off the screen for real, and keeps
    // the parked left edge as its place.
    hide();
    move(kHidden, y());
    ChatHidden = true;
}

void TForm1::ShowChatWindow() {
    if (ChatHidden) {
        move(RememberedLeft, y());
        ChatHidden = false;
    }
    // Minimised through the window manager all the same: it comes back, and
    // so does any other window of the program that was minimised.
    BringToFront(this);
}

void TForm1::WMClose() { HideChatWindow(); }

void TForm1::FormShow() {
    if (nachricht->isEnabled()) nachricht->setFocus();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->ignore();
    Guarded([this] { WMClose(); });
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Guarded([this] { FormResize(); });
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nachricht && FInputKeys.Released(event)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        int code = key;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) code = 13;
        else if (key == Qt::Key_Escape) code = 27;
        Guarded([this, code] { nachrichtKeyUp(code); });
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------ menus

void TForm1::SetupClick() {
    auto dialog = std::make_unique<TForm2>();
    FShell->SetMenuItemsEnabled(false);
    // Whatever the result, also when writing the settings failed: the dialog
    // goes, then the tray items come back.
    const auto finish = qScopeGuard([&] {
        dialog.reset();
        FShell->SetMenuItemsEnabled(true);
    });
    dialog->Host->setText(AnsiToQString(TCPClient1->Host));
    dialog->Port->setText(AnsiToQString(TCPClient1->Port));
    dialog->nick->setText(AnsiToQString(Nick));
    // A first character that is no digit selects nothing.
    dialog->ComboBox1->SetItemIndex(Farbe.empty() ? -1 : static_cast<unsigned char>(Farbe[0]) - '0');
    dialog->onstartconnect->setChecked(Onstartconnect);
    dialog->ontop->setChecked(Ontop);
    dialog->pop->setChecked(Popup);
    dialog->pager->setChecked(Pager);
    dialog->ComboBox2->SetItemIndex(Backcol.empty() ? -1 : static_cast<unsigned char>(Backcol[0]) - '0');
    dialog->speaker->setChecked(Speaker);
    dialog->filerequest->setChecked(Filerequest);
    if (dialog->ShowModal() == QDialog::Accepted) {
        const std::string host = QStringToAnsi(dialog->Host->text());
        const std::string port = QStringToAnsi(dialog->Port->text());
        const std::string newNick = QStringToAnsi(dialog->nick->text());
        const std::string farbe = QStringToAnsi(dialog->ComboBox1->SelectedText());
        const std::string backcol = QStringToAnsi(dialog->ComboBox2->SelectedText());
        {
            TIniFile ini(kSettingsFile);
            const std::string config = "Config" + std::string(1, FProfileChar);
            ini.WriteString(config, "Host", host);
            ini.WriteString(config, "Port", port);
            ini.WriteString(config, "Nick", newNick);
            ini.WriteString(config, "Farbe", farbe);
            ini.WriteString(config, "Backcol", backcol);
            ini.WriteBool(config, "Onstartconnect", dialog->onstartconnect->isChecked());
            ini.WriteBool(config, "Ontop", dialog->ontop->isChecked());
            ini.WriteBool(config, "Popup", dialog->pop->isChecked());
            ini.WriteBool(config, "Pager", dialog->pager->isChecked());
            ini.WriteBool(config, "Speaker", dialog->speaker->isChecked());
            ini.WriteBool(config, "Filerequest", dialog->filerequest->isChecked());
        }
        if (newNick != Nick) {
            if (IsConnected) {
                // The nick itself changes when the server confirms it.
                PendingNick = First20(newNick);
                TCPClient1->SendString("cmd_changenick|" + Nick + "|" + PendingNick);
            } else {
                Nick = First20(newNick);
            }
        }
        // A connection that is up keeps its host and port; these serve the next connect.
        TCPClient1->Host = host;
        TCPClient1->Port = port;
        Farbe = farbe;
        FWindowCaption = Nick;
        Onstartconnect = dialog->onstartconnect->isChecked();
        Ontop = dialog->ontop->isChecked();
        Popup = dialog->pop->isChecked();
        Pager = dialog->pager->isChecked();
        Backcol = backcol;
        Speaker = dialog->speaker->isChecked();
        Filerequest = dialog->filerequest->isChecked();
        Formupdate();
    }
}

QString TForm1::SaveDialogProposal() const {
    // A full path (what a failed save left) stands for itself.
    if (SaveDialogFolder.isEmpty() || QDir::isAbsolutePath(SaveDialogFileName)) return SaveDialogFileName;
    return SaveDialogFolder + SaveDialogFileName;
}

void TForm1::Bufferlschen1Click() { Listbox1->Clear(); }

void TForm1::SaveBuffer1Click() {
    const QString chosen = ChooseSavePath ? ChooseSavePath() : QString();
    if (chosen.isEmpty()) return;
    Listbox1->setFocus();
    QString path = chosen;
    if (!path.contains(".txt")) path += ".txt";
    // The dialog keeps the chosen path until the file is written: a save
    // that fails proposes it again next time.
    SaveDialogFileName = path;
    if (path != chosen) {
        // The dialog asked about the name the user typed, not about this one.
        if (QFileInfo::exists(path) && !(ConfirmReplace && ConfirmReplace(path))) return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(kCannotWrite.get() + QStringToAnsi(path) + ": " + QStringToAnsi(file.errorString()));
    for (const std::string& line : Listbox1->Lines()) {
        const std::string bytes = (line.empty() ? std::string() : line.substr(1)) + "\r\n";
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
            throw Exception(kCannotWrite.get() + QStringToAnsi(path) + ": " + QStringToAnsi(file.errorString()));
    }
    file.close();
    const qsizetype slash = path.lastIndexOf('/');
    SaveDialogFolder = slash < 0 ? QString() : path.left(slash + 1);
    SaveDialogFileName = "*.txt";
}

void TForm1::minimieren1Click() { HideChatWindow(); }

void TForm1::changeNick1Click() { SetupClick(); }

void TForm1::copy1Click() {
    if (Listbox1->Count() == 0) return;
    std::string text;
    for (const std::string& line : Listbox1->Lines()) text += (line.empty() ? std::string() : line.substr(1)) + "\r\n";
    QGuiApplication::clipboard()->setText(AnsiToQString(text));
}

void TForm1::EXIT1Click() {
    SaveAndQuit();
    Terminate();
}

bool AddressableNick(const std::string& nick) { return nick.find('|') == std::string::npos; }

bool TForm1::SelectedAddressee(std::string& nick) {
    const QList<QListWidgetItem*> selected = Nicklist->selectedItems();
    if (!selected.isEmpty()) nick = QStringToAnsi(selected.front()->text());
    // A nick with "|" in it is refused too: the server would take only its
    // part before the "|" as the addressee and deliver to that user.
    if (selected.isEmpty() || !AddressableNick(nick)) {
        MessageBeep();
        return false;
    }
    return true;
}

std::string TForm1::ColourDigit() const {
    // One character whatever the setting holds: an empty Farbe would make
    // the server take the first letter of the text as the colour, and a
    // longer one would put its rest in front of the text.
    return Farbe.empty() ? std::string("0") : Farbe.substr(0, 1);
}

TForm3* TForm1::PageDialog() {
    if (!Form3) Form3 = std::make_unique<TForm3>();
    return Form3.get();
}

TForm5* TForm1::PrivateDialog() {
    if (!Form5) Form5 = std::make_unique<TForm5>();
    return Form5.get();
}

void TForm1::Nickanpagen1Click() {
    std::string nick;
    if (!SelectedAddressee(nick)) return;
    TCPClient1->SendString("cmd_page|" + nick);
}

void TForm1::Privatenachricht1Click() {
    TForm5* dialog = PrivateDialog();
    if (dialog->isVisible()) return;  // already asking for one
    std::string addressee;
    if (!SelectedAddressee(addressee)) return;
    dialog->nick->setText(AnsiToQString(addressee));
    const int result = dialog->exec();
    const std::string to = QStringToAnsi(dialog->nick->text());
    const std::string text = QStringToAnsi(dialog->messy->text());
    // The next message starts blank, whatever became of this one.
    dialog->messy->clear();
    if (result != TForm5::mrOk) return;
    const std::string colour = ColourDigit();
    TCPClient1->SendString("cmd_privmsg|" + to + "|" + colour + text);
    anzeigen(colour + "--> " + to + ": " + text);
}

// ------------------------------------------------------------ file transfer

void TForm1::sendenClick() {
    // One offer or transfer at a time: the item is disabled meanwhile, and
    // a click that was under way when it went out of use does nothing.
    if (FileSender->State() != TSendState::Idle || ReceiveBusy()) return;
    std::string to;
    if (!SelectedAddressee(to)) return;
    const QString path = OpenDialog1 ? OpenDialog1() : QString();
    if (path.isEmpty()) return;
    FileSender->Offer(to, path);
}

TForm7* TForm1::FileDialog() {
    if (!Form7) Form7 = std::make_unique<TForm7>();
    return Form7.get();
}

TForm8* TForm1::ProgressWindow() {
    if (!Form8) Form8 = std::make_unique<TForm8>();
    if (!Form8->OnClosed) Form8->OnClosed = [this] { ProgressClosed(); };
    return Form8.get();
}

void TForm1::ProgressClosed() {
    // Closing the window is the user's way to give up on what it shows.
    FileReceiver->Cancel();
    FileSender->Cancel();
}

void TForm1::UpdateSendItem() { senden->setEnabled(FileSender->State() == TSendState::Idle && !ReceiveBusy()); }

void TForm1::ShowProgress(const std::string& Label, int Percent) {
    TForm8* w = ProgressWindow();
    w->bar->setMaximum(100);
    w->byte->setText(AnsiToQString(Label));
    w->bar->setValue(Percent);
    w->show();
}

void TForm1::HideProgressIfIdle() {
    // Both directions share the one window: it stays while the other runs.
    if (!FileSender->Transferring() && !FileReceiver->Receiving()) ProgressWindow()->hide();
}

// ------------------------------------------------------------ connection

void TForm1::SetConnectCaption(const char* caption) { Connect1->setText(AnsiToQString(caption)); }

void TForm1::Connect1Click() {
    if (QStringToAnsi(Connect1->text()) == "Connect") {
        anzeigen(kConnecting.get());
        TCPClient1->Open();
        return;
    }
    SaveAndQuit();
    WithdrawOffer(FileSender->OfferTarget());
    SetConnectCaption("Connect");
    nachricht->setEnabled(false);
    Nicklist->clear();
    IsConnected = false;
}

void TForm1::TCPClient1Connect(TSocketBase*, SOCKET) {
    IsConnected = true;
    FShell->SetToolTip(kToolTipHead + TCPClient1->Port);
    SetConnectCaption("Disconnect");
    nachricht->setEnabled(true);
    TCPClient1->SendString(std::string("rep_identify|") + kVersionChar + "|" + Nick);
}

void TForm1::TCPClient1Close(TSocketBase*, SOCKET) {
    WithdrawOffer(FileSender->OfferTarget());
    IsConnected = false;
    Nicklist->clear();
    SetConnectCaption("Connect");
    nachricht->setEnabled(false);
}

void TForm1::TCPClient1Error(TSocketBase*, int, const std::string& Msg) {
    ++FChatErrors;
    anzeigen("0system> " + Msg);
}

void TForm1::TCPClient1Data(TSocketBase*, SOCKET) {
    const std::string text = TCPClient1->ReceiveString();
    Dispatch(text);
}

void TForm1::Dispatch(const std::string& Text) {
    std::string command;
    std::string rest;
    const size_t bar = Text.find('|');
    if (bar == std::string::npos) {
        rest = Text;
    } else {
        command = Text.substr(0, bar);
        rest = Text.substr(bar + 1);
    }
    for (const auto& [word, branch] : kCommands)
        if (command == word) {
            branch(*this, rest);
            return;
        }
    if (Popup && !FirstMessage) ShowChatWindow();
    if (command == "cmd_message") anzeigen(rest);
    FirstMessage = false;
}

void TForm1::ServerOffline() {
    anzeigen(kOffline.get());
    SetConnectCaption("Connect");
    nachricht->setEnabled(false);
}

void TForm1::NickInUse() {
    anzeigen("0" + Nick + " " + kExists.get());
    SetConnectCaption("Connect");
    nachricht->setEnabled(false);
}

void TForm1::AddNames(const std::string& Rest) {
    QStringList names;
    // Connections that have not logged in are listed under the placeholder;
    // nobody can be addressed by it, and no leave will ever take it out.
    auto add = [&](const std::string& nick) {
        if (nick != kPlaceholderNick) names.append(AnsiToQString(nick));
    };
    size_t from = 0;
    for (;;) {
        const size_t comma = Rest.find(',', from);
        if (comma == std::string::npos) break;
        add(Rest.substr(from, comma - from));
        from = comma + 1;
    }
    const std::string last = Rest.substr(from);
    add(last.empty() ? last : last.substr(0, last.size() - 1));
    Nicklist->addItems(names);
}

void TForm1::UserJoined(const std::string& Rest) {
    if (Rest == kPlaceholderNick) return;
    anzeigen("0" + Rest + " " + kJoined.get());
    Nicklist->addItem(AnsiToQString(Rest));
}

void TForm1::RemoveNick(const std::string& Nick) {
    const QString wanted = AnsiToQString(Nick);
    for (int i = 0; i < Nicklist->count(); ++i)
        if (Nicklist->item(i)->text() == wanted) {
            delete Nicklist->takeItem(i);
            return;
        }
}

void TForm1::NickChanged(const std::string& Rest) {
    std::string oldNick;
    std::string newNick;
    const size_t bar = Rest.find('|');
    if (bar == std::string::npos) {
        newNick = First20(Rest);
    } else {
        oldNick = First20(Rest.substr(0, bar));
        newNick = First20(Rest.substr(bar + 1));
    }
    RemoveNick(oldNick);
    if (oldNick == Nick) WithdrawOffer(FileSender->OfferTarget());
    else WithdrawOffer(oldNick);
    anzeigen("0" + oldNick + " " + kKnownAs.get() + " " + newNick + ".");
    if (newNick != kPlaceholderNick) Nicklist->addItem(AnsiToQString(newNick));
    if (oldNick == Nick) {
        Nick = newNick;
        Formupdate();
    }
}

void TForm1::PageReceived(const std::string& Rest) {
    if (!Pager) {
        TCPClient1->SendString("cmd_offpager|" + Rest);
        return;
    }
    if (PageDialogOpen) {
        // The dialog keeps its first pager; this one only rings.
        Ring();
        return;
    }
    // Set before the first tone: the tones run the message loop, and a page
    // that arrives meanwhile must find the dialog taken.
    PageDialogOpen = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{PageDialogOpen};
    Ring();
    TForm3* dialog = PageDialog();
    dialog->pagenick->setText(AnsiToQString(Rest));
    const int result = dialog->exec();
    // Only Ignore refuses: Accept and the close box both accept.
    TCPClient1->SendString((result == TForm3::mrIgnore ? "cmd_nopage|" : "cmd_okpage|") + Rest);
}

void TForm1::Ring() {
    if (!Speaker) {
        snd->Click();  // plays on its own; the dialog comes up at once
        return;
    }
    // Pages that arrive during the tones are handled inside them; without
    // this a flood of pages would nest alerts inside alerts.
    if (FAlertPlaying) return;
    FAlertPlaying = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{FAlertPlaying};
    PagerAlert();
}

void TForm1::PagerAlert() {
    for (int i = 1; i <= 3; ++i) {
        spk->Tone(i % 2 ? 1000 : 700, 150);
        spk->Delay(30);
    }
}

void TForm1::PagerOff(const std::string& Rest) { anzeigen("0" + Rest + " " + kPagerOff.get()); }
void TForm1::PageRefused(const std::string& Rest) { anzeigen("0" + Rest + " " + kPageRefused.get()); }
void TForm1::PageAccepted(const std::string& Rest) { anzeigen("0" + Rest + " " + kPageAccepted.get()); }

void TForm1::nachrichtKeyUp(int Key) {
    if (Key == 27) nachricht->clearEditText();
    if (Key != 13) return;
    const QString text = nachricht->currentText();
    if (nachricht->count() > kHistory - 1) nachricht->removeItem(0);
    nachricht->addItem(text);
    // The colour field is one character (see ColourDigit), so the server
    // never reads part of the nick or the text as the colour.
    if (!text.isEmpty()) TCPClient1->SendString("cmd_write|" + ColourDigit() + "|" + Nick + "| " + QStringToAnsi(text));
    nachricht->clearEditText();
}
