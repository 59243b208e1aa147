// Outgoing text the system would not take at once, kept per socket and sent
// in order once the socket drains (FD_WRITE). A chat server sends one message
// to many connections, so queued pieces share the message's bytes instead of
// copying them per connection. Only for sockets the caller's thread writes
// itself: one that hands its sends to a sender thread has its outbox as its
// one queue (see TSocketBase::SendString).
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/winsock.h"

namespace win {

using TSharedText = std::shared_ptr<const std::string>;

class TSendQueue {
public:
    enum class Result {
        Sent,      // every byte is with the system
        Queued,    // some bytes wait for the socket to drain
        Overflow,  // the socket's backlog had passed the limit: nothing was added
        Failed     // the system refused the send (error holds the code)
    };

    explicit TSendQueue(std::size_t limit = 1u << 20) : limit_(limit) {}

    // Sends text[offset..] on s, behind whatever already waits for s.
    // startedWaiting is set when s had nothing waiting before and now has.
    Result Send(SOCKET s, const TSharedText& text, int flags, int& error, bool& startedWaiting);
    // The socket drained: sends what waits. Sent when nothing is left.
    Result Flush(SOCKET s, int flags, int& error);

    std::size_t PendingBytes(SOCKET s) const;
    void Forget(SOCKET s) { queues_.erase(s); }
    void Clear() { queues_.clear(); }
    std::size_t Limit() const { return limit_; }
    void SetLimit(std::size_t limit) { limit_ = limit; }

private:
    struct Piece {
        TSharedText text;
        std::size_t offset;
    };
    struct Queue {
        std::deque<Piece> pieces;
        std::size_t bytes = 0;
    };
    // Sends from one piece until it is done or the system stops taking bytes.
    static bool SendPiece(SOCKET s, Piece& p, int flags, int& error, bool& wouldBlock);

    std::size_t limit_;
    std::unordered_map<SOCKET, Queue> queues_;
};

}  // namespace win
