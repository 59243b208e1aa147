#include "platform/sendstack.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// How the work is shared: every outbox keeps its own queue, which the GUI
// thread fills and exactly one sender thread at a time empties, so a socket's
// bytes, shutdown and close stay in order whichever thread writes them. An
// outbox with something new is put on its home thread's run list; a sender
// thread with nothing of its own takes outboxes from the others' lists. So a
// sender thread that is descheduled holds up only the one outbox it is
// writing, not a share of all connections, and the GUI thread never waits.

namespace win::sendstack {

using Clock = std::chrono::steady_clock;

struct TOutbox {
    enum class Kind : unsigned char { Data, Shutdown, Close };
    struct Piece {
        TText text;
        std::size_t offset = 0, len = 0;
        Kind kind = Kind::Data;
        bool oob = false;
        std::shared_ptr<TOutbox> keep;  // Close: the box lives on here
    };

    int fd = -1;
    unsigned handle = 0;
    int home = 0;
    // The GUI thread's alone: bytes taken so far, and how many may wait.
    std::size_t taken = 0;
    std::size_t limit = kOutboxLimit;
    // Written (or given up) by the sender threads, read by the GUI thread.
    std::atomic<std::size_t> written{0};
    std::atomic<int> error{0};
    std::atomic<bool> wantWrite{false};
    std::atomic<bool> abort{false};  // closed with a reset: what waits is dropped
    std::atomic<int> parkedIn{-1};   // the sender thread it waits in for room

    std::mutex lock;
    // Under lock: what the GUI thread handed over, and whether a sender
    // thread has the outbox (on a run list, being written, or waiting for
    // the socket to take more).
    std::vector<Piece> incoming;
    bool scheduled = false;

    // The owning sender thread's (the one that has it scheduled).
    // What is being written: queue[head..]. Vectors, not deques, so that an
    // idle connection holds no storage for them.
    std::vector<Piece> queue;
    std::size_t head = 0;
    bool shutDone = false;
    bool closing = false;
    bool polled = false;  // in the owner's poller
    Clock::time_point closeDeadline;
    std::shared_ptr<TOutbox> keep;
};

namespace {

// A closed socket whose reader takes nothing for this long is given up, as
// the system gives up a connection whose peer stopped answering.
constexpr auto kCloseWait = std::chrono::seconds(60);
// How long an idle sender thread looks out for more work before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(50);
// Queue storage an idle outbox may keep (pieces).
constexpr std::size_t kKeptPieces = 4;

inline void AddWritten(TOutbox& box, std::size_t n) { box.written.fetch_add(n, std::memory_order_release); }

// What the sender threads have for the GUI thread: drained outboxes that
// were asked for, and descriptors they are done with. The GUI thread closes
// those itself: a descriptor number is reused at once by the next accept
// there, so its close must be ordered before that accept by more than the
// kernel's say-so (tools that check threads cannot see the kernel's order).
std::mutex g_doneMutex;
std::vector<unsigned> g_writable;
std::vector<int> g_finished;
int g_signal = -1;  // readable while something of the above waits
// Closed sockets whose bytes are still being written.
std::atomic<int> g_closing{0};

void Signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signal, &one, sizeof one);
}

void NotifyWritable(unsigned handle) {
    {
        std::lock_guard<std::mutex> lock(g_doneMutex);
        g_writable.push_back(handle);
    }
    Signal();
}

void HandBackDescriptor(int fd) {
    {
        std::lock_guard<std::mutex> lock(g_doneMutex);
        g_finished.push_back(fd);
    }
    Signal();
}

// On the GUI thread (or once the sender threads have ended). How many it closed.
std::size_t CloseFinished() {
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> lock(g_doneMutex);
        fds.swap(g_finished);
    }
    for (int fd : fds) ::close(fd);
    return fds.size();
}

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class TStack;

