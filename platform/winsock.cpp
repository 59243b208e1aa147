// Windows Sockets over non-blocking Linux sockets. Everything here runs on
// the GUI thread, like the programs' own socket code; only the last-error
// value is kept per thread. Once the server has started the sender threads
// of sendstack.h, accepted sockets hand their sends to them, as the Windows
// stack sends in the background.
#include "platform/winsock.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/posixnet.h"
#include "platform/sendstack.h"

namespace win {

namespace {

constexpr std::uint32_t kError = posixnet::kError;
constexpr std::uint32_t kHangUp = posixnet::kHangUp;
constexpr std::uint32_t kPeerClosed = posixnet::kPeerClosed;
constexpr std::uint32_t kReadable = posixnet::kReadable;
constexpr std::uint32_t kWritable = posixnet::kWritable;

constexpr SOCKET kFirstHandle = 1000;
constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

enum class Phase : unsigned char {
    Fresh,  // created, maybe bound: polls as hung up, so nothing is armed
    Listening,
    Connecting,
    Connected,  // also every accepted socket
    Failed      // a connect that failed; nothing more comes from it
};

struct TSock {
    SOCKET handle = INVALID_SOCKET;
    int fd = -1;
    HWND wnd = 0;
    UINT msg = 0;
    long mask = 0;
    Phase phase = Phase::Fresh;
    bool bound = false;
    // One notification per event: an event is posted only while armed, and
    // only the call that takes the condition away arms it again.
    bool readArmed = true;    // re-armed by recv
    bool acceptArmed = true;  // re-armed by accept
    bool starved = false;     // listener: accept ran out of descriptors
    bool writeArmed = true;   // re-armed by a send that could not send everything
    bool connectPosted = false;
    bool closePosted = false;                 // FD_CLOSE is posted once in a socket's life
    bool peerClosed = false;                  // EOF or a broken connection was seen
    bool drained = false;                     // after the EOF: nothing left to read
    bool sendShut = false;                    // our side shut down sending
    bool lingerTimed = false;                 // SO_LINGER on with a time: would block the close
    bool lingerAbort = false;                 // SO_LINGER on with no time: the close resets
    std::shared_ptr<sendstack::TOutbox> out;  // sends go through a sender thread
    int closeError = 0;                       // Windows code of a broken connection
    int soError = 0;                          // pending SO_ERROR, as a Windows code
    std::uint32_t registered = 0;             // interest in the poller; 0 = not in it
};

// Handles come from a counter and are never reused. The table holds the
// open sockets only, so what it takes follows the sockets open now, not every
// connection a long-running server ever had (a listener open for its whole
// life pins nothing).
class TTable {
public:
    TSock* Find(SOCKET s) const {
        auto it = slots_.find(s);
        return it == slots_.end() ? nullptr : it->second.get();
    }
    TSock* Add(int fd) {
        auto k = std::make_unique<TSock>();
        k->fd = fd;
        k->handle = next_++;
        TSock* raw = k.get();
        slots_.emplace(raw->handle, std::move(k));
        return raw;
    }
    void Remove(SOCKET s) {
        slots_.erase(s);
        // A table that was large once gives its room back when it is small again.
        if (slots_.empty() || (slots_.bucket_count() > 1024 && slots_.size() < slots_.bucket_count() / 8))
            slots_.rehash(0);
    }
    // In the order they were made.
    std::vector<SOCKET> Handles() const {
        std::vector<SOCKET> out;
        out.reserve(slots_.size());
        for (const auto& entry : slots_) out.push_back(entry.first);
        std::sort(out.begin(), out.end());
        return out;
    }
    int Live() const { return static_cast<int>(slots_.size()); }
    std::size_t Slots() const { return slots_.bucket_count(); }

private:
    std::unordered_map<SOCKET, std::unique_ptr<TSock>> slots_;
    SOCKET next_ = kFirstHandle;
};

TTable g_table;
int g_started = 0;
int g_poller = -1;
QPointer<QSocketNotifier> g_notifier;
unsigned long long g_wakeups = 0;
thread_local int t_lastError = 0;

inline int Fail(int code) {
    t_lastError = code;
    return SOCKET_ERROR;
}

inline TSock* Lookup(SOCKET s) {
    if (g_started <= 0) {
        t_lastError = WSANOTINITIALISED;
        return nullptr;
    }
    TSock* k = g_table.Find(s);
    if (!k) t_lastError = WSAENOTSOCK;
    return k;
}

inline bool Started() {
    if (g_started > 0) return true;
    t_lastError = WSANOTINITIALISED;
    return false;
}

// A send failing with EPIPE: after our own shutdown that is "can't send after
// shutdown", otherwise the peer reset the connection.
inline int SendError(const TSock& k, int e) {
    if (e == EPIPE) return k.sendShut ? WSAESHUTDOWN : WSAECONNRESET;
    return ErrorFromErrno(e);
}

inline bool BreaksConnection(int e) {
    switch (e) {
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case ENETRESET:
    case EHOSTUNREACH:
    case ENETUNREACH: return true;
    default: return false;
    }
}

void Drain();
void OutboxWritable(unsigned handle);
void FeedStarved();

bool g_sendersWatched = false;

// Key 0 is no handle: the sender threads' word that outboxes drained or that
// descriptors are ready to be closed.
void WatchSenders() {
    if (g_sendersWatched || g_poller < 0 || !sendstack::Enabled()) return;
    if (posixnet::PollerAdd(g_poller, sendstack::WritableSignal(), kReadable, 0) == 0) g_sendersWatched = true;
}

bool EnsurePoller() {
    if (g_poller < 0) {
        int ep = posixnet::PollerCreate();
        if (ep < 0) return false;
        g_poller = ep;
        WatchSenders();
    }
    if (!g_notifier) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return false;
        auto* n = new QSocketNotifier(g_poller, QSocketNotifier::Read, app);
        QObject::connect(n, &QSocketNotifier::activated, n, [] { Drain(); });
        g_notifier = n;
    }
    return true;
}

// Puts the socket's interest in the poller to `want` (0 takes it out: hang-up
// and error are reported whatever the interest, so a socket that waits for
// nothing must not stay in the set). Returns 0 or an errno value.
int Apply(TSock& k, std::uint32_t want) {
    if (want == k.registered) return 0;
    if (want == 0) {
        if (g_poller >= 0) posixnet::PollerRemove(g_poller, k.fd);
        k.registered = 0;
        return 0;
    }
    if (!EnsurePoller()) return ENOMEM;
    auto key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.handle));
    int r = k.registered ? posixnet::PollerModify(g_poller, k.fd, want, key)
                         : posixnet::PollerAdd(g_poller, k.fd, want, key);
    if (r == -ENOENT) r = posixnet::PollerAdd(g_poller, k.fd, want, key);
    else if (r == -EEXIST) r = posixnet::PollerModify(g_poller, k.fd, want, key);
    if (r < 0) return -r;
    k.registered = want;
    return 0;
}

