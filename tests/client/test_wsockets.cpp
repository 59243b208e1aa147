// The client's socket components against each other, over real sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/WSockets.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

struct Pair {
    TTCPServer server;
    TTCPClient client;
    std::vector<std::string> events;
    std::vector<int> errors;
    TSocketState stateDuringConnect = ssNoWinsock;

    Pair() {
        client.OnError = [this](TSocketBase*, int e, const std::string& m) {
            errors.push_back(e);
            events.push_back("error " + m);
        };
        client.OnConnect = [this](TSocketBase*, win::SOCKET) {
            stateDuringConnect = client.State;
            events.push_back("connect");
        };
        client.OnClose = [this](TSocketBase*, win::SOCKET) { events.push_back("close"); };
        client.OnData = [this](TSocketBase*, win::SOCKET) { events.push_back("data " + client.ReceiveString()); };
        server.OnAccept = [this](TSocketBase*, win::SOCKET) { events.push_back("accept"); };
        server.Port = "0";
        server.Listen();
        client.Host = "127.0.0.1";
        client.Port = std::to_string(server.BoundPort());
    }
    bool Has(const std::string& e) const {
        for (const std::string& x : events)
            if (x == e) return true;
        return false;
    }
    bool WaitFor(const std::string& e) {
        return PumpUntil([&] { return Has(e); });
    }
};

TEST(WSockets, ConnectsAndTalksBothWays) {
    Pair p;
    ASSERT_EQ(p.server.State, ssListening);
    p.client.Open();
    EXPECT_EQ(p.client.State, ssConnecting);
    ASSERT_TRUE(p.WaitFor("connect"));
    EXPECT_EQ(p.stateDuringConnect, ssConnecting) << "OnConnect comes before the state changes";
    EXPECT_EQ(p.client.State, ssConnected);
    ASSERT_TRUE(PumpUntil([&] { return p.server.Clients->Count() == 1; }));
    win::SOCKET s = p.server.Clients->GetSocket(0);

    EXPECT_EQ(p.client.ReceiveString(), "") << "nothing waiting gives the empty text";
    char packet[512];
    for (int i = 0; i < 512; ++i) packet[i] = static_cast<char>(i);
    EXPECT_EQ(p.client.SendBuf(packet, 100), 100);
    char got[512] = {};
    ASSERT_TRUE(PumpUntil([&] { return p.server.BytesAvailable(s) == 100; }));
    EXPECT_EQ(p.server.ReceiveBuf(s, got, 512), 100) << "a short count is what is there";
    EXPECT_EQ(std::string(got, 100), std::string(packet, 100));

    p.server.SendString(s, "ok");
    EXPECT_TRUE(p.WaitFor("data ok"));

    // The server side closes: the client hears of it and is closed.
    p.server.Disconnect(s);
    EXPECT_TRUE(p.WaitFor("close"));
    EXPECT_EQ(p.client.SocketHandle, win::INVALID_SOCKET);
    EXPECT_EQ(p.client.State, ssClosed);
}

// "Network is down" in a close notification is reported and changes
// nothing: the connection stays open on both components and still carries
// text. A notification for a socket the client no longer holds is passed over.
TEST(WSockets, NetworkDownInACloseIsReportedAndKeepsTheConnection) {
    Pair p;
    p.client.Open();
    ASSERT_TRUE(p.WaitFor("connect"));
    ASSERT_TRUE(PumpUntil([&] { return p.server.Clients->Count() == 1; }));
    const win::SOCKET s = p.server.Clients->GetSocket(0);
    const win::LPARAM netDown = win::WSAMAKESELECTREPLY(win::FD_CLOSE, win::WSAENETDOWN);
    std::vector<int> serverErrors;
    p.server.OnError = [&](TSocketBase*, int e, const std::string&) { serverErrors.push_back(e); };
    bool serverClose = false;
    p.server.OnClose = [&](TSocketBase*, win::SOCKET) { serverClose = true; };

    p.events.clear();
    win::SendMessage(p.client.WindowHandle, kSocketMessage, static_cast<win::WPARAM>(p.client.SocketHandle), netDown);
    win::SendMessage(p.client.WindowHandle, kSocketMessage, static_cast<win::WPARAM>(p.client.SocketHandle + 1000),
                     win::WSAMAKESELECTREPLY(win::FD_CLOSE, 0));
    EXPECT_EQ(p.events, (std::vector<std::string>{"error Network is down"}));
    EXPECT_EQ(p.client.State, ssConnected);

    win::SendMessage(p.server.WindowHandle, kSocketMessage, static_cast<win::WPARAM>(s), netDown);
    EXPECT_EQ(serverErrors, (std::vector<int>{win::WSAENETDOWN}));
    EXPECT_FALSE(serverClose);
    ASSERT_EQ(p.server.Clients->Count(), 1);

    p.server.SendString(s, "still here");
    EXPECT_TRUE(p.WaitFor("data still here"));
}

