/*
 * Opens, accepts and closes TCP sockets whose events arrive as window messages, on top of
 * TSocketBase. On the client side Open resolves the address, prepares the socket, starts the
 * connect and returns; DoConnect takes over when the result arrives and switches the socket to
 * read and close events. The server keeps its accepted handles in Clients, which DoAccept fills
 * and Disconnect thins out. When a peer closes, either side has FQueue forget that socket before
 * closing its own end.
 */
#include "client/WSockets.h"

#include <cstring>

#include "platform/sysutils.h"

using namespace win;

// ------------------------------------------------------------ TClientList

namespace WSockets {

bool TClientList::Add(SOCKET Socket) {
    try {
        // When push_back runs out of memory the list stays as it was, so false means the socket is
        // not in it.
        FList.push_back(Socket);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TClientList::Remove(SOCKET Socket) {
    int i = IndexOf(Socket);
    // Later entries move down: removing 7 from 5, 7, 9 puts 9 at index 1. An unknown socket
    // changes nothing, and of duplicates only the first goes.
    if (i >= 0) FList.erase(FList.begin() + i);
}

int TClientList::IndexOf(SOCKET Socket) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] == Socket) return static_cast<int>(i);
    return -1;
}

}  // namespace WSockets

// ---------------------------------------------------------- TCustomSocket

bool TCustomSocket::ResolveAddress(const std::string& Host, const std::string& Port, SOCKADDR_IN& Address) {
    Address = SOCKADDR_IN{};
    Address.sin_family = AF_INET;
    if (!getprotobynumber(Protocol)) {
        SocketError(WSAGetLastError());
        return false;
    }
    SOCKADDR_IN withPort;
    if (!ResolvePort(Port, withPort)) return false;
    Address.sin_port = withPort.sin_port;
    win::u_long address = inet_addr(Host.c_str());
    if (address == INADDR_NONE) {
        HOSTENT* host = gethostbyname(Host.c_str());
        if (!host || !host->h_addr_list || !host->h_addr_list[0]) {
            SocketError(WSAGetLastError());
            return false;
        }
        // The lookup result belongs to the socket library and a later call may overwrite it, hence
        // the copy. The bytes are already in network order, as are those from inet_addr.
        std::memcpy(&address, host->h_addr_list[0], 4);
    }
    Address.sin_addr.S_addr = address;
    return true;
}

int TCustomSocket::SendBuf(SOCKET Socket, const char* Buffer, int Len, int Flags) {
    int n = send(Socket, Buffer, Len, Flags);
    if (n < 0) {
        SocketError(WSAGetLastError());
        return -1;
    }
    // May be less than Len; sending the remainder is up to the caller.
    return n;
}

int TCustomSocket::ReceiveBuf(SOCKET Socket, char* Buffer, int Len, int Flags) {
    int n = recv(Socket, Buffer, Len, Flags);
    if (n < 0) {
        SocketError(WSAGetLastError());
        return -1;
    }
    return n;
}

std::string TCustomSocket::SocketLocalAddress() {
    if (SocketHandle == INVALID_SOCKET) return {};
    SOCKADDR_IN local{};
    int len = sizeof(local);
    if (getsockname(SocketHandle, reinterpret_cast<SOCKADDR*>(&local), &len) != 0) return {};
    // A socket bound to no particular interface has no address worth telling a peer.
    if (local.sin_family != AF_INET || local.sin_addr.S_addr == INADDR_ANY) return {};
    // inet_ntoa uses a buffer of the library; the returned string is a copy of it.
    return inet_ntoa(local.sin_addr);
}

// ------------------------------------------------------------- TTCPClient

TTCPClient::TTCPClient() {
    // Open passes WindowHandle to WSAAsyncSelect, so the window has to exist first.
    OpenWindow();
    Authorized = false;
}

TTCPClient::~TTCPClient() {
    // A component that goes reports nothing: its owner is going too.
    OnError = nullptr;
    if (State != ssClosed) Close();
}