// What the socket has to be watched for now.
std::uint32_t Desired(const TSock& k) {
    if (k.mask == 0 || k.closePosted) return 0;
    switch (k.phase) {
    case Phase::Listening: return ((k.mask & FD_ACCEPT) && k.acceptArmed && !k.starved) ? kReadable : 0;
    case Phase::Connecting: return kWritable;  // the connect's end, either way (failure adds error/hang-up)
    case Phase::Connected: {
        const bool wantsRead = k.mask & FD_READ;
        const bool wantsClose = k.mask & FD_CLOSE;
        if (k.peerClosed) {
            // A closed socket stays readable for good: watch it only while
            // its next wake-up can post something.
            if (k.drained || !wantsRead) return wantsClose ? kReadable : 0;
            return k.readArmed ? kReadable : 0;
        }
        std::uint32_t ev = 0;
        if (wantsRead && k.readArmed) ev |= kReadable | kPeerClosed;
        if (wantsClose) ev |= kPeerClosed;
        // An outbox says itself when it has room again.
        if ((k.mask & FD_WRITE) && k.writeArmed && !k.out) ev |= kWritable;
        return ev;
    }
    default: return 0;
    }
}

// After recv, accept or send armed something again: add what is missing to
// the interest. Nothing is taken away here; the next wake-up does that.
inline void Rearm(TSock& k) {
    std::uint32_t want = Desired(k);
    if (want & ~k.registered) Apply(k, want);
}

inline void Post(const TSock& k, long event, int error, unsigned& posted) {
    posted |= static_cast<unsigned>(event);
    PostMessage(k.wnd, k.msg, static_cast<WPARAM>(k.handle),
                WSAMAKESELECTREPLY(static_cast<unsigned>(event), static_cast<unsigned>(error)));
}

// The peer closed or the connection broke: FD_READ while data waits (when
// reading is selected), then FD_CLOSE once. Data that arrived before a reset
// is still readable here, so it is offered first too: a refusal the server
// sent just before it reset the connection must reach the program.
void EvaluateClosed(TSock& k, unsigned& posted) {
    if (k.closePosted) return;
    const bool wantsRead = k.mask & FD_READ;
    if (wantsRead && !k.drained) {
        int n = posixnet::BytesReadable(k.fd);
        if (n > 0) {
            if (k.readArmed) {
                k.readArmed = false;
                Post(k, FD_READ, 0, posted);
            }
            return;
        }
        k.drained = true;
    }
    if (k.mask & FD_CLOSE) {
        k.closePosted = true;
        Post(k, FD_CLOSE, k.closeError, posted);
    }
}

