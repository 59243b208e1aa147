// A chat server of the test's own, on the client's socket components: it
// listens on a free port, takes one client, records every byte it sends and
// says exactly what the test tells it to.
#pragma once

#include <string>

#include "client/WSockets.h"
#include "tests/common/rawclient.h"
#include "tests/common/testing.h"

namespace testing_support {

struct ScriptedServer {
    TTCPServer server;
    win::SOCKET peer = win::INVALID_SOCKET;
    std::string received;
    bool closed = false;  // the client closed its connection
    int marks = 0;
    unsigned long long sent = 0;  // to the client, since it connected
    ScriptedServer() {
        server.OnAccept = [this](TSocketBase*, win::SOCKET s) { peer = s; };
        server.OnData = [this](TSocketBase*, win::SOCKET s) {
            char buf[65536];
            const int n = server.ReceiveBuf(s, buf, sizeof buf);
            if (n > 0) received.append(buf, static_cast<size_t>(n));
        };
        server.OnClose = [this](TSocketBase*, win::SOCKET) { closed = true; };
        server.Port = "0";
        server.Listen();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() { return server.BoundPort(); }
    void Send(const std::string& text) {
        sent += text.size();
        server.SendString(peer, text);
    }
    // Waits until the client has read all that was sent to it, so that the
    // next message comes in a read of its own (a client takes two messages
    // read together as one). Read off the client's socket in this process.
    // A message sent while a backlog past the send queue's limit waits is
    // dropped, and this waits for it in vain: wait before sending more.
    bool ReadByClient(int timeoutMs = 20000) {
        win::SOCKADDR_IN a{};
        int len = sizeof a;
        if (win::getpeername(peer, reinterpret_cast<win::SOCKADDR*>(&a), &len) != 0) return false;
        const int fd = SocketOnPort(win::ntohs(a.sin_port));
        return fd >= 0 && PumpUntil(
                              [&] {
                                  unsigned long long got = 0;
                                  int unread = 0;
                                  return ReceiveCounts(fd, got, unread) && got >= sent && unread == 0;
                              },
                              timeoutMs);
    }
    bool WaitReceived(const std::string& needle) {
        return PumpUntil([&] { return received.find(needle) != std::string::npos; });
    }
    // Waits until all that client has sent so far has arrived: it sends a
    // marker after it, which is taken out of received again once it is here.
    // For checks that something was not sent.
    bool AllArrivedFrom(TTCPClient& client) {
        const std::string mark = "mark" + std::to_string(marks++) + "|";
        client.SendString(mark);
        if (!WaitReceived(mark)) return false;
        received.erase(received.find(mark), mark.size());
        return true;
    }
    // Closes the connection from the server's side.
    void Drop() {
        server.Disconnect(peer);
        peer = win::INVALID_SOCKET;
    }
};

}  // namespace testing_support
