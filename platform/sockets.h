// What every socket component of the programs has: the Windows Sockets
// start-up and clean-up, the resolution of a port text, the close procedure,
// the send loop with its queue, the one-read receive rule, error reporting
// with the fixed text table, and the own host's address. The server's and
// the client's socket units build their components on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/sendqueue.h"
#include "platform/winsock.h"

enum TSocketState : std::uint8_t {
    ssNoWinsock = 0,
    ssClosed = 1,
    ssConnected = 2,
    ssListening = 3,
    ssConnecting = 4,
};

class TSocketBase;

using TOnError = std::function<void(TSocketBase* Sender, int Error, const std::string& Msg)>;
using TOnData = std::function<void(TSocketBase* Sender, win::SOCKET Socket)>;
using TOnAccept = std::function<void(TSocketBase* Sender, win::SOCKET Socket)>;
using TOnClose = std::function<void(TSocketBase* Sender, win::SOCKET Socket)>;
using TOnLeft = std::function<void(TSocketBase* Sender, win::SOCKET Socket, const std::string& Nick)>;
using TOnConnect = std::function<void(TSocketBase* Sender, win::SOCKET Socket)>;

inline constexpr win::UINT kSocketMessage = win::WM_USER + 1;

// What every socket component has: start-up and clean-up, port resolution,
// the close procedure, the send loop, the one-read receive rule, error
// reporting with the fixed text table and the own host's address; and, for
// the components built on it, the hidden window and the dispatch of its
// notifications, in which each component only says what it does differently.
class TSocketBase {
public:
    TSocketBase();
    virtual ~TSocketBase();
    TSocketBase(const TSocketBase&) = delete;
    TSocketBase& operator=(const TSocketBase&) = delete;

    bool ResolvePort(const std::string& Port, win::SOCKADDR_IN& Address);
    void CloseSocket(win::SOCKET& Socket, win::HWND Window, bool Hard);
    int BytesAvailable(win::SOCKET Socket);
    void SendString(win::SOCKET Socket, int Flags, const std::string& Text);
    void SendString(win::SOCKET Socket, int Flags, const win::TSharedText& Text);
    std::string ReceiveString(win::SOCKET Socket, int Flags);
    // Bytes sent on Socket that have not reached the system yet: what waits
    // for it to drain and what the sender threads still hold.
    std::size_t Unwritten(win::SOCKET Socket);
    void SocketError(int Code);
    std::string ErrorText() const;
    static std::string ErrorText(int Code);
    std::string LocalAddress();

    // Closes a connection so that what we sent reaches the peer first: a
    // refusal or a shutdown notice must arrive before the close, and a reset
    // lets the peer's system drop what its program has not read yet. So what
    // waits is handed to the system, unread input is dropped (else the system
    // answers the close with a reset) and the system finishes the connection
    // in the background. With dropOutput (a peer gone or given up on) the
    // close is hard: a reset, nothing lingers.
    void CloseDelivering(win::SOCKET& Socket, win::HWND Window, bool dropOutput);

    // The listener of a listening component: the socket on Port, notifying
    // Window of FD_ACCEPT; State ssListening when every step succeeded.
    void OpenListener(const std::string& Port, win::HWND Window);
    // Accepts one connection on the listener and readies it (urgent data in
    // line, no Nagle delay, FD_READ and FD_CLOSE to Window). INVALID_SOCKET
    // after reporting a failure; a socket that failed a later step is closed.
    win::SOCKET AcceptConnection(win::HWND Window, std::string& PeerAddress);
    // The port the component's own socket is bound to (0 when none).
    int BoundPort();

    std::string WinsockVersion;
    std::string Description;
    std::string SystemStatus;
    int MaxSockets = 0;
    int MaxUdpDg = 0;
    int Protocol = 0;
    int SocketType = win::SOCK_RAW;
    win::SOCKET SocketHandle = win::INVALID_SOCKET;
    TSocketState State = ssNoWinsock;
    int LastError = 0;
    TOnError OnError;

    // The component's hidden window (0 until OpenWindow): every notification
    // of its sockets goes to it, and WndProc dispatches them.
    win::HWND WindowHandle = 0;
    TOnData OnData;
    TOnClose OnClose;
    void WndProc(win::TMessage& Message);

protected:
    // Makes this a TCP component: its hidden window, which the base destroys,
    // and the send queue's notifications on it.
    void OpenWindow();

    // The handlers of one notification each. A read raises OnData; a close
    // from outside raises OnClose and then ends the connection with Closed.
    // An accept or a connect that a component does not expect only has its
    // error reported.
    virtual void DoRead(win::SOCKET Socket, int Error);
    virtual void DoAccept(win::SOCKET Socket, int Error);
    virtual void DoConnect(win::SOCKET Socket, int Error);
    void DoClose(win::SOCKET Socket, int Error);
    // What a close from outside ends: the component's own connection or one
    // of its list.
    virtual void Closed(win::SOCKET Socket) = 0;
    // Whether a notification of Socket still concerns the component (one
    // queued before its socket was given up on does not).
    virtual bool Concerns(win::SOCKET) { return true; }
    // A message other than a socket notification; false: not the
    // component's own, the default procedure answers it.
    virtual bool HandleMessage(win::TMessage&) { return false; }
    // "Network is down" in a close notification is reported; when this is
    // set the connection is also kept, as if the close had not come.
    bool FKeepOnNetworkDown = true;

    // The accept of a listening component: the connection is accepted,
    // readied and handed to Add with its peer's address; one that Add cannot
    // keep is closed without a report. The socket, else INVALID_SOCKET.
    win::SOCKET AcceptListed(int Error, const std::function<bool(win::SOCKET, const std::string&)>& Add);
    // The close of a listening component: its connections closed in order,
    // its list emptied with ClearList, what waits for them forgotten, the
    // listener closed hard.
    void CloseListening(const std::vector<win::SOCKET>& Connections, const std::function<void()>& ClearList);
    // State ssClosed once the component holds no socket any more.
    void MarkClosed();

    // The window and event mask the connections' notifications use, so the
    // send queue can ask for FD_WRITE while text waits and stop after.
    win::HWND FQueueWindow = 0;
    long FQueueMask = 0;
    win::TSendQueue FQueue;
    // The one slow-reader limit of the component's connections: the bytes
    // that may wait for a connection before the next send is refused as an
    // overflow (also its outbox's size, for those accepted from now on).
    void SetMaxBacklog(std::size_t Bytes) { FQueue.SetLimit(Bytes); }
    // A connection whose backlog overflowed: the descendant decides what then.
    std::function<void(win::SOCKET)> FOnOverflow;
    void DoWrite(win::SOCKET Socket, int Error);
    // Reads and drops what waits, so a close does not reset the connection
    // (and with it the text we just sent) because input was left unread.
    void DiscardInput(win::SOCKET Socket);
};
