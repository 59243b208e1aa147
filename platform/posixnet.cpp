/*
 * Wraps Linux IPv4 sockets, epoll and the system's name lookups in plain functions that keep no
 * state between calls. Socket and poller calls return a negative errno value on failure, while the
 * lookups answer with a bool or a ResolveResult. Addresses and ports stay in network byte order on
 * the way in and out. Sockets are made non-blocking, so a caller registers them with PollerAdd,
 * collects readiness with PollerTake and then calls Accept, Recv or Send.
 */
#include "platform/posixnet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace posixnet {

// The readiness bits are epoll's own values, so events pass through unchanged.
static_assert(kReadable == std::uint32_t{EPOLLIN} && kWritable == std::uint32_t{EPOLLOUT} &&
              kError == std::uint32_t{EPOLLERR} && kHangUp == std::uint32_t{EPOLLHUP} &&
              kPeerClosed == std::uint32_t{EPOLLRDHUP});

namespace {

// Must run straight after the failed call, before anything else can change errno. EAGAIN, 11 on
// Linux, comes out as -11.
inline int Fail() { return -errno; }

// Nothing is converted here: port 80 has to arrive as htons(80).
sockaddr_in MakeAddress(std::uint32_t addr, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = addr;
    return sa;
}

// Either pointer may be null when the caller does not want that part. A family other than IPv4
// gives address 0 and port 0.
void Store(const sockaddr_storage& ss, std::uint32_t* addr, std::uint16_t* port) {
    std::uint32_t a = 0;
    std::uint16_t p = 0;
    if (ss.ss_family == AF_INET) {
        const auto& sa = reinterpret_cast<const sockaddr_in&>(ss);
        a = sa.sin_addr.s_addr;
        p = sa.sin_port;
    }
    if (addr) *addr = a;
    if (port) *port = p;
}

// Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE, which
// ends the process by default; with it, Send returns -EPIPE.
int SystemFlags(int flags) {
    int f = MSG_NOSIGNAL;
    if (flags & kMsgOob) f |= MSG_OOB;
    if (flags & kMsgPeek) f |= MSG_PEEK;
    return f;
}

// False for a value outside the listed options, which SetOption and GetOption report as
// -ENOPROTOOPT.
bool OptionName(Option opt, int& level, int& name) {
    switch (opt) {
    case Option::ReuseAddr:
        level = SOL_SOCKET;
        name = SO_REUSEADDR;
        return true;
    case Option::KeepAlive:
        level = SOL_SOCKET;
        name = SO_KEEPALIVE;
        return true;
    case Option::OobInline:
        level = SOL_SOCKET;
        name = SO_OOBINLINE;
        return true;
    case Option::SendBuffer:
        level = SOL_SOCKET;
        name = SO_SNDBUF;
        return true;
    case Option::ReceiveBuffer:
        level = SOL_SOCKET;
        name = SO_RCVBUF;
        return true;
    case Option::NoDelay:
        level = IPPROTO_TCP;
        name = TCP_NODELAY;
        return true;
    }
    return false;
}

// Copies a null-terminated array; the lookups need copies because the originals point into their
// stack buffers.
std::vector<std::string> CopyList(char** list) {
    std::vector<std::string> out;
    for (char** p = list; p && *p; ++p) out.emplace_back(*p);
    return out;
}

}  // namespace

int TcpSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? Fail() : fd;
}

int Close(int fd) {
    // Linux releases the descriptor even when close reports an error (EINTR
    // included), so it is never retried.
    return ::close(fd) < 0 ? Fail() : 0;
}

