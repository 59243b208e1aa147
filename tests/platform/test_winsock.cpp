// Windows Sockets over real sockets on 127.0.0.1: the notification rules the
// socket components depend on, handles, errors and the database calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <QElapsedTimer>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/messages.h"
#include "platform/sendstack.h"
#include "platform/winsock.h"
#include "tests/common/rawclient.h"
#include "tests/common/testing.h"

using namespace win;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// One message number serves every selection in the fixture, so notifications are told apart by
// socket and event, not by message.
constexpr UINT kSockMsg = WM_USER + 1;

// One notification taken apart: the socket travels in WParam, the event code and the error share
// LParam. An error of 0 means the event succeeded.
struct Note {
    SOCKET s;
    int event;
    int error;
};

// Sockets select their events on a hidden window whose handler appends a Note for each one. The
// tests drive the loop with PumpUntil and PumpFor and then count notes. Nothing calls accept or
// recv on a test's behalf, which is what lets a test tell "notified once" from "notified again
// after the call that re-arms".
class Winsock : public ::testing::Test {
protected:
    void SetUp() override {
        // Start-up has to come first: before it, socket() fails with WSANOTINITIALISED.
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        // As in the server, whose accepted sockets send through them (where
        // the machine and $BRAMBIX_SEND_THREADS give it any).
        if (StartsSenderThreads()) win::StartSenderThreads();
        // Taken before the test opens anything, so TearDown can tell a test's leftovers from
        // sockets that were there already.
        baseSockets_ = OpenSocketCount();
        wnd_ = AllocateHWnd([this](TMessage& m) {
            if (m.Msg == kSockMsg) {
                // The note is stored before the callback runs, so Count already includes it there.
                // The callback gets a reference into notes_, so it must not use it after anything
                // that lets notes_ grow or be cleared.
                notes_.push_back(
                    {static_cast<SOCKET>(m.WParam), WSAGETSELECTEVENT(m.LParam), WSAGETSELECTERROR(m.LParam)});
                if (onNote_) onNote_(notes_.back());
            }
        });
    }
    // The order matters. Tracked sockets are closed first, so whatever the count still finds is a
    // leak. The window goes after the sockets that select on it. WSACleanup comes last because the
    // final clean-up closes leftover sockets itself and would hide a leak from the count.
    void TearDown() override {
        for (SOCKET s : open_) closesocket(s);
        EXPECT_EQ(OpenSocketCount(), baseSockets_) << "sockets left open";
        DeallocateHWnd(wnd_);
        EXPECT_EQ(WSACleanup(), 0);
    }

    // Asked by SetUp, which gtest runs on the finished object, so a derived fixture's answer is
    // the one that counts.
    virtual bool StartsSenderThreads() const { return true; }

    // Hands the socket back so that it can wrap the creating call. INVALID_SOCKET is not kept,
    // otherwise TearDown would try to close a handle that never existed.
    SOCKET Track(SOCKET s) {
        if (s != INVALID_SOCKET) open_.push_back(s);
        return s;
    }
    // For sockets a test closes itself: the handle leaves open_, so TearDown does not close it a
    // second time. A handle that was never tracked is closed all the same, as the erase then finds
    // nothing.
    void Closed(SOCKET s) {
        EXPECT_EQ(closesocket(s), 0);
        std::erase(open_, s);
    }

    // Takes the port in host order; 0 lets the system choose one at bind. inet_addr already
    // returns network order, so only the port is converted.
    static SOCKADDR_IN Loopback(u_short port) {
        SOCKADDR_IN a;
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.S_addr = inet_addr("127.0.0.1");
        return a;
    }
    // Returns the local port in host order, which is how tests learn the port a listener on port 0
    // was given.
    static u_short PortOf(SOCKET s) {
        SOCKADDR_IN a;
        int len = sizeof a;
        EXPECT_EQ(getsockname(s, reinterpret_cast<SOCKADDR*>(&a), &len), 0);
        return ntohs(a.sin_port);
    }

