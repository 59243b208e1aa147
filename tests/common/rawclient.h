// A plain TCP client for driving the server over real sockets. Its header is
// free of the system socket headers, so tests that include the socket layer
// can use it. Reads never block: they collect what has arrived so far, and
// the Wait* helpers pump the Qt event loop meanwhile (the server under test
// may run in the same thread).
#pragma once

#include <string>

namespace testing_support {

class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // receiveBuffer > 0 sets SO_RCVBUF before connecting (a reader that fills up fast).
    bool Connect(int port, const std::string& host = "127.0.0.1", int receiveBuffer = 0);
    bool Send(const std::string& bytes);
    // Sends and then waits until the server has read this message on its
    // own, so the next message is not merged with it in one read: when the
    // server's end is in this process, until it has read everything sent
    // (for at most 10 s), then for settleMs more.
    bool SendMessage(const std::string& bytes, int settleMs = 30);
    // Collects whatever has arrived; false once the peer closed or reset.
    bool Poll();
    // All bytes received so far (not cleared by reads).
    const std::string& Received() const { return received_; }
    std::string TakeReceived();
    bool WaitFor(const std::string& needle, int timeoutMs = 5000);
    bool WaitClosed(int timeoutMs = 5000);
    bool Closed() const { return closed_; }
    // Whether the peer's reset has arrived, looked at without reading (the
    // bytes that came before it stay unread).
    bool ResetArrived() const;
    // Close with a reset instead of a clean close.
    void Reset();
    void Close();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    unsigned long long sent_ = 0;
    std::string received_;
};

// Connects, logs in with nick, waits for the greeting and asks for the names
// list as a client does; greeting gets what came before the names list, and
// neither stays in what the client has received. False if either did not come.
bool Login(RawClient& c, int port, const std::string& nick, std::string* greeting = nullptr);

// The connected TCP socket of this process whose own end is on this port
// and, unless peerPort is 0, whose other end is on peerPort (-1: none).
int SocketOnPort(int port, int peerPort = 0);
// What a socket has received in all since it connected, and how much of it
// is still unread; false when it cannot tell.
bool ReceiveCounts(int fd, unsigned long long& received, int& unread);

// Whether the machine has an IPv4 interface that is up and not loopback.
bool HasNonLoopbackInterface();

}  // namespace testing_support
