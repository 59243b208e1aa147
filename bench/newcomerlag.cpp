// How late a chat reaches users who log in while it goes on.
//
// Starts the server, logs in S senders and a witness, runs a chat of R lines
// per second (each line from the sender that has waited longest) for D
// seconds, and after one second logs N newcomers in at once (each asks for
// the names list on its greeting, as a client does). Every read of the
// newcomers and the witness is logged: the result is a line's worst delay
// from its send to its arrival at a newcomer, the same from two seconds
// after the logins on, and the reads that held more than one message.
//
//   newcomerlag --server build/bin/harbeck-eng [--rate 50] [--senders 5]
//               [--newcomers 1] [--seconds 6]

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Milliseconds on the steady clock, so only differences mean anything and a change of the wall
// clock can't bend a delay. Sends and arrivals must both be stamped with it.
double Ms() { return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); }

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "newcomerlag: %s\n", what);
    std::exit(1);
}

// Binds to port 0, which makes the kernel pick an unused loopback port, and reads the choice back
// with getsockname. The socket is closed again so that the server can bind the port itself.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        Die("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

// Returns a connected loopback socket, or -1 with nothing left open; the start-up probe relies on
// that to retry.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Without TCP_NODELAY a small line could be held back until earlier data is acknowledged, and
    // that wait would count as the server's delay.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

struct Client {
    int fd = -1;
    bool logged = false;
    // One entry per recv, as arrival time and raw bytes, kept unsplit because merged messages are
    // part of the result.
    std::vector<std::pair<double, std::string>> reads;
};

// Guards g_clients and, while the reader runs, the logged flag and reads of each client.
std::mutex g_lock;
std::vector<Client*> g_clients;
std::atomic<bool> g_stop{false};

// Runs on the reader thread and is the only place that receives, so all arrival times come from
// one loop. It also answers the greeting, which is what WaitLogged waits for.
void ReadAll() {
    char buf[65536];
    std::vector<pollfd> fds;
    std::vector<Client*> owners;
    while (!g_stop) {
        fds.clear();
        owners.clear();
        {
            // The list is copied so that poll runs without the lock and Add is never held up by
            // it. The copied pointers stay valid because clients are neither removed nor deleted.
            std::lock_guard<std::mutex> lock(g_lock);
            for (Client* c : g_clients) {
                fds.push_back({c->fd, POLLIN, 0});
                owners.push_back(c);
            }
        }
        // The 5 ms limit bounds how long a newly added client goes unwatched and how long a set
        // g_stop goes unnoticed.
        if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) continue;
            // Stamped before taking the lock, so waiting for it doesn't add to the delay.
            const double at = Ms();
            std::lock_guard<std::mutex> lock(g_lock);
            owners[i]->reads.emplace_back(at, std::string(buf, static_cast<size_t>(n)));
            if (owners[i]->reads.back().second.rfind("cmd_greet|", 0) == 0) {
                ::send(fds[i].fd, "cmd_getnames|", 13, MSG_NOSIGNAL);
                owners[i]->logged = true;
            }
        }
    }
}

Client* Add(int fd) {
    auto* c = new Client;
    c->fd = fd;
    std::lock_guard<std::mutex> lock(g_lock);
    g_clients.push_back(c);
    return c;
}

