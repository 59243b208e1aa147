#include "platform/sockets.h"

#include <climits>
#include <cstring>

#include "platform/sysutils.h"

using namespace win;

namespace {

struct ErrorEntry {
    int code;
    const char* text;
};

constexpr ErrorEntry kErrorTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references:can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name is too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory is not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unusable"},
    {10092, "Winsock DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {11001, "Host not found"},
    {11002, "Non authoritative - host not found"},
    {11003, "Non recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

bool IsLoopback(const std::string& dotted) { return dotted.rfind("127.", 0) == 0; }

}  // namespace

TSocketBase::TSocketBase() {
    Protocol = 0;
    SocketType = SOCK_RAW;
    SocketHandle = INVALID_SOCKET;
    State = ssNoWinsock;
    WSADATA data;
    int result = WSAStartup(MAKEWORD(1, 1), &data);
    LastError = result;
    if (result != 0) {
        SocketError(result);
        return;
    }
    State = ssClosed;
    WinsockVersion = std::to_string(data.wVersion >> 8) + "." + std::to_string(data.wVersion & 0xFF);
    Description = data.szDescription;
    SystemStatus = data.szSystemStatus;
    MaxSockets = data.iMaxSockets;
    MaxUdpDg = data.iMaxUdpDg;
}

TSocketBase::~TSocketBase() {
    if (WindowHandle != 0) DeallocateHWnd(WindowHandle);
    if (State != ssNoWinsock && WSACleanup() != 0) SocketError(WSAGetLastError());
}

void TSocketBase::OpenWindow() {
    WindowHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    Protocol = IPPROTO_TCP;
    SocketType = SOCK_STREAM;
    FQueueWindow = WindowHandle;
    FQueueMask = FD_READ | FD_CLOSE;
}

void TSocketBase::WndProc(TMessage& Message) {
    if (Message.Msg != kSocketMessage) {
        if (!HandleMessage(Message))
            Message.Result = DefWindowProc(WindowHandle, Message.Msg, Message.WParam, Message.LParam);
        return;
    }
    SOCKET socket = static_cast<SOCKET>(Message.WParam);
    int event = WSAGETSELECTEVENT(Message.LParam);
    int error = WSAGETSELECTERROR(Message.LParam);
    if (!Concerns(socket)) return;
    switch (event) {
    case FD_READ: DoRead(socket, error); break;
    case FD_ACCEPT: DoAccept(socket, error); break;
    case FD_CONNECT: DoConnect(socket, error); break;
    case FD_CLOSE: DoClose(socket, error); break;
    case FD_WRITE: DoWrite(socket, error); break;
    default:
        if (error != 0) SocketError(error);
        break;
    }
}

void TSocketBase::DoRead(SOCKET Socket, int Error) {
    if (Error != 0) {
        SocketError(Error);
        return;
    }
    if (OnData) OnData(this, Socket);
}

void TSocketBase::DoAccept(SOCKET, int Error) {
    if (Error != 0) SocketError(Error);
}

void TSocketBase::DoConnect(SOCKET, int Error) {
    if (Error != 0) SocketError(Error);
}

void TSocketBase::DoClose(SOCKET Socket, int Error) {
    if (Error == WSAENETDOWN) {
        SocketError(Error);
        if (FKeepOnNetworkDown) return;
    }
    if (OnClose) OnClose(this, Socket);
    Closed(Socket);
}

SOCKET TSocketBase::AcceptListed(int Error, const std::function<bool(SOCKET, const std::string&)>& Add) {
    if (Error != 0) {
        SocketError(Error);
        return INVALID_SOCKET;
    }
    std::string address;
    SOCKET s = AcceptConnection(WindowHandle, address);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    if (!Add(s, address)) {
        CloseSocket(s, WindowHandle, false);
        return INVALID_SOCKET;
    }
    return s;
}

void TSocketBase::CloseListening(const std::vector<SOCKET>& Connections, const std::function<void()>& ClearList) {
    for (SOCKET s : Connections) {
        SOCKET copy = s;
        CloseDelivering(copy, WindowHandle, false);
    }
    ClearList();
    FQueue.Clear();
    CloseSocket(SocketHandle, WindowHandle, true);
    MarkClosed();
}

void TSocketBase::MarkClosed() {
    if (SocketHandle == INVALID_SOCKET && State != ssNoWinsock) State = ssClosed;
}

bool TSocketBase::ResolvePort(const std::string& Port, SOCKADDR_IN& Address) {
    Address = SOCKADDR_IN{};
    Address.sin_family = AF_INET;
    PROTOENT* proto = getprotobynumber(Protocol);
    if (!proto) return false;
    if (SERVENT* serv = getservbyname(Port.c_str(), proto->p_name)) {
        Address.sin_port = static_cast<win::u_short>(serv->s_port);
    } else {
        // A number outside the port range is refused rather than wrapped
        // onto some other port.
        std::int32_t n = StrToInt(Port);
        if (n < 0 || n > 65535) {
            SocketError(WSAEINVAL);
            return false;
        }
        Address.sin_port = htons(static_cast<win::u_short>(n));
    }
    Address.sin_addr.S_addr = INADDR_ANY;
    return true;
}

void TSocketBase::CloseSocket(SOCKET& Socket, HWND Window, bool Hard) {
    if (Socket == INVALID_SOCKET) return;
    FQueue.Forget(Socket);
    // Each failed step is reported, but the descriptor is closed all the
    // same: a socket we have given up on must never stay open.
    if (WSAAsyncSelect(Socket, Window, kSocketMessage, 0) != 0) SocketError(WSAGetLastError());
    if (WSAIsBlocking()) WSACancelBlockingCall();
    if (shutdown(Socket, SD_BOTH) != 0) {
        int e = WSAGetLastError();
        if (e != WSAENOTCONN) SocketError(e);
    }
    LINGER linger;
    linger.l_onoff = Hard ? 1 : 0;
    linger.l_linger = 0;
    if (setsockopt(Socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&linger), sizeof(linger)) != 0) {
        int e = WSAGetLastError();
        if (e != WSAENOPROTOOPT) SocketError(e);
    }
    if (closesocket(Socket) != 0) SocketError(WSAGetLastError());
    Socket = INVALID_SOCKET;
}

int TSocketBase::BytesAvailable(SOCKET Socket) {
    win::u_long n = 0;
    if (ioctlsocket(Socket, FIONREAD, &n) != 0) {
        SocketError(WSAGetLastError());
        return 0;
    }
    return static_cast<int>(n);
}

void TSocketBase::SendString(SOCKET Socket, int Flags, const std::string& Text) {
    if (Text.empty()) return;
    SendString(Socket, Flags, std::make_shared<const std::string>(Text));
}

void TSocketBase::SendString(SOCKET Socket, int Flags, const TSharedText& Text) {
    if (!Text || Text->empty()) return;
    int error = 0;
    if (win::SendsThroughOutbox(Socket)) {
        // The outbox is this connection's one queue: its bytes wait there for
        // the sender thread in any case, so a second queue in front of it
        // would only hold the same backlog twice, with a limit of its own.
        // Its size is the slow-reader limit (set at the accept): a send it
        // refuses as full is the overflow, and, as below, one message however
        // long is taken whole while the backlog is under the limit, so each
        // message still goes to the system in one send.
        for (std::size_t offset = 0; offset < Text->size();) {
            std::size_t left = Text->size() - offset;
            int chunk = left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
            if (win::SendShared(Socket, Text, offset, chunk, Flags) == SOCKET_ERROR) {
                int code = WSAGetLastError();
                if (code != WSAEWOULDBLOCK) SocketError(code);
                else if (FOnOverflow) FOnOverflow(Socket);
                return;
            }
            offset += static_cast<std::size_t>(chunk);
        }
        return;
    }
    bool startedWaiting = false;
    switch (FQueue.Send(Socket, Text, Flags, error, startedWaiting)) {
    case TSendQueue::Result::Sent: break;
    case TSendQueue::Result::Queued:
        // What the system would not take now goes out when the socket drains.
        if (startedWaiting && FQueueWindow != 0)
            WSAAsyncSelect(Socket, FQueueWindow, kSocketMessage, FQueueMask | FD_WRITE);
        break;
    case TSendQueue::Result::Overflow:
        // One message, however long, is always taken; a reader that lets
        // the backlog pass the limit is dropped.
        if (FOnOverflow) FOnOverflow(Socket);
        break;
    case TSendQueue::Result::Failed: SocketError(error); break;
    }
}

std::size_t TSocketBase::Unwritten(SOCKET Socket) {
    win::u_long n = 0;
    if (ioctlsocket(Socket, FIONUNWRITTEN, &n) != 0) n = 0;
    return FQueue.PendingBytes(Socket) + n;
}

void TSocketBase::DoWrite(SOCKET Socket, int Error) {
    if (Error != 0) {
        SocketError(Error);
        return;
    }
    int error = 0;
    switch (FQueue.Flush(Socket, 0, error)) {
    case TSendQueue::Result::Sent:
        if (FQueueWindow != 0) WSAAsyncSelect(Socket, FQueueWindow, kSocketMessage, FQueueMask);
        break;
    case TSendQueue::Result::Failed: SocketError(error); break;
    default: break;
    }
}

std::string TSocketBase::ReceiveString(SOCKET Socket, int Flags) {
    int n = BytesAvailable(Socket);
    std::string text(static_cast<size_t>(n), '\0');
    int got = recv(Socket, text.data(), n, Flags);
    if (got < 0) {
        SocketError(WSAGetLastError());
        return {};
    }
    text.resize(static_cast<size_t>(got));
    return text;
}

void TSocketBase::DiscardInput(SOCKET Socket) {
    char buf[4096];
    for (int i = 0; i < 256; ++i) {
        win::u_long n = 0;
        if (ioctlsocket(Socket, FIONREAD, &n) != 0 || n == 0) return;
        if (recv(Socket, buf, sizeof(buf), 0) <= 0) return;
    }
}

void TSocketBase::SocketError(int Code) {
    LastError = Code;
    if (OnError) OnError(this, Code, ErrorText(Code));
}

std::string TSocketBase::ErrorText(int Code) {
    for (const ErrorEntry& e : kErrorTexts)
        if (e.code == Code) return e.text;
    return "Not a Winsock error";
}

std::string TSocketBase::ErrorText() const { return ErrorText(LastError); }

std::string TSocketBase::LocalAddress() {
    char name[128] = {};
    if (gethostname(name, sizeof(name)) != 0) {
        SocketError(WSAGetLastError());
        return {};
    }
    std::string first;
    if (HOSTENT* host = gethostbyname(name)) {
        for (char** a = host->h_addr_list; a && *a; ++a) {
            IN_ADDR in;
            std::memcpy(&in.S_addr, *a, 4);
            std::string dotted = inet_ntoa(in);
            if (first.empty()) first = dotted;
            // The host name often maps to a loopback address; peers need one
            // they can reach.
            if (!IsLoopback(dotted)) return dotted;
        }
    }
    for (const std::string& a : LocalInterfaceAddresses())
        if (!IsLoopback(a)) return a;
    return first;
}

void TSocketBase::CloseDelivering(SOCKET& Socket, HWND Window, bool dropOutput) {
    if (Socket == INVALID_SOCKET) return;
    if (dropOutput) {
        CloseSocket(Socket, Window, true);
        return;
    }
    int error = 0;
    FQueue.Flush(Socket, 0, error);
    DiscardInput(Socket);
    CloseSocket(Socket, Window, false);
}

void TSocketBase::OpenListener(const std::string& Port, HWND Window) {
    SOCKADDR_IN address;
    if (!ResolvePort(Port, address)) return;
    SocketHandle = socket(AF_INET, SocketType, 0);
    if (SocketHandle < 0) {
        SocketHandle = INVALID_SOCKET;
        SocketError(WSAGetLastError());
        return;
    }
    // The longest queue the system allows: connections that come at the same
    // moment (thousands of clients after a restart) wait there while we
    // accept them. With a short one the system drops their handshakes, and
    // they come back only after seconds, or never.
    if (WSAAsyncSelect(SocketHandle, Window, kSocketMessage, FD_ACCEPT) != 0 ||
        bind(SocketHandle, reinterpret_cast<const SOCKADDR*>(&address), sizeof(address)) != 0 ||
        listen(SocketHandle, SOMAXCONN) != 0) {
        SocketError(WSAGetLastError());
        return;
    }
    State = ssListening;
}

SOCKET TSocketBase::AcceptConnection(HWND Window, std::string& PeerAddress) {
    SOCKADDR_IN peer;
    int len = sizeof(peer);
    SOCKET s = accept(SocketHandle, reinterpret_cast<SOCKADDR*>(&peer), &len);
    if (s == INVALID_SOCKET) {
        SocketError(WSAGetLastError());
        return INVALID_SOCKET;
    }
    int one = 1;
    if (setsockopt(s, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&one), sizeof(one)) != 0) {
        SocketError(WSAGetLastError());
        CloseSocket(s, Window, true);
        return INVALID_SOCKET;
    }
    // A chat line must never wait for Nagle's algorithm.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    // What a connection may have waiting is the component's backlog limit,
    // wherever it waits (see SendString).
    win::SetOutboxLimit(s, FQueue.Limit());
    if (WSAAsyncSelect(s, Window, kSocketMessage, FD_READ | FD_CLOSE) != 0) {
        SocketError(WSAGetLastError());
        CloseSocket(s, Window, true);
        return INVALID_SOCKET;
    }
    PeerAddress = len >= static_cast<int>(sizeof(peer)) ? std::string(inet_ntoa(peer.sin_addr)) : std::string();
    return s;
}

int TSocketBase::BoundPort() {
    if (SocketHandle == INVALID_SOCKET) return 0;
    SOCKADDR_IN addr;
    int len = sizeof(addr);
    if (getsockname(SocketHandle, reinterpret_cast<SOCKADDR*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}