class TSender {
public:
    TSender(TStack& stack, int index) : stack_(stack), index_(index) {}
    // Ends the thread (every thread is stopped before any is destroyed: an
    // idle one looks into the others' lists).
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        Wake();
        thread_.join();
    }
    ~TSender() {
        Stop();
        // Closed sockets never finished (the program is ending): their
        // descriptors are closed here, after the thread has gone.
        for (TOutbox* box : parked_)
            if (box->closing && box->fd >= 0) {
                ::close(box->fd);
                box->fd = -1;
            }
        if (wake_ >= 0) ::close(wake_);
        if (poller_ >= 0) ::close(poller_);
    }

    // Every set-up call is checked: a thread without its poller or its wake-up
    // descriptor would spin, so it is not started at all.
    bool Init() {
        poller_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (poller_ < 0) return false;
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        if (::epoll_ctl(poller_, EPOLL_CTL_ADD, wake_, &ev) != 0) return false;
        return true;
    }
    bool Run() {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The GUI thread: the outbox has something new and no thread has it.
    void Enqueue(TOutbox* box) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            runList_.push_back(box);
            listed_.store(static_cast<int>(runList_.size()), std::memory_order_relaxed);
        }
        if (!WakeIfSleeping()) HelpWanted();
    }

    // Takes about half of this thread's run list (another thread has none).
    bool Steal(std::vector<TOutbox*>& out) {
        if (listed_.load(std::memory_order_relaxed) == 0) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t n = runList_.size();
        if (n == 0) return false;
        const std::size_t take = (n + 1) / 2;
        out.insert(out.end(), runList_.begin(), runList_.begin() + static_cast<std::ptrdiff_t>(take));
        runList_.erase(runList_.begin(), runList_.begin() + static_cast<std::ptrdiff_t>(take));
        listed_.store(static_cast<int>(runList_.size()), std::memory_order_relaxed);
        return true;
    }

    int Listed() const { return listed_.load(std::memory_order_relaxed); }

    bool WakeIfSleeping() {
        if (!sleeping_.load(std::memory_order_relaxed) || !sleeping_.exchange(false)) return false;
        Wake();
        return true;
    }

    // An outbox waiting here was closed: look at it soon.
    void Recheck() {
        recheck_.store(true);
        WakeIfSleeping();
    }

    // Nothing listed and nothing being written.
    bool Idle() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runList_.empty() && !busy_;
    }

