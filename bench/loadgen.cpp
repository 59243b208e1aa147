// Load generator for the chat server.
//
// N clients log in, S of them send chat lines in a closed loop (the next line
// only after the previous one came back to its sender), every client counts
// the chat lines it receives. Reports deliveries per second, the senders'
// round-trip latency, the login time and the server's memory.
//
// The server takes whatever one read returns as one message, so a client
// never has two messages of its own in flight: a sender waits until its line
// came back, the others send nothing after their login. A line is "back"
// when its witness, another client on the same worker thread, has received
// it (--echo-rtt: when it came back to the sender itself).
//
// --irc speaks the line protocol of IRC servers instead (NICK, USER, JOIN of
// one channel, PRIVMSG to it), so that established chat servers can be
// measured with the same load; there a sender gets no copy of its own line,
// so every line is delivered to N-1 clients.
//
// Only the standard library and Linux: a few worker threads, each with its own
// epoll instance and a share of the clients.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSkipCode = 77;  // ctest SKIP_RETURN_CODE

uint64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void sleepSeconds(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// The server we started, so that an interrupted run does not leave it behind.
volatile pid_t g_serverPid = 0;

void onSignal(int sig) {
    if (g_serverPid > 0) kill(g_serverPid, SIGTERM);
    _exit(128 + sig);
}

[[noreturn]] void die(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fputs("loadgen: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    if (g_serverPid > 0) kill(g_serverPid, SIGTERM);
    std::exit(2);
}

// ---------------------------------------------------------------- options

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string serverBin;  // when set: start this server ourselves
    pid_t serverPid = 0;    // for the memory figures of a server started elsewhere
    int clients = 50;
    int senders = 10;
    double duration = 5;
    double warmup = 1;
    int threads = 0;
    int textSize = 32;
    int loginWindow = 4;
    double loginTimeout = 60;
    bool noRetry = false;
    int listEntries = 0;
    bool stalled = false;
    int stalledRcvBuf = 4096;
    bool quiet = false;
    bool busyPoll = false;
    bool irc = false;
    bool echoRtt = false;
    bool printFreePort = false;
};

void usage() {
    std::puts(
        "usage: loadgen [options]\n"
        "  --server PATH       start this server binary on a free port (temporary settings folder)\n"
        "  --host ADDR         server address (default 127.0.0.1)\n"
        "  --port P            server port (with a server already running)\n"
        "  --pid PID           that server's process id (memory and CPU figures)\n"
        "  -n, --clients N     clients (default 50)\n"
        "  -s, --senders S     of those, clients sending chat lines (default 10)\n"
        "  -d, --duration SEC  measured time (default 5)\n"
        "  -w, --warmup SEC    sending before measuring (default 1)\n"
        "  -t, --threads T     worker threads (default: min(4, cores/2))\n"
        "  --text-size B       bytes of text per chat line (default 32)\n"
        "  --login-window W    logins in progress at once (default 4; as many as --clients: all\n"
        "                      connect at the same moment)\n"
        "  --login-timeout SEC give up logging in after this (default 60)\n"
        "  --no-retry          a refused connect or a connection lost before its greeting is a\n"
        "                      failed login (by default it is tried again under a fresh nick)\n"
        "  --lists N           only the server's settings: N entries in each address list of the\n"
        "                      --server's settings; report its start (until it listens) and the time\n"
        "                      from SIGTERM to its exit, which saves the lists\n"
        "  --stalled           after a first measurement, log in one more client that never\n"
        "                      reads, and measure again\n"
        "  --busy-poll         workers poll without sleeping: on loopback the server pays for\n"
        "                      waking a sleeping reader, which a remote client would not cost it\n"
        "  --quiet             only the RESULT line\n"
        "  --irc               speak IRC (NICK/USER/JOIN #bench/PRIVMSG) to a server given with --port\n"
        "  --echo-rtt          a line is back when the sender itself got it (not with --irc)\n"
        "  --free-port         print a free loopback port the system chose, and end\n"
        "exit code: 0 ok, 1 a check failed (logins, drops, lost lines), 2 usage or setup error,\n"
        "77 the --server binary does not exist");
}

Options parseOptions(int argc, char** argv) {
    Options o;
    auto need = [&](int& i) -> const char* {
        if (i + 1 >= argc) die("%s needs a value", argv[i]);
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--server") o.serverBin = need(i);
        else if (a == "--host") o.host = need(i);
        else if (a == "--port") o.port = std::atoi(need(i));
        else if (a == "--pid") o.serverPid = std::atoi(need(i));
        else if (a == "-n" || a == "--clients") o.clients = std::atoi(need(i));
        else if (a == "-s" || a == "--senders") o.senders = std::atoi(need(i));
        else if (a == "-d" || a == "--duration") o.duration = std::atof(need(i));
        else if (a == "-w" || a == "--warmup") o.warmup = std::atof(need(i));
        else if (a == "-t" || a == "--threads") o.threads = std::atoi(need(i));
        else if (a == "--text-size") o.textSize = std::atoi(need(i));
        else if (a == "--login-window") o.loginWindow = std::atoi(need(i));
        else if (a == "--login-timeout") o.loginTimeout = std::atof(need(i));
        else if (a == "--no-retry") o.noRetry = true;
        else if (a == "--lists") o.listEntries = std::atoi(need(i));
        else if (a == "--stalled") o.stalled = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--busy-poll") o.busyPoll = true;
        else if (a == "--irc") o.irc = true;
        else if (a == "--echo-rtt") o.echoRtt = true;
        else if (a == "--free-port") o.printFreePort = true;
        else if (a == "-h" || a == "--help") {
            usage();
            std::exit(0);
        } else die("unknown option %s (try --help)", a.c_str());
    }
    if (o.clients < 1) die("need at least one client");
    o.senders = std::clamp(o.senders, 0, o.clients);
    o.textSize = std::clamp(o.textSize, 1, 60000);
    o.loginWindow = std::max(1, o.loginWindow);
    if (o.threads <= 0) {
        unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        o.threads = int(std::clamp(hw / 2, 1u, 4u));
    }
    o.threads = std::clamp(o.threads, 1, o.clients);
    if (o.serverBin.empty() && o.port <= 0 && !o.printFreePort) die("give --server PATH or --port P");
    if (o.irc && o.echoRtt) die("--echo-rtt: an IRC server sends nobody their own line");
    return o;
}

// ---------------------------------------------------------------- /proc

struct ProcStatus {
    long rssKiB = -1;
    long hwmKiB = -1;
};

ProcStatus readStatus(pid_t pid) {
    ProcStatus st;
    if (pid <= 0) return st;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) st.rssKiB = std::atol(line.c_str() + 6);
        else if (line.rfind("VmHWM:", 0) == 0) st.hwmKiB = std::atol(line.c_str() + 6);
    }
    return st;
}