void OnReady(TSock& k, std::uint32_t ev) {
    unsigned posted = 0;
    switch (k.phase) {
    case Phase::Listening:
        if ((ev & kReadable) && (k.mask & FD_ACCEPT) && k.acceptArmed) {
            k.acceptArmed = false;
            Post(k, FD_ACCEPT, 0, posted);
        }
        break;
    case Phase::Connecting: {
        int e = posixnet::TakeSocketError(k.fd);
        if (e < 0) e = -e;
        if (e == 0 && !(ev & kWritable)) e = ECONNREFUSED;
        const bool report = (k.mask & FD_CONNECT) && !k.connectPosted;
        k.connectPosted = true;
        if (e != 0) {
            k.phase = Phase::Failed;
            k.soError = ErrorFromErrno(e);
            if (report) Post(k, FD_CONNECT, k.soError, posted);
        } else {
            k.phase = Phase::Connected;
            if (report) Post(k, FD_CONNECT, 0, posted);
            // A new connection is writable: FD_WRITE once, if asked for.
            k.writeArmed = true;
            if (k.mask & FD_WRITE) {
                k.writeArmed = false;
                Post(k, FD_WRITE, 0, posted);
            }
        }
        posted |= FD_CONNECT;  // the interest changes with the phase
        break;
    }
    case Phase::Connected:
        if (ev & kError) {
            int e = posixnet::TakeSocketError(k.fd);
            if (e > 0) {
                k.closeError = ErrorFromErrno(e);
                k.soError = k.closeError;
            }
        }
        if (ev & (kPeerClosed | kHangUp | kError)) k.peerClosed = true;
        if (k.peerClosed) {
            EvaluateClosed(k, posted);
        } else {
            if ((ev & kReadable) && (k.mask & FD_READ) && k.readArmed) {
                k.readArmed = false;
                Post(k, FD_READ, 0, posted);
            }
            if ((ev & kWritable) && (k.mask & FD_WRITE) && k.writeArmed) {
                k.writeArmed = false;
                Post(k, FD_WRITE, 0, posted);
            }
        }
        break;
    default: break;
    }
    // FD_READ and FD_ACCEPT are taken away by the program's recv or accept,
    // normally before the loop polls again: keep the interest as it is and
    // save two poller calls per message. Anything else updates it now.
    if (posted != 0 && (posted & ~static_cast<unsigned>(FD_READ | FD_ACCEPT)) == 0) return;
    std::uint32_t want = Desired(k);
    // Woken for nothing that can be posted and nothing would change: a
    // condition we cannot use (hang-up, error). Take the socket out until
    // something arms it again, so the loop never spins on it.
    if (posted == 0 && want == k.registered) want = 0;
    Apply(k, want);
}

void Drain() {
    ++g_wakeups;
    if (g_poller < 0) return;
    constexpr int kBatch = 256;
    posixnet::ReadyEvent evs[kBatch];
    // Bounded, so a flood of ready sockets cannot hold the loop for long; the
    // notifier fires again for whatever is left.
    for (int round = 0; round < 64; ++round) {
        int n = posixnet::PollerTake(g_poller, evs, kBatch);
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) {
            if (evs[i].key == 0) {
                std::size_t closed = 0;
                for (unsigned h : sendstack::TakeWritable(&closed)) OutboxWritable(h);
                // A sender thread handed back a descriptor and it is closed
                // now: a listener out of descriptors can accept at once.
                if (closed > 0) FeedStarved();
                continue;
            }
            TSock* k = g_table.Find(static_cast<SOCKET>(static_cast<std::uint32_t>(evs[i].key)));
            if (k) OnReady(*k, evs[i].events);
        }
        if (n < kBatch) return;
    }
}

// Listeners whose accept ran out of descriptors. The connection waiting on
// them would make the poller wake the loop at once, again and again, while
// every accept fails: they are not watched until one of our sockets is
// closed, or a moment has passed (a descriptor may be freed elsewhere).
std::vector<SOCKET> g_starved;
bool g_starveTimer = false;
constexpr int kStarvedRetryMs = 250;

void FeedStarved() {
    std::vector<SOCKET> starved;
    starved.swap(g_starved);
    for (SOCKET s : starved)
        if (TSock* k = g_table.Find(s); k && k->starved) {
            k->starved = false;
            Rearm(*k);
        }
}

void Starve(TSock& k) {
    if (!k.starved) {
        k.starved = true;
        g_starved.push_back(k.handle);
    }
    Apply(k, Desired(k));
    if (!g_starveTimer) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            g_starveTimer = true;
            QTimer::singleShot(kStarvedRetryMs, app, [] {
                g_starveTimer = false;
                FeedStarved();
            });
        }
    }
}

void Forget(TSock& k) {
    if (k.registered && g_poller >= 0) posixnet::PollerRemove(g_poller, k.fd);
    k.registered = 0;
    // A timed linger would make the close wait; nothing here may block, so
    // the system finishes such a connection in the background instead.
    if (k.lingerTimed) posixnet::SetLinger(k.fd, false, 0);
    if (k.out) {
        // The sender thread writes what it holds, then closes.
        sendstack::Close(std::move(k.out), k.lingerAbort);
    } else {
        posixnet::Close(k.fd);
    }
    g_table.Remove(k.handle);
    if (!g_starved.empty()) FeedStarved();  // a descriptor is free again, or soon
}