    // A listener on 127.0.0.1, port chosen by the system, selecting `events`.
    SOCKET Listener(long events = FD_ACCEPT) {
        SOCKET l = Track(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_NE(l, INVALID_SOCKET);
        // Selected before listen, so the selection is in place before the first connection can
        // arrive.
        EXPECT_EQ(WSAAsyncSelect(l, wnd_, kSockMsg, events), 0);
        SOCKADDR_IN a = Loopback(0);
        EXPECT_EQ(bind(l, reinterpret_cast<SOCKADDR*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(l, 5), 0);
        return l;
    }
    // A client socket connecting to port, selecting `events` on our window.
    SOCKET Client(u_short port, long events = 0) {
        SOCKET c = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        EXPECT_NE(c, INVALID_SOCKET);
        // Selected before connect, so the outcome of the connect is reported as FD_CONNECT. With
        // no events the socket is left unselected and adds no notes.
        if (events) {
            EXPECT_EQ(WSAAsyncSelect(c, wnd_, kSockMsg, events), 0);
        }
        SOCKADDR_IN a = Loopback(port);
        int r = connect(c, reinterpret_cast<SOCKADDR*>(&a), sizeof a);
        // A connect still under way counts as success here; tests that need the outcome wait for
        // FD_CONNECT or for the accept on the other side.
        EXPECT_TRUE(r == 0 || WSAGetLastError() == WSAEWOULDBLOCK) << WSAGetLastError();
        return c;
    }
    // A connected pair: the accepted end selects `serverEvents`.
    void Pair(SOCKET& server, SOCKET& client, long serverEvents = FD_READ | FD_CLOSE) {
        SOCKET l = Listener();
        client = Client(PortOf(l));
        ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) == 1; }));
        server = Track(accept(l, nullptr, nullptr));
        ASSERT_NE(server, INVALID_SOCKET);
        // An accepted socket starts with the listener's selection, here FD_ACCEPT, so its own
        // events have to be selected explicitly.
        ASSERT_EQ(WSAAsyncSelect(server, wnd_, kSockMsg, serverEvents), 0);
        Closed(l);
        // Counting starts from zero for the test. Events of the new selection are not lost, as
        // they are delivered only when the loop is pumped next. A second Pair in the same test
        // also wipes the notes of the first.
        notes_.clear();
    }

    int Count(SOCKET s, int event) const {
        int n = 0;
        for (auto& x : notes_) n += x.s == s && x.event == event;
        return n;
    }
    int CountFor(SOCKET s) const {
        int n = 0;
        for (auto& x : notes_) n += x.s == s;
        return n;
    }
    // Returns the first match in order of arrival, or null. The pointer leads into notes_ and is
    // good only until the next note arrives. Two such pointers can be compared to see which event
    // came first.
    const Note* Find(SOCKET s, int event) const {
        for (auto& x : notes_)
            if (x.s == s && x.event == event) return &x;
        return nullptr;
    }
    // Expects the whole text to be taken by a single send, however large: what the system has no
    // room for must be queued by the layer, not returned as a partial count.
    static void SendAll(SOCKET s, const std::string& text) {
        ASSERT_EQ(send(s, text.data(), static_cast<int>(text.size()), 0), static_cast<int>(text.size()));
    }
    // Asks how much is waiting and reads just that in one recv, so nothing is left behind that
    // would cause another FD_READ. A failed recv yields an empty string besides the test failure.
    static std::string ReadAll(SOCKET s) {
        win::u_long n = 0;
        EXPECT_EQ(ioctlsocket(s, FIONREAD, &n), 0);
        std::string buf(n, '\0');
        int got = recv(s, buf.data(), static_cast<int>(n), 0);
        EXPECT_GE(got, 0) << WSAGetLastError();
        buf.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        return buf;
    }
    // With on = 1 and secs = 0 a later closesocket resets the connection instead of ending it in
    // order.
    static void SetLinger(SOCKET s, u_short on, u_short secs) {
        LINGER l;
        l.l_onoff = on;
        l.l_linger = secs;
        ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&l), sizeof l), 0);
    }

    HWND wnd_ = 0;
    // In order of delivery; Count, CountFor and Find all search it from the front.
    std::vector<Note> notes_;
    // Optional, run inside the window's handler. Tests capture their locals by reference in it and
    // set it back to nullptr before those go out of scope.
    std::function<void(const Note&)> onNote_;
    // Sockets TearDown still has to close.
    std::vector<SOCKET> open_;
    int baseSockets_ = 0;
};

}  // namespace

