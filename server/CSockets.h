// The server's network layer: a listening socket component that accepts
// every connection, keeps it in a list together with a nick, and turns the
// asynchronous socket notifications into events.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/sockets.h"

inline constexpr const char* kPlaceholderNick = "@@nix";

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
    std::vector<win::SOCKET> Sockets() const;
    bool NickExists(const std::string& Nick) const { return IndexOfNick(Nick) >= 0; }
    int IndexOfSocket(win::SOCKET Socket) const;
    int IndexOfNick(const std::string& Nick) const;
    void SetNick(win::SOCKET Socket, const std::string& Nick);

private:
    std::vector<std::unique_ptr<Tchatsocket>> FList;
};

}  // namespace CSockets

// The server's base: the common socket base and the address of a peer.
class TCustom2Socket : public TSocketBase {
public:
    std::string SocketAddress(win::SOCKET Socket);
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

    std::string Port;
    TOnAccept OnAccept;
    TOnLeft OnLeft;
    std::unique_ptr<CSockets::TClientList> Clients = std::make_unique<CSockets::TClientList>();

    // A connection whose unsent backlog passes this many bytes is dropped as
    // a slow reader once the running handler has returned.
    static constexpr std::size_t kMaxBacklog = 1u << 20;
    // Message that carries such a deferred disconnect to our own window.
    static constexpr win::UINT kDropMessage = win::WM_USER + 2;

private:
    void DoAccept(win::SOCKET Socket, int Error) override;
    void Closed(win::SOCKET Socket) override;
    bool HandleMessage(win::TMessage& Message) override;
    void Disconnect(win::SOCKET Socket, bool dropOutput);
    void CloseConnection(win::SOCKET Socket, bool dropOutput);
    std::unordered_set<win::SOCKET> FDropping;
};