TEST(WSockets, HostsAndPortsThatNameNothing) {
    Pair p;
    int before = win::OpenSocketCount();
    p.client.Host = "no-such-host.invalid";
    p.client.Open();
    EXPECT_EQ(p.client.State, ssClosed);
    EXPECT_EQ(win::OpenSocketCount(), before) << "no socket for a host that is not found";
    ASSERT_FALSE(p.errors.empty());
    EXPECT_TRUE(p.errors.back() == win::WSAHOST_NOT_FOUND || p.errors.back() == win::WSATRY_AGAIN);

    p.client.Host = "localhost";
    p.client.Port = "abc";
    EXPECT_THROW(p.client.Open(), win::EConvertError);
    EXPECT_EQ(win::OpenSocketCount(), before);

    win::SOCKADDR_IN a;
    ASSERT_TRUE(p.client.ResolveAddress("localhost", "7", a));
    EXPECT_EQ(std::string(win::inet_ntoa(a.sin_addr)).rfind("127.", 0), 0u);
    EXPECT_EQ(win::ntohs(a.sin_port), 7);
}

TEST(WSockets, ARefusedConnectIsReportedAndTheNextAttemptLeaksNothing) {
    Pair p;
    p.server.Close();  // nobody listens there now
    p.client.Open();
    ASSERT_TRUE(p.WaitFor("error Connection refused"));
    EXPECT_FALSE(p.Has("connect"));
    EXPECT_EQ(p.client.State, ssConnecting) << "a failed connect leaves the state as it was";
    int open = win::OpenSocketCount();
    for (int i = 0; i < 5; ++i) {
        p.events.clear();
        p.client.Open();
        ASSERT_TRUE(p.WaitFor("error Connection refused"));
    }
    EXPECT_EQ(win::OpenSocketCount(), open) << "each attempt gives up the socket of the last";

    // Listening again: the next Open connects with a new socket.
    p.server.Port = p.client.Port;
    p.server.Listen();
    ASSERT_EQ(p.server.State, ssListening);
    p.events.clear();
    p.client.Open();
    EXPECT_TRUE(p.WaitFor("connect"));
}

TEST(WSockets, AuthorizedBindsALocalPortFrom1024Down) {
    // One process at a time may play with port 1024; the unit is the same in
    // both language builds, so only the English one runs this.
    if (win::kGerman) GTEST_SKIP() << "runs in the English build";
    Pair p;
    p.client.Authorized = true;
    p.client.Open();
    if (p.client.State != ssConnecting) GTEST_SKIP() << "port 1024 is taken on this machine";
    ASSERT_TRUE(p.WaitFor("connect"));
    EXPECT_EQ(p.client.BoundPort(), 1024);
}

TEST(WSockets, ServerDisconnectOfAnUnlistedSocketStillClosesIt) {
    Pair p;
    p.client.Open();
    ASSERT_TRUE(p.WaitFor("connect"));
    ASSERT_TRUE(PumpUntil([&] { return p.server.Clients->Count() == 1; }));
    win::SOCKET s = p.server.Clients->GetSocket(0);
    p.server.Clients->Remove(s);
    p.server.Disconnect(s);
    EXPECT_TRUE(p.WaitFor("close"));
}

TEST(WSockets, ClientList) {
    WSockets::TClientList l;
    EXPECT_EQ(l.Count(), 0);
    l.Remove(3);
    ASSERT_TRUE(l.Add(3));
    ASSERT_TRUE(l.Add(4));
    ASSERT_TRUE(l.Add(3));
    l.Remove(3);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetSocket(0), 4);
    EXPECT_EQ(l.GetSocket(1), 3);
}

}  // namespace