// An outbox that was full has room again: FD_WRITE, once, as asked.
void OutboxWritable(unsigned handle) {
    TSock* k = g_table.Find(static_cast<SOCKET>(handle));
    if (!k || !k->out || k->closePosted) return;
    if ((k->mask & FD_WRITE) && k->writeArmed) {
        k->writeArmed = false;
        unsigned posted = 0;
        Post(*k, FD_WRITE, 0, posted);
    }
}

bool ReadInet(const SOCKADDR* addr, int namelen, SOCKADDR_IN& out, int& error) {
    if (!addr || namelen < static_cast<int>(sizeof(SOCKADDR_IN))) {
        error = WSAEFAULT;
        return false;
    }
    std::memcpy(static_cast<void*>(&out), static_cast<const void*>(addr), sizeof out);
    if (out.sin_family != AF_INET) {
        error = WSAEAFNOSUPPORT;
        return false;
    }
    return true;
}

bool WriteInet(SOCKADDR* name, int* namelen, std::uint32_t addr, std::uint16_t port) {
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return false;
    SOCKADDR_IN sa;
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.S_addr = addr;
    std::memcpy(static_cast<void*>(name), &sa, sizeof sa);
    *namelen = sizeof sa;
    return true;
}

void CopyText(char* dst, std::size_t size, const char* src) {
    std::size_t n = std::min(std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Storage behind the structures the database calls return, one per thread.
struct TNameList {
    std::vector<std::string> items;
    std::vector<char*> ptrs;
    char** Set(std::vector<std::string> v) {
        items = std::move(v);
        ptrs.clear();
        for (auto& s : items) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
        return ptrs.data();
    }
};

struct THostStore {
    HOSTENT ent;
    std::string name;
    TNameList aliases;
    std::vector<std::array<char, 4>> addrs;
    std::vector<char*> addrPtrs;
};

struct TServStore {
    SERVENT ent;
    std::string name, proto;
    TNameList aliases;
};

struct TProtoStore {
    PROTOENT ent;
    std::string name;
    TNameList aliases;
};

}  // namespace

int ErrorFromErrno(int e) {
    switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
#endif
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP: return WSAEOPNOTSUPP;
#endif
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;  // send knows whether it was our own shutdown
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return e;  // no Windows Sockets meaning: passed on as it is
    }
}

// ---- start-up and errors ----

int WSAStartup(WORD versionRequested, WSADATA* data) {
    const unsigned major = versionRequested & 0xFF;
    const unsigned minor = (versionRequested >> 8) & 0xFF;
    if (data) {
        *data = WSADATA{};
        data->wVersion = MAKEWORD(1, 1);
        data->wHighVersion = MAKEWORD(1, 1);
        CopyText(data->szDescription, sizeof data->szDescription, "Brambix Windows Sockets 1.1 layer on Linux");
        CopyText(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
        long limit = posixnet::DescriptorLimit();
        data->iMaxSockets = static_cast<unsigned short>(std::clamp(limit, 0L, 65535L));
        data->iMaxUdpDg = 65507;
        data->lpVendorInfo = nullptr;
    }
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (!data) return WSAEFAULT;
    ++g_started;
    return 0;
}

int WSACleanup() {
    if (g_started <= 0) return Fail(WSANOTINITIALISED);
    if (--g_started == 0) {
        // The last user is gone: like Windows, every socket left open is closed.
        for (SOCKET s : g_table.Handles())
            if (TSock* k = g_table.Find(s)) Forget(*k);
        // What the closed sockets still hold is delivered before the program goes.
        sendstack::Settle(2000);
    }
    return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int code) { t_lastError = code; }

bool WSAIsBlocking() { return false; }

int WSACancelBlockingCall() {
    if (!Started()) return SOCKET_ERROR;
    return Fail(WSAEINVAL);  // nothing ever blocks here
}

// ---- sockets ----

SOCKET socket(int af, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    if (af != AF_INET) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
    if (type != SOCK_STREAM) return Fail(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
    if (protocol != 0 && protocol != IPPROTO_TCP) return Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
    int fd = posixnet::TcpSocket();
    if (fd < 0) return Fail(ErrorFromErrno(-fd)), INVALID_SOCKET;
    // Windows lets a server bind its port again while old connections on it
    // are still in TIME_WAIT; Linux does so only with SO_REUSEADDR. A port
    // that another socket listens on stays refused either way.
    posixnet::SetOption(fd, posixnet::Option::ReuseAddr, 1);
    return g_table.Add(fd)->handle;
}

int bind(SOCKET s, const SOCKADDR* addr, int namelen) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    SOCKADDR_IN in;
    int error = 0;
    if (!ReadInet(addr, namelen, in, error)) return Fail(error);
    int r = posixnet::Bind(k->fd, in.sin_addr.S_addr, in.sin_port);
    if (r < 0) return Fail(ErrorFromErrno(-r));
    k->bound = true;
    return 0;
}

int listen(SOCKET s, int backlog) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (k->phase == Phase::Connected || k->phase == Phase::Connecting) return Fail(WSAEISCONN);
    if (!k->bound) return Fail(WSAEINVAL);
    int r = posixnet::Listen(k->fd, backlog);
    if (r < 0) return Fail(ErrorFromErrno(-r));
    k->phase = Phase::Listening;
    Apply(*k, Desired(*k));
    return 0;
}

