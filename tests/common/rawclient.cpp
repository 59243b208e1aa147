/*
 * Drives a plain TCP connection for tests whose server may run in the same process and thread, so
 * waits go through PumpUntil and PumpFor instead of blocking calls. Connect resets the
 * per-connection state, Send counts the bytes the kernel took, and Poll moves arrived bytes into
 * the buffer that WaitFor and TakeReceived look at. SendMessage goes further and watches the
 * server's end of the connection, which SocketOnPort finds among this process's descriptors and
 * ReceiveCounts measures.
 */
#include "tests/common/rawclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "tests/common/testing.h"

namespace testing_support {

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(int port, const std::string& host, int receiveBuffer) {
    Close();
    closed_ = false;
    received_.clear();
    sent_ = 0;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Set before connecting, since the window scaling offered in the handshake depends on the
    // buffer size.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // The socket does not block, so EINPROGRESS is the usual answer and no failure.
    if (rc != 0 && errno != EINPROGRESS) return false;
    // Wait for the connect while letting an in-process server accept.
    bool ok = PumpUntil(
        [&] {
            int err = 0;
            socklen_t len = sizeof(err);
            sockaddr_in peer{};
            socklen_t plen = sizeof(peer);
            // Succeeds only once the connection stands. A refused one shows up as a socket error
            // instead, which ends the wait early; the check after the wait then tells the two
            // apart.
            if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) == 0) return true;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
            return err != 0;
        },
        5000);
    sockaddr_in peer{};
    socklen_t plen = sizeof(peer);
    return ok && ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
}

bool RawClient::Send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL makes a connection the peer has closed an error return instead of a SIGPIPE
        // that could end the test program.
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The send buffer is full. Pumping lets an in-process server read, and polling
                // takes in its replies, so that neither side stalls with both directions full.
                PumpFor(1);
                Poll();
                continue;
            }
            return false;
        }
        off += static_cast<size_t>(n);
        sent_ += static_cast<unsigned long long>(n);
    }
    return true;
}

// Sends, then waits until an in-process server has read everything sent on this connection. With a
// server in another process no socket is found, and just the settling time applies.
bool RawClient::SendMessage(const std::string& bytes, int settleMs) {
    bool ok = Send(bytes);
    sockaddr_in own{}, peer{};
    socklen_t len = sizeof own, plen = sizeof peer;
    if (ok && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &len) == 0 &&
        ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) == 0) {
        // The server's socket has the two ports the other way round: what is the peer's port here
        // is its local port.
        const int server = SocketOnPort(ntohs(peer.sin_port), ntohs(own.sin_port));
        if (server >= 0)
            PumpUntil(
                [&] {
                    unsigned long long got = 0;
                    int unread = 0;
                    // Both halves are needed: the first says that the bytes reached the server's
                    // kernel side, the second that the program took them out. After sends of 10
                    // and 5 bytes, got must reach 15 with nothing unread. A failing query, as
                    // after the server closed its socket, ends the wait too.
                    return !ReceiveCounts(server, got, unread) || (got >= sent_ && unread == 0);
                },
                10000);
    }
    // Having read the bytes is not yet having acted on them; this leaves time for the handling and
    // the replies.
    PumpFor(settleMs);
    Poll();
    return ok;
}

bool RawClient::Poll() {
    if (fd_ < 0 || closed_) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buf, static_cast<size_t>(n));
            continue;
        }
        // Zero is the peer's orderly end. Errors other than "nothing there now" or an interruption
        // also count as closed; bytes received before stay in the buffer.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed_ = true;
            return false;
        }
        return true;
    }
}

std::string RawClient::TakeReceived() {
    Poll();
    std::string r;
    r.swap(received_);
    return r;
}

bool RawClient::WaitFor(const std::string& needle, int timeoutMs) {
    return PumpUntil(
        [&] {
            Poll();
            return received_.find(needle) != std::string::npos;
        },
        timeoutMs);
}

bool RawClient::WaitClosed(int timeoutMs) {
    return PumpUntil(
        [&] {
            Poll();
            return closed_;
        },
        timeoutMs);
}

bool RawClient::ResetArrived() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLERR)) return false;
    int error = 0;
    socklen_t len = sizeof error;
    // Read without taking it: SO_ERROR would clear the error.
    return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == ECONNRESET;
}

void RawClient::Reset() {
    if (fd_ < 0) return;
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of the
    // normal end.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::close(fd_);
    fd_ = -1;
    closed_ = true;
}

void RawClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Login(RawClient& c, int port, const std::string& nick, std::string* greeting) {
    if (!c.Connect(port)) return false;
    if (!c.Send("rep_identify|7|" + nick)) return false;
    bool ok = c.WaitFor("cmd_greet|");
    if (greeting) *greeting = c.Received();
    if (!ok) return false;
    // As a client does on the greeting: the server holds everything else
    // for a newcomer until it has had the names list.
    c.TakeReceived();
    if (!c.Send("cmd_getnames|")) return false;
    ok = PumpUntil([&] {
        c.Poll();
        const std::string& r = c.Received();
        // The answer must start the buffer, which is why the greeting was taken out first. It is
        // complete at the closing '@', as it may arrive in several pieces.
        return r.rfind("cmd_names|", 0) == 0 && r.back() == '@';
    });
    c.TakeReceived();
    PumpFor(20);
    return ok;
}

bool HasNonLoopbackInterface() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            !(i->ifa_flags & IFF_LOOPBACK))
            found = true;
    ::freeifaddrs(list);
    return found;
}

}  // namespace testing_support

namespace testing_support {

// Finds this process's connected IPv4 TCP socket with the given local port; a peerPort of 0
// accepts any peer. A listening socket on the same port has no peer, so getpeername fails and it
// is passed over.
int SocketOnPort(int port, int peerPort) {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    int found = -1;
    while (dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        // Skips "." and "..", which atoi turns into 0, and the descriptor that reads this very
        // folder.
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == ::dirfd(d)) continue;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        int type = 0;
        socklen_t tlen = sizeof type;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) == 0 &&
            type == SOCK_STREAM && ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
            (peerPort == 0 || ntohs(a.sin_port) == peerPort)) {
            found = fd;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool ReceiveCounts(int fd, unsigned long long& received, int& unread) {
    tcp_info info{};
    socklen_t len = sizeof info;
    // A kernel may fill in less of the structure than asked for; the length shows whether the byte
    // count was included.
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    received = info.tcpi_bytes_received;
    return ::ioctl(fd, FIONREAD, &unread) == 0;
}

}  // namespace testing_support
