// The listening component and its connection list, over real sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "platform/winsock.h"
#include "server/CSockets.h"
#include "tests/common/rawclient.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// A listening component that records its events.
struct Recorder {
    THarbeck server;
    std::vector<std::string> events;
    std::vector<int> errors;
    // When false, a data event is still recorded but the bytes stay in the socket until the test
    // calls ReceiveString itself.
    bool readOnData = true;
    std::vector<std::string> data;

    // The handlers capture this and write into the vectors of this very object, so a Recorder has
    // to stay where it was built and is not to be copied.
    Recorder() {
        server.OnError = [this](TSocketBase*, int e, const std::string& m) {
            errors.push_back(e);
            events.push_back("error " + std::to_string(e) + " " + m);
        };
        server.OnAccept = [this](TSocketBase*, win::SOCKET s) { events.push_back("accept " + std::to_string(s)); };
        server.OnClose = [this](TSocketBase*, win::SOCKET s) { events.push_back("close " + std::to_string(s)); };
        // IndexOfSocket runs inside the handler, so the entry shows whether the connection was
        // still listed while the leave was being told: "listed=1" means it was.
        server.OnLeft = [this](TSocketBase*, win::SOCKET s, const std::string& n) {
            events.push_back("left " + std::to_string(s) + " " + n +
                             " listed=" + std::to_string(server.Clients->IndexOfSocket(s) >= 0));
        };
        server.OnData = [this](TSocketBase*, win::SOCKET s) {
            events.push_back("data " + std::to_string(s));
            if (readOnData) data.push_back(server.ReceiveString(s));
        };
    }
    // Port "0" lets the system pick a free port, so tests do not collide; the return value is the
    // port a client has to connect to.
    int Listen(const std::string& port = "0") {
        server.Port = port;
        server.Listen();
        return server.BoundPort();
    }
    bool WaitCount(int n) {
        return PumpUntil([&] { return server.Clients->Count() == n; });
    }
};

TEST(ClientList, LookupsAreExactAndFindTheFirst) {
    CSockets::TClientList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfSocket(5), -1);
    EXPECT_EQ(list.IndexOfNick("Bob"), -1);
    EXPECT_FALSE(list.NickExists("Bob"));
    // Removing or renaming a socket that is not listed has to leave the list as it was: the next
    // Add still lands at index 0.
    list.Remove(5);
    list.SetNick(5, "x");
    ASSERT_TRUE(list.Add(5, "Bob"));
    ASSERT_TRUE(list.Add(6, "@@nix"));
    // Duplicates are accepted. The list now holds 0: 5 Bob, 1: 6 @@nix, 2: 5 Bob, 3: 7 @@nix, and
    // a lookup gives the lowest index that fits.
    ASSERT_TRUE(list.Add(5, "Bob"));
    ASSERT_TRUE(list.Add(7, "@@nix"));
    EXPECT_EQ(list.IndexOfNick("bob"), -1);
    EXPECT_EQ(list.IndexOfNick("Bob"), 0);
    EXPECT_EQ(list.IndexOfSocket(5), 0);
    EXPECT_EQ(list.IndexOfNick("@@nix"), 1);
    // The rename touches the first entry of socket 5 alone, so index 0 becomes Al while index 2
    // keeps Bob.
    list.SetNick(5, "Al");
    EXPECT_EQ(list.GetNick(0), "Al");
    EXPECT_EQ(list.GetNick(2), "Bob");
    // Removal closes the gap: the second entry of socket 5 moves from index 2 to 1 and socket 7
    // from 3 to 2. An index kept across a Remove may therefore name another connection.
    list.Remove(6);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetSocket(1), 5);
    EXPECT_EQ(list.GetSocket(2), 7);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(Custom2Socket, ErrorTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {10054, "Connection reset by peer"},
        {10048, "Address already in use"},
        {10059, "Too many references:can't splice"},
        {11004, "Valid name, no data record of requested type"},
        {0, "Not a Winsock error"},
        {10000, "Not a Winsock error"},
        {12345, "Not a Winsock error"},
    };
    for (const Case& c : cases) EXPECT_EQ(TCustom2Socket::ErrorText(c.code), c.text) << c.code;
}

TEST(Harbeck, StartsWithHonestWinsockData) {
    THarbeck s;
    EXPECT_EQ(s.State, ssClosed);
    EXPECT_EQ(s.LastError, 0);
    EXPECT_EQ(s.WinsockVersion, "1.1");
    EXPECT_EQ(s.SystemStatus, "Running");
    EXPECT_GT(s.MaxSockets, 0);
    EXPECT_EQ(s.Protocol, 6);
    EXPECT_EQ(s.SocketType, win::SOCK_STREAM);
}

