// The server's status window: owner of the listening component and of the
// server's state, home of the protocol engine, and the keeper of Server.ini.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <queue>
#include <memory>
#include <unordered_map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/digit.h"
#include "platform/keyfocus.h"
#include "platform/wordcap.h"
#include "server/CSockets.h"

// What the status window needs of the tray form and the about box.
class TServerShell {
public:
    virtual ~TServerShell() = default;
    virtual void SetToolTip(const std::string& text) = 0;
    // Items 0 to 2 of the tray menu ("Serverscreen", "Setup", "About").
    virtual void SetMenuItemsEnabled(bool enabled) = 0;
    // The about box, shown modally; returns when it has closed.
    virtual void ShowAboutBox() = 0;
    // True once the program is ending (Shutdown chosen during start-up).
    virtual bool Ending() const { return false; }
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLongAgo = -1000000;  // before anything was written
    // Where a connection stands with the spacing rule.
    enum class TLinkStage {
        Arriving,  // accepted, not greeted yet: what comes waits behind the greeting
        Open,      // served by the rule alone
        Flooded,   // more came than the gaps carry: everything goes at once
                   // until no state message has come for kFloodCalm
    };
    // One message that waits.
    struct TWaiting {
        win::TSharedText Text;
        bool State;     // it changes what the client holds: it goes alone
        qint64 Queued;  // ms of FClock
    };
    // What the rule keeps for a connection: only while it is arriving, has
    // something waiting, or is still within a gap (then it is dropped again).
    struct TLink {
        TLinkStage Stage = TLinkStage::Open;
        qint64 Since = 0;             // Arriving: when it was accepted
        qint64 LastWrite = kLongAgo;  // when its last message was written
        qint64 OwnWrite = kLongAgo;   // the same, but for lines to everyone
        qint64 Quiet = 0;             // nothing is written before this (a state message went out)
        qint64 LastState = 0;         // Flooded: when the last state message came
        bool Draining = false;        // the last look found bytes the system had not been given
        bool Scheduled = false;
        qint64 Due = 0;  // when Serve looks at it next, while Scheduled
        std::vector<TWaiting> Waiting;
        std::size_t Head = 0;           // Waiting[Head..] wait
        std::size_t StatesWaiting = 0;  // of them state messages
        qint64 LinesSince = 0;          // while only lines wait: since when
        std::size_t LinesMark = 0;      // how many waited then
        bool HasWaiting() const { return Head < Waiting.size(); }
        std::size_t WaitingCount() const { return Waiting.size() - Head; }
    };

    // A message that changes what a client holds keeps this much time to
    // the message before it and to the one after it (see main.cpp).
    static constexpr qint64 kStateGap = 25;
    // Between lines that waited.
    static constexpr qint64 kLineGap = 8;
    // How long what comes for a new connection waits for its greeting.
    static constexpr qint64 kArrivalHold = 500;
    // Beyond this many waiting messages, or the first of them waiting this
    // long, a connection gets everything that waits at once.
    static constexpr std::size_t kMaxWaiting = 64;
    static constexpr qint64 kMaxWait = 1000;
    static constexpr qint64 kFloodCalm = 250;
    // Lines alone that waited this long and are not fewer for it come faster
    // than kLineGap drains them (see main.cpp).
    static constexpr qint64 kLineBacklogCheck = 250;