private:
    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }
    void HelpWanted();
    bool StealSome(std::vector<TOutbox*>& out);

    void Loop() {
        std::vector<TOutbox*> batch;
        epoll_event evs[64];
        for (;;) {
            // A fan-out comes as many hand-overs in a row: look out for the
            // next one a moment before going to sleep, so that neither side
            // pays for a wake-up per hand-over.
            const auto spinEnd = Clock::now() + kSpin;
            while (Listed() == 0 && Clock::now() < spinEnd) Relax();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                batch.swap(runList_);
                listed_.store(0, std::memory_order_relaxed);
                busy_ = true;
            }
            if (batch.empty()) StealSome(batch);
            if (batch.empty()) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (quit_) return;
                    if (!runList_.empty()) continue;
                    busy_ = false;
                    sleeping_.store(true);
                }
                const int timeout = parked_.empty() ? -1 : 1000;
                int n = ::epoll_wait(poller_, evs, 64, timeout);
                sleeping_.store(false);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    busy_ = true;
                }
                Ready(evs, n);
                CheckParked();
                continue;
            }
            for (TOutbox* box : batch) Drain(*box);
            batch.clear();
            // Full sockets that have room again are not left waiting while
            // new work keeps coming, nor closed ones past their time.
            if (!parked_.empty()) {
                Ready(evs, ::epoll_wait(poller_, evs, 64, 0));
                if (recheck_.load(std::memory_order_relaxed) || Clock::now() >= nextCheck_) CheckParked();
            }
        }
    }

    void Ready(epoll_event* evs, int n) {
        for (int i = 0; i < n; ++i) {
            auto* box = static_cast<TOutbox*>(evs[i].data.ptr);
            if (!box) {
                std::uint64_t v;
                [[maybe_unused]] ssize_t r = ::read(wake_, &v, sizeof v);
                continue;
            }
            Unpark(*box);
            Drain(*box);
        }
    }

    // Writes what the outbox holds, in order, until it is empty (then lets
    // it go) or its socket is full (then waits in this thread's poller).
    void Drain(TOutbox& box) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(box.lock);
                if (box.incoming.empty() && box.head == box.queue.size()) {
                    // Told while the outbox is still this thread's: once it
                    // is let go, a close may free it at any moment.
                    DrainedNow(box);
                    box.scheduled = false;
                    // Storage a burst left behind is not kept by an idle connection.
                    if (box.incoming.capacity() > kKeptPieces) std::vector<TOutbox::Piece>().swap(box.incoming);
                    break;
                }
                if (box.head == box.queue.size()) {
                    box.queue.clear();
                    box.head = 0;
                    box.queue.swap(box.incoming);
                } else {
                    for (auto& p : box.incoming) box.queue.push_back(std::move(p));
                    box.incoming.clear();
                }
            }
            if (!WriteQueue(box)) return;  // waits for room, or finished
        }
    }

    // False when the outbox is no longer this round's: parked or finished.
    bool WriteQueue(TOutbox& box) {
        while (box.head < box.queue.size()) {
            TOutbox::Piece& p = box.queue[box.head];
            switch (p.kind) {
            case TOutbox::Kind::Data:
                if (box.error.load(std::memory_order_relaxed) != 0 || box.abort.load(std::memory_order_relaxed)) {
                    AddWritten(box, p.len);  // never to be delivered
                } else if (!SendPiece(box, p)) {
                    if (box.error.load(std::memory_order_relaxed) == 0) {
                        Park(box);
                        return false;
                    }
                }
                break;
            case TOutbox::Kind::Shutdown:
                if (!box.shutDone) {
                    box.shutDone = true;
                    ::shutdown(box.fd, SHUT_WR);
                }
                break;
            case TOutbox::Kind::Close:
                // Nothing comes after a close.
                box.keep = std::move(p.keep);
                box.queue.clear();
                box.head = 0;
                Finish(box);
                return false;
            }
            p.text.reset();
            ++box.head;
        }
        box.queue.clear();
        box.head = 0;
        if (box.queue.capacity() > kKeptPieces) std::vector<TOutbox::Piece>().swap(box.queue);
        return true;
    }

    // Sends what is left of one data piece. True when all of it went; false
    // when the socket is full (p is advanced) or the connection is gone (the
    // outbox's error is set, the piece counted as given up).
    bool SendPiece(TOutbox& box, TOutbox::Piece& p) {
        while (p.len > 0) {
            const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (p.oob ? MSG_OOB : 0);
            ssize_t n = ::send(box.fd, p.text->data() + p.offset, p.len, flags);
            if (n > 0) {
                p.offset += static_cast<std::size_t>(n);
                p.len -= static_cast<std::size_t>(n);
                AddWritten(box, static_cast<std::size_t>(n));
                if (box.closing) box.closeDeadline = Clock::now() + kCloseWait;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            // The connection is gone: what is left can never be delivered.
            int e = n < 0 ? errno : EPIPE;
            int none = 0;
            box.error.compare_exchange_strong(none, e);
            AddWritten(box, p.len);
            p.len = 0;
            return false;
        }
        return true;
    }

    // The outbox is empty: the GUI thread hears of it if it asked.
    static void DrainedNow(TOutbox& box) {
        if (box.wantWrite.load(std::memory_order_relaxed) && box.wantWrite.exchange(false)) NotifyWritable(box.handle);
    }

    // Waits in this thread's poller for the full socket to take bytes again;
    // the outbox stays this thread's meanwhile.
    void Park(TOutbox& box) {
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.ptr = &box;
        if (::epoll_ctl(poller_, EPOLL_CTL_ADD, box.fd, &ev) != 0) {
            // Nothing could wake it: treat the connection as gone.
            int none = 0;
            box.error.compare_exchange_strong(none, errno ? errno : EPIPE);
            Drain(box);
            return;
        }
        box.polled = true;
        parked_.push_back(&box);
        box.parkedIn.store(index_);
        if (!box.closing && HasClose(box)) StartClosing(box);
        // A reset asked for meanwhile is not left waiting (see Close).
        if (box.abort.load()) {
            Unpark(box);
            Drain(box);
        }
    }

    static bool HasClose(TOutbox& box) {
        if (box.head < box.queue.size() && box.queue.back().kind == TOutbox::Kind::Close) return true;
        std::lock_guard<std::mutex> lock(box.lock);
        return !box.incoming.empty() && box.incoming.back().kind == TOutbox::Kind::Close;
    }

    static void StartClosing(TOutbox& box) {
        box.closing = true;
        box.closeDeadline = Clock::now() + kCloseWait;
    }

    void Unpark(TOutbox& box) {
        if (!box.polled) return;
        ::epoll_ctl(poller_, EPOLL_CTL_DEL, box.fd, nullptr);
        box.polled = false;
        box.parkedIn.store(-1);
        std::erase(parked_, &box);
    }

    void Finish(TOutbox& box) {
        Unpark(box);
        HandBackDescriptor(box.fd);
        box.fd = -1;
        g_closing.fetch_sub(1);
        auto keep = std::move(box.keep);  // may free the box
    }

    // Waiting outboxes that were closed: a reset goes at once, a close waits
    // for the reader at most kCloseWait.
    void CheckParked() {
        recheck_.store(false);
        const auto now = Clock::now();
        nextCheck_ = now + std::chrono::seconds(1);
        std::vector<TOutbox*> late;
        for (TOutbox* box : parked_) {
            if (!box->closing && HasClose(*box)) StartClosing(*box);
            if (box->abort.load() || (box->closing && now >= box->closeDeadline)) late.push_back(box);
        }
        for (TOutbox* box : late) {
            Unpark(*box);
            box->abort.store(true);
            Drain(*box);  // drops the rest and finishes
        }
    }

    TStack& stack_;
    int index_;
    std::mutex mutex_;
    std::vector<TOutbox*> runList_;
    std::atomic<int> listed_{0};
    std::atomic<bool> sleeping_{false};
    bool busy_ = false;
    bool quit_ = false;
    int poller_ = -1;
    int wake_ = -1;
    std::atomic<bool> recheck_{false};
    // The sender thread's alone.
    std::vector<TOutbox*> parked_;  // waiting for their sockets to take more
    Clock::time_point nextCheck_;
    std::thread thread_;
};