TEST_F(Winsock, AcceptIsNotifiedOnceUntilAccepted) {
    SOCKET l = Listener();
    u_short port = PortOf(l);
    SOCKET c1 = Client(port);
    SOCKET c2 = Client(port);
    ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) >= 1; }));
    // Gives a surplus notification time to show up; waiting for the first one alone would not
    // reveal a second.
    PumpFor(100);
    EXPECT_EQ(Count(l, FD_ACCEPT), 1) << "two connections wait, but no accept yet";
    EXPECT_EQ(Find(l, FD_ACCEPT)->error, 0);

    SOCKADDR_IN peer;
    int len = sizeof peer;
    SOCKET a1 = Track(accept(l, reinterpret_cast<SOCKADDR*>(&peer), &len));
    ASSERT_NE(a1, INVALID_SOCKET);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(peer.sin_addr.S_addr, inet_addr("127.0.0.1"));
    u_short p1 = ntohs(peer.sin_port);
    // Either client may be first in the queue, so the test does not assume the order of the two
    // connects.
    EXPECT_TRUE(p1 == PortOf(c1) || p1 == PortOf(c2));

    // The first accept re-arms the listener, and since the other connection is still waiting the
    // count goes from 1 to 2 without a new connect.
    ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) == 2; }));
    SOCKET a2 = Track(accept(l, nullptr, nullptr));
    ASSERT_NE(a2, INVALID_SOCKET);
    EXPECT_NE(a1, a2);
    // The second accept emptied the queue, so re-arming must not produce a third note.
    PumpFor(50);
    EXPECT_EQ(Count(l, FD_ACCEPT), 2);
    SOCKET none = accept(l, nullptr, nullptr);
    EXPECT_EQ(none, INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // An address buffer of 8 bytes is too small for the 16 of SOCKADDR_IN. The size is reported as
    // the error although no connection is waiting, so it takes precedence over WSAEWOULDBLOCK.
    int small = 8;
    EXPECT_EQ(accept(l, reinterpret_cast<SOCKADDR*>(&peer), &small), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// Out of descriptors, a waiting connection cannot be accepted. The listener
// must not wake the loop again and again meanwhile; once descriptors are free
// the connection is accepted.
TEST_F(Winsock, AcceptOutOfDescriptorsWaitsWithoutSpinning) {
    SOCKET l = Listener();
    SOCKET c = Client(PortOf(l));
    ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) == 1; }));
    // Use up every descriptor below a lowered limit.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fill;
    // The descriptor returned is the lowest free one, which shows where the free range starts.
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    rlimit low = old;
    // The limit is one above the highest descriptor allowed. With a probe of 20 it becomes 84,
    // leaving at most the 64 descriptors 20 to 83 to fill. The minimum keeps it from rising above
    // the old limit.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, static_cast<rlim_t>(probe) + 64);
    ::close(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int d; (d = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fill.push_back(d);
    // Gives back the descriptors and the limit together. It runs before the checks below, so that
    // a failing check does not leave the process without descriptors.
    auto release = [&] {
        for (int d : fill) ::close(d);
        fill.clear();
        setrlimit(RLIMIT_NOFILE, &old);
    };

    int failures = 0;
    SOCKET accepted = INVALID_SOCKET;
    // As the server does: accept on every notification.
    onNote_ = [&](const Note& n) {
        if (n.s != l || n.event != FD_ACCEPT) return;
        SOCKET a = accept(l, nullptr, nullptr);
        if (a != INVALID_SOCKET) accepted = a;
        else if (WSAGetLastError() == WSAEMFILE) ++failures;
    };
    const unsigned long long wakeups = ReadinessWakeups();
    // Uses up the notification already received: this accept fails for want of a descriptor while
    // the connection stays in the queue, and any retry from here on comes from the layer.
    EXPECT_EQ(accept(l, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
    PumpFor(600);
    // Both figures are taken before release(), because the accept that succeeds afterwards is a
    // legitimate wake-up. Five failures in 600 ms still allow a slow retry, about one every 120
    // ms, but no loop.
    const int failed = failures;
    const unsigned long long woken = ReadinessWakeups() - wakeups;
    release();
    EXPECT_LE(failed, 5) << "accept retried while nothing changed";
    EXPECT_LE(woken, 10u);
    // No new connection is made, so the listener has to come back by itself to the one that was
    // left waiting.
    EXPECT_TRUE(PumpUntil([&] { return accepted != INVALID_SOCKET; })) << "accepted once descriptors were free";
    Track(accepted);
    // The callback refers to locals of this test and must be gone before they are.
    onNote_ = nullptr;
    (void)c;
}

// A server's listener lives as long as the server: the table of handles must
// not keep a slot for every connection accepted behind it.
TEST_F(Winsock, TheHandleTableFollowsTheOpenSockets) {
    SOCKET l = Listener();
    const u_short port = PortOf(l);
    const std::size_t before = SocketTableSlots();
    // Each round opens and closes both ends while the listener stays open. The listener keeps the
    // lowest slot in use, so slots freed behind it have to be reused or trimmed.
    for (int i = 0; i < 1500; ++i) {
        SOCKET c = Client(port);
        SOCKET a = INVALID_SOCKET;
        ASSERT_TRUE(PumpUntil([&] { return (a = accept(l, nullptr, nullptr)) != INVALID_SOCKET; }));
        EXPECT_EQ(closesocket(a), 0);
        Closed(c);
    }
    // Only the listener is left open.
    EXPECT_EQ(OpenSocketCount(), baseSockets_ + 1);
    // Some slack for how the table grows, yet far below the 1500 slots that one kept per accepted
    // connection would add.
    EXPECT_LE(SocketTableSlots(), before + 64);
}

TEST_F(Winsock, AcceptedSocketTakesTheListenersSelection) {
    SOCKET l = Listener(FD_ACCEPT | FD_READ);
    SOCKET c = Client(PortOf(l));
    ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) == 1; }));
    // No WSAAsyncSelect is called for this socket: the FD_READ below can come only from the
    // selection made on the listener, with the same window and message.
    SOCKET a = Track(accept(l, nullptr, nullptr));
    ASSERT_NE(a, INVALID_SOCKET);
    SendAll(c, "x");
    EXPECT_TRUE(PumpUntil([&] { return Count(a, FD_READ) == 1; }));
}

TEST_F(Winsock, ReadIsNotifiedOnceUntilRecv) {
    SOCKET s, c;
    Pair(s, c);
    SendAll(c, "ab");
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_READ) == 1; }));
    SendAll(c, "cd");
    PumpFor(100);
    EXPECT_EQ(Count(s, FD_READ), 1) << "no second FD_READ before recv";
    // One recv collects both sends, so the second one was never lost, merely not announced.
    EXPECT_EQ(ReadAll(s), "abcd");
    PumpFor(100);
    EXPECT_EQ(CountFor(s), 1) << "nothing new after recv read everything";

    // recv re-arms: data left behind or new data gives the next one.
    SendAll(c, "efgh");
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_READ) == 2; }));
    // Takes "ef" and leaves "gh". The recv re-arms the notification, and the two bytes left give a
    // third FD_READ although the peer sent nothing more.
    char two[2];
    ASSERT_EQ(recv(s, two, 2, 0), 2);
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_READ) == 3; }));
    EXPECT_EQ(ReadAll(s), "gh");
}