    explicit TForm1(TServerShell* shell = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // Runs the creation handler; an error raised in it is shown in the
    // application's error box and the rest of it is skipped.
    void Create();

    void FormCreate();
    void initialisieren();
    void herunterfahren();
    void neuer_port(const std::string& port);

    // Protocol engine.
    void TCPServer1Accept(TSocketBase* Sender, win::SOCKET Socket);
    void TCPServer1Data(TSocketBase* Sender, win::SOCKET Socket);
    void TcpServer1Left(TSocketBase* Sender, win::SOCKET Socket, const std::string& Nick);
    void TcpServer1Error(TSocketBase* Sender, int Error, const std::string& Msg);
    void Nachricht_an_alle(win::SOCKET Socket, const std::string& Text, bool CheckSender);
    void Nachricht_an_alle_bis_auf(win::SOCKET Socket, const std::string& Text);
    void Nachricht_nur_an(const std::string& Rest, win::SOCKET Socket);
    bool User_anmelden(win::SOCKET Socket, const std::string& Nick);
    void Namensliste_ausgeben(win::SOCKET Socket);
    static bool IpMatches(const std::string& Address, const std::vector<std::string>& Patterns);
    static int CountChar(const std::string& Text, char C);

    // Handlers of the Security page.
    void addClick();
    void removeClick();
    void Button1Click();
    void Button2Click();
    void accept_boxKeyUp(int Key);
    void deny_boxKeyUp(int Key);

    char ProfileChar() const { return FProfileChar; }
    const std::string& PendingPort() const { return FPendingPort; }
    const std::string& ToolTip() const { return FToolTip; }
    TServerShell* Shell() const { return FShell; }
    void SetShell(TServerShell* shell);

    // Controls, named as in the form. The caption bar runs across the top;
    // the page control fills the rest of the window.
    win::TMSOfficeCaption* MSOfficeCaption1 = nullptr;
    QTabWidget* Page;
    QWidget* Allgemein;
    QGroupBox* box1;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* server;
    TDigit* port;
    TDigit* users;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Version;
    QLabel* Label2;
    QLabel* max;
    QLabel* Label3;
    QLabel* status;
    QLabel* listenState;  // why the server does not listen, when it doesn't
                          // (or cannot accept, for want of descriptors)
    QWidget* Sicherheit;
    QCheckBox* begrenzen;
    QLineEdit* begrenzen_auf;
    QLabel* limitState;  // why the user limit is not in force, when it isn't
    QCheckBox* accept;
    QComboBox* accept_box;
    QPushButton* add;
    QPushButton* remove;
    QCheckBox* deny;
    QComboBox* deny_box;
    QPushButton* Button1;
    QPushButton* Button2;
    std::unique_ptr<THarbeck> TcpServer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The two list fields act on the release of a key pressed in them.
    win::TKeyUpGate FAcceptKeys;
    win::TKeyUpGate FDenyKeys;

    // Login steps; each returns false when it refused (and disconnected).
    bool CheckVersion(win::SOCKET Socket, const std::string& Rest, std::string& Nick);
    bool CheckUserLimit(win::SOCKET Socket);
    bool CheckAcceptList(win::SOCKET Socket);
    bool CheckDenyList(win::SOCKET Socket);
    void Identify(win::SOCKET Socket, const std::string& Rest);
    void SendNames(win::SOCKET Socket, const std::string& Rest);
    void RelayToNick(win::SOCKET Socket, const std::string& Target, const std::string& Text);
    void RelayPage(win::SOCKET Socket, const std::string& Rest);
    void RelayOffPager(win::SOCKET Socket, const std::string& Rest);
    void RelayNoPage(win::SOCKET Socket, const std::string& Rest);
    void RelayOkPage(win::SOCKET Socket, const std::string& Rest);
    void RelaySendFile(win::SOCKET Socket, const std::string& Rest);
    void RelayNoSend(win::SOCKET Socket, const std::string& Rest);
    void RelayBusySend(win::SOCKET Socket, const std::string& Rest);
    void RelayOkSend(win::SOCKET Socket, const std::string& Rest);
    void RelayOfferAnswer(win::SOCKET Socket, const std::string& Rest, const char* Command, bool NamesSender);
    void ChangeNick(win::SOCKET Socket, const std::string& Rest);

    void Quit(win::SOCKET Socket, const std::string& Rest);
    void PrivateMessage(win::SOCKET Socket, const std::string& Rest);
    void ChatLine(win::SOCKET Socket, const std::string& Rest);

    // Every message to a connection goes through Deliver, which keeps the
    // spacing rule (main.cpp, "spacing"). ToAll: one of a line sent to every
    // logged-in connection, whose time is kept once for all of them.
    void Deliver(win::SOCKET Socket, const win::TSharedText& Text, bool ToAll = false);
    void Deliver(win::SOCKET Socket, const std::string& Text);
    void Greet(win::SOCKET Socket, const std::string& Text);
    TLink& LinkOf(win::SOCKET Socket);
    void Serve(win::SOCKET Socket, TLink& Link, qint64 Now);
    void Write(win::SOCKET Socket, TLink& Link, const win::TSharedText& Text, bool State, qint64 Now);
    void WriteAllWaiting(win::SOCKET Socket, TLink& Link, qint64 Now);
    void Schedule(win::SOCKET Socket, TLink& Link, qint64 At);
    void ServeDue();
    void ArmTimer();
    void SweepLinks();
    void SettleBeforeNotice();
    std::string RegisteredNick(win::SOCKET Socket) const;
    int TargetIndex(const std::string& Nick) const;
    void ForgetOffers(win::SOCKET Socket);
    std::string ClientAddress(win::SOCKET Socket);
    int UserCount() const;
    void SetUserCount(int Count);
    void ShowListenFailure(int Code, const std::string& Reason = {});
    void AddPattern(QComboBox* box);
    void RemovePattern(QComboBox* box);
    static std::vector<std::string> Patterns(const QComboBox* box);

    TServerShell* FShell = nullptr;
    std::unique_ptr<TServerShell> FOwnShell;
    char FProfileChar = '0';
    std::string FPendingPort;
    std::string FToolTip;
    bool FDescriptorsOut = false;  // "no descriptors left" is shown
    // File offers relayed and not yet answered: (offerer, target), once for
    // each offer, so that each answer matches one of them.
    std::multiset<std::pair<win::SOCKET, win::SOCKET>> FOffers;

private:
    std::unordered_map<win::SOCKET, TLink> FLinks;
    // When a line last went to every logged-in connection.
    qint64 FLastLineToAll = -kStateGap;
    // Links by when they are due, earliest first (stale entries are skipped).
    std::priority_queue<std::pair<qint64, win::SOCKET>, std::vector<std::pair<qint64, win::SOCKET>>, std::greater<>>
        FDue;
    QElapsedTimer FClock;
    QTimer FLinkTimer;
    QTimer FSweepTimer;
    qint64 FTimerAt = 0;
};
