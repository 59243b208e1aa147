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
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace win::sendstack {

using Clock = std::chrono::steady_clock;

struct TOutbox {
    int fd = -1;
    unsigned handle = 0;
    int worker = 0;
    // The GUI thread's alone: bytes taken so far.
    std::size_t taken = 0;
    // Written (or given up) by the sender thread, read by the GUI thread.
    std::atomic<std::size_t> written{0};
    std::atomic<int> error{0};
    std::atomic<bool> wantWrite{false};
    // The sender thread's alone.
    struct Piece {
        TText text;
        std::size_t offset, len;
        bool oob;
    };
    std::deque<Piece> queue;
    bool shutWrite = false, shutDone = false;
    bool closing = false;
    Clock::time_point closeDeadline;
    bool polled = false;          // in the thread's poller
    bool waiting = false;         // full: waits there to be writable again
};

namespace {

// A closed socket whose reader takes nothing for this long is given up, as
// the system gives up a connection whose peer stopped answering.
constexpr auto kCloseWait = std::chrono::seconds(60);
// How long an idle sender thread looks out for more work before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(50);

// Only its one sender thread adds to `written`.
inline void AddWritten(TOutbox& box, std::size_t n) {
    box.written.store(box.written.load(std::memory_order_relaxed) + n, std::memory_order_release);
}

// What the sender threads have for the GUI thread: drained outboxes that
// were asked for, and descriptors they are done with. The GUI thread closes
// those itself: a descriptor number is reused at once by the next accept
// there, so its close must be ordered before that accept by more than the
// kernel's say-so (tools that check threads cannot see the kernel's order).
std::mutex g_doneMutex;
std::vector<unsigned> g_writable;
std::vector<int> g_finished;
int g_signal = -1;   // readable while something of the above waits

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

// On the GUI thread (or once the sender threads have ended).
void CloseFinished() {
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> lock(g_doneMutex);
        fds.swap(g_finished);
    }
    for (int fd : fds) ::close(fd);
}

class TSender {
public:
    TSender() = default;
    ~TSender() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                quit_ = true;
            }
            Wake();
            thread_.join();
        }
        // What was never finished (the program is ending): its descriptors
        // are closed here, after the thread has gone.
        for (auto& [box, keep] : held_)
            if (box->fd >= 0) ::close(box->fd);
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
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    enum class Kind : unsigned char { Data, Shutdown, Close, Abort };
    struct Job {
        TOutbox* box;
        Kind kind;
        bool oob = false;
        std::uint32_t text = 0;              // Data: index into the round's texts
        std::size_t offset = 0, len = 0;
        std::shared_ptr<TOutbox> keep;       // Close and Abort: the box lives on here
    };
    // What the GUI thread handed over since the thread's last round. A text
    // sent to many of this thread's sockets in a row is held once.
    struct Round {
        std::vector<Job> jobs;
        std::vector<TText> texts;
    };

    void Push(Job&& job, const TText* text = nullptr) {
        bool signal = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hasWork_.store(true, std::memory_order_relaxed);
            if (text) {
                if (incoming_.texts.empty() || incoming_.texts.back() != *text) incoming_.texts.push_back(*text);
                job.text = static_cast<std::uint32_t>(incoming_.texts.size() - 1);
            }
            incoming_.jobs.push_back(std::move(job));
            signal = sleeping_;
            sleeping_ = false;
        }
        if (signal) Wake();
    }

    // Nothing waiting and no closed socket still being written.
    bool Idle() {
        std::lock_guard<std::mutex> lock(mutex_);
        return incoming_.jobs.empty() && !busy_ && closing_.load() == 0;
    }

