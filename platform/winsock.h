// The Windows Sockets 1.1 subset the chat programs are written against, over
// non-blocking POSIX sockets. Notifications of WSAAsyncSelect arrive as posted
// window messages (messages.h). This header must not be mixed with the POSIX
// socket headers in one translation unit: their macros share these names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace win {

using SOCKET = int;  // handle from our own table; never reused
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
using u_short = std::uint16_t;
using u_long = std::uint32_t;

// Address families, types, protocols, levels and options (Windows values).
constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int SOCK_RAW = 3;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_ERROR = 0x1007;
constexpr int TCP_NODELAY = 0x0001;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;
// The backlog that asks listen for the largest queue the system allows (on
// Linux, net.core.somaxconn), as Windows Sockets 2 defines it.
constexpr int SOMAXCONN = 0x7FFFFFFF;
constexpr u_long INADDR_ANY = 0x00000000;
constexpr u_long INADDR_NONE = 0xFFFFFFFF;
constexpr long FIONREAD = 0x4004667F;
constexpr long FIONBIO = static_cast<long>(0x8004667EL);
// Our own extension: bytes handed to the system but not yet acknowledged by
// the peer (Linux SIOCOUTQ), so a close can tell whether it would drop data.
constexpr long FIONUNSENT = 0x4004667E;
// Our own extension: bytes the layer holds for the socket that the system
// has not been given yet (what the sender threads have still to write).
constexpr long FIONUNWRITTEN = 0x4004667D;

// WSAAsyncSelect events.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// Error codes (the ones the layer produces; see ErrorFromErrno).
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

struct IN_ADDR {
    u_long S_addr = 0;  // network byte order
};

struct SOCKADDR_IN {  // 16 bytes, as on the wire of the Windows API
    std::int16_t sin_family = 0;
    u_short sin_port = 0;  // network byte order
    IN_ADDR sin_addr;
    char sin_zero[8] = {};
};
static_assert(sizeof(SOCKADDR_IN) == 16);

struct SOCKADDR {
    u_short sa_family = 0;
    char sa_data[14] = {};
};

struct LINGER {
    u_short l_onoff = 0;
    u_short l_linger = 0;
};

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[WSADESCRIPTION_LEN + 1] = {};
    char szSystemStatus[WSASYS_STATUS_LEN + 1] = {};
    unsigned short iMaxSockets = 0;
    unsigned short iMaxUdpDg = 0;
    char* lpVendorInfo = nullptr;
};

struct HOSTENT {
    char* h_name = nullptr;
    char** h_aliases = nullptr;
    std::int16_t h_addrtype = 0;
    std::int16_t h_length = 0;
    char** h_addr_list = nullptr;  // each 4 bytes, network order; null-terminated
};

struct SERVENT {
    char* s_name = nullptr;
    char** s_aliases = nullptr;
    std::int16_t s_port = 0;  // network byte order
    char* s_proto = nullptr;
};

struct PROTOENT {
    char* p_name = nullptr;
    char** p_aliases = nullptr;
    std::int16_t p_proto = 0;
};

inline constexpr WORD MAKEWORD(unsigned lo, unsigned hi) { return static_cast<WORD>((lo & 0xFF) | ((hi & 0xFF) << 8)); }
inline constexpr LPARAM WSAMAKESELECTREPLY(unsigned event, unsigned error) {
    return static_cast<LPARAM>((event & 0xFFFF) | ((error & 0xFFFF) << 16));
}
inline constexpr WORD WSAGETSELECTEVENT(LPARAM l) { return LOWORD(l); }
inline constexpr WORD WSAGETSELECTERROR(LPARAM l) { return HIWORD(l); }

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int code);
bool WSAIsBlocking();
int WSACancelBlockingCall();

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const SOCKADDR* addr, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrlen);
int connect(SOCKET s, const SOCKADDR* addr, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
int getpeername(SOCKET s, SOCKADDR* name, int* namelen);
int getsockname(SOCKET s, SOCKADDR* name, int* namelen);
int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events);

int gethostname(char* name, int namelen);
HOSTENT* gethostbyname(const char* name);
SERVENT* getservbyname(const char* name, const char* proto);
PROTOENT* getprotobynumber(int proto);
u_long inet_addr(const char* cp);
char* inet_ntoa(IN_ADDR in);

u_short htons(u_short v);
u_short ntohs(u_short v);
u_long htonl(u_long v);
u_long ntohl(u_long v);

// Our own helpers, not in the Windows API.
// The own machine's IPv4 addresses (dotted), those others can reach first,
// loopback ones last.
std::vector<std::string> LocalInterfaceAddresses();
// Number of open sockets in the handle table (for tests and leak checks).
int OpenSocketCount();
// Room the handle table takes, in slots: it follows the sockets open now.
std::size_t SocketTableSlots();
// send() of text[offset, offset+len) that keeps a reference to the text
// instead of copying it where the bytes go out later (a chat line sent to
// many connections is held once); otherwise the same as send().
int SendShared(SOCKET s, const std::shared_ptr<const std::string>& text, std::size_t offset, int len, int flags);
// For a socket whose sends go through a sender thread: how many bytes its
// outbox holds before a send would block (sendstack::kOutboxLimit until set).
// False, and nothing changes, for a socket the caller's thread writes itself.
bool SetOutboxLimit(SOCKET s, std::size_t bytes);
// Whether s hands its sends to a sender thread.
bool SendsThroughOutbox(SOCKET s);
// Hands the sends of sockets accepted from now on to sender threads (see
// sendstack.h). Only the server calls it, once it listens: the client and
// the installer stay single-threaded, their accepted sockets send on the
// caller's thread. False when the threads cannot run (set-up failed, at the
// descriptor limit say, or turned off); then sends stay on the caller's
// thread, and the next call tries again.
bool StartSenderThreads();
// The Windows Sockets code for a Linux errno value, mapped by name; a value
// with no Windows Sockets meaning comes back unchanged.
int ErrorFromErrno(int e);
// How often the readiness notifier woke the layer (for tests that check an
// idle socket costs nothing).
unsigned long long ReadinessWakeups();

}  // namespace win