void TTCPClient::Open() {
    // A socket an earlier attempt left behind (a refused connect, a close
    // still under way) is given up first, so repeated attempts leak nothing.
    if (SocketHandle != INVALID_SOCKET) Close();
    SOCKADDR_IN server;
    if (!ResolveAddress(Host, Port, server)) return;
    SocketHandle = socket(AF_INET, SocketType, 0);
    if (SocketHandle < 0) {
        SocketHandle = INVALID_SOCKET;
        SocketError(WSAGetLastError());
        return;
    }
    int one = 1;
    // Urgent data is put into the ordinary stream, so plain receives see it in order.
    if (setsockopt(SocketHandle, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&one), sizeof(one)) != 0) {
        SocketError(WSAGetLastError());
        return;
    }
    // A chat line must never wait for Nagle's algorithm.
    setsockopt(SocketHandle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    // Requested before connect so that its result is announced. The call also makes the socket
    // non-blocking, which is why connect below normally fails with WSAEWOULDBLOCK.
    if (WSAAsyncSelect(SocketHandle, WindowHandle, kSocketMessage, FD_CONNECT) != 0) {
        SocketError(WSAGetLastError());
        return;
    }
    if (Authorized) {
        SOCKADDR_IN local;
        local.sin_family = AF_INET;
        local.sin_addr.S_addr = INADDR_ANY;
        // Tries local ports downwards, 512 at most: if 1024 is taken, 1023 is next. Only "address
        // in use" moves on to another port; other errors end the attempt.
        for (int port = 1024; port >= 513; --port) {
            local.sin_port = htons(static_cast<win::u_short>(port));
            if (bind(SocketHandle, reinterpret_cast<const SOCKADDR*>(&local), sizeof(local)) == 0) break;
            int e = WSAGetLastError();
            if (e != WSAEADDRINUSE) {
                SocketError(e);
                return;
            }
        }
    }
    if (connect(SocketHandle, reinterpret_cast<const SOCKADDR*>(&server), sizeof(server)) == 0 ||
        WSAGetLastError() == WSAEWOULDBLOCK) {
        // Only under way so far: ssConnected is set in DoConnect.
        State = ssConnecting;
    } else {
        SocketError(WSAGetLastError());
    }
}

void TTCPClient::Close() {
    CloseDelivering(SocketHandle, WindowHandle, false);
    MarkClosed();
}

void TTCPClient::DoConnect(SOCKET Socket, int Error) {
    if (Error != 0) {
        SocketError(Error);
        return;
    }
    // A new WSAAsyncSelect replaces the earlier event mask, so FD_CONNECT is no longer reported
    // from here on.
    if (WSAAsyncSelect(SocketHandle, WindowHandle, kSocketMessage, FD_READ | FD_CLOSE) != 0) {
        SocketError(WSAGetLastError());
        return;
    }
    if (OnConnect) OnConnect(this, Socket);
    State = ssConnected;
}

void TTCPClient::Closed(SOCKET) {
    // The peer is gone: nothing of ours can reach it any more.
    FQueue.Forget(SocketHandle);
    Close();
}

// ------------------------------------------------------------- TTCPServer

TTCPServer::TTCPServer() { OpenWindow(); }

TTCPServer::~TTCPServer() {
    // A component that goes reports nothing: its owner is going too.
    OnError = nullptr;
    if (State != ssClosed) Close();
}

void TTCPServer::Listen() { OpenListener(Port, WindowHandle); }

void TTCPServer::Close() {
    // Sockets() refers to the live vector and the callback empties that same vector, so iterators
    // into it do not outlive the callback.
    CloseListening(Clients->Sockets(), [this] { Clients->Clear(); });
}

void TTCPServer::Disconnect(SOCKET Socket) {
    Clients->Remove(Socket);
    SOCKET copy = Socket;
    CloseDelivering(copy, WindowHandle, false);
}

void TTCPServer::DoAccept(SOCKET, int Error) {
    // The callback passes on Add's result: false when there was no memory to list the socket.
    SOCKET s = AcceptListed(Error, [this](SOCKET k, const std::string&) { return Clients->Add(k); });
    if (s != INVALID_SOCKET && OnAccept) OnAccept(this, s);
}

void TTCPServer::Closed(SOCKET Socket) {
    FQueue.Forget(Socket);
    Disconnect(Socket);
}