private:
    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void Run() {
        Round round;
        epoll_event evs[64];
        for (;;) {
            // A fan-out comes in many hand-overs in a row: look out for the
            // next one a moment before going to sleep, so that neither side
            // pays for a wake-up per hand-over.
            const auto spinEnd = Clock::now() + kSpin;
            while (!hasWork_.load(std::memory_order_relaxed) && Clock::now() < spinEnd) Relax();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hasWork_.store(false, std::memory_order_relaxed);
                if (incoming_.jobs.empty()) {
                    if (quit_) return;
                    sleeping_ = true;
                    busy_ = false;
                } else {
                    std::swap(round, incoming_);
                    busy_ = true;
                }
            }
            if (round.jobs.empty()) {
                const int timeout = closing_.load() > 0 ? 1000 : -1;
                int n = ::epoll_wait(poller_, evs, 64, timeout);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sleeping_ = false;
                    busy_ = true;
                }
                Ready(evs, n);
                ExpireCloses();
                continue;
            }
            for (Job& job : round.jobs) Do(job, round);
            round.jobs.clear();
            round.texts.clear();
            // Full sockets that have room again are not left waiting while
            // new work keeps coming.
            if (waitingCount_ > 0) Ready(evs, ::epoll_wait(poller_, evs, 64, 0));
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
            if (box->waiting) {
                box->waiting = false;
                --waitingCount_;
            }
            Write(*box);
        }
    }

    void Do(Job& job, Round& round) {
        TOutbox& box = *job.box;
        switch (job.kind) {
        case Kind::Data: {
            const TText& text = round.texts[job.text];
            if (box.error.load(std::memory_order_relaxed) != 0) {
                AddWritten(box, job.len);   // the connection is gone
                return;
            }
            if (box.waiting || !box.queue.empty()) {
                box.queue.push_back({text, job.offset, job.len, job.oob});
                return;
            }
            // The usual case: straight from the shared text to the socket.
            TOutbox::Piece p{nullptr, job.offset, job.len, job.oob};
            if (SendPiece(box, *text, p)) {
                DrainedNow(box);
                return;
            }
            if (box.error.load(std::memory_order_relaxed) != 0) return;
            p.text = text;
            box.queue.push_back(std::move(p));
            Poll(box);
            return;
        }
        case Kind::Shutdown:
            box.shutWrite = true;
            break;
        case Kind::Close:
        case Kind::Abort:
            box.closing = true;
            box.closeDeadline = Clock::now() + kCloseWait;
            held_[&box] = std::move(job.keep);
            ++closing_;
            if (job.kind == Kind::Abort) Drop(box);
            break;
        }
        // A full socket is written to again when it has room.
        if (!box.waiting || box.closing) Write(box);
    }

    void Drop(TOutbox& box) {
        std::size_t rest = 0;
        for (const auto& p : box.queue) rest += p.len;
        box.queue.clear();
        AddWritten(box, rest);
    }

    // Sends what is left of one piece. True when all of it went; false when
    // the socket is full (p is advanced) or the connection is gone (the
    // outbox's error is set and what it holds is dropped).
    bool SendPiece(TOutbox& box, const std::string& text, TOutbox::Piece& p) {
        while (p.len > 0) {
            const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (p.oob ? MSG_OOB : 0);
            ssize_t n = ::send(box.fd, text.data() + p.offset, p.len, flags);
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
            Drop(box);
            return false;
        }
        return true;
    }

    // Writes what the outbox holds until it is empty or the socket is full.
    void Write(TOutbox& box) {
        while (!box.queue.empty()) {
            TOutbox::Piece& p = box.queue.front();
            if (SendPiece(box, *p.text, p)) {
                box.queue.pop_front();
                continue;
            }
            if (box.error.load(std::memory_order_relaxed) != 0) break;   // dropped
            Poll(box);
            return;
        }
        if (box.shutWrite && !box.shutDone) {
            box.shutDone = true;
            ::shutdown(box.fd, SHUT_WR);
        }
        if (box.closing) {
            Finish(box);
            return;
        }
        DrainedNow(box);
    }

    // The outbox is empty: the GUI thread hears of it if it asked.
    static void DrainedNow(TOutbox& box) {
        if (box.wantWrite.load(std::memory_order_relaxed) && box.wantWrite.exchange(false)) NotifyWritable(box.handle);
    }

    // Waits for the full socket to take bytes again.
    void Poll(TOutbox& box) {
        if (!box.waiting) {
            box.waiting = true;
            ++waitingCount_;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.ptr = &box;
        if (box.polled) {
            ::epoll_ctl(poller_, EPOLL_CTL_MOD, box.fd, &ev);
        } else if (::epoll_ctl(poller_, EPOLL_CTL_ADD, box.fd, &ev) == 0) {
            box.polled = true;
            // A socket that is not closed yet is kept alive by the GUI
            // thread's reference; once closed, by held_.
        }
    }

    void Finish(TOutbox& box) {
        if (box.polled) ::epoll_ctl(poller_, EPOLL_CTL_DEL, box.fd, nullptr);
        box.polled = false;
        if (box.waiting) {
            box.waiting = false;
            --waitingCount_;
        }
        HandBackDescriptor(box.fd);
        box.fd = -1;
        --closing_;
        held_.erase(&box);   // may free the box
    }

    void ExpireCloses() {
        if (closing_.load() == 0) return;
        const auto now = Clock::now();
        std::vector<TOutbox*> late;
        for (auto& [box, keep] : held_)
            if (now >= box->closeDeadline) late.push_back(box);
        for (TOutbox* box : late) {
            Drop(*box);
            Finish(*box);
        }
    }

    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::mutex mutex_;
    std::atomic<bool> hasWork_{false};
    Round incoming_;
    bool sleeping_ = false;
    bool busy_ = false;
    bool quit_ = false;
    int poller_ = -1;
    int wake_ = -1;
    // The sender thread's alone.
    std::unordered_map<TOutbox*, std::shared_ptr<TOutbox>> held_;
    int waitingCount_ = 0;
    std::atomic<int> closing_{0};
    std::thread thread_;
};