int Bind(int fd, std::uint32_t addr, std::uint16_t port) {
    sockaddr_in sa = MakeAddress(addr, port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ? Fail() : 0;
}

int Listen(int fd, int backlog) { return ::listen(fd, backlog) < 0 ? Fail() : 0; }

// Gives -EAGAIN when no connection is waiting on a non-blocking listener. The caller owns the
// returned descriptor.
int Accept(int fd, std::uint32_t* addr, std::uint16_t* port) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // accept does not pass O_NONBLOCK on; accept4 sets it on the new socket.
    int nfd = ::accept4(fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (nfd < 0) return Fail();
    Store(ss, addr, port);
    return nfd;
}

// On a non-blocking socket -EINPROGRESS means the attempt is still running, not that it failed.
// Once the socket turns writable, TakeSocketError tells the outcome.
int Connect(int fd, std::uint32_t addr, std::uint16_t port) {
    sockaddr_in sa = MakeAddress(addr, port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 ? Fail() : 0;
}

// May take fewer than len bytes, so the caller keeps the rest; -EAGAIN means the send buffer is
// full.
long Send(int fd, const void* buf, std::size_t len, int flags) {
    ssize_t n = ::send(fd, buf, len, SystemFlags(flags));
    return n < 0 ? Fail() : static_cast<long>(n);
}

// For a non-zero len, 0 means the peer has finished sending; -EAGAIN means nothing has arrived
// yet.
long Recv(int fd, void* buf, std::size_t len, int flags) {
    ssize_t n = ::recv(fd, buf, len, SystemFlags(flags) & ~MSG_NOSIGNAL);
    return n < 0 ? Fail() : static_cast<long>(n);
}

int Shutdown(int fd, int how) {
    int h = how == kShutRead ? SHUT_RD : how == kShutWrite ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd, h) < 0 ? Fail() : 0;
}

int SockName(int fd, std::uint32_t* addr, std::uint16_t* port) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return Fail();
    Store(ss, addr, port);
    return 0;
}

int PeerName(int fd, std::uint32_t* addr, std::uint16_t* port) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return Fail();
    Store(ss, addr, port);
    return 0;
}

int BytesReadable(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) < 0 ? Fail() : n;
}

// For TCP the kernel also counts bytes sent but not yet acknowledged.
int BytesUnsent(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) < 0 ? Fail() : n;
}

// The sign tells two errors apart: a positive result is the socket's pending error, a negative one
// means the query itself failed. Reading clears the pending error, so a second call normally gives
// 0.
int TakeSocketError(int fd) {
    int e = 0;
    socklen_t len = sizeof e;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) < 0 ? Fail() : e;
}

int SetOption(int fd, Option opt, int value) {
    int level = 0, name = 0;
    if (!OptionName(opt, level, name)) return -ENOPROTOOPT;
    return ::setsockopt(fd, level, name, &value, sizeof value) < 0 ? Fail() : 0;
}

// Linux doubles the buffer sizes it is given, so a size read back can be twice the one set. The
// output is written only on success.
int GetOption(int fd, Option opt, int* value) {
    int level = 0, name = 0;
    if (!OptionName(opt, level, name)) return -ENOPROTOOPT;
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(fd, level, name, &v, &len) < 0) return Fail();
    *value = v;
    return 0;
}

// Switched on with 0 seconds, closing the socket drops unsent data and resets the connection.
int SetLinger(int fd, bool on, int seconds) {
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) < 0 ? Fail() : 0;
}

int GetLinger(int fd, bool* on, int* seconds) {
    linger l{};
    socklen_t len = sizeof l;
    if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) < 0) return Fail();
    *on = l.l_onoff != 0;
    *seconds = l.l_linger;
    return 0;
}

int PollerCreate() {
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    return ep < 0 ? Fail() : ep;
}

int PollerAdd(int poller, int fd, std::uint32_t events, std::uint64_t key) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    return ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &ev) < 0 ? Fail() : 0;
}

// Replaces the key as well as the events, so the key must be passed again even when unchanged.
int PollerModify(int poller, int fd, std::uint32_t events, std::uint64_t key) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    return ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &ev) < 0 ? Fail() : 0;
}

int PollerRemove(int poller, int fd) {
    epoll_event ev{};
    return ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, &ev) < 0 ? Fail() : 0;
}

// The zero timeout makes this a poll that never waits; 0 means nothing is ready. At most 256
// events come out per call, so a max of 1000 is cut to 256 and the others are left for later
// calls.
int PollerTake(int poller, ReadyEvent* out, int max) {
    constexpr int kMax = 256;
    epoll_event evs[kMax];
    if (max > kMax) max = kMax;
    int n;
    do {
        n = ::epoll_wait(poller, evs, max, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail();
    for (int i = 0; i < n; ++i) {
        out[i].key = evs[i].data.u64;
        out[i].events = evs[i].events;
    }
    return n;
}

int HostName(std::string& name) {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) < 0) return Fail();
    name = buf;
    return 0;
}