TEST_F(Winsock, UnreadDataCostsNothingWhileItWaits) {
    SOCKET s, c;
    Pair(s, c);
    SendAll(c, "waiting");
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_READ) == 1; }));
    // Lets any wake-ups from the arrival settle before the baseline is taken.
    PumpFor(20);
    const unsigned long long wakeups = ReadinessWakeups();
    const std::clock_t cpu = std::clock();
    PumpFor(200);
    EXPECT_LE(ReadinessWakeups() - wakeups, 2u);
    // clock() counts the CPU time of the whole process. A loop spinning through the 200 ms would
    // use about 0.2 s, twice what is allowed.
    EXPECT_LT(double(std::clock() - cpu) / CLOCKS_PER_SEC, 0.1);
    EXPECT_EQ(CountFor(s), 1);
}

TEST_F(Winsock, CleanCloseComesOnceAfterTheDataWasRead) {
    SOCKET s, c;
    Pair(s, c);
    SendAll(c, "bye");
    // The end of the stream now sits right behind the unread data, so the socket stays readable to
    // the system until both have been dealt with.
    Closed(c);
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_READ) == 1; }));
    PumpFor(20);
    unsigned long long wakeups = ReadinessWakeups();
    PumpFor(100);
    EXPECT_EQ(Count(s, FD_CLOSE), 0) << "FD_CLOSE only once the data was read";
    EXPECT_LE(ReadinessWakeups() - wakeups, 1u) << "a closed peer with unread data must not spin";
    // This recv re-arms the socket, and with the data gone the end of the stream is what is left
    // to report.
    EXPECT_EQ(ReadAll(s), "bye");
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_CLOSE) == 1; }));
    EXPECT_EQ(Find(s, FD_CLOSE)->error, 0);
    wakeups = ReadinessWakeups();
    PumpFor(150);
    EXPECT_EQ(Count(s, FD_CLOSE), 1);
    EXPECT_EQ(Count(s, FD_READ), 1);
    EXPECT_LE(ReadinessWakeups() - wakeups, 1u) << "a closed socket must leave the poller";
}

TEST_F(Winsock, ResetIsReportedAsConnectionReset) {
    SOCKET s, c;
    Pair(s, c);
    // Makes the next close send a reset instead of an orderly end.
    SetLinger(c, 1, 0);
    Closed(c);
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_CLOSE) == 1; }));
    EXPECT_EQ(Find(s, FD_CLOSE)->error, WSAECONNRESET);
    PumpFor(100);
    // The reset arrives as FD_CLOSE alone, with no FD_READ before or after it.
    EXPECT_EQ(CountFor(s), 1);
    char b[4];
    EXPECT_EQ(send(s, b, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET) << "and no SIGPIPE";
}

TEST_F(Winsock, ConnectReportsItsResultOnce) {
    SOCKET l = Listener();
    SOCKET c = Client(PortOf(l), FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
    // The listener never calls accept in this test: the system completes the connection in the
    // listen queue, which is enough for the client to be connected.
    ASSERT_TRUE(PumpUntil([&] { return Count(c, FD_CONNECT) == 1 && Count(c, FD_WRITE) == 1; }));
    EXPECT_EQ(Find(c, FD_CONNECT)->error, 0);
    // Both pointers lead into notes_, so the lower address is the note that arrived earlier.
    EXPECT_LT(Find(c, FD_CONNECT), Find(c, FD_WRITE)) << "FD_CONNECT before FD_WRITE";
    PumpFor(100);
    // One FD_CONNECT and one FD_WRITE; with nothing sent by the peer there is no ground for
    // FD_READ or FD_CLOSE.
    EXPECT_EQ(CountFor(c), 2);
    SOCKADDR_IN peer;
    int len = sizeof peer;
    ASSERT_EQ(getpeername(c, reinterpret_cast<SOCKADDR*>(&peer), &len), 0);
    EXPECT_EQ(ntohs(peer.sin_port), PortOf(l));
    SOCKADDR_IN again = Loopback(PortOf(l));
    EXPECT_EQ(connect(c, reinterpret_cast<SOCKADDR*>(&again), sizeof again), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEISCONN);
}

TEST_F(Winsock, RefusedConnectReportsConnectionRefusedAndNothingElse) {
    // A port that is bound but not listening refuses connections.
    SOCKET b = Track(socket(AF_INET, SOCK_STREAM, 0));
    SOCKADDR_IN a = Loopback(0);
    ASSERT_EQ(bind(b, reinterpret_cast<SOCKADDR*>(&a), sizeof a), 0);
    SOCKET c = Client(PortOf(b), FD_CONNECT | FD_READ | FD_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return Count(c, FD_CONNECT) == 1; }));
    EXPECT_EQ(Find(c, FD_CONNECT)->error, WSAECONNREFUSED);
    const unsigned long long wakeups = ReadinessWakeups();
    PumpFor(150);
    EXPECT_EQ(CountFor(c), 1) << "no FD_READ or FD_CLOSE from a refused connect";
    EXPECT_LE(ReadinessWakeups() - wakeups, 1u);
    // A bound socket that never listened polls as hung up: selecting on it arms nothing.
    EXPECT_EQ(WSAAsyncSelect(b, wnd_, kSockMsg, FD_READ | FD_WRITE | FD_CLOSE), 0);
    PumpFor(50);
    EXPECT_EQ(CountFor(b), 0);
}