bool StartSenderThreads() {
    if (!sendstack::Start()) return false;
    EnsurePoller();
    WatchSenders();
    return true;
}

SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrlen) {
    TSock* k = Lookup(s);
    if (!k) return INVALID_SOCKET;
    if (addr && (!addrlen || *addrlen < static_cast<int>(sizeof(SOCKADDR_IN)))) return Fail(WSAEFAULT), INVALID_SOCKET;
    if (k->phase != Phase::Listening) return Fail(WSAEINVAL), INVALID_SOCKET;
    std::uint32_t peer = 0;
    std::uint16_t port = 0;
    int fd = posixnet::Accept(k->fd, &peer, &port);
    if (!k->acceptArmed) {
        k->acceptArmed = true;
        if (fd == -EMFILE || fd == -ENFILE) Starve(*k);
        else Rearm(*k);
    } else if (fd == -EMFILE || fd == -ENFILE) {
        Starve(*k);
    }
    if (fd < 0) return Fail(ErrorFromErrno(-fd)), INVALID_SOCKET;
    if (k->starved) {
        // Descriptors again: watch the listener as before.
        k->starved = false;
        std::erase(g_starved, k->handle);
        Rearm(*k);
    }
    TSock* n = g_table.Add(fd);
    n->phase = Phase::Connected;
    n->bound = true;
    // As on Windows, the new socket takes the listener's selection.
    n->wnd = k->wnd;
    n->msg = k->msg;
    n->mask = k->mask;
    if (sendstack::Enabled()) {
        n->out = sendstack::Open(fd, static_cast<unsigned>(n->handle));
        if (n->mask & FD_WRITE) sendstack::WantWrite(*n->out);  // writable from the start
    }
    Apply(*n, Desired(*n));
    if (addr) WriteInet(addr, addrlen, peer, port);
    return n->handle;
}

int connect(SOCKET s, const SOCKADDR* addr, int namelen) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    SOCKADDR_IN in;
    int error = 0;
    if (!ReadInet(addr, namelen, in, error)) return Fail(error);
    if (k->phase == Phase::Listening) return Fail(WSAEINVAL);
    if (k->phase == Phase::Connecting) return Fail(WSAEALREADY);
    if (k->phase == Phase::Connected) return Fail(WSAEISCONN);
    if (in.sin_addr.S_addr == INADDR_ANY || in.sin_port == 0) return Fail(WSAEADDRNOTAVAIL);
    int r = posixnet::Connect(k->fd, in.sin_addr.S_addr, in.sin_port);
    if (r < 0 && r != -EINPROGRESS) return Fail(ErrorFromErrno(-r));
    // Done at once or under way: FD_CONNECT comes from the poller either way.
    k->phase = Phase::Connecting;
    k->bound = true;
    k->connectPosted = false;
    k->soError = 0;
    Apply(*k, Desired(*k));
    if (r < 0) return Fail(WSAEWOULDBLOCK);  // what Windows says of a connect under way
    return 0;
}

// A send through the socket's outbox: taken whole while the outbox has
// room; a failed earlier write, or a connection seen broken, fails it.
int SendThroughOutbox(TSock& k, const char* buf, const std::shared_ptr<const std::string>* text, std::size_t offset,
                      int len, int flags) {
    if (k.sendShut) return Fail(WSAESHUTDOWN);
    if (int e = sendstack::Error(*k.out)) {
        int code = SendError(k, e);
        if (!k.peerClosed) {
            k.closeError = code;
            k.peerClosed = true;
            Rearm(k);
        }
        return Fail(code);
    }
    if (k.peerClosed && k.closeError != 0) return Fail(k.closeError);
    if (len == 0) return 0;
    if (sendstack::Full(*k.out)) {
        // Full: FD_WRITE once it has drained.
        k.writeArmed = true;
        if (k.mask & FD_WRITE) sendstack::WantWrite(*k.out);
        return Fail(WSAEWOULDBLOCK);
    }
    const bool oob = (flags & posixnet::kMsgOob) != 0;
    if (text) sendstack::Push(*k.out, *text, offset, static_cast<std::size_t>(len), oob);
    else sendstack::Push(*k.out, buf, static_cast<std::size_t>(len), oob);
    return len;
}

