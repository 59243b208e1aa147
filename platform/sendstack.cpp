#include "platform/sendstack.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace win::sendstack {

using Clock = std::chrono::steady_clock;

struct TOutbox {
    int fd = -1;
    unsigned handle = 0;
    int worker = 0;
    // Shared between the GUI thread and the sender thread.
    std::atomic<std::size_t> pending{0};
    std::atomic<int> error{0};
    std::atomic<bool> wantWrite{false};
    // The sender thread's alone.
    struct Piece {
        std::string bytes;
        bool oob;
    };
    std::deque<Piece> queue;
    std::size_t offset = 0;       // into queue.front()
    bool shutWrite = false, shutDone = false;
    bool closing = false;
    Clock::time_point closeDeadline;
    bool polled = false;          // in the thread's poller
    bool waiting = false;         // full: waits there to be writable again
    bool touched = false;         // in this round's list of outboxes to write
};

namespace {

// A closed socket whose reader takes nothing for this long is given up, as
// the system gives up a connection whose peer stopped answering.
constexpr auto kCloseWait = std::chrono::seconds(60);
// Jobs a sender thread may have waiting before a new one waits for it.
constexpr int kMaxBacklog = 1024;

// The drained outboxes' handles, for the GUI thread.
std::mutex g_writableMutex;
std::vector<unsigned> g_writable;
int g_writableSignal = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
// Bytes taken by every outbox and not yet written or given up.
std::atomic<std::size_t> g_unwritten{0};

// Hands the drained outbox's handle to the GUI thread.
void NotifyWritable(unsigned handle) {
    {
        std::lock_guard<std::mutex> lock(g_writableMutex);
        g_writable.push_back(handle);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(g_writableSignal, &one, sizeof one);
}

class TSender {
public:
    TSender() {
        poller_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        ::epoll_ctl(poller_, EPOLL_CTL_ADD, wake_, &ev);
        thread_ = std::thread([this] { Run(); });
    }
    ~TSender() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        Wake();
        if (thread_.joinable()) thread_.join();
        ::close(wake_);
        ::close(poller_);
    }

    enum class Kind { Data, Shutdown, Close, Abort };
    struct Job {
        TOutbox* box;
        Kind kind;
        std::string bytes;
        bool oob = false;
        std::shared_ptr<TOutbox> keep;   // Close and Abort: the box lives on here
    };

    void Push(Job&& job) {
        backlog_.fetch_add(1);
        bool signal = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            incoming_.push_back(std::move(job));
            signal = sleeping_;
            sleeping_ = false;
        }
        if (signal) Wake();
    }

    // Jobs handed over and not yet carried out.
    int Backlog() const { return backlog_.load(); }