TEST_F(Winsock, WriteIsNotifiedOnceWhenAFullSocketDrains) {
    SOCKET s, c;
    Pair(s, c, FD_READ | FD_WRITE | FD_CLOSE);
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_WRITE) == 1; })) << "writable once selected";
    PumpFor(50);
    EXPECT_EQ(Count(s, FD_WRITE), 1) << "staying writable is no reason for another";
    // Small system buffers make the socket fill up after little data.
    int small = 8192;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof small);
    setsockopt(c, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small), sizeof small);

    std::string chunk(4096, 'x');
    long long sent = 0;
    int r;
    // The bound only keeps the test finite if send never reports a full socket; the loop is meant
    // to end at the break. Partial sends are allowed for by adding r.
    for (int i = 0; i < 100000; ++i) {
        r = send(s, chunk.data(), static_cast<int>(chunk.size()), 0);
        if (r < 0) break;
        sent += r;
    }
    ASSERT_EQ(r, SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    win::u_long unsent = 0;
    EXPECT_EQ(ioctlsocket(s, FIONUNSENT, &unsent), 0);
    EXPECT_GT(unsent, 0u);

    long long got = 0;
    char buf[65536];
    // Comparing totals proves that everything send accepted has arrived, including what was still
    // unsent when the socket filled up. The inner loop empties the client on each turn to make
    // room for more.
    ASSERT_TRUE(PumpUntil([&] {
        int n;
        while ((n = recv(c, buf, sizeof buf, 0)) > 0) got += n;
        return got == sent;
    }));
    // The first FD_WRITE came from selecting the event. The second is owed because a send failed
    // with WSAEWOULDBLOCK and there is room again.
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_WRITE) == 2; }));
    PumpFor(100);
    EXPECT_EQ(Count(s, FD_WRITE), 2) << "one FD_WRITE per drain, not a stream of them";
}

// Sends on accepted sockets go out through sender threads: every byte, in
// order, and the close follows the data.
// Small system buffers, so that most of what is sent waits in the layer.
void SmallBuffers(SOCKET server, SOCKET client) {
    int small = 8192;
    // Only the buffers in the direction server to client are shrunk, as the tests using this send
    // that way.
    setsockopt(server, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small), sizeof small);
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small), sizeof small);
}