// CPU seconds (user + system) a process has used so far, -1 when unknown.
double processCpuSeconds(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state(3) ... utime(14) stime(15).
    for (int n = 3; n <= 15 && (in >> field); ++n) {
        if (n == 14) utime = std::stoul(field);
        if (n == 15) stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double selfCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds(pthread_t t) {
    clockid_t cid;
    timespec ts{};
    if (pthread_getcpuclockid(t, &cid) != 0 || clock_gettime(cid, &ts) != 0) return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Is something listening on this TCP port? Looked up in /proc so that the
// check itself does not open a connection the server would count.
bool isListening(int port) {
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(file);
        std::string line;
        std::getline(f, line);  // header
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string slot, local, remote, state;
            in >> slot >> local >> remote >> state;
            auto colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
        }
    }
    return false;
}

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        die("no free port: %s", std::strerror(errno));
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// ---------------------------------------------------------------- server process

struct ServerProcess {
    pid_t pid = 0;
    std::string dir;
    int port = 0;

    // Seconds from the start to listening, and from SIGTERM to the exit;
    // the settings the server left (read by stop before they go).
    double startSeconds = 0, stopSeconds = 0;
    std::string savedIni;

    // listEntries: so many entries in each address list (the lists are off).
    void start(const std::string& bin, int listEntries = 0) {
        char tmpl[] = "/tmp/brambix-bench-XXXXXX";
        if (!mkdtemp(tmpl)) die("mkdtemp: %s", std::strerror(errno));
        dir = tmpl;
        port = freePort();
        {
            std::ofstream ini(dir + "/Server.ini", std::ios::binary);
            ini << "[About0]\r\nShow=0\r\n[Config0]\r\nPort=" << port << "\r\n";
            if (listEntries > 0) {
                ini << "[Accept0]\r\n";
                for (int i = 0; i < listEntries; ++i) ini << i << "=10." << i / 256 << "." << i % 256 << ".*\r\n";
                ini << "[Deny0]\r\n";
                for (int i = 0; i < listEntries; ++i) ini << i << "=192.168." << i / 256 << "." << i % 256 << "\r\n";
            }
        }
        const uint64_t t0 = nowNs();
        std::string log = dir + "/server.log";
        pid = fork();
        if (pid < 0) die("fork: %s", std::strerror(errno));
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            setenv("BRAMBIX_WINDIR", dir.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        g_serverPid = pid;
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!isListening(port)) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                showLog();
                die("the server ended before it listened on port %d", port);
            }
            if (Clock::now() > deadline) {
                showLog();
                stop();
                die("the server did not listen on port %d within 20 s", port);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        startSeconds = double(nowNs() - t0) / 1e9;
        // Let it finish its start-up before its memory is taken as the baseline.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void showLog() const {
        std::ifstream f(dir + "/server.log");
        std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!s.empty()) std::fprintf(stderr, "--- server output ---\n%s\n---\n", s.c_str());
    }

    void stop() {
        if (pid > 0) {
            const uint64_t t0 = nowNs();
            kill(pid, SIGTERM);
            auto deadline = Clock::now() + std::chrono::seconds(60);
            int status;
            while (waitpid(pid, &status, WNOHANG) != pid) {
                if (Clock::now() > deadline) {
                    std::fprintf(stderr, "loadgen: the server ignored SIGTERM for 60 s; killing it\n");
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            stopSeconds = double(nowNs() - t0) / 1e9;
            pid = 0;
            g_serverPid = 0;
        }
        if (!dir.empty()) {
            std::ifstream f(dir + "/Server.ini", std::ios::binary);
            savedIni.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            for (const char* f : {"/Server.ini", "/server.ini", "/server.log"}) unlink((dir + f).c_str());
            // The server may have written files of its own there.
            std::string cmd = "rm -rf '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "loadgen: could not remove %s\n", dir.c_str());
            dir.clear();
        }
    }
};

// ---------------------------------------------------------------- latency histogram

// Log-linear buckets: exact below 1024 ns, then 64 buckets per power of two
// (under 2% error). Fixed size, so recording never allocates.
struct Histogram {
    static constexpr int kLinear = 1024;
    static constexpr int kSub = 64;
    static constexpr int kBuckets = kLinear + (64 - 10) * kSub;
    std::vector<uint64_t> b = std::vector<uint64_t>(kBuckets, 0);
    uint64_t count = 0;
    uint64_t maxNs = 0;

    static int index(uint64_t v) {
        if (v < kLinear) return int(v);
        int e = 63 - __builtin_clzll(v);  // >= 10
        int sub = int((v >> (e - 6)) & (kSub - 1));
        return kLinear + (e - 10) * kSub + sub;
    }
    static uint64_t lowerBound(int i) {
        if (i < kLinear) return uint64_t(i);
        int e = (i - kLinear) / kSub + 10;
        uint64_t sub = uint64_t((i - kLinear) % kSub);
        return (kSub + sub) << (e - 6);
    }
    void add(uint64_t ns) {
        ++b[index(ns)];
        ++count;
        maxNs = std::max(maxNs, ns);
    }
    void merge(const Histogram& o) {
        for (int i = 0; i < kBuckets; ++i) b[i] += o.b[i];
        count += o.count;
        maxNs = std::max(maxNs, o.maxNs);
    }
    double quantileMs(double q) const {
        if (count == 0) return -1;
        uint64_t rank = uint64_t(q * double(count - 1)) + 1, seen = 0;
        for (int i = 0; i < kBuckets; ++i) {
            seen += b[i];
            if (seen >= rank) return double(lowerBound(i)) / 1e6;
        }
        return double(maxNs) / 1e6;
    }
};

// ---------------------------------------------------------------- stream matching

// Counts "cmd_message|" in a byte stream read in arbitrary pieces. Its first
// character occurs nowhere else in it, so a mismatch only has to look at
// whether the current byte starts a new match.
struct PrefixMatcher {
    const char* pat;
    int len;
    int state = 0;
    // Returns the number of matches in [p, p+n).
    int feed(const char* p, size_t n) {
        int found = 0;
        const char first = pat[0];
        for (size_t i = 0; i < n; ++i) {
            char ch = p[i];
            if (ch == pat[state]) {
                if (++state == len) {
                    ++found;
                    state = 0;
                }
            } else {
                state = (ch == first) ? 1 : 0;
            }
        }
        return found;
    }
};

// General streaming matcher (Knuth-Morris-Pratt) for a sender's own marker
// "|nick| ", whose "|" occurs twice.
struct KmpMatcher {
    static constexpr int kMax = 40;
    char pat[kMax];
    int fail[kMax];
    int len = 0;
    int state = 0;

    void set(const char* p) {
        len = int(std::min(std::strlen(p), size_t(kMax)));
        std::memcpy(pat, p, size_t(len));
        fail[0] = 0;
        for (int i = 1, k = 0; i < len; ++i) {
            while (k > 0 && pat[i] != pat[k]) k = fail[k - 1];
            if (pat[i] == pat[k]) ++k;
            fail[i] = k;
        }
        state = 0;
    }
    // Offset just behind the first match in [p, p+n), or -1.
    long findFirst(const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            while (state > 0 && p[i] != pat[state]) state = fail[state - 1];
            if (p[i] == pat[state] && ++state == len) {
                state = 0;
                return long(i + 1);
            }
        }
        return -1;
    }
};

// ---------------------------------------------------------------- clients and workers

enum Phase : int { kLogin, kWarmup, kMeasureA, kBetween, kMeasureB, kStop, kQuit };

enum class State : uint8_t { Idle, Connecting, LoggingIn, Ready, Failed, Dropped };

struct Client {
    int fd = -1;
    int index = 0;
    State state = State::Idle;
    bool sender = false;
    bool awaiting = false;  // a line of ours is on its way
    uint16_t attempts = 0;
    uint64_t retryAtNs = 0;
    uint64_t sentNs = 0;
    uint64_t seq = 0;
    uint64_t received = 0;  // chat lines seen over the whole run
    int witness = -1;       // a sender: the client (slot in its worker) whose receipt ends a round trip
    int watching = -1;      // a witness: the sender (slot) whose lines it looks out for
    char nick[24] = {};
    std::string partial;  // IRC: the start of a line not complete yet
    PrefixMatcher msg{"cmd_message|", 12};
    PrefixMatcher greet{"cmd_greet|", 10};
    KmpMatcher own;
};

struct alignas(64) WorkerStats {
    std::atomic<uint64_t> delivered{0};  // "cmd_message|" received by this worker's clients
    std::atomic<uint64_t> lines{0};      // echoes its senders got back
    std::atomic<uint64_t> busyNs{0};     // time spent handling events, waiting excluded
};

struct Shared {
    Options opt;
    sockaddr_in addr{};
    std::atomic<int> phase{kLogin};
    std::atomic<int> loginSlots{0};  // logins in progress
    std::atomic<int> greeted{0};
    std::atomic<int> failed{0};
    std::atomic<int> dropped{0};  // connections lost after their login
    std::atomic<int> linesInFlight{0};
    std::atomic<uint64_t> retries{0};
    std::atomic<uint64_t> lastGreetNs{0};
    std::atomic<uint64_t> sendErrors{0};
};

class Worker {
public:
    Worker(Shared& sh, int id) : sh_(sh), id_(id) {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        if (ep_ < 0) die("epoll_create1: %s", std::strerror(errno));
        buf_.resize(256 * 1024);
        out_.resize(size_t(sh.opt.textSize) + 64);
    }
    ~Worker() {
        for (auto& c : clients_)
            if (c.fd >= 0) ::close(c.fd);
        ::close(ep_);
    }

    void addClient(int index, bool sender) {
        Client c;
        c.index = index;
        c.sender = sender;
        clients_.push_back(c);
    }

    // Each sender gets a witness of its own on this thread, a non-sender
    // where there is one; false when a sender is alone on its thread.
    bool assignWitnesses(bool echo) {
        for (size_t i = 0; i < clients_.size(); ++i) {
            Client& s = clients_[i];
            if (!s.sender) continue;
            int best = -1;
            for (size_t j = 0; j < clients_.size() && !echo; ++j) {
                if (j == i || clients_[j].watching >= 0) continue;
                if (!clients_[j].sender) {
                    best = int(j);
                    break;
                }
                if (best < 0) best = int(j);
            }
            if (best < 0) {
                if (sh_.opt.irc) return false;
                best = int(i);  // its own copy
            }
            s.witness = best;
            clients_[size_t(best)].watching = int(i);
        }
        return true;
    }

    void start() {
        thread_ = std::thread([this] { run(); });
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    pthread_t handle() { return thread_.native_handle(); }

    WorkerStats stats;
    Histogram hist[2];  // round trips in measurement A and B

    uint64_t minReceived() const {
        uint64_t m = UINT64_MAX;
        for (auto& c : clients_)
            if (c.state == State::Ready) m = std::min(m, c.received);
        return m;
    }
    uint64_t maxReceived() const {
        uint64_t m = 0;
        for (auto& c : clients_) m = std::max(m, c.received);
        return m;
    }

private:
    void run() {
        for (size_t i = 0; i < clients_.size(); ++i) pending_.push_back(i);
        std::vector<epoll_event> evs(512);
        bool sendingStarted = false;
        for (;;) {
            int phase = sh_.phase.load(std::memory_order_relaxed);
            if (phase == kQuit) break;
            if (nextPending_ < pending_.size()) startConnects();
            if (!sendingStarted && phase >= kWarmup && phase < kStop) {
                sendingStarted = true;
                for (auto& c : clients_)
                    if (c.sender && c.state == State::Ready) sendLine(c);
            }
            int timeout = nextPending_ < pending_.size() ? 1 : 5;
            if (sh_.opt.busyPoll) timeout = 0;
            int n = epoll_wait(ep_, evs.data(), int(evs.size()), timeout);
            if (n <= 0) continue;
            uint64_t t0 = nowNs();
            for (int i = 0; i < n; ++i) {
                Client& c = clients_[evs[i].data.u32];
                if (c.state == State::Connecting) onConnected(c, evs[i].events);
                else onReadable(c);
            }
            stats.busyNs.fetch_add(nowNs() - t0, std::memory_order_relaxed);
        }
    }

    bool takeLoginSlot() {
        int cur = sh_.loginSlots.load();
        while (cur < sh_.opt.loginWindow)
            if (sh_.loginSlots.compare_exchange_weak(cur, cur + 1)) return true;
        return false;
    }

    void startConnects() {
        uint64_t now = nowNs();
        while (nextPending_ < pending_.size()) {
            Client& c = clients_[pending_[nextPending_]];
            if (c.retryAtNs > now || !takeLoginSlot()) return;
            ++nextPending_;
            startConnect(c);
        }
    }

    void startConnect(Client& c) {
        if (c.attempts == 0) std::snprintf(c.nick, sizeof c.nick, "u%d", c.index);
        else std::snprintf(c.nick, sizeof c.nick, "u%dr%d", c.index, int(c.attempts));
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            std::fprintf(stderr, "loadgen: socket: %s (raise ulimit -n)\n", std::strerror(errno));
            fail(c);
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.fd = fd;
        c.msg.state = 0;
        c.greet.state = 0;
        epoll_event ev{};
        ev.data.u32 = uint32_t(&c - clients_.data());
        int r = connect(fd, reinterpret_cast<const sockaddr*>(&sh_.addr), sizeof sh_.addr);
        if (r == 0) {
            ev.events = EPOLLIN;
            epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
            c.state = State::Connecting;
            onConnected(c, EPOLLOUT);
        } else if (errno == EINPROGRESS) {
            ev.events = EPOLLOUT;
            epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
            c.state = State::Connecting;
        } else {
            retry(c);
        }
    }

    void onConnected(Client& c, uint32_t events) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0 || (events & (EPOLLERR | EPOLLHUP))) {
            retry(c);
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(&c - clients_.data());
        epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
        c.state = State::LoggingIn;
        int n = sh_.opt.irc
                    ? std::snprintf(out_.data(), out_.size(), "NICK %s\r\nUSER %s 0 * :bench\r\n", c.nick, c.nick)
                    : std::snprintf(out_.data(), out_.size(), "rep_identify|7|%s", c.nick);
        c.partial.clear();
        if (!sendAll(c.fd, out_.data(), size_t(n))) retry(c);
    }

    // A refused or reset connect, or a connection lost before its greeting:
    // try again a little later under a fresh nick (the old one may still be
    // registered for a moment).
    void retry(Client& c) {
        if (sh_.opt.noRetry) {
            fail(c);
            return;
        }
        closeClient(c);
        sh_.loginSlots.fetch_sub(1);
        sh_.retries.fetch_add(1, std::memory_order_relaxed);
        if (++c.attempts > 50) {
            c.state = State::Failed;
            sh_.failed.fetch_add(1);
            return;
        }
        c.state = State::Idle;
        c.retryAtNs = nowNs() + uint64_t(std::min<int>(c.attempts, 20)) * 10'000'000ull;
        pending_.push_back(size_t(&c - clients_.data()));
    }

    void fail(Client& c) {
        closeClient(c);
        sh_.loginSlots.fetch_sub(1);
        c.state = State::Failed;
        sh_.failed.fetch_add(1);
    }

    void closeClient(Client& c) {
        if (c.fd >= 0) {
            epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
            ::close(c.fd);
            c.fd = -1;
        }
    }

    void onReadable(Client& c) {
        ssize_t n = recv(c.fd, buf_.data(), buf_.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            if (c.state == State::LoggingIn) {
                retry(c);
            } else {
                closeClient(c);
                if (c.awaiting) {
                    c.awaiting = false;
                    sh_.linesInFlight.fetch_sub(1);
                }
                c.state = State::Dropped;
                sh_.dropped.fetch_add(1);
            }
            return;
        }
        const char* p = buf_.data();
        size_t len = size_t(n);
        if (sh_.opt.irc) {
            onIrcData(c, p, len);
            return;
        }
        if (int k = c.msg.feed(p, len)) {
            c.received += uint64_t(k);
            stats.delivered.fetch_add(uint64_t(k), std::memory_order_relaxed);
        }
        if (c.state == State::LoggingIn) {
            if (c.greet.feed(p, len) > 0) loggedIn(c);
            return;
        }
        if (c.watching >= 0) {
            Client& s = clients_[size_t(c.watching)];
            if (s.awaiting && c.own.findFirst(p, len) >= 0) lineBack(s);
        }
    }

    void loggedIn(Client& c) {
        c.state = State::Ready;
        sh_.loginSlots.fetch_sub(1);
        if (sh_.greeted.fetch_add(1) + 1 == sh_.opt.clients) sh_.lastGreetNs.store(nowNs());
        if (c.sender && !sh_.opt.irc) {
            // Its witness looks for "|nick| ", which only this sender's lines hold.
            char marker[40];
            std::snprintf(marker, sizeof marker, "|%s| ", c.nick);
            clients_[size_t(c.witness)].own.set(marker);
        }
    }

    void lineBack(Client& s) {
        uint64_t now = nowNs();
        s.awaiting = false;
        sh_.linesInFlight.fetch_sub(1);
        stats.lines.fetch_add(1, std::memory_order_relaxed);
        int phase = sh_.phase.load(std::memory_order_relaxed);
        if (phase == kMeasureA) hist[0].add(now - s.sentNs);
        else if (phase == kMeasureB) hist[1].add(now - s.sentNs);
        if (phase < kStop) sendLine(s);
    }

    // IRC: complete lines only; a line cut by the read waits for its rest.
    void onIrcData(Client& c, const char* p, size_t len) {
        size_t start = 0;
        while (start < len) {
            const void* nl = std::memchr(p + start, '\n', len - start);
            if (!nl) {
                c.partial.append(p + start, len - start);
                return;
            }
            size_t end = size_t(static_cast<const char*>(nl) - p);
            if (c.partial.empty()) {
                onIrcLine(c, p + start, end - start);
            } else {
                c.partial.append(p + start, end - start);
                std::string line;
                line.swap(c.partial);
                onIrcLine(c, line.data(), line.size());
            }
            start = end + 1;
            if (c.fd < 0) return;
        }
    }

    void onIrcLine(Client& c, const char* p, size_t n) {
        if (n > 0 && p[n - 1] == '\r') --n;
        // ":nick!user@host PRIVMSG #bench :text": the command is the second word.
        const char* sp = static_cast<const char*>(std::memchr(p, ' ', n));
        if (p[0] == ':' && sp && size_t(sp - p) + 9 <= n && std::memcmp(sp, " PRIVMSG ", 9) == 0) {
            ++c.received;
            stats.delivered.fetch_add(1, std::memory_order_relaxed);
            if (c.watching >= 0) {
                Client& s = clients_[size_t(c.watching)];
                size_t nl = std::strlen(s.nick);
                if (s.awaiting && size_t(sp - p) > nl + 1 && std::memcmp(p + 1, s.nick, nl) == 0 && p[nl + 1] == '!')
                    lineBack(s);
            }
            return;
        }
        if (n >= 5 && std::memcmp(p, "PING ", 5) == 0) {
            std::string pong = "PONG " + std::string(p + 5, n - 5) + "\r\n";
            sendAll(c.fd, pong.data(), pong.size());
            return;
        }
        if (c.state != State::LoggingIn || !sp) return;
        // ":server 001 nick ...": the numeric is the word after the prefix.
        const char* cmd = sp + 1;
        const char* end = p + n;
        const char* cmdEnd = static_cast<const char*>(std::memchr(cmd, ' ', size_t(end - cmd)));
        std::string numeric(cmd, cmdEnd ? size_t(cmdEnd - cmd) : size_t(end - cmd));
        if (numeric == "001") {
            const char join[] = "JOIN #bench\r\n";
            if (!sendAll(c.fd, join, sizeof join - 1)) retry(c);
        } else if (numeric == "366") {
            loggedIn(c);  // the end of the channel's names: joined
        } else if (numeric == "433" || numeric == "471" || numeric == "405" || numeric == "432") {
            std::fprintf(stderr, "loadgen: %s: %.*s\n", c.nick, int(n), p);
            retry(c);
        }
    }

    // "cmd_write|1|" + nick + "| " + text; the text carries the sequence
    // number and is padded to the chosen size, without any "|". With --irc
    // "PRIVMSG #bench :" + the same text.
    void sendLine(Client& c) {
        char* o = out_.data();
        if (sh_.opt.irc) {
            int n = std::snprintf(o, out_.size(), "PRIVMSG #bench :s%" PRIu64 "x", c.seq);
            int want = int(std::strlen("PRIVMSG #bench :")) + sh_.opt.textSize;
            if (n < want) {
                std::memset(o + n, 'a' + int(c.seq % 26), size_t(want - n));
                n = want;
            }
            o[n++] = '\r';
            o[n++] = '\n';
            startLine(c, o, n);
            return;
        }
        int n = std::snprintf(o, out_.size(), "cmd_write|1|%s| s%" PRIu64 "x", c.nick, c.seq);
        int head = int(std::strlen("cmd_write|1|") + std::strlen(c.nick) + 2);
        int want = head + sh_.opt.textSize;
        if (n < want) {
            std::memset(o + n, 'a' + int(c.seq % 26), size_t(want - n));
            n = want;
        }
        clients_[size_t(c.witness)].own.state = 0;
        startLine(c, o, n);
    }

    // Sends a line that is now in flight until its witness sees it.
    void startLine(Client& c, const char* o, int n) {
        c.awaiting = true;
        ++c.seq;
        sh_.linesInFlight.fetch_add(1);
        c.sentNs = nowNs();
        if (!sendAll(c.fd, o, size_t(n))) {
            sh_.sendErrors.fetch_add(1);
            c.awaiting = false;
            sh_.linesInFlight.fetch_sub(1);
        }
    }

    // One short message on an idle socket goes out in one piece; waiting for
    // room covers the odd case where it does not.
    static bool sendAll(int fd, const char* p, size_t n) {
        while (n > 0) {
            ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
            if (r > 0) {
                p += r;
                n -= size_t(r);
            } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
                std::this_thread::yield();
            } else {
                return false;
            }
        }
        return true;
    }

    Shared& sh_;
    int id_;
    int ep_ = -1;
    std::thread thread_;
    std::vector<Client> clients_;
    std::vector<size_t> pending_;  // clients still to connect, in order
    size_t nextPending_ = 0;
    std::vector<char> buf_;
    std::vector<char> out_;
};

