/*
 * Writes text straight to the socket while nothing waits for it, and keeps what the system did not
 * take for Flush. A socket has an entry in queues_ only while bytes wait, so an entry found is
 * what makes Send queue instead of write. An entry's bytes count is the unsent part of its pieces
 * together.
 */
#include "platform/sendqueue.h"

#include <climits>

namespace win {

bool TSendQueue::SendPiece(SOCKET s, Piece& p, int flags, int& error, bool& wouldBlock) {
    wouldBlock = false;
    const std::string& t = *p.text;
    while (p.offset < t.size()) {
        std::size_t left = t.size() - p.offset;
        int chunk = left > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
        int n = win::SendShared(s, p.text, p.offset, chunk, flags);
        if (n < 0) {
            int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK) {
                wouldBlock = true;
                return true;
            }
            error = code;
            return false;
        }
        p.offset += static_cast<std::size_t>(n);
        // A short count is taken to mean the system's buffer is full, so waiting starts without
        // another call just to get WSAEWOULDBLOCK.
        if (n < chunk) {
            wouldBlock = true;
            return true;
        }
    }
    return true;
}

TSendQueue::Result TSendQueue::Send(SOCKET s, const TSharedText& text, int flags, int& error, bool& startedWaiting) {
    startedWaiting = false;
    if (!text || text->empty()) return Result::Sent;
    auto it = queues_.find(s);
    if (it != queues_.end()) {
        // Order matters: nothing may overtake what already waits. A reader
        // whose backlog passed the limit gets nothing more.
        if (it->second.bytes >= limit_) return Result::Overflow;
        // The limit is tested before adding, so one message may pass it: with a limit of 100 and
        // 99 bytes waiting, 50 more are queued, making 149.
        it->second.pieces.push_back(Piece{text, 0});
        it->second.bytes += text->size();
        return Result::Queued;
    }
    Piece p{text, 0};
    bool wouldBlock = false;
    if (!SendPiece(s, p, flags, error, wouldBlock)) return Result::Failed;
    if (!wouldBlock) return Result::Sent;
    Queue& q = queues_[s];
    q.bytes = text->size() - p.offset;
    q.pieces.push_back(std::move(p));
    startedWaiting = true;
    return Result::Queued;
}

TSendQueue::Result TSendQueue::Flush(SOCKET s, int flags, int& error) {
    auto it = queues_.find(s);
    if (it == queues_.end()) return Result::Sent;
    Queue& q = it->second;
    while (!q.pieces.empty()) {
        Piece& p = q.pieces.front();
        std::size_t before = p.offset;
        bool wouldBlock = false;
        bool ok = SendPiece(s, p, flags, error, wouldBlock);
        // Taken off before the result is looked at, since part of the piece may have gone out even
        // when the call fails or blocks.
        q.bytes -= p.offset - before;
        if (!ok) {
            queues_.erase(it);
            return Result::Failed;
        }
        if (wouldBlock) return Result::Queued;
        q.pieces.pop_front();
    }
    queues_.erase(it);
    return Result::Sent;
}

std::size_t TSendQueue::PendingBytes(SOCKET s) const {
    auto it = queues_.find(s);
    return it == queues_.end() ? 0 : it->second.bytes;
}

}  // namespace win