// Reads what has arrived; true once the end of the stream was read.
bool ReadToEnd(SOCKET c, std::string& got) {
    char buf[65536];
    int n;
    // SOCKET_ERROR covers both "nothing more at the moment" and a real failure, and either returns
    // false. What was read until then stays in got, so the caller can pump and call again with the
    // same string.
    while ((n = recv(c, buf, sizeof buf, 0)) != SOCKET_ERROR) {
        if (n == 0) return true;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return false;
}

// Sends on accepted sockets go out through sender threads: every byte, in
// order, and the close follows the data.
TEST_F(Winsock, AcceptedSocketsDeliverEverythingInOrderAndCloseAfterTheData) {
    if (!win::sendstack::Start()) GTEST_SKIP() << "sender threads off (BRAMBIX_SEND_THREADS=0) or unable to start";
    constexpr int kPairs = 6;
    std::vector<SOCKET> servers(kPairs), clients(kPairs);
    for (int i = 0; i < kPairs; ++i) {
        Pair(servers[i], clients[i]);
        SmallBuffers(servers[i], clients[i]);
    }
    std::vector<std::string> expected(kPairs), got(kPairs);
    std::vector<bool> ended(kPairs, false);
    for (int m = 0; m < 3000; ++m) {
        for (int i = 0; i < kPairs; ++i) {
            const std::string line = "cmd_msg|" + std::to_string(i) + "|" + std::to_string(m) + "@";
            const int len = static_cast<int>(line.size());
            // A send that does not take the whole line has to have taken none of it: the retry
            // below sends the line from its start, and a partly accepted one would appear twice.
            if (send(servers[i], line.data(), len, 0) != len) {
                // Full: read a little, as the peer would, until it takes more.
                ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
                ASSERT_TRUE(PumpUntil([&] {
                    ReadToEnd(clients[i], got[i]);
                    return send(servers[i], line.data(), len, 0) == len;
                }));
            }
            expected[i] += line;
        }
    }
    // A bigger piece for half of them, then everything is closed at once:
    // what the layer still holds goes out before the end of the stream.
    const std::string big(256 * 1024, 'b');
    for (int i = 0; i < kPairs; i += 2) {
        int r;
        ASSERT_TRUE(PumpUntil([&] {
            ReadToEnd(clients[i], got[i]);
            // At 256 KB against system buffers of 8 KB most of the piece stays queued, so the
            // closes below find pending data on pairs 0, 2 and 4.
            r = send(servers[i], big.data(), static_cast<int>(big.size()), 0);
            return r != SOCKET_ERROR;
        }));
        ASSERT_EQ(r, static_cast<int>(big.size()));
        expected[i] += big;
    }
    for (SOCKET s : servers) Closed(s);
    ASSERT_TRUE(PumpUntil(
        [&] {
            bool all = true;
            // Every client is read on each turn, even after one is found unfinished, so that no
            // pair stalls behind another. Once ended is set, that client is not read again.
            for (int i = 0; i < kPairs; ++i) {
                if (!ended[i]) ended[i] = ReadToEnd(clients[i], got[i]);
                all = all && ended[i];
            }
            return all;
        },
        15000));
    for (int i = 0; i < kPairs; ++i)
        EXPECT_TRUE(got[i] == expected[i])
            << "pair " << i << ": " << got[i].size() << " of " << expected[i].size() << " bytes";
}

TEST_F(Winsock, ShutdownAndAResettingCloseComeAfterTheDataSentBefore) {
    if (!win::sendstack::Start()) GTEST_SKIP() << "sender threads off (BRAMBIX_SEND_THREADS=0) or unable to start";
    SOCKET s, c;
    Pair(s, c);
    SmallBuffers(s, c);
    const std::string data(300000, 'd');
    SendAll(s, data);
    // Returns while most of the 300000 bytes are still queued. From here on new sends are refused,
    // but those bytes must still go out before the end of the stream.
    ASSERT_EQ(shutdown(s, SD_SEND), 0);
    char b[4];
    EXPECT_EQ(send(s, b, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    std::string got;
    ASSERT_TRUE(PumpUntil([&] { return ReadToEnd(c, got); }));
    EXPECT_EQ(got.size(), data.size());

    // A close with a zero linger resets the connection at once, with data
    // still queued. The receiver keeps reading: a reset that meets a full
    // receive window lies outside it and is dropped by TCP itself, and the
    // receiver would never hear of it.
    SOCKET s2, c2;
    Pair(s2, c2);
    SmallBuffers(s2, c2);
    // Pair leaves the client unselected. It has to select FD_CLOSE to be told of the reset and its
    // error code.
    ASSERT_EQ(WSAAsyncSelect(c2, wnd_, kSockMsg, FD_READ | FD_CLOSE), 0);
    SendAll(s2, data);
    SetLinger(s2, 1, 0);
    Closed(s2);
    ASSERT_TRUE(PumpUntil([&] {
        char buf[65536];
        while (recv(c2, buf, sizeof buf, 0) > 0) {}
        return Count(c2, FD_CLOSE) == 1;
    }));
    EXPECT_EQ(Find(c2, FD_CLOSE)->error, WSAECONNRESET);
}

// A reset asked for while the sender thread waits for room on the full
// socket goes out at once, not when the thread next looks at its waiting
// sockets. The peer does not read: the socket stays full all along.
TEST_F(Winsock, AResetOfAFullSocketReachesAPeerThatDoesNotRead) {
    SOCKET l = Listener();
    testing_support::RawClient peer;
    ASSERT_TRUE(peer.Connect(PortOf(l), "127.0.0.1", 8192));
    ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) == 1; }));
    SOCKET s = Track(accept(l, nullptr, nullptr));
    ASSERT_NE(s, INVALID_SOCKET);
    Closed(l);
    const int small = 8192;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small), 0);
    // Until the layer holds bytes it cannot write: with sender threads, one
    // of them waits for the socket to take more.
    const std::string piece(16384, 'f');
    // Each turn adds 16 KB until a send is refused; the pumping in between gives the layer a
    // chance to move data into the system's buffers.
    ASSERT_TRUE(PumpUntil([&] { return send(s, piece.data(), static_cast<int>(piece.size()), 0) == SOCKET_ERROR; }));
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    PumpFor(50);  // the sender thread has written what fits and waits
    SetLinger(s, 1, 0);
    QElapsedTimer clock;
    clock.start();
    Closed(s);
    // The wait is far longer than the 300 ms allowed below, so a late reset is reported as late
    // and not as missing.
    ASSERT_TRUE(PumpUntil([&] { return peer.ResetArrived(); }, 5000));
    EXPECT_LT(clock.elapsed(), 300) << "the reset waited for the sender thread's next look";
}

// A server that starts at the descriptor limit, with no sender threads yet.
class WinsockAtTheLimit : public Winsock {
protected:
    // SetUp would otherwise start the threads while descriptors are still plentiful, before the
    // test can use them up.
    bool StartsSenderThreads() const override { return false; }
};