TEST(Harbeck, PortTextsThatNameNoPortAreRefused) {
    // The port text is resolved before a socket is created, so a text that names no port throws,
    // leaks no handle and leaves the state closed.
    for (const char* bad : {"", "nosuchservice", "12a"}) {
        THarbeck s;
        s.Port = bad;
        int before = win::OpenSocketCount();
        EXPECT_THROW(s.Listen(), win::EConvertError) << bad;
        EXPECT_EQ(win::OpenSocketCount(), before) << "no socket is created for " << bad;
        EXPECT_EQ(s.State, ssClosed);
    }
    // These are numbers, so they do not throw but come back through LastError. Cut to 16 bits,
    // 70000 would become 4464, -1 would become 65535, and 65536 would become 0, which means any
    // free port.
    for (const char* out : {"70000", "-1", "65536"}) {
        Recorder r;
        r.Listen(out);
        EXPECT_EQ(r.server.State, ssClosed) << out;
        EXPECT_EQ(r.server.LastError, win::WSAEINVAL) << "not wrapped onto another port: " << out;
    }
}

TEST(Harbeck, ListensOnANumberOrAServiceName) {
    Recorder r;
    int port = r.Listen("0");
    EXPECT_GT(port, 0);
    EXPECT_EQ(r.server.State, ssListening);

    // A service the system's database knows for TCP: its port is used.
    win::SERVENT* serv = win::getservbyname("http-alt", "tcp");
    if (!serv) GTEST_SKIP() << "no services database entry to try";
    Recorder byName;
    byName.Listen("http-alt");
    // Another program may already hold the service's port. An address-in-use error is then the
    // accepted outcome. Otherwise the bound port must equal s_port, which the services database
    // gives in network byte order.
    if (byName.server.State == ssListening)
        EXPECT_EQ(byName.server.BoundPort(), win::ntohs(static_cast<win::u_short>(serv->s_port)));
    else EXPECT_EQ(byName.server.LastError, win::WSAEADDRINUSE);
}

TEST(Harbeck, APortInUseIsReportedAndLeavesTheStateClosed) {
    Recorder first;
    int port = first.Listen();
    Recorder second;
    second.Listen(std::to_string(port));
    EXPECT_EQ(second.server.State, ssClosed);
    EXPECT_EQ(second.server.LastError, win::WSAEADDRINUSE);
    ASSERT_FALSE(second.events.empty());
    EXPECT_EQ(second.events.back(), "error 10048 Address already in use");
    // Close after a failed Listen must work too and leave no handle behind.
    second.server.Close();
    EXPECT_EQ(second.server.SocketHandle, win::INVALID_SOCKET);
}

TEST(Harbeck, AcceptReadAndPeerCloses) {
    Recorder r;
    int port = r.Listen();
    RawClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    ASSERT_TRUE(r.WaitCount(2));
    // Entries stand in the order they were added, so index 0 is taken to be a, which connected
    // first.
    win::SOCKET sa = r.server.Clients->GetSocket(0);
    EXPECT_EQ(r.server.Clients->GetNick(0), "@@nix");
    EXPECT_EQ(r.server.Clients->GetAddress(0), "127.0.0.1");

    // Two messages that arrive together come back as one text.
    r.readOnData = false;
    // With reading switched off both sends pile up in the socket, and the 100 ms of pumping let
    // them arrive before the single read.
    a.Send("one|");
    a.Send("two|");
    PumpFor(100);
    r.readOnData = true;
    ASSERT_EQ(r.server.ReceiveString(sa), "one|two|");
    EXPECT_EQ(r.server.ReceiveString(sa), "") << "nothing waiting gives the empty text";

    r.server.Clients->SetNick(sa, "alice");
    r.events.clear();
    a.Reset();
    ASSERT_TRUE(r.WaitCount(1));
    // The order is part of the contract: close comes first, then left. The entry is still listed
    // during left, so a handler can look up the nick that is going.
    ASSERT_EQ(r.events.size(), 2u) << "a reset is not reported as an error";
    EXPECT_EQ(r.events[0], "close " + std::to_string(sa));
    EXPECT_EQ(r.events[1], "left " + std::to_string(sa) + " alice listed=1");

    r.events.clear();
    b.Close();
    ASSERT_TRUE(r.WaitCount(0));
    EXPECT_EQ(r.events.size(), 2u);
}

// A close notification that says "Network is down" is reported, and the
// connection goes all the same: an entry kept would be a user that can
// never leave.
TEST(Harbeck, NetworkDownInACloseIsReportedAndTheConnectionStillLeaves) {
    Recorder r;
    int port = r.Listen();
    RawClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(r.WaitCount(1));
    win::SOCKET sa = r.server.Clients->GetSocket(0);
    r.server.Clients->SetNick(sa, "alice");
    r.events.clear();
    // Delivers the notification by hand, with the event in the low word and the error in the high
    // word, so no real network fault is needed. SendMessage returns after the window has handled
    // it, so the checks need no pumping.
    win::SendMessage(r.server.WindowHandle, kSocketMessage, static_cast<win::WPARAM>(sa),
                     win::WSAMAKESELECTREPLY(win::FD_CLOSE, win::WSAENETDOWN));
    const std::string s = std::to_string(sa);
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"error 10050 Network is down", "close " + s, "left " + s + " alice listed=1"}));
    EXPECT_EQ(r.server.Clients->Count(), 0);
}