// ---------------------------------------------------------------- the stalled reader

// Logs in and then never reads. A small receive buffer makes the server's
// queue for it fill up sooner.
struct StalledReader {
    int fd = -1;

    bool login(const Shared& sh, int rcvBuf) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&sh.addr), sizeof sh.addr) == 0) {
                const char msg[] = "rep_identify|7|stalled";
                return send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL) == ssize_t(sizeof msg - 1);
            }
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Has the connection left ESTABLISHED (a reset, or the server's close
    // reaching us)? Asks the kernel, so nothing is read.
    bool closedByPeer() const {
        tcp_info ti{};
        socklen_t len = sizeof ti;
        if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return false;
        return ti.tcpi_state != TCP_ESTABLISHED;
    }

    // Reads what is waiting for up to `seconds`: did the server close the
    // connection, and how many bytes had it left for us?
    std::pair<bool, uint64_t> drain(double seconds) {
        std::vector<char> buf(256 * 1024);
        uint64_t total = 0;
        timeval tv{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return {true, total};
            if (n > 0) total += uint64_t(n);
        }
        return {false, total};
    }

    ~StalledReader() {
        if (fd >= 0) ::close(fd);
    }
};

// ---------------------------------------------------------------- measurement

struct Snapshot {
    uint64_t ns = 0;
    uint64_t delivered = 0;
    uint64_t lines = 0;
    double selfCpu = 0;
    double serverCpu = -1;
    std::vector<double> threadCpu;
    std::vector<uint64_t> threadBusyNs;
};