int ThreadCount() {
    if (const char* v = std::getenv("BRAMBIX_SEND_THREADS"); v && *v) return std::clamp(std::atoi(v), 0, 64);
    // Two fifths of the cores: the system's own receive work, and readers on
    // the same machine, need the rest.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores * 2 / 5, 0, 8);
}

class TStack {
public:
    bool Started() const { return started_; }
    int Count() const { return static_cast<int>(senders_.size()); }
    TSender& At(int i) { return *senders_[static_cast<std::size_t>(i)]; }

    bool Start() {
        if (started_) return true;
        const int count = ThreadCount();
        if (count <= 0) return false;
        if (g_signal < 0) g_signal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        bool ok = g_signal >= 0;
        for (int k = 0; ok && k < count; ++k) {
            senders_.push_back(std::make_unique<TSender>(*this, k));
            ok = senders_.back()->Init();
        }
        for (std::size_t k = 0; ok && k < senders_.size(); ++k) ok = senders_[k]->Run();
        if (!ok) {
            // All or none: the threads that did start end again, and
            // nothing they opened is kept.
            for (auto& sender : senders_) sender->Stop();
            senders_.clear();
            if (g_signal >= 0) ::close(g_signal);
            g_signal = -1;
            return false;
        }
        started_ = true;
        return true;
    }

    // A thread's list grows while it is busy: a sleeping one comes to help.
    void HelpWanted(int from) {
        const int n = Count();
        for (int k = 1; k < n; ++k) {
            TSender& s = At((from + k) % n);
            if (s.WakeIfSleeping()) return;
        }
    }
    bool StealFor(int thief, std::vector<TOutbox*>& out) {
        const int n = Count();
        for (int k = 1; k < n; ++k)
            if (At((thief + k) % n).Steal(out)) return true;
        return false;
    }