bool SetOutboxLimit(SOCKET s, std::size_t bytes) {
    TSock* k = Lookup(s);
    if (!k || !k->out) return false;
    sendstack::SetLimit(*k->out, bytes);
    return true;
}

bool SendsThroughOutbox(SOCKET s) {
    TSock* k = Lookup(s);
    return k && k->out;
}

int send(SOCKET s, const char* buf, int len, int flags) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    if (k->out) return SendThroughOutbox(*k, buf, nullptr, 0, len, flags);
    long n = posixnet::Send(k->fd, buf, static_cast<std::size_t>(len), flags & posixnet::kMsgOob);
    if (n < static_cast<long>(len)) {
        // Full, or only partly taken: FD_WRITE once the socket drains.
        if (n >= 0 || n == -EAGAIN) {
            k->writeArmed = true;
            if (k->mask & FD_WRITE) Rearm(*k);
        }
        if (n < 0) {
            int code = SendError(*k, static_cast<int>(-n));
            if (BreaksConnection(static_cast<int>(-n)) || (n == -EPIPE && !k->sendShut)) {
                k->closeError = code;
                k->peerClosed = true;
                Rearm(*k);
            }
            return Fail(code);
        }
    }
    return static_cast<int>(n);
}

int SendShared(SOCKET s, const std::shared_ptr<const std::string>& text, std::size_t offset, int len, int flags) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (!text || offset > text->size() || len < 0 || static_cast<std::size_t>(len) > text->size() - offset)
        return Fail(WSAEFAULT);
    if (k->out) return SendThroughOutbox(*k, nullptr, &text, offset, len, flags);
    return send(s, text->data() + offset, len, flags);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    long n =
        posixnet::Recv(k->fd, buf, static_cast<std::size_t>(len), flags & (posixnet::kMsgOob | posixnet::kMsgPeek));
    bool again = !k->readArmed;
    k->readArmed = true;
    if (n < 0) {
        int e = static_cast<int>(-n);
        if (BreaksConnection(e)) {
            k->closeError = ErrorFromErrno(e);
            k->peerClosed = true;
            again = true;
        }
        if (again) Rearm(*k);
        return Fail(ErrorFromErrno(e));
    }
    if (n == 0 && len > 0 && k->phase == Phase::Connected) {
        // End of stream and nothing left: FD_CLOSE is next.
        k->peerClosed = true;
        k->drained = true;
        again = true;
    }
    if (again) Rearm(*k);
    return static_cast<int>(n);
}

int shutdown(SOCKET s, int how) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    if (k->phase != Phase::Connected && k->phase != Phase::Connecting) return Fail(WSAENOTCONN);
    if (k->out && how != SD_RECEIVE) {
        // The sending side ends after what the outbox holds.
        if (how == SD_BOTH) {
            int r = posixnet::Shutdown(k->fd, posixnet::kShutRead);
            if (r < 0) return Fail(ErrorFromErrno(-r));
        }
        if (!k->sendShut) sendstack::ShutdownWrite(*k->out);
        k->sendShut = true;
        return 0;
    }
    int r = posixnet::Shutdown(k->fd, how == SD_RECEIVE ? posixnet::kShutRead
                                      : how == SD_SEND  ? posixnet::kShutWrite
                                                        : posixnet::kShutBoth);
    if (r < 0) return Fail(ErrorFromErrno(-r));
    if (how != SD_RECEIVE) k->sendShut = true;
    return 0;
}

int closesocket(SOCKET s) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    Forget(*k);
    return 0;
}