TEST(Harbeck, CloseResetsEveryConnectionWithoutLeaveEvents) {
    Recorder r;
    int port = r.Listen();
    RawClient c[3];
    for (RawClient& x : c) ASSERT_TRUE(x.Connect(port));
    ASSERT_TRUE(r.WaitCount(3));
    // Drops the accept events, so that the final check sees just what Close caused.
    r.events.clear();
    int before = win::OpenSocketCount();
    r.server.Close();
    EXPECT_EQ(r.server.Clients->Count(), 0);
    EXPECT_EQ(r.server.State, ssClosed);
    // Four sockets go: the listening one and the three accepted ones.
    EXPECT_EQ(win::OpenSocketCount(), before - 4);
    for (RawClient& x : c) EXPECT_TRUE(x.WaitClosed());
    // Gives notifications that were already queued for the closed sockets time to be dispatched;
    // they must not turn into events either.
    PumpFor(50);
    EXPECT_TRUE(r.events.empty());
}

TEST(Harbeck, DisconnectOfAnUnlistedSocketStillClosesIt) {
    Recorder r;
    int port = r.Listen();
    RawClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(r.WaitCount(1));
    win::SOCKET s = r.server.Clients->GetSocket(0);
    // Taking the entry out first leaves an open socket the list knows nothing of. Disconnect has
    // to close it without relying on the list, and there is no nick left to report in a left
    // event.
    r.server.Clients->Remove(s);
    r.events.clear();
    r.server.Disconnect(s);
    EXPECT_TRUE(a.WaitClosed());
    for (const std::string& e : r.events) EXPECT_EQ(e.rfind("left", 0), std::string::npos);
}

TEST(Harbeck, TextSentBeforeADisconnectReachesThePeer) {
    Recorder r;
    int port = r.Listen();
    RawClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(r.WaitCount(1));
    win::SOCKET s = r.server.Clients->GetSocket(0);
    a.Send("unread input");  // left unread: must not turn the close into a reset
    PumpFor(50);
    r.server.SendString(s, "cmd_disconnect|");
    // Nothing is pumped between the send and the disconnect, so the text has to survive a close
    // that follows at once. TCP answers a close with unread input by a reset, which can throw away
    // text still on its way.
    r.server.Disconnect(s);
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_EQ(a.Received(), "cmd_disconnect|");
}

TEST(Harbeck, SendStringWithNothingSendsNothing) {
    Recorder r;
    int port = r.Listen();
    RawClient a;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(r.WaitCount(1));
    r.events.clear();
    r.server.SendString(r.server.Clients->GetSocket(0), std::string());
    PumpFor(50);
    a.Poll();
    EXPECT_TRUE(a.Received().empty());
    EXPECT_TRUE(r.events.empty());
}

TEST(Harbeck, TextTheSystemCannotTakeAtOnceArrivesWholeAndInOrder) {
    Recorder r;
    int port = r.Listen();
    RawClient a;
    ASSERT_TRUE(a.Connect(port, "127.0.0.1", 8192));
    ASSERT_TRUE(r.WaitCount(1));
    win::SOCKET s = r.server.Clients->GetSocket(0);
    std::string expected;
    // About 600 KB are handed over without the client reading in between, so the system refuses
    // part of it and the server has to keep the rest. The running number and the changing letter
    // make a lost or swapped piece visible.
    for (int i = 0; i < 200; ++i) {
        std::string piece = std::to_string(i) + ":" + std::string(3000, static_cast<char>('a' + i % 26)) + ";";
        expected += piece;
        r.server.SendString(s, piece);
    }
    EXPECT_TRUE(PumpUntil(
        [&] {
            a.Poll();
            return a.Received().size() >= expected.size();
        },
        10000));
    // Compared inside EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_TRUE(a.Received() == expected);
    EXPECT_EQ(r.server.Clients->Count(), 1);
    // Would-block is the normal answer to a full send buffer; it must neither reach OnError nor
    // cost the connection its entry.
    for (int e : r.errors) EXPECT_NE(e, win::WSAEWOULDBLOCK);
}

TEST(Harbeck, LocalAddressIsOneAPeerReachesTheServerOn) {
    Recorder r;
    const int port = r.Listen();
    const std::string a = r.server.LocalAddress();
    ASSERT_NE(win::inet_addr(a.c_str()), win::INADDR_NONE) << a;

    // Where the machine has an interface beyond loopback, a peer elsewhere
    // could not use a loopback address (host names often map to one).
    if (HasNonLoopbackInterface()) {
        // rfind with start 0 looks at the beginning of the text alone, so 0 means the address
        // starts with "127.".
        EXPECT_NE(a.rfind("127.", 0), 0u) << a;
    }

    // Connecting to the address is the real proof: a well-formed address of the wrong interface
    // would pass the checks above and fail here.
    RawClient peer;
    ASSERT_TRUE(peer.Connect(port, a)) << a;
    EXPECT_TRUE(r.WaitCount(1)) << a;
}

}  // namespace