// A server started at the descriptor limit: the sender threads cannot get
// their pollers, so none runs and sends go out on the calling thread. Sender
// threads started without them spun at 100 % for good.
TEST_F(WinsockAtTheLimit, SenderThreadsThatCannotStartLeaveSendingToTheCaller) {
    if (win::sendstack::Enabled())
        GTEST_SKIP() << "sender threads already started in this process (ctest runs each test alone)";
    // Fill the descriptor table; free one descriptor at a time, just for the
    // listener, the layer's poller, a client and the accepted socket.
    std::vector<int> fillers;
    // Opens files until the process's own limit stops it; here the limit is not lowered first.
    for (;;) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        fillers.push_back(fd);
    }
    // Four are given back in the course of the test.
    ASSERT_GT(fillers.size(), 4u);
    auto freeOne = [&] {
        ::close(fillers.back());
        fillers.pop_back();
    };
    // One for the listening socket and one for the poller that its selection needs.
    freeOne();
    freeOne();
    SOCKET l = Listener();
    // Both freed descriptors are in use again by now, so the threads find none for their pollers
    // and the start must report failure.
    EXPECT_FALSE(win::StartSenderThreads());
    freeOne();
    SOCKET c = Client(PortOf(l));
    ASSERT_TRUE(PumpUntil([&] { return Count(l, FD_ACCEPT) == 1; }));
    freeOne();
    SOCKET s = Track(accept(l, nullptr, nullptr));
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_FALSE(win::sendstack::Enabled());
    const std::string line = "cmd_greet|at the limit";
    SendAll(s, line);
    timespec t0{}, t1{};
    // Counts the CPU time of all threads in the process. It spans the send, the delivery and 300
    // ms of idling; one spinning thread would use about 0.3 s in the idle part alone, against 0.15
    // s allowed.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    std::string got;
    ASSERT_TRUE(PumpUntil([&] {
        ReadToEnd(c, got);
        return got.size() >= line.size();
    }));
    EXPECT_EQ(got, line);
    PumpFor(300);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    // The nanosecond part may be negative and the sum still comes out right: from 5.9 s to 6.1 s
    // it is 1 - 0.8 = 0.2.
    const double cpu = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    EXPECT_LT(cpu, 0.15) << "CPU seconds used while idle: something spins";
    for (int fd : fillers) ::close(fd);
}

TEST_F(Winsock, SelectingNothingCancelsAndSelectingAgainReevaluates) {
    SOCKET s, c;
    // Selecting 0 also removes the FD_ACCEPT taken over from the listener, so the server end
    // reports nothing.
    Pair(s, c, 0);
    SendAll(c, "hi");
    PumpFor(80);
    EXPECT_EQ(CountFor(s), 0);
    // Selecting looks at the present state of the socket: "hi" arrived earlier, and no new data is
    // needed for the FD_READ.
    ASSERT_EQ(WSAAsyncSelect(s, wnd_, kSockMsg, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(s, FD_READ) == 1; })) << "data already waiting";
    ASSERT_EQ(WSAAsyncSelect(s, wnd_, kSockMsg, 0), 0);
    EXPECT_EQ(ReadAll(s), "hi");
    SendAll(c, "more");
    Closed(c);
    PumpFor(80);
    // Still the one FD_READ from before: after the cancel neither the new data nor the peer's
    // close is reported, even though the recv in between would have re-armed a selected socket.
    EXPECT_EQ(CountFor(s), 1);
}