namespace {

// The options that are a plain integer on both sides; SO_LINGER and SO_ERROR
// have handling of their own.
struct PlainOptionEntry {
    int level;
    int name;
    posixnet::Option option;
};
constexpr PlainOptionEntry kPlainOptions[] = {
    {SOL_SOCKET, SO_REUSEADDR, posixnet::Option::ReuseAddr},  {SOL_SOCKET, SO_KEEPALIVE, posixnet::Option::KeepAlive},
    {SOL_SOCKET, SO_OOBINLINE, posixnet::Option::OobInline},  {SOL_SOCKET, SO_SNDBUF, posixnet::Option::SendBuffer},
    {SOL_SOCKET, SO_RCVBUF, posixnet::Option::ReceiveBuffer}, {IPPROTO_TCP, TCP_NODELAY, posixnet::Option::NoDelay},
};

bool PlainOption(int level, int name, posixnet::Option& option) {
    for (const auto& e : kPlainOptions)
        if (e.level == level && e.name == name) {
            option = e.option;
            return true;
        }
    return false;
}

}  // namespace

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (!optval || optlen < 1) return Fail(WSAEFAULT);
    if (level == SOL_SOCKET) {
        switch (optname) {
        case SO_LINGER: {
            if (optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
            LINGER l;
            std::memcpy(static_cast<void*>(&l), optval, sizeof l);
            int r = posixnet::SetLinger(k->fd, l.l_onoff != 0, l.l_linger);
            if (r < 0) return Fail(ErrorFromErrno(-r));
            k->lingerTimed = l.l_onoff != 0 && l.l_linger != 0;
            k->lingerAbort = l.l_onoff != 0 && l.l_linger == 0;
            return 0;
        }
        default: break;
        }
    }
    posixnet::Option opt;
    if (!PlainOption(level, optname, opt)) return Fail(WSAENOPROTOOPT);
    // A BOOL or int; a one-byte flag is taken too, as Windows does.
    int value = 0;
    if (optlen >= static_cast<int>(sizeof(int))) std::memcpy(&value, optval, sizeof value);
    else value = static_cast<unsigned char>(optval[0]);
    int r = posixnet::SetOption(k->fd, opt, value);
    return r < 0 ? Fail(ErrorFromErrno(-r)) : 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (!optval || !optlen) return Fail(WSAEFAULT);
    int value = 0;
    if (level == SOL_SOCKET) {
        switch (optname) {
        case SO_LINGER: {
            if (*optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
            bool on = false;
            int secs = 0;
            int r = posixnet::GetLinger(k->fd, &on, &secs);
            if (r < 0) return Fail(ErrorFromErrno(-r));
            LINGER l;
            l.l_onoff = on ? 1 : 0;
            l.l_linger = static_cast<u_short>(secs);
            std::memcpy(optval, &l, sizeof l);
            *optlen = sizeof l;
            return 0;
        }
        case SO_ERROR: {
            int e = posixnet::TakeSocketError(k->fd);
            value = e > 0 ? ErrorFromErrno(e) : k->soError;
            k->soError = 0;
            if (*optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
            std::memcpy(optval, &value, sizeof value);
            *optlen = sizeof value;
            return 0;
        }
        default: break;
        }
    }
    posixnet::Option opt;
    if (!PlainOption(level, optname, opt)) return Fail(WSAENOPROTOOPT);
    if (*optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    if (int r = posixnet::GetOption(k->fd, opt, &value); r < 0) return Fail(ErrorFromErrno(-r));
    std::memcpy(optval, &value, sizeof value);
    *optlen = sizeof value;
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (!argp) return Fail(WSAEFAULT);
    int r;
    switch (cmd) {
    case FIONREAD: r = posixnet::BytesReadable(k->fd); break;
    case FIONUNSENT:
        r = posixnet::BytesUnsent(k->fd);
        if (r >= 0 && k->out) r += static_cast<int>(sendstack::Pending(*k->out));
        break;
    case FIONUNWRITTEN: r = k->out ? static_cast<int>(sendstack::Pending(*k->out)) : 0; break;
    case FIONBIO: return 0;  // taken; underneath every socket stays non-blocking
    default: return Fail(WSAEINVAL);
    }
    if (r < 0) return Fail(ErrorFromErrno(-r));
    *argp = static_cast<u_long>(r);
    return 0;
}

int getpeername(SOCKET s, SOCKADDR* name, int* namelen) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return Fail(WSAEFAULT);
    std::uint32_t a = 0;
    std::uint16_t p = 0;
    int r = posixnet::PeerName(k->fd, &a, &p);
    if (r < 0) return Fail(ErrorFromErrno(-r));
    WriteInet(name, namelen, a, p);
    return 0;
}

int getsockname(SOCKET s, SOCKADDR* name, int* namelen) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    if (!name || !namelen || *namelen < static_cast<int>(sizeof(SOCKADDR_IN))) return Fail(WSAEFAULT);
    if (!k->bound) return Fail(WSAEINVAL);  // Windows: not bound yet
    std::uint32_t a = 0;
    std::uint16_t p = 0;
    int r = posixnet::SockName(k->fd, &a, &p);
    if (r < 0) return Fail(ErrorFromErrno(-r));
    WriteInet(name, namelen, a, p);
    return 0;
}

int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events) {
    TSock* k = Lookup(s);
    if (!k) return SOCKET_ERROR;
    k->wnd = wnd;
    k->msg = msg;
    k->mask = events & kAllEvents;
    // Asking for FD_WRITE posts it once while the socket is writable. FD_READ
    // and FD_ACCEPT stay as recv and accept left them: a message for data
    // not yet read is not repeated.
    if (events & FD_WRITE) {
        k->writeArmed = true;
        if (k->out) sendstack::WantWrite(*k->out);
    }
    int r = Apply(*k, Desired(*k));
    return r ? Fail(ErrorFromErrno(r)) : 0;
}

// ---- names and addresses ----