    bool Idle() {
        for (auto& s : senders_)
            if (!s->Idle()) return false;
        return g_closing.load() == 0;
    }
    ~TStack() {
        Settle(2000);
        for (auto& sender : senders_) sender->Stop();
        senders_.clear();
        CloseFinished();
    }
    void Settle(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            CloseFinished();
            if (Idle() || Clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        CloseFinished();
    }

private:
    bool started_ = false;
    std::vector<std::unique_ptr<TSender>> senders_;
};

void TSender::HelpWanted() {
    if (Listed() >= 2) stack_.HelpWanted(index_);
}

bool TSender::StealSome(std::vector<TOutbox*>& out) { return stack_.StealFor(index_, out); }

TStack& Stack() {
    static TStack stack;
    return stack;
}

// The GUI thread: adds a piece to the outbox's queue and, when no sender
// thread has the outbox, lists it with its home thread.
void Hand(TOutbox& box, TOutbox::Piece&& piece) {
    bool list = false;
    {
        std::lock_guard<std::mutex> lock(box.lock);
        box.incoming.push_back(std::move(piece));
        if (!box.scheduled) {
            box.scheduled = true;
            list = true;
        }
    }
    if (list) Stack().At(box.home).Enqueue(&box);
}

}  // namespace

bool Start() { return Stack().Start(); }

bool Enabled() { return Stack().Started(); }

std::shared_ptr<TOutbox> Open(int fd, unsigned handle) {
    CloseFinished();  // also when nobody watches the signal
    auto box = std::make_shared<TOutbox>();
    box->fd = fd;
    box->handle = handle;
    box->home = static_cast<int>(handle % static_cast<unsigned>(Stack().Count()));
    return box;
}

void Push(TOutbox& box, const TText& text, std::size_t offset, std::size_t len, bool outOfBand) {
    if (len == 0) return;
    box.taken += len;
    TOutbox::Piece p;
    p.text = text;
    p.offset = offset;
    p.len = len;
    p.oob = outOfBand;
    Hand(box, std::move(p));
}

void Push(TOutbox& box, const char* data, std::size_t len, bool outOfBand) {
    if (len == 0) return;
    Push(box, std::make_shared<const std::string>(data, len), 0, len, outOfBand);
}

std::size_t Pending(const TOutbox& box) { return box.taken - box.written.load(std::memory_order_acquire); }

void SetLimit(TOutbox& box, std::size_t limit) { box.limit = limit; }

bool Full(const TOutbox& box) { return Pending(box) >= box.limit; }

int Error(const TOutbox& box) { return box.error.load(); }

void WantWrite(TOutbox& box) {
    box.wantWrite.store(true);
    // The sender thread may have drained it meanwhile: whoever clears the
    // wish first sends the notification.
    if (!Full(box) && box.wantWrite.exchange(false)) NotifyWritable(box.handle);
}

void ShutdownWrite(TOutbox& box) {
    TOutbox::Piece p;
    p.kind = TOutbox::Kind::Shutdown;
    Hand(box, std::move(p));
}

void Close(std::shared_ptr<TOutbox> box, bool abortive) {
    box->wantWrite.store(false);
    if (abortive) box->abort.store(true);
    g_closing.fetch_add(1);
    TOutbox* raw = box.get();
    // An outbox waiting for room is looked at by its thread at once (a reset
    // must not wait for the reader); see Park for the other order.
    if (int owner = raw->parkedIn.load(); owner >= 0) Stack().At(owner).Recheck();
    // The caller's reference goes with the close: the sender thread frees
    // the outbox once it is done with the descriptor.
    TOutbox::Piece p;
    p.kind = TOutbox::Kind::Close;
    p.keep = std::move(box);
    Hand(*raw, std::move(p));
}

int WritableSignal() { return g_signal; }

std::vector<unsigned> TakeWritable(std::size_t* closed) {
    std::vector<unsigned> out;
    if (closed) *closed = 0;
    if (g_signal < 0) return out;
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(g_signal, &v, sizeof v);
    {
        std::lock_guard<std::mutex> lock(g_doneMutex);
        out.swap(g_writable);
    }
    const std::size_t done = CloseFinished();
    if (closed) *closed = done;
    return out;
}

void Settle(int timeoutMs) {
    if (Stack().Started()) Stack().Settle(timeoutMs);
}

}  // namespace win::sendstack