struct Window {
    double seconds = 0;
    double deliveriesPerSec = 0;
    double linesPerSec = 0;
    double selfCores = 0;      // CPU of the load generator, in cores
    double maxThreadCpu = 0;   // busiest worker thread's CPU, 0..1
    double maxThreadBusy = 0;  // its time spent handling events (not polling), 0..1
    double serverCores = -1;
    double p50 = -1, p99 = -1, pmax = -1;
    uint64_t samples = 0;
};

class Bench {
public:
    explicit Bench(const Options& o) { sh_.opt = o; }

    int run() {
        Options& o = sh_.opt;
        raiseFileLimit();
        if (!o.serverBin.empty()) {
            if (access(o.serverBin.c_str(), X_OK) != 0) {
                std::printf("SKIP: no server binary at %s\n", o.serverBin.c_str());
                return kSkipCode;
            }
            server_.start(o.serverBin, o.listEntries);
            if (o.listEntries > 0) return settingsRun();
            o.port = server_.port;
            o.serverPid = server_.pid;
            o.host = "127.0.0.1";
        }
        sh_.addr.sin_family = AF_INET;
        sh_.addr.sin_port = htons(uint16_t(o.port));
        if (inet_pton(AF_INET, o.host.c_str(), &sh_.addr.sin_addr) != 1) die("bad address %s", o.host.c_str());

        int rc = measure();
        server_.stop();
        workers_.clear();  // closes the clients' sockets
        return rc;
    }

private:
    // The start and the shutdown with long address lists: both must take
    // time in proportion to the lists, and the shutdown must save them whole.
    int settingsRun() {
        const int n = sh_.opt.listEntries;
        server_.stop();
        const std::string& ini = server_.savedIni;
        const std::string last = std::to_string(n - 1) + "=";
        const bool saved = ini.find("[Accept0]") != std::string::npos && ini.find("[Deny0]") != std::string::npos &&
                           ini.find("\r\n" + last + "10.") != std::string::npos &&
                           ini.find("\r\n" + last + "192.168.") != std::string::npos;
        std::printf("RESULT list_entries=%d start_s=%.3f sigterm_to_exit_s=%.3f saved=%d\n", n, server_.startSeconds,
                    server_.stopSeconds, saved ? 1 : 0);
        return saved ? 0 : 1;
    }

