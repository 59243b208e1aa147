// The client's network layer: an asynchronous TCP client component and a
// listening component without nicks (for the file transfer), on the common
// socket base of the platform layer.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/sockets.h"

namespace WSockets {

// The accepted connections of a TTCPServer: bare socket handles, in order.
class TClientList {
public:
    int Count() const { return static_cast<int>(FList.size()); }
    win::SOCKET GetSocket(int Index) const { return FList[static_cast<size_t>(Index)]; }
    bool Add(win::SOCKET Socket);
    void Remove(win::SOCKET Socket);
    void Clear() { FList.clear(); }
    const std::vector<win::SOCKET>& Sockets() const { return FList; }
    int IndexOf(win::SOCKET Socket) const;

private:
    std::vector<win::SOCKET> FList;
};

}  // namespace WSockets

class TCustomSocket : public TSocketBase {
public:
    // The address of Host (dotted, else looked up) with the port Port names.
    bool ResolveAddress(const std::string& Host, const std::string& Port, win::SOCKADDR_IN& Address);
    // One send of Len bytes: the count sent, or -1 after reporting.
    int SendBuf(win::SOCKET Socket, const char* Buffer, int Len, int Flags);
    // One receive of at most Len bytes: the count (0: the peer closed), or -1.
    int ReceiveBuf(win::SOCKET Socket, char* Buffer, int Len, int Flags);
    // The dotted address of the own end of the component's socket, the one
    // its peer sees (empty without a bound socket).
    std::string SocketLocalAddress();
};

class TTCPClient : public TCustomSocket {
public:
    TTCPClient();
    ~TTCPClient();

    // Starts a connect to Host:Port; OnConnect or OnError tells how it ended.
    // A socket that an earlier attempt left behind is closed first.
    void Open();
    void Close();
    void SendString(const std::string& Text) { TSocketBase::SendString(SocketHandle, 0, Text); }
    std::string ReceiveString() { return TSocketBase::ReceiveString(SocketHandle, 0); }
    int SendBuf(const char* Buffer, int Len) { return TCustomSocket::SendBuf(SocketHandle, Buffer, Len, 0); }

    bool Authorized = false;
    std::string Host;
    std::string Port;
    TOnConnect OnConnect;

private:
    void DoConnect(win::SOCKET Socket, int Error) override;
    void Closed(win::SOCKET Socket) override;
    bool Concerns(win::SOCKET Socket) override { return Socket == SocketHandle; }
};

class TTCPServer : public TCustomSocket {
public:
    TTCPServer();
    ~TTCPServer();

    void Listen();
    void Close();
    void SendString(win::SOCKET Socket, const std::string& Text) { TSocketBase::SendString(Socket, 0, Text); }
    int ReceiveBuf(win::SOCKET Socket, char* Buffer, int Len) {
        return TCustomSocket::ReceiveBuf(Socket, Buffer, Len, 0);
    }
    void Disconnect(win::SOCKET Socket);

    std::string Port;
    TOnAccept OnAccept;
    std::unique_ptr<WSockets::TClientList> Clients = std::make_unique<WSockets::TClientList>();

private:
    void DoAccept(win::SOCKET Socket, int Error) override;
    void Closed(win::SOCKET Socket) override;
};
