// What every socket component of the programs has: the Windows Sockets
// start-up and clean-up, the resolution of a port text, the close procedure,
// the send loop with its queue, the one-read receive rule, error reporting
// with the fixed text table, and the own host's address. The server's and
// the client's socket units build their components on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
// reporting with the fixed text table and the own host's address.
class TSocketBase {
public:
    TSocketBase();
    ~TSocketBase();
    TSocketBase(const TSocketBase&) = delete;
    TSocketBase& operator=(const TSocketBase&) = delete;

    bool ResolvePort(const std::string& Port, win::SOCKADDR_IN& Address);
    void CloseSocket(win::SOCKET& Socket, win::HWND Window, bool Hard);
    int BytesAvailable(win::SOCKET Socket);
    void SendString(win::SOCKET Socket, int Flags, const std::string& Text);
    void SendString(win::SOCKET Socket, int Flags, const win::TSharedText& Text);
    std::string ReceiveString(win::SOCKET Socket, int Flags);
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

protected:
    // The window and event mask the connections' notifications use, so the
    // send queue can ask for FD_WRITE while text waits and stop after.
    win::HWND FQueueWindow = 0;
    long FQueueMask = 0;
    win::TSendQueue FQueue;
    // A connection whose backlog overflowed: the descendant decides what then.
    std::function<void(win::SOCKET)> FOnOverflow;
    void DoWrite(win::SOCKET Socket, int Error);
    // Reads and drops what waits, so a close does not reset the connection
    // (and with it the text we just sent) because input was left unread.
    void DiscardInput(win::SOCKET Socket);
};