    void raiseFileLimit() {
        rlimit rl{};
        getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
        getrlimit(RLIMIT_NOFILE, &rl);
        rlim_t need = rlim_t(sh_.opt.clients) + 64;
        if (rl.rlim_cur < need)
            std::fprintf(stderr,
                         "loadgen: warning: open-file limit %llu is below %llu; "
                         "raise the hard limit (ulimit -Hn)\n",
                         static_cast<unsigned long long>(rl.rlim_cur), static_cast<unsigned long long>(need));
    }

    Snapshot snap() {
        Snapshot s;
        s.ns = nowNs();
        for (auto& w : workers_) {
            s.delivered += w->stats.delivered.load(std::memory_order_relaxed);
            s.lines += w->stats.lines.load(std::memory_order_relaxed);
            s.threadCpu.push_back(threadCpuSeconds(w->handle()));
            s.threadBusyNs.push_back(w->stats.busyNs.load(std::memory_order_relaxed));
        }
        s.selfCpu = selfCpuSeconds();
        s.serverCpu = processCpuSeconds(sh_.opt.serverPid);
        return s;
    }

    Window window(const Snapshot& a, const Snapshot& b, int h) {
        Window w;
        w.seconds = double(b.ns - a.ns) / 1e9;
        w.deliveriesPerSec = double(b.delivered - a.delivered) / w.seconds;
        w.linesPerSec = double(b.lines - a.lines) / w.seconds;
        w.selfCores = (b.selfCpu - a.selfCpu) / w.seconds;
        for (size_t i = 0; i < a.threadCpu.size(); ++i) {
            w.maxThreadCpu = std::max(w.maxThreadCpu, (b.threadCpu[i] - a.threadCpu[i]) / w.seconds);
            w.maxThreadBusy =
                std::max(w.maxThreadBusy, double(b.threadBusyNs[i] - a.threadBusyNs[i]) / 1e9 / w.seconds);
        }
        if (a.serverCpu >= 0 && b.serverCpu >= 0) w.serverCores = (b.serverCpu - a.serverCpu) / w.seconds;
        Histogram all;
        for (auto& wk : workers_) all.merge(wk->hist[h]);
        w.samples = all.count;
        w.p50 = all.quantileMs(0.50);
        w.p99 = all.quantileMs(0.99);
        w.pmax = all.count ? double(all.maxNs) / 1e6 : -1;
        return w;
    }