// Checks every 2 ms, 5000 times, so it gives up after roughly ten seconds.
bool WaitLogged(Client* c) {
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (c->logged) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Counts message prefixes anywhere in one read: "cmd_a|req_b|" gives 2.
int Messages(const std::string& read) {
    int n = 0;
    for (const char* word : {"cmd_", "req_"})
        for (size_t at = read.find(word); at != std::string::npos; at = read.find(word, at + 1)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    int rate = 50, senders = 5, newcomers = 1, seconds = 6;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--server") server = argv[i + 1];
        else if (a == "--rate") rate = std::atoi(argv[i + 1]);
        else if (a == "--senders") senders = std::atoi(argv[i + 1]);
        else if (a == "--newcomers") newcomers = std::atoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
        else Die("unknown option");
    }
    // At least 4 seconds are needed because the settled figure starts at line rate * 3; with 3
    // seconds no line would reach it.
    if (server.empty() || rate < 1 || senders < 1 || newcomers < 1 || seconds < 4) Die("usage: see the source");
    std::signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/brambix-lag-XXXXXX";
    if (!mkdtemp(tmpl)) Die("mkdtemp");
    const std::string dir = tmpl;
    const int port = FreePort();
    {
        // The inner block closes the file, so the settings are on disk before the server starts.
        std::ofstream ini(dir + "/Server.ini", std::ios::binary);
        ini << "[About0]\r\nShow=0\r\n[Config0]\r\nPort=" << port << "\r\n";
    }
    // Forked before any thread exists, so the child is a plain copy with no lock held by a missing
    // thread.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        setenv("BRAMBIX_WINDIR", dir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(server.c_str(), server.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    int probe = -1;
    // Up to 500 tries, 20 ms apart, give the server about ten seconds to listen.
    for (int i = 0; i < 500 && probe < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        probe = Connect(port);
    }
    if (probe < 0) Die("the server did not listen");
    ::close(probe);  // dropped by the server as a connection that never logs in
    std::thread reader(ReadAll);

    std::vector<Client*> from;
    // One more than the senders: the last is the witness, taken off the list below so that it
    // never writes. Each login finishes before the next begins.
    for (int i = 0; i < senders + 1; ++i) {
        Client* c = Add(Connect(port));
        const std::string nick = i < senders ? "s" + std::to_string(i) : "witness";
        ::send(c->fd, ("rep_identify|7|" + nick).c_str(), 15 + nick.size(), MSG_NOSIGNAL);
        if (!WaitLogged(c)) Die("a login failed");
        from.push_back(c);
    }
    Client* witness = from.back();
    from.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const int total = rate * seconds;
    std::vector<double> sentAt(static_cast<size_t>(total)), last(static_cast<size_t>(senders), 0.0);
    std::vector<Client*> fresh;
    std::thread logins;
    const auto start = Clock::now();
    for (int k = 0; k < total; ++k) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / rate));
        const size_t s = static_cast<size_t>(std::min_element(last.begin(), last.end()) - last.begin());
        const std::string line = "cmd_write|1|s" + std::to_string(s) + "| L" + std::to_string(k) + ".";
        last[s] = sentAt[static_cast<size_t>(k)] = Ms();
        ::send(from[s]->fd, line.data(), line.size(), MSG_NOSIGNAL);
        // One second in, on a thread of its own so that connecting doesn't stall the chat. As
        // seconds is at least 4, this point is always reached and the join below has a thread to
        // wait for.
        if (k == rate)
            logins = std::thread([&] {
                for (int n = 0; n < newcomers; ++n) {
                    const int fd = Connect(port);
                    if (fd < 0) continue;
                    Client* c = Add(fd);
                    const std::string id = "rep_identify|7|new" + std::to_string(n);
                    ::send(fd, id.data(), id.size(), MSG_NOSIGNAL);
                    fresh.push_back(c);
                }
            });
    }
    logins.join();
    // Time for the last lines to arrive; what comes later counts as not received.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    g_stop = true;
    // After this join nothing else touches the clients, so the figures below are read without the
    // lock.
    reader.join();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "newcomerlag: could not remove %s\n", dir.c_str());

    double worst = 0, settled = 0;
    int reads = 0, merged = 0, missing = 0;
    const int settledFrom = rate * 3;
    auto measure = [&](Client* c, bool count) {
        // Line number to first arrival: emplace ignores a repeated number. The number follows the
        // three characters "| L", and atoi stops at the dot.
        std::map<int, double> got;
        for (const auto& [at, bytes] : c->reads) {
            ++reads;
            if (Messages(bytes) > 1) ++merged;
            for (size_t p = bytes.find("| L"); p != std::string::npos; p = bytes.find("| L", p + 1))
                got.emplace(std::atoi(bytes.c_str() + p + 3), at);
        }
        // The witness adds to the read and merge counts only, not to the delays.
        if (!count) return;
        // The map is sorted, so its last key is the highest line that arrived; at the defaults it
        // must be 299.
        if (got.empty() || got.rbegin()->first != total - 1) ++missing;
        for (const auto& [k, at] : got) {
            if (k < 0 || k >= total) continue;
            const double late = at - sentAt[static_cast<size_t>(k)];
            worst = std::max(worst, late);
            if (k >= settledFrom) settled = std::max(settled, late);
        }
    };
    for (Client* c : fresh) measure(c, true);
    measure(witness, false);
    std::printf(
        "RESULT rate=%d senders=%d newcomers=%d worst_ms=%.0f worst_after_logins_ms=%.0f reads=%d merged=%d "
        "without_last_line=%d\n",
        rate, senders, newcomers, worst, settled, reads, merged, missing);
    return 0;
}
