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
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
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

    // Every message to a connection goes through Deliver. One read at the
    // client is one message, so a newcomer's greeting and its names list
    // must each arrive alone: what comes for a connection in its first
    // kPreLoginHold before it logs in waits behind its greeting; a greeting
    // after that waits until kNewcomerGap has passed since the last message
    // to it; and from the greeting until
    // kNewcomerGap after its names list (kNewcomerHold after the greeting at
    // most) everything else for it waits, in order; then what waited goes
    // out kNewcomerGap apart (all at once when more than kNewcomerPaced).
    void Deliver(win::SOCKET Socket, const win::TSharedText& Text);
    void Deliver(win::SOCKET Socket, const std::string& Text);
    void Greet(win::SOCKET Socket, const std::string& Text);
    void ReleaseHeld(win::SOCKET Socket);
    void ReleaseAllHeld();
    void ServeNewcomers();
    void ScheduleNewcomers(qint64 At);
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
    // Connections from their acceptance until the hold after their greeting
    // has ended (times in ms of FClock; -1: not yet).
    struct TNewcomer {
        qint64 Accepted = 0;
        qint64 LastSend = -1;
        qint64 GreetAt = -1;    // when the greeting that waits is due
        std::string Greeting;   // the greeting that waits, if any
        qint64 Greeted = -1;    // when the greeting went out
        qint64 ReleaseAt = -1;  // the names list went out: held until then
        std::deque<win::TSharedText> Held;
    };
    std::unordered_map<win::SOCKET, TNewcomer> FNewcomers;
    // Those of them whose greeting waits or went out: the ones with a hold.
    std::unordered_set<win::SOCKET> FHolding;
    QElapsedTimer FClock;
    QTimer FNewcomerTimer;
    qint64 FNewcomerDue = -1;

public:
    static constexpr qint64 kNewcomerGap = 25;
    static constexpr qint64 kNewcomerHold = 200;
    static constexpr qint64 kPreLoginHold = 500;
    static constexpr size_t kNewcomerPaced = 32;
};
