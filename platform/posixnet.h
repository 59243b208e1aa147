// A thin layer over the Linux socket calls and epoll, with names of its own
// and no system types, so the Windows Sockets layer can use them without the
// system socket headers (whose macros collide with the Windows names).
//
// Conventions: addresses and ports are in network byte order, as on the wire.
// Calls return a value >= 0 on success and -errno on failure; errno is taken
// right after the system call, before anything else can change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace posixnet {

// ---- sockets (descriptors are non-blocking and close-on-exec) ----

int TcpSocket();  // IPv4 stream socket
int Close(int fd);
int Bind(int fd, std::uint32_t addr, std::uint16_t port);
int Listen(int fd, int backlog);
// The peer's address and port are stored when the pointers are given.
int Accept(int fd, std::uint32_t* addr, std::uint16_t* port);
int Connect(int fd, std::uint32_t addr, std::uint16_t port);

enum : int { kMsgOob = 1, kMsgPeek = 2 };  // our own flag bits
// Never raises SIGPIPE.
long Send(int fd, const void* buf, std::size_t len, int flags);
long Recv(int fd, void* buf, std::size_t len, int flags);

enum : int { kShutRead = 0, kShutWrite = 1, kShutBoth = 2 };
int Shutdown(int fd, int how);

int SockName(int fd, std::uint32_t* addr, std::uint16_t* port);
int PeerName(int fd, std::uint32_t* addr, std::uint16_t* port);

int BytesReadable(int fd);  // bytes waiting to be read
int BytesUnsent(int fd);    // bytes sent but not yet acknowledged
// The pending socket error (an errno value, 0 for none); reading clears it.
int TakeSocketError(int fd);

enum class Option { ReuseAddr, KeepAlive, OobInline, SendBuffer, ReceiveBuffer, NoDelay };
int SetOption(int fd, Option opt, int value);
int GetOption(int fd, Option opt, int* value);
int SetLinger(int fd, bool on, int seconds);
int GetLinger(int fd, bool* on, int* seconds);

// ---- readiness ----

// Readiness bits (the values of epoll's own).
enum : std::uint32_t {
    kReadable = 0x001,
    kWritable = 0x004,
    kError = 0x008,
    kHangUp = 0x010,
    kPeerClosed = 0x2000,  // the peer shut down its sending side
};

struct ReadyEvent {
    std::uint64_t key;
    std::uint32_t events;
};

int PollerCreate();  // a level-triggered epoll set
int PollerAdd(int poller, int fd, std::uint32_t events, std::uint64_t key);
int PollerModify(int poller, int fd, std::uint32_t events, std::uint64_t key);
int PollerRemove(int poller, int fd);
// Waits not at all; returns the number of events stored (at most max, <= 256).
int PollerTake(int poller, ReadyEvent* out, int max);

// ---- names and addresses (these may block in the resolver) ----

int HostName(std::string& name);

enum class ResolveResult { Ok, NotFound, TryAgain, NoRecovery, NoData };
struct HostInfo {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<std::uint32_t> addrs;
};
// IPv4 only; a dotted address resolves to itself.
ResolveResult ResolveHost(const std::string& name, HostInfo& out);

struct ServiceInfo {
    std::string name;
    std::vector<std::string> aliases;
    std::uint16_t port = 0;
    std::string proto;
};
// From the system's services database; proto may be null (any).
bool LookupService(const char* name, const char* proto, ServiceInfo& out);

struct ProtocolInfo {
    std::string name;
    std::vector<std::string> aliases;
    int number = 0;
};
// From the system's protocols database only.
bool LookupProtocol(int number, ProtocolInfo& out);

// Dotted text to address (the classic forms "a.b.c.d", "a.b.c", "a.b", "a",
// also octal and hex parts); false when it is not an address.
bool ParseAddress(const char* text, std::uint32_t* addr);
// At least 16 bytes.
void FormatAddress(std::uint32_t addr, char* out);

struct InterfaceAddress {
    std::uint32_t addr;
    bool loopback;
};
// IPv4 addresses of the interfaces that are up.
std::vector<InterfaceAddress> InterfaceAddresses();

// The process's soft limit of open descriptors.
long DescriptorLimit();

}  // namespace posixnet
