// The server's network layer: a listening socket component that accepts
// every connection, keeps it in a list together with a nick, and turns the
// asynchronous socket notifications into events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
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

class TCustom2Socket;

using TOnError = std::function<void(TCustom2Socket* Sender, int Error, const std::string& Msg)>;
using TOnData = std::function<void(TCustom2Socket* Sender, win::SOCKET Socket)>;
using TOnAccept = std::function<void(TCustom2Socket* Sender, win::SOCKET Socket)>;
using TOnClose = std::function<void(TCustom2Socket* Sender, win::SOCKET Socket)>;
using TOnLeft = std::function<void(TCustom2Socket* Sender, win::SOCKET Socket, const std::string& Nick)>;

inline constexpr const char* kPlaceholderNick = "@@nix";
inline constexpr win::UINT kSocketMessage = win::WM_USER + 1;

// One connection: its socket, its nick, and the peer address accept gave.
struct Tchatsocket {
    win::SOCKET Socket = win::INVALID_SOCKET;
    std::string Nick;
    std::string Address;
};

namespace CSockets {

class TClientList {
public:
    TClientList() = default;
    int Count() const { return static_cast<int>(FList.size()); }
    win::SOCKET GetSocket(int Index) const { return FList[static_cast<size_t>(Index)]->Socket; }
    const std::string& GetNick(int Index) const { return FList[static_cast<size_t>(Index)]->Nick; }
    const std::string& GetAddress(int Index) const { return FList[static_cast<size_t>(Index)]->Address; }
    bool Add(win::SOCKET Socket, const std::string& Nick, const std::string& Address = {});
    void Remove(win::SOCKET Socket);
    void Clear() { FList.clear(); }
    bool NickExists(const std::string& Nick) const { return IndexOfNick(Nick) >= 0; }
    int IndexOfSocket(win::SOCKET Socket) const;
    int IndexOfNick(const std::string& Nick) const;
    void SetNick(win::SOCKET Socket, const std::string& Nick);

private:
    std::vector<std::unique_ptr<Tchatsocket>> FList;
};

}  // namespace CSockets

// What every socket component has: start-up and clean-up, port resolution,
// the close procedure, the send loop, the one-read receive rule, error
// reporting with the fixed text table and the own host's address.
class TCustom2Socket {
public:
    TCustom2Socket();
    ~TCustom2Socket();
    TCustom2Socket(const TCustom2Socket&) = delete;
    TCustom2Socket& operator=(const TCustom2Socket&) = delete;

    bool ResolvePort(const std::string& Port, win::SOCKADDR_IN& Address);
    std::string SocketAddress(win::SOCKET Socket);
    void CloseSocket(win::SOCKET& Socket, win::HWND Window, bool Hard);
    int BytesAvailable(win::SOCKET Socket);
    void SendString(win::SOCKET Socket, int Flags, const std::string& Text);
    void SendString(win::SOCKET Socket, int Flags, const win::TSharedText& Text);
    std::string ReceiveString(win::SOCKET Socket, int Flags);
    void SocketError(int Code);
    std::string ErrorText() const;
    static std::string ErrorText(int Code);
    std::string LocalAddress();

    // Bytes of the socket not yet with the peer (kept by us or by the system).
    bool HasUnsentData(win::SOCKET Socket);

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

// The listening component with the nick list.
class THarbeck : public TCustom2Socket {
public:
    THarbeck();
    ~THarbeck();

    void Listen();
    void Close();
    void SendString(win::SOCKET Socket, const std::string& Text) { TCustom2Socket::SendString(Socket, 0, Text); }
    void SendString(win::SOCKET Socket, const win::TSharedText& Text) { TCustom2Socket::SendString(Socket, 0, Text); }
    std::string ReceiveString(win::SOCKET Socket) { return TCustom2Socket::ReceiveString(Socket, 0); }
    void Disconnect(win::SOCKET Socket);
    void WndProc(win::TMessage& Message);

    // The port the listener is bound to (0 when none): useful with Port "0".
    int BoundPort();

    win::HWND WindowHandle = 0;
    std::string Port;
    TOnData OnData;
    TOnAccept OnAccept;
    TOnClose OnClose;
    TOnLeft OnLeft;
    CSockets::TClientList* Clients = nullptr;

    // A connection whose unsent backlog passes this many bytes is dropped as
    // a slow reader once the running handler has returned.
    static constexpr std::size_t kMaxBacklog = 1u << 20;
    // Message that carries such a deferred disconnect to our own window.
    static constexpr win::UINT kDropMessage = win::WM_USER + 2;

private:
    void DoAccept(win::SOCKET Socket, int Error);
    void DoRead(win::SOCKET Socket, int Error);
    void DoClose(win::SOCKET Socket, int Error);
    void Disconnect(win::SOCKET Socket, bool dropOutput);
    void CloseConnection(win::SOCKET Socket, bool dropOutput);
    std::unordered_set<win::SOCKET> FDropping;
};