    void log(const char* fmt, ...) {
        if (sh_.opt.quiet) return;
        va_list ap;
        va_start(ap, fmt);
        std::vprintf(fmt, ap);
        va_end(ap);
        std::fflush(stdout);
    }

    void printWindow(const char* name, const Window& w) {
        log("%s: %.2f s, %.0f deliveries/s, %.0f lines/s, round trip p50 %.3f ms p99 %.3f ms "
            "max %.3f ms (%" PRIu64 " samples)\n",
            name, w.seconds, w.deliveriesPerSec, w.linesPerSec, w.p50, w.p99, w.pmax, w.samples);
        log("%s: load generator CPU %.2f cores (busiest thread: CPU %.0f%%, handling events %.0f%%),"
            " server CPU %s\n",
            name, w.selfCores, w.maxThreadCpu * 100, w.maxThreadBusy * 100,
            w.serverCores < 0 ? "unknown" : (std::to_string(int(w.serverCores * 100 + 0.5)) + "%").c_str());
    }

    int measure() {
        const Options& o = sh_.opt;
        ProcStatus before = readStatus(o.serverPid);
        log("server %s:%d%s, %d clients, %d senders, %d threads, text %d bytes\n", o.host.c_str(), o.port,
            o.serverPid > 0 ? (" pid " + std::to_string(o.serverPid)).c_str() : "", o.clients, o.senders, o.threads,
            o.textSize);

        // Senders are spread over the workers so that each carries its share.
        for (int t = 0; t < o.threads; ++t) workers_.push_back(std::make_unique<Worker>(sh_, t));
        for (int i = 0; i < o.clients; ++i) workers_[size_t(i % o.threads)]->addClient(i, i < o.senders);
        for (auto& w : workers_)
            if (!w->assignWitnesses(o.echoRtt))
                die("a sender has no other client on its thread to see its lines (more clients, or fewer -t)");

        uint64_t t0 = nowNs();
        for (auto& w : workers_) w->start();
        auto loginDeadline = Clock::now() + std::chrono::duration<double>(o.loginTimeout);
        while (sh_.greeted.load() + sh_.failed.load() < o.clients && Clock::now() < loginDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        int greeted = sh_.greeted.load();
        double loginSec = greeted == o.clients ? double(sh_.lastGreetNs.load() - t0) / 1e9 : double(nowNs() - t0) / 1e9;
        ProcStatus afterLogin = readStatus(o.serverPid);
        log("login: %d of %d greeted in %.3f s (%" PRIu64 " retries)\n", greeted, o.clients, loginSec,
            sh_.retries.load());
        if (greeted < o.clients) {
            std::fprintf(stderr, "loadgen: only %d of %d clients logged in\n", greeted, o.clients);
            stopWorkers();
            return 1;
        }
        if (before.rssKiB >= 0)
            log("server memory: VmRSS %ld KiB before, VmHWM %ld KiB after login, %.2f KiB per connection\n",
                before.rssKiB, afterLogin.hwmKiB, double(afterLogin.hwmKiB - before.rssKiB) / o.clients);

        sh_.phase = kWarmup;
        sleepSeconds(o.warmup);
        sh_.phase = kMeasureA;
        Snapshot a0 = snap();
        sleepSeconds(o.duration);
        Snapshot a1 = snap();
        sh_.phase = kBetween;

        std::optional<Snapshot> b0, b1;
        StalledReader stalled;
        uint64_t stalledLoginNs = 0, stalledGoneNs = 0;
        if (o.stalled) {
            stalledLoginNs = nowNs();
            if (!stalled.login(sh_, o.stalledRcvBuf))
                std::fprintf(stderr, "loadgen: the stalled reader could not log in\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            sh_.phase = kMeasureB;
            b0 = snap();
            uint64_t end = b0->ns + uint64_t(o.duration * 1e9);
            while (nowNs() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (stalledGoneNs == 0 && stalled.closedByPeer()) stalledGoneNs = nowNs() - stalledLoginNs;
            }
            b1 = snap();
            sh_.phase = kBetween;
        }

        // Let the last lines come home, then check that every client got
        // every line.
        sh_.phase = kStop;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (sh_.linesInFlight.load() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        uint64_t lines = 0, delivered = 0;
        int live = 0;
        auto count = [&] {
            lines = delivered = 0;
            for (auto& w : workers_) {
                lines += w->stats.lines.load();
                delivered += w->stats.delivered.load();
            }
            live = o.clients - sh_.dropped.load();
        };
        count();
        while (delivered < lines * (uint64_t(live) - (o.irc ? 1 : 0)) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            count();
        }
        // An IRC server sends a line to everybody in the channel but its sender.
        const uint64_t perLine = uint64_t(live) - (o.irc ? 1 : 0);
        int64_t lost = int64_t(lines * perLine) - int64_t(delivered);
        ProcStatus end = readStatus(o.serverPid);
        bool stalledClosed = false;
        uint64_t stalledBytes = 0;
        if (o.stalled && stalled.fd >= 0) {
            std::tie(stalledClosed, stalledBytes) = stalled.drain(2.0);
            log("stalled reader: %s by the server; %" PRIu64 " bytes were waiting for it\n",
                stalledClosed ? "disconnected" : "NOT disconnected", stalledBytes);
            if (stalledGoneNs)
                log("stalled reader: its connection ended %.2f s after its login\n", double(stalledGoneNs) / 1e9);
        }
        stopWorkers();

        // The histograms are read only now that no worker can write them.
        Window wa = window(a0, a1, 0);
        printWindow(o.stalled ? "without stalled reader" : "measured", wa);
        std::optional<Window> wb;
        if (b0 && b1) {
            wb = window(*b0, *b1, 1);
            printWindow("with stalled reader", *wb);
        }

        uint64_t minRecv = UINT64_MAX, maxRecv = 0;
        for (auto& w : workers_) {
            minRecv = std::min(minRecv, w->minReceived());
            maxRecv = std::max(maxRecv, w->maxReceived());
        }
        log("totals: %" PRIu64 " lines, %" PRIu64 " deliveries, %" PRId64 " missing, per client %" PRIu64 "..%" PRIu64
            ", %d dropped connections, %" PRIu64 " lines in flight at the end\n",
            lines, delivered, lost, minRecv == UINT64_MAX ? 0 : minRecv, maxRecv, sh_.dropped.load(),
            uint64_t(std::max(0, sh_.linesInFlight.load())));
        if (end.hwmKiB >= 0) log("server peak memory: VmHWM %ld KiB\n", end.hwmKiB);

        // One line for scripts.
        std::printf(
            "RESULT clients=%d senders=%d login_s=%.3f deliveries_per_s=%.0f p50_ms=%.3f p99_ms=%.3f"
            " rss_before_kib=%ld hwm_login_kib=%ld hwm_kib=%ld per_conn_kib=%.2f"
            " lg_cores=%.2f lg_thread_cpu=%.2f lg_thread_busy=%.2f server_cores=%.2f"
            " server_us_per_delivery=%.3f lost=%" PRId64 " dropped=%d retries=%" PRIu64,
            o.clients, o.senders, loginSec, wa.deliveriesPerSec, wa.p50, wa.p99, before.rssKiB, afterLogin.hwmKiB,
            end.hwmKiB, before.rssKiB >= 0 ? double(afterLogin.hwmKiB - before.rssKiB) / o.clients : -1.0, wa.selfCores,
            wa.maxThreadCpu, wa.maxThreadBusy, wa.serverCores,
            wa.serverCores >= 0 && wa.deliveriesPerSec > 0 ? wa.serverCores * 1e6 / wa.deliveriesPerSec : -1.0, lost,
            sh_.dropped.load(), sh_.retries.load());
        if (wb)
            std::printf(
                " stalled_deliveries_per_s=%.0f stalled_p50_ms=%.3f stalled_p99_ms=%.3f"
                " stalled_disconnected=%d stalled_bytes=%" PRIu64 " stalled_gone_s=%.2f",
                wb->deliveriesPerSec, wb->p50, wb->p99, stalledClosed ? 1 : 0, stalledBytes,
                stalledGoneNs ? double(stalledGoneNs) / 1e9 : -1.0);
        std::printf("\n");
        std::fflush(stdout);

        int rc = 0;
        if (o.senders > 0 && lines == 0) {
            std::fprintf(stderr, "loadgen: no chat line came back\n");
            rc = 1;
        }
        if (lost != 0) {
            std::fprintf(stderr, "loadgen: %" PRId64 " deliveries missing\n", lost);
            rc = 1;
        }
        if (sh_.dropped.load() > 0 || sh_.sendErrors.load() > 0) {
            std::fprintf(stderr, "loadgen: %d connections dropped, %" PRIu64 " send errors\n", sh_.dropped.load(),
                         sh_.sendErrors.load());
            rc = 1;
        }
        return rc;
    }

    void stopWorkers() {
        sh_.phase = kQuit;
        for (auto& w : workers_) w->join();
    }

    Shared sh_;
    ServerProcess server_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    Options o = parseOptions(argc, argv);
    if (o.printFreePort) {
        std::printf("%d\n", freePort());
        return 0;
    }
    Bench b(o);
    return b.run();
}
