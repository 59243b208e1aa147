// The sending half of the socket layer's TCP stack for accepted sockets.
//
// On Windows a send only copies the bytes into the system's buffer and the
// stack delivers them in the background. On Linux a send on loopback does
// the whole delivery in the caller (several microseconds each), so a server
// that sends one chat line to hundreds of connections would spend nearly all
// of its GUI thread in the kernel. Here a send hands the bytes to one of a
// few sender threads instead, which write them to the socket in order; the
// socket layer treats what they hold like the system's send buffer: a full
// buffer is "would block" and FD_WRITE follows when it has drained.
//
// Every call below is made on the GUI thread. Each socket's outbox keeps its
// own queue, which one sender thread at a time empties, so its bytes, its
// shutdown and its close keep their order whichever thread writes them; an
// idle sender thread takes outboxes from a busy one (see sendstack.cpp). A
// chat line sent to many connections is one shared text, not copied per
// connection. Nothing here ever waits for a sender thread: a connection
// whose outbox is full gets "would block", that connection alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace win::sendstack {

struct TOutbox;
using TText = std::shared_ptr<const std::string>;

// How many bytes an outbox holds before a send would block, unless its
// socket's owner sets a limit of its own (SetLimit).
inline constexpr std::size_t kOutboxLimit = 64 * 1024;

// Starts the sender threads ($BRAMBIX_SEND_THREADS=0 turns them off; a
// listening server calls it). False when there are none: their set-up
// failed (at the descriptor limit, say) or they are turned off, and sends
// stay on the caller's thread. Tried again by the next call until it works.
bool Start();
// Whether the sender threads run.
bool Enabled();
// A new outbox for a connected socket (its descriptor is the outbox's from
// now on: it is closed after Close, on the GUI thread).
std::shared_ptr<TOutbox> Open(int fd, unsigned handle);

// Takes text[offset, offset+len) without copying it; the caller has checked
// Pending against the limit.
void Push(TOutbox& box, const TText& text, std::size_t offset, std::size_t len, bool outOfBand);
// The same with bytes of the caller's own (copied).
void Push(TOutbox& box, const char* data, std::size_t len, bool outOfBand);
// Bytes taken and not yet written to the socket.
std::size_t Pending(const TOutbox& box);
// The bytes the outbox holds before a send would block (kOutboxLimit until set).
void SetLimit(TOutbox& box, std::size_t limit);
// Whether a send would block now: Pending has reached the limit.
bool Full(const TOutbox& box);
// The errno of a write that failed, 0 while none has.
int Error(const TOutbox& box);
// Asks for the write-ready callback once the outbox has room (at once when
// it has room now).
void WantWrite(TOutbox& box);
// The sending side is shut down once everything taken has been written.
void ShutdownWrite(TOutbox& box);
// The socket is closed: what it holds is written first (for at most a few
// seconds), unless `abortive`, then the descriptor is closed.
void Close(std::shared_ptr<TOutbox> box, bool abortive);

// Outboxes that were asked for it and have drained are listed, and this
// descriptor becomes readable; the GUI thread watches it and takes the list.
// Taking it also closes the descriptors the sender threads are done with
// (so every descriptor is opened and closed on the GUI thread); `closed`
// tells how many, so that a listener out of descriptors can accept again.
int WritableSignal();
std::vector<unsigned> TakeWritable(std::size_t* closed = nullptr);

// Waits until every closed socket's bytes are written and its descriptor
// closed, for at most timeoutMs (the program is ending).
void Settle(int timeoutMs);

}  // namespace win::sendstack