TEST_F(Winsock, MessagesPostedBeforeACloseStillArriveAndHandlesAreNeverReused) {
    SOCKET s1, c1, s2, c2;
    Pair(s1, c1);
    // Clears the notes of the first pair too, which loses nothing as no data has been sent yet.
    Pair(s2, c2);
    // Both have data before the loop runs, so both FD_READs are queued at
    // once; whichever comes first closes the other socket.
    SOCKET closedOne = INVALID_SOCKET;
    onNote_ = [&](const Note& n) {
        // Acts on the first FD_READ only; the second one is then the message of a socket already
        // closed.
        if (closedOne != INVALID_SOCKET || n.event != FD_READ) return;
        closedOne = n.s == s1 ? s2 : s1;
        Closed(closedOne);
    };
    SendAll(c1, "one");
    SendAll(c2, "two");
    ASSERT_TRUE(PumpUntil([&] { return Count(s1, FD_READ) + Count(s2, FD_READ) == 2; }))
        << "the message queued before the close is still delivered";
    onNote_ = nullptr;

    SOCKET fresh = Track(socket(AF_INET, SOCK_STREAM, 0));
    // New handles are higher than the old ones, closed or not. A message still queued for a closed
    // socket therefore cannot be mistaken for one about a newer socket.
    EXPECT_GT(fresh, s1);
    EXPECT_GT(fresh, s2);
    char b[8];
    EXPECT_EQ(recv(closedOne, b, sizeof b, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(send(closedOne, b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(closedOne), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    win::u_long n;
    EXPECT_EQ(ioctlsocket(123456789, FIONREAD, &n), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WSAAsyncSelect(-1, wnd_, kSockMsg, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, CallFailuresCarryTheirWindowsCodes) {
    SOCKET l = Listener();
    SOCKET other = Track(socket(AF_INET, SOCK_STREAM, 0));
    SOCKADDR_IN a = Loopback(PortOf(l));
    EXPECT_EQ(bind(other, reinterpret_cast<SOCKADDR*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    // One byte short of the 16 that SOCKADDR_IN takes. The address is the one that was in use
    // above, so the length is checked before the system is asked.
    EXPECT_EQ(bind(other, reinterpret_cast<SOCKADDR*>(&a), 15), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(shutdown(other, SD_BOTH), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    SOCKADDR_IN foreign = Loopback(0);
    foreign.sin_addr.S_addr = inet_addr("192.0.2.1");  // an address no machine here holds
    // The failed binds before this left the socket unbound, so the error comes from the address
    // alone.
    EXPECT_EQ(bind(other, reinterpret_cast<SOCKADDR*>(&foreign), sizeof foreign), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);

    int one = 1;
    EXPECT_EQ(setsockopt(other, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&one), sizeof one), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    EXPECT_EQ(setsockopt(other, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one), 0);
    EXPECT_EQ(setsockopt(other, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<char*>(&one), sizeof one), 0);
    SetLinger(other, 1, 0);
    LINGER l2;
    // Goes in as the room available and comes back as the bytes written: 4, for the two 16-bit
    // fields of LINGER.
    int len = sizeof l2;
    ASSERT_EQ(getsockopt(other, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&l2), &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(l2.l_onoff, 1);
    EXPECT_EQ(l2.l_linger, 0);

    // Only stream sockets of the AF_INET family are offered; the type and the family each have
    // their own error code.
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
    EXPECT_EQ(socket(23, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    // Cleared so that the WSAEINVAL below is known to come from this call and not from an earlier
    // one.
    WSASetLastError(0);
    EXPECT_EQ(WSACancelBlockingCall(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_FALSE(WSAIsBlocking());
}

// Stands outside the fixture because it checks the state before the first WSAStartup, and counts
// the users from zero.
TEST(WinsockStartup, ReportsHonestDataAndCountsItsUsers) {
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(getprotobynumber(6), nullptr) << "no look-ups before start-up";

    WSADATA data;
    // A refused version does not count as a user: below, two clean-ups are enough to undo the two
    // successful start-ups.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    // A request for 2.2 is granted, but the version reported is 1.1, the one actually provided.
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0101);
    EXPECT_STRNE(data.szDescription, "");
    EXPECT_STREQ(data.szSystemStatus, "Running");
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    // Follows the descriptor limit, capped at what 16 bits hold: 1024 stays 1024, while 1048576
    // becomes 65535.
    EXPECT_EQ(data.iMaxSockets, rl.rlim_cur > 65535 ? 65535u : rl.rlim_cur);
    EXPECT_EQ(data.iMaxUdpDg, 65507);

    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(WSACleanup(), 0);
    // Left open on purpose, for the last clean-up to close.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET) << "one user is still there";
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(OpenSocketCount(), 0) << "the last clean-up closes what was left";
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    // With no user left, the missing start-up is reported before the handle is looked at, hence
    // not WSAENOTSOCK.
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST_F(Winsock, RunningOutOfDescriptorsIsTooManyOpenSockets) {
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 128;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<SOCKET> open;
    SOCKET s = INVALID_SOCKET;
    while (open.size() < 256 && (s = socket(AF_INET, SOCK_STREAM, 0)) != INVALID_SOCKET) open.push_back(s);
    // Read at once, before the closes and other calls that could replace it.
    const int code = WSAGetLastError();
    for (SOCKET o : open) closesocket(o);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_EQ(code, WSAEMFILE);
}

TEST_F(Winsock, NamesAndAddresses) {
    EXPECT_EQ(inet_addr("127.0.0.1"), htonl(0x7F000001));
    EXPECT_EQ(inet_addr("10.1.2.3"), htonl(0x0A010203));
    EXPECT_EQ(inet_addr("no address"), INADDR_NONE);
    EXPECT_EQ(inet_addr(""), INADDR_NONE);
    IN_ADDR in;
    // The bytes C0, A8, 0A and 01 are 192, 168, 10 and 1.
    in.S_addr = htonl(0xC0A80A01);
    EXPECT_STREQ(inet_ntoa(in), "192.168.10.1");
    EXPECT_EQ(htons(0x1234), ntohs(0x1234));
    EXPECT_EQ(ntohs(htons(1007)), 1007);

    // A dotted address is answered with itself as the only entry, and a null pointer ends the
    // list.
    HOSTENT* h = gethostbyname("127.0.0.1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    win::u_long first;
    // The list holds plain char pointers, so the four bytes are copied out instead of being read
    // through a cast pointer.
    std::memcpy(&first, h->h_addr_list[0], 4);
    EXPECT_EQ(first, inet_addr("127.0.0.1"));
    EXPECT_EQ(h->h_addr_list[1], nullptr);

    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    // The ending .invalid is reserved and never resolves. Which of the two codes comes back
    // depends on whether a name server could be asked.
    EXPECT_TRUE(WSAGetLastError() == WSAHOST_NOT_FOUND || WSAGetLastError() == WSATRY_AGAIN) << WSAGetLastError();

    char name[128];
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_STRNE(name, "");
    // One byte has room for the terminator only, and the name must not be cut short silently.
    EXPECT_EQ(gethostname(name, 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    PROTOENT* p = getprotobynumber(6);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->p_name, "tcp");
    EXPECT_EQ(p->p_proto, 6);
    EXPECT_EQ(getservbyname("1007", "tcp"), nullptr) << "a number is no service name";
    if (SERVENT* se = getservbyname("http", "tcp")) {  // where the services database has it
        // The port is given in network order, like sin_port.
        EXPECT_EQ(ntohs(static_cast<u_short>(se->s_port)), 80);
        EXPECT_STREQ(se->s_proto, "tcp");
    }

    std::vector<std::string> own = LocalInterfaceAddresses();
    ASSERT_FALSE(own.empty());
    bool loopSeen = false;
    for (const auto& a : own) {
        // True when the text begins with "127.", since rfind from position 0 can match only there.
        bool loop = a.rfind("127.", 0) == 0;
        // Fails for an address that is not loopback once a loopback one has been seen. A list of
        // loopback addresses alone passes.
        EXPECT_FALSE(loopSeen && !loop) << "reachable addresses come before loopback ones";
        loopSeen = loopSeen || loop;
    }
}