int ThreadCount() {
    if (const char* v = std::getenv("BRAMBIX_SEND_THREADS"); v && *v) return std::clamp(std::atoi(v), 0, 64);
    // Two fifths of the cores: the system's own receive work, and readers on
    // the same machine, need the rest (more threads were slower here, and
    // their figures varied more from run to run).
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
        if (g_signal < 0) return false;
        for (int k = 0; k < count; ++k) {
            auto s = std::make_unique<TSender>();
            if (!s->Init()) {
                // All or none: the threads that did start end again, and
                // nothing they opened is kept.
                senders_.clear();
                ::close(g_signal);
                g_signal = -1;
                return false;
            }
            senders_.push_back(std::move(s));
        }
        started_ = true;
        return true;
    }

    bool Idle() {
        for (auto& s : senders_)
            if (!s->Idle()) return false;
        return true;
    }
    ~TStack() {
        Settle(2000);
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

TStack& Stack() {
    static TStack stack;
    return stack;
}

}  // namespace

bool Start() { return Stack().Start(); }

bool Enabled() { return Stack().Started(); }

std::shared_ptr<TOutbox> Open(int fd, unsigned handle) {
    CloseFinished();   // also when nobody watches the signal
    auto box = std::make_shared<TOutbox>();
    box->fd = fd;
    box->handle = handle;
    box->worker = static_cast<int>(handle % static_cast<unsigned>(Stack().Count()));
    return box;
}

void Push(TOutbox& box, const TText& text, std::size_t offset, std::size_t len, bool outOfBand) {
    if (len == 0) return;
    box.taken += len;
    TSender::Job job{};
    job.box = &box;
    job.kind = TSender::Kind::Data;
    job.oob = outOfBand;
    job.offset = offset;
    job.len = len;
    Stack().At(box.worker).Push(std::move(job), &text);
}

void Push(TOutbox& box, const char* data, std::size_t len, bool outOfBand) {
    if (len == 0) return;
    Push(box, std::make_shared<const std::string>(data, len), 0, len, outOfBand);
}

std::size_t Pending(const TOutbox& box) { return box.taken - box.written.load(std::memory_order_acquire); }

int Error(const TOutbox& box) { return box.error.load(); }

void WantWrite(TOutbox& box) {
    box.wantWrite.store(true);
    // The sender thread may have drained it meanwhile: whoever clears the
    // wish first sends the notification.
    if (Pending(box) < kOutboxLimit && box.wantWrite.exchange(false)) NotifyWritable(box.handle);
}

void ShutdownWrite(TOutbox& box) {
    TSender::Job job{};
    job.box = &box;
    job.kind = TSender::Kind::Shutdown;
    Stack().At(box.worker).Push(std::move(job));
}

void Close(std::shared_ptr<TOutbox> box, bool abortive) {
    box->wantWrite.store(false);
    TOutbox* raw = box.get();
    // The caller's reference goes with the job: the sender thread frees the
    // outbox once it is done with the descriptor.
    TSender::Job job{};
    job.box = raw;
    job.kind = abortive ? TSender::Kind::Abort : TSender::Kind::Close;
    job.keep = std::move(box);
    Stack().At(raw->worker).Push(std::move(job));
}

int WritableSignal() { return g_signal; }

std::vector<unsigned> TakeWritable() {
    std::vector<unsigned> out;
    if (g_signal < 0) return out;
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(g_signal, &v, sizeof v);
    {
        std::lock_guard<std::mutex> lock(g_doneMutex);
        out.swap(g_writable);
    }
    CloseFinished();
    return out;
}

void Settle(int timeoutMs) {
    if (Stack().Started()) Stack().Settle(timeoutMs);
}

}  // namespace win::sendstack