// Clears the output first, so a failed lookup leaves no old data in it. The call can block while
// the system asks a name server.
ResolveResult ResolveHost(const std::string& name, HostInfo& out) {
    out = HostInfo{};
    in_addr a{};
    if (::inet_pton(AF_INET, name.c_str(), &a) == 1) {
        out.name = name;
        out.addrs.push_back(a.s_addr);
        return ResolveResult::Ok;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
        switch (rc) {
        case EAI_AGAIN: return ResolveResult::TryAgain;
        case EAI_FAIL: return ResolveResult::NoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA: return ResolveResult::NoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return ResolveResult::NoData;
#endif
        default: return ResolveResult::NotFound;
        }
    }
    // Only the first entry of the list carries the canonical name.
    out.name = (res && res->ai_canonname) ? res->ai_canonname : name;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr) continue;
        std::uint32_t v = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        // Keeps the first of equal addresses and the resolver's order.
        bool seen = false;
        for (std::uint32_t x : out.addrs) seen = seen || x == v;
        if (!seen) out.addrs.push_back(v);
    }
    ::freeaddrinfo(res);
    // The name asked for becomes an alias when the canonical name differs from it, even if only in
    // case.
    if (out.name != name) out.aliases.push_back(name);
    return out.addrs.empty() ? ResolveResult::NoData : ResolveResult::Ok;
}

// A null proto matches any protocol. An entry too large for the buffer counts as not found.
bool LookupService(const char* name, const char* proto, ServiceInfo& out) {
    servent se{};
    servent* result = nullptr;
    char buf[4096];
    if (::getservbyname_r(name, proto, &se, buf, sizeof buf, &result) != 0 || !result) return false;
    out.name = result->s_name ? result->s_name : "";
    out.aliases = CopyList(result->s_aliases);
    out.port = static_cast<std::uint16_t>(result->s_port);  // already network order
    out.proto = result->s_proto ? result->s_proto : "";
    return true;
}

bool LookupProtocol(int number, ProtocolInfo& out) {
    protoent pe{};
    protoent* result = nullptr;
    char buf[4096];
    if (::getprotobynumber_r(number, &pe, buf, sizeof buf, &result) != 0 || !result) return false;
    out.name = result->p_name ? result->p_name : "";
    out.aliases = CopyList(result->p_aliases);
    out.number = result->p_proto;
    return true;
}

// inet_aton also takes short forms: "10.1" is 10.0.0.1. On failure the output is left alone.
bool ParseAddress(const char* text, std::uint32_t* addr) {
    in_addr a{};
    if (!text || ::inet_aton(text, &a) == 0) return false;
    *addr = a.s_addr;
    return true;
}

void FormatAddress(std::uint32_t addr, char* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(&addr);
    char* p = out;
    for (int i = 0; i < 4; ++i) {
        unsigned v = b[i];
        // Leading zeros are left out but inner ones kept: 105 gives '1', '0', '5', while 7 gives
        // just '7'.
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
        if (i < 3) *p++ = '.';
    }
    *p = '\0';
}

// An interface with several addresses appears once for each; a failed query looks the same as
// having none.
std::vector<InterfaceAddress> InterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
        if (!(p->ifa_flags & IFF_UP)) continue;
        std::uint32_t a = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
        // ntohl brings the first number to the top byte, so any 127.x.x.x address counts as
        // loopback whatever the interface's flag.
        out.push_back({a, (p->ifa_flags & IFF_LOOPBACK) != 0 || (ntohl(a) >> 24) == 127});
    }
    ::freeifaddrs(list);
    return out;
}

long DescriptorLimit() {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
    // Cast to long, the unlimited value would become -1 and look like a failure, so a large number
    // stands in for it.
    if (rl.rlim_cur == RLIM_INFINITY) return 1L << 30;
    return static_cast<long>(rl.rlim_cur);
}

}  // namespace posixnet