    // Nothing waiting and no closed socket still being written.
    bool Idle() {
        std::lock_guard<std::mutex> lock(mutex_);
        return incoming_.empty() && !busy_ && closing_ == 0;
    }

private:
    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void Run() {
        std::vector<Job> batch;
        std::vector<TOutbox*> touched;
        epoll_event evs[64];
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (incoming_.empty()) {
                    if (quit_) return;
                    sleeping_ = true;
                    busy_ = false;
                } else {
                    batch.swap(incoming_);
                    busy_ = true;
                }
            }
            if (batch.empty()) {
                const int timeout = closing_ > 0 ? 1000 : -1;
                int n = ::epoll_wait(poller_, evs, 64, timeout);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sleeping_ = false;
                    busy_ = true;
                }
                for (int i = 0; i < n; ++i) {
                    auto* box = static_cast<TOutbox*>(evs[i].data.ptr);
                    if (!box) {
                        std::uint64_t v;
                        [[maybe_unused]] ssize_t r = ::read(wake_, &v, sizeof v);
                        continue;
                    }
                    box->waiting = false;
                    Write(*box);
                }
                ExpireCloses();
                continue;
            }
            for (Job& job : batch) {
                TOutbox& box = *job.box;
                switch (job.kind) {
                case Kind::Data: box.queue.push_back({std::move(job.bytes), job.oob}); break;
                case Kind::Shutdown: box.shutWrite = true; break;
                case Kind::Close:
                case Kind::Abort:
                    box.closing = true;
                    box.closeDeadline = Clock::now() + kCloseWait;
                    held_[&box] = std::move(job.keep);
                    ++closing_;
                    if (job.kind == Kind::Abort) Drop(box);
                    break;
                }
                if (!box.touched) {
                    box.touched = true;
                    touched.push_back(&box);
                }
            }
            const int done = static_cast<int>(batch.size());
            batch.clear();
            for (TOutbox* box : touched) {
                box->touched = false;
                // A full socket is written to again when it has room.
                if (!box->waiting || box->closing) Write(*box);
            }
            touched.clear();
            backlog_.fetch_sub(done);
        }
    }

    void Drop(TOutbox& box) {
        std::size_t rest = 0;
        for (const auto& p : box.queue) rest += p.bytes.size();
        rest -= box.offset;
        box.queue.clear();
        box.offset = 0;
        box.pending.fetch_sub(rest);
        g_unwritten.fetch_sub(rest);
    }

    // Writes what the outbox holds until it is empty or the socket is full.
    void Write(TOutbox& box) {
        while (!box.queue.empty()) {
            TOutbox::Piece& p = box.queue.front();
            const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (p.oob ? MSG_OOB : 0);
            ssize_t n = ::send(box.fd, p.bytes.data() + box.offset, p.bytes.size() - box.offset, flags);
            if (n > 0) {
                box.offset += static_cast<std::size_t>(n);
                if (box.closing) box.closeDeadline = Clock::now() + kCloseWait;
                box.pending.fetch_sub(static_cast<std::size_t>(n));
                g_unwritten.fetch_sub(static_cast<std::size_t>(n));
                if (box.offset == p.bytes.size()) {
                    box.queue.pop_front();
                    box.offset = 0;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                Poll(box);
                return;
            }
            // The connection is gone: what is left can never be delivered.
            int e = n < 0 ? errno : EPIPE;
            int none = 0;
            box.error.compare_exchange_strong(none, e);
            Drop(box);
        }
        if (box.shutWrite && !box.shutDone) {
            box.shutDone = true;
            ::shutdown(box.fd, SHUT_WR);
        }
        if (box.closing) {
            Finish(box);
            return;
        }
        if (box.wantWrite.exchange(false)) NotifyWritable(box.handle);
    }

    // Waits for the full socket to take bytes again.
    void Poll(TOutbox& box) {
        box.waiting = true;
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.ptr = &box;
        if (box.polled) {
            ::epoll_ctl(poller_, EPOLL_CTL_MOD, box.fd, &ev);
        } else {
            ::epoll_ctl(poller_, EPOLL_CTL_ADD, box.fd, &ev);
            box.polled = true;
            // A socket that is not closed yet is kept alive by the GUI
            // thread's reference; once closed, by held_.
        }
    }

    void Finish(TOutbox& box) {
        if (box.polled) ::epoll_ctl(poller_, EPOLL_CTL_DEL, box.fd, nullptr);
        box.polled = false;
        box.waiting = false;
        ::close(box.fd);
        box.fd = -1;
        --closing_;
        held_.erase(&box);   // may free the box
    }

    void ExpireCloses() {
        if (closing_ == 0) return;
        const auto now = Clock::now();
        std::vector<TOutbox*> late;
        for (auto& [box, keep] : held_)
            if (now >= box->closeDeadline) late.push_back(box);
        for (TOutbox* box : late) {
            Drop(*box);
            Finish(*box);
        }
    }

    std::mutex mutex_;
    std::vector<Job> incoming_;
    bool sleeping_ = false;
    bool busy_ = false;
    bool quit_ = false;
    int poller_ = -1;
    int wake_ = -1;
    // The sender thread's alone.
    std::unordered_map<TOutbox*, std::shared_ptr<TOutbox>> held_;
    std::atomic<int> closing_{0};
    std::atomic<int> backlog_{0};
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
    int Count() const { return count_; }
    TSender& At(int i) {
        std::call_once(started_, [this] {
            for (int k = 0; k < count_; ++k) senders_.push_back(std::make_unique<TSender>());
        });
        return *senders_[static_cast<std::size_t>(i)];
    }
    bool Idle() {
        for (auto& s : senders_)
            if (!s->Idle()) return false;
        return true;
    }
    ~TStack() {
        Settle(2000);
        senders_.clear();
    }
    void Settle(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while ((!Idle() || g_unwritten.load() > 0) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

private:
    int count_ = ThreadCount();
    std::once_flag started_;
    std::vector<std::unique_ptr<TSender>> senders_;
};

TStack& Stack() {
    static TStack stack;
    return stack;
}

}  // namespace

bool Enabled() { return Stack().Count() > 0; }

std::shared_ptr<TOutbox> Open(int fd, unsigned handle) {
    auto box = std::make_shared<TOutbox>();
    box->fd = fd;
    box->handle = handle;
    box->worker = static_cast<int>(handle % static_cast<unsigned>(Stack().Count()));
    return box;
}

void Push(TOutbox& box, const char* data, std::size_t len, bool outOfBand) {
    TSender& sender = Stack().At(box.worker);
    // A sender thread that falls behind holds the caller up a moment, as a
    // send on the caller's own thread would: otherwise a client whose copies
    // go through a faster thread could run ahead of everybody else's, and the
    // slower thread's queue would only grow.
    for (int spins = 0; sender.Backlog() > kMaxBacklog; ++spins) {
        if (spins < 100000) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    box.pending.fetch_add(len);
    g_unwritten.fetch_add(len);
    sender.Push({&box, TSender::Kind::Data, std::string(data, len), outOfBand, nullptr});
}

std::size_t Pending(const TOutbox& box) { return box.pending.load(); }

int Error(const TOutbox& box) { return box.error.load(); }

void WantWrite(TOutbox& box) {
    box.wantWrite.store(true);
    // The sender thread may have drained it meanwhile: whoever clears the
    // wish first sends the notification.
    if (box.pending.load() < kOutboxLimit && box.wantWrite.exchange(false)) NotifyWritable(box.handle);
}

void ShutdownWrite(TOutbox& box) {
    Stack().At(box.worker).Push({&box, TSender::Kind::Shutdown, {}, false, nullptr});
}

void Close(std::shared_ptr<TOutbox> box, bool abortive) {
    box->wantWrite.store(false);
    TOutbox* raw = box.get();
    // The caller's reference goes with the job: the sender thread frees the
    // outbox once the descriptor is closed.
    Stack().At(raw->worker).Push({raw, abortive ? TSender::Kind::Abort : TSender::Kind::Close, {}, false, std::move(box)});
}

int WritableSignal() { return g_writableSignal; }

std::vector<unsigned> TakeWritable() {
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(g_writableSignal, &v, sizeof v);
    std::vector<unsigned> out;
    std::lock_guard<std::mutex> lock(g_writableMutex);
    out.swap(g_writable);
    return out;
}

void Settle(int timeoutMs) {
    if (Stack().Count() > 0) Stack().Settle(timeoutMs);
}

}  // namespace win::sendstack