int gethostname(char* name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    if (!name || namelen <= 0) return Fail(WSAEFAULT);
    std::string host;
    int r = posixnet::HostName(host);
    if (r < 0) return Fail(ErrorFromErrno(-r));
    if (static_cast<int>(host.size()) + 1 > namelen) return Fail(WSAEFAULT);
    std::memcpy(name, host.c_str(), host.size() + 1);
    return 0;
}

HOSTENT* gethostbyname(const char* name) {
    if (!Started()) return nullptr;
    std::string wanted = name ? name : "";
    if (wanted.empty() && posixnet::HostName(wanted) < 0) {
        t_lastError = WSANO_RECOVERY;
        return nullptr;
    }
    posixnet::HostInfo info;
    switch (posixnet::ResolveHost(wanted, info)) {
    case posixnet::ResolveResult::Ok: break;
    case posixnet::ResolveResult::NotFound: t_lastError = WSAHOST_NOT_FOUND; return nullptr;
    case posixnet::ResolveResult::TryAgain: t_lastError = WSATRY_AGAIN; return nullptr;
    case posixnet::ResolveResult::NoRecovery: t_lastError = WSANO_RECOVERY; return nullptr;
    case posixnet::ResolveResult::NoData: t_lastError = WSANO_DATA; return nullptr;
    }
    thread_local THostStore st;
    st.name = info.name;
    st.addrs.clear();
    for (std::uint32_t a : info.addrs) {
        std::array<char, 4> b;
        std::memcpy(b.data(), &a, 4);
        st.addrs.push_back(b);
    }
    st.addrPtrs.clear();
    for (auto& b : st.addrs) st.addrPtrs.push_back(b.data());
    st.addrPtrs.push_back(nullptr);
    st.ent.h_name = st.name.data();
    st.ent.h_aliases = st.aliases.Set(std::move(info.aliases));
    st.ent.h_addrtype = AF_INET;
    st.ent.h_length = 4;
    st.ent.h_addr_list = st.addrPtrs.data();
    return &st.ent;
}

SERVENT* getservbyname(const char* name, const char* proto) {
    if (!Started()) return nullptr;
    if (!name) {
        t_lastError = WSAEFAULT;
        return nullptr;
    }
    posixnet::ServiceInfo info;
    if (!posixnet::LookupService(name, proto, info)) {
        t_lastError = WSANO_DATA;
        return nullptr;
    }
    thread_local TServStore st;
    st.name = info.name;
    st.proto = info.proto;
    st.ent.s_name = st.name.data();
    st.ent.s_aliases = st.aliases.Set(std::move(info.aliases));
    st.ent.s_port = static_cast<std::int16_t>(info.port);
    st.ent.s_proto = st.proto.data();
    return &st.ent;
}

PROTOENT* getprotobynumber(int proto) {
    if (!Started()) return nullptr;
    posixnet::ProtocolInfo info;
    if (!posixnet::LookupProtocol(proto, info)) {
        // A system without a protocols database must still be able to listen.
        static const struct {
            int number;
            const char* name;
            const char* alias;
        } kKnown[] = {{0, "ip", "IP"}, {1, "icmp", "ICMP"}, {6, "tcp", "TCP"}, {17, "udp", "UDP"}};
        bool found = false;
        for (const auto& p : kKnown) {
            if (p.number != proto) continue;
            info.name = p.name;
            info.aliases = {p.alias};
            info.number = p.number;
            found = true;
        }
        if (!found) {
            t_lastError = WSANO_DATA;
            return nullptr;
        }
    }
    thread_local TProtoStore st;
    st.name = info.name;
    st.ent.p_name = st.name.data();
    st.ent.p_aliases = st.aliases.Set(std::move(info.aliases));
    st.ent.p_proto = static_cast<std::int16_t>(info.number);
    return &st.ent;
}

u_long inet_addr(const char* cp) {
    std::uint32_t a = 0;
    if (!cp || !*cp || !posixnet::ParseAddress(cp, &a)) return INADDR_NONE;
    return a;
}

char* inet_ntoa(IN_ADDR in) {
    thread_local char buf[16];
    posixnet::FormatAddress(in.S_addr, buf);
    return buf;
}

u_short htons(u_short v) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<u_short>((v >> 8) | (v << 8));
    return v;
}
u_short ntohs(u_short v) { return htons(v); }
u_long htonl(u_long v) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(v);
    return v;
}
u_long ntohl(u_long v) { return htonl(v); }

std::vector<std::string> LocalInterfaceAddresses() {
    std::vector<std::string> outer, loop;
    char buf[16];
    for (const auto& a : posixnet::InterfaceAddresses()) {
        posixnet::FormatAddress(a.addr, buf);
        (a.loopback ? loop : outer).emplace_back(buf);
    }
    outer.insert(outer.end(), loop.begin(), loop.end());
    return outer;
}

int OpenSocketCount() { return g_table.Live(); }

std::size_t SocketTableSlots() { return g_table.Slots(); }

unsigned long long ReadinessWakeups() { return g_wakeups; }

}  // namespace win
