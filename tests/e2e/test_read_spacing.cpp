// One read at a client is one message: the server program must never let a
// message that changes what a client holds (greeting, names list, a user
// coming, going or changing nick, a file offer, a page, the shutdown
// notice) reach it together with another, and what it holds back must not
// lag. Raw clients log every read with its time, against the real server
// program of each build.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

struct Read {
    double at;  // ms
    std::string bytes;
};

// How many server messages a read holds: each begins with a command word of
// the client's table, and the tests' chat texts hold none.
int Messages(const std::string& read) {
    int n = 0;
    for (const char* word : {"cmd_", "req_"})
        for (size_t at = read.find(word); at != std::string::npos; at = read.find(word, at + 1)) ++n;
    return n;
}

// Clients whose every read is logged, with its time, by one thread that
// waits on all of them and, as a client does, asks for the names list on
// a greeting; the test thread sends the rest.
class Readers {
public:
    explicit Readers(int port) : port_(port) {}
    ~Readers() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& c : clients_) ::close(c->fd);
    }
    // Connects a new client; its index.
    int Connect() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(std::make_unique<Client>());
        clients_.back()->fd = fd;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        return static_cast<int>(clients_.size()) - 1;
    }
    bool Send(int c, const std::string& text) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fd = clients_[static_cast<size_t>(c)]->fd;
        }
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    std::vector<Read> Reads(int c) {
        std::lock_guard<std::mutex> lock(mutex_);
        return clients_[static_cast<size_t>(c)]->reads;
    }
    std::string All(int c) {
        std::string s;
        for (const Read& r : Reads(c)) s += r.bytes;
        return s;
    }
    int Lines(int c) {
        std::lock_guard<std::mutex> lock(mutex_);
        return clients_[static_cast<size_t>(c)]->lines;
    }
    bool Closed(int c) {
        std::lock_guard<std::mutex> lock(mutex_);
        return clients_[static_cast<size_t>(c)]->closed;
    }
    // Waits (bounded) until client c has received needle.
    bool WaitFor(int c, const std::string& needle, int timeoutMs = 10000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (All(c).find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool WaitClosed(int c, int timeoutMs = 10000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (Closed(c)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Logs in and waits for the names list (which the reader asks for on
    // the greeting, as a client does).
    int LogIn(const std::string& nick) {
        const int c = Connect();
        if (c < 0) return -1;
        Send(c, "rep_identify|7|" + nick);
        return WaitFor(c, "cmd_names|") ? c : -1;
    }

private:
    struct Client {
        int fd = -1;
        bool closed = false;
        std::vector<Read> reads;
        int lines = 0;  // chat lines received
    };
    void Run() {
        std::vector<pollfd> fds;
        std::vector<Client*> owners;
        char buf[65536];
        while (!stop_) {
            fds.clear();
            owners.clear();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (auto& c : clients_)
                    if (!c->closed) {
                        fds.push_back({c->fd, POLLIN, 0});
                        owners.push_back(c.get());
                    }
            }
            if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                const double at = Ms(Clock::now());
                std::lock_guard<std::mutex> lock(mutex_);
                if (n > 0) {
                    owners[i]->reads.push_back({at, std::string(buf, static_cast<size_t>(n))});
                    const std::string& got = owners[i]->reads.back().bytes;
                    for (size_t at = got.find("cmd_message|"); at != std::string::npos;
                         at = got.find("cmd_message|", at + 1))
                        ++owners[i]->lines;
                    // A client asks for the names list on its greeting.
                    if (owners[i]->reads.back().bytes.rfind("cmd_greet|", 0) == 0)
                        ::send(fds[i].fd, "cmd_getnames|", 13, MSG_NOSIGNAL);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) owners[i]->closed = true;
            }
        }
    }
    int port_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Reads that held more than one message (lines only too, unless
// statesOnly), shown for a failure.
std::string Merged(const std::vector<Read>& reads, bool statesOnly = false) {
    std::string out;
    for (const Read& r : reads) {
        const int n = Messages(r.bytes);
        if (n <= 1) continue;
        int lines = 0;
        for (size_t at = r.bytes.find("cmd_message|"); at != std::string::npos;
             at = r.bytes.find("cmd_message|", at + 1))
            ++lines;
        if (statesOnly && lines == n) continue;
        out += "[" + r.bytes.substr(0, 200) + "] ";
    }
    return out;
}

int MostInARead(const std::vector<Read>& reads) {
    int most = 0;
    for (const Read& r : reads) most = std::max(most, Messages(r.bytes));
    return most;
}

// When each numbered chat line ("L<k>.") arrived.
std::map<int, double> LineTimes(const std::vector<Read>& reads) {
    std::map<int, double> out;
    for (const Read& r : reads)
        for (size_t at = r.bytes.find("| L"); at != std::string::npos; at = r.bytes.find("| L", at + 1))
            out.emplace(std::atoi(r.bytes.c_str() + at + 3), r.at);
    return out;
}

struct Build {
    const char* name;
    const char* program;
};
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }
const Build kBuilds[] = {{"English", "harbeck-eng"}, {"German", "harbeck-ger"}};

class ReadSpacing : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        if (!QFile::exists(QString::fromStdString(BinDir() + "/" + GetParam().program)))
            FAIL() << "not built: " << BinDir() << "/" << GetParam().program;
        ASSERT_TRUE(server.StartListening(GetParam().program, FreePort())) << server.StdErr();
        readers = std::make_unique<Readers>(server.Port());
    }
    void TearDown() override { readers.reset(); }
    void ExpectOneEach(const std::vector<int>& clients) {
        for (int c : clients) EXPECT_EQ(Merged(readers->Reads(c)), "") << "client " << c;
    }
    ServerProcess server;
    std::unique_ptr<Readers> readers;
};

TEST_P(ReadSpacing, ALoginUnderANewNickReachesTheOthersAsALeaveAndAJoin) {
    Readers& r = *readers;
    const int rob = r.LogIn("rob"), anna = r.LogIn("anna"), carl = r.LogIn("carl");
    ASSERT_TRUE(rob >= 0 && anna >= 0 && carl >= 0);
    ASSERT_TRUE(r.WaitFor(anna, "cmd_newuser|carl"));
    r.Send(rob, "rep_identify|7|robert");
    for (int c : {anna, carl}) {
        ASSERT_TRUE(r.WaitFor(c, "cmd_newuser|robert"));
        const std::string all = r.All(c);
        EXPECT_LT(all.find("cmd_userleft|rob"), all.find("cmd_newuser|robert")) << all;
    }
    ASSERT_TRUE(r.WaitFor(rob, "cmd_names|rob", 5000));  // asked again after the new greeting
    ASSERT_TRUE(r.WaitFor(rob, "robert,", 5000));
    ExpectOneEach({rob, anna, carl});
}

// A connection that has not logged in within its first moments gets what
// came for it meanwhile, one message at a time.
TEST_P(ReadSpacing, AnnouncementsBeforeALateLoginComeOneAtATime) {
    Readers& r = *readers;
    const int late = r.Connect();
    ASSERT_GE(late, 0);
    for (const char* nick : {"anna", "bert", "carl"}) ASSERT_GE(r.LogIn(nick), 0);
    ASSERT_TRUE(r.WaitFor(late, "cmd_newuser|carl"));
    ExpectOneEach({late});
    // Then its login: the greeting alone, and its names list.
    r.Send(late, "rep_identify|7|dora");
    ASSERT_TRUE(r.WaitFor(late, "cmd_names|"));
    ExpectOneEach({late});
}

// A second login while what came for the first still waits: the new
// greeting comes alone.
TEST_P(ReadSpacing, ASecondLoginIsGreetedAlone) {
    Readers& r = *readers;
    const int anna = r.LogIn("anna");
    ASSERT_GE(anna, 0);
    const int c = r.Connect();
    ASSERT_GE(c, 0);
    r.Send(c, "rep_identify|7|carl");
    // Its names list asked for and come (else the client's two sends could
    // reach the server as one), then a line and the second login at once.
    ASSERT_TRUE(r.WaitFor(c, "cmd_names|"));
    r.Send(anna, "cmd_write|1|anna| hello.");
    r.Send(c, "rep_identify|7|conny");
    ASSERT_TRUE(r.WaitFor(anna, "cmd_newuser|conny"));
    ASSERT_TRUE(r.WaitFor(c, "hello."));
    const std::string all = r.All(c);
    EXPECT_NE(all.find("cmd_greet|", all.find("cmd_greet|") + 1), std::string::npos) << all;
    ExpectOneEach({anna, c});
}

// Two offers, or two pages, relayed to one user within a millisecond reach
// it one at a time, and each sender gets its own answer.
// Two senders whose next line waits until their last one has reached a
// witness, so two lines are always on the way (as the benchmark's senders
// run). A login's announcement holds the lines to everyone back for its
// gaps; from then on one line waits whenever the next one comes, and the
// chat would go on at one line per line gap for good. Once only lines have
// waited for a second the backlog goes at once and the chat is back to full
// speed.
TEST_P(ReadSpacing, AChatFasterThanTheGapsIsBackToFullSpeedASecondAfterALogin) {
    Readers& r = *readers;
    const int ann = r.LogIn("ann"), bob = r.LogIn("bob"), wit = r.LogIn("wit");
    ASSERT_GE(std::min({ann, bob, wit}), 0);
    const int base = r.Lines(wit);
    int sent = 0;
    auto send = [&] {
        const bool fromBob = sent % 2 == 1;
        r.Send(fromBob ? bob : ann,
               std::string("cmd_write|1|") + (fromBob ? "bob" : "ann") + "| L" + std::to_string(sent) + ".");
        ++sent;
    };
    send();
    send();
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    bool loggedIn = false;
    int atTwo = -1;
    while (elapsed() < 3.0) {
        if (!loggedIn && elapsed() > 0.5) {
            const int c = r.Connect();
            ASSERT_GE(c, 0);
            r.Send(c, "rep_identify|7|newcomer");
            loggedIn = true;
        }
        if (atTwo < 0 && elapsed() > 2.0) atTwo = r.Lines(wit);
        // The next line once the one two back has arrived.
        if (r.Lines(wit) - base >= sent - 1) send();
        else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const int lastSecond = r.Lines(wit) - atTwo;
    std::printf("lines in the chat's last second: %d\n", lastSecond);
    // Held to the line gap it would be 125; on loopback the loop makes
    // thousands, and still several hundred on a machine that is busy or
    // runs the server under a sanitizer.
    EXPECT_GE(lastSecond, 300) << "the chat stays at the pace of the line gap";
    EXPECT_TRUE(r.WaitFor(wit, "cmd_newuser|newcomer"));
    EXPECT_EQ(Merged(r.Reads(wit), true), "");
}

struct Pair {
    const char* name;
    const char* first;          // sent by anna
    const char* second;         // sent by bert
    const char* answerToFirst;  // sent by carl
    const char* answerToSecond;
    const char* firstGets;
    const char* secondGets;
};
void PrintTo(const Pair& p, std::ostream* os) { *os << p.name; }

class TwoAtOnce : public ::testing::TestWithParam<std::tuple<Build, Pair>> {};

TEST_P(TwoAtOnce, EachReachesTheTargetAloneAndEachSenderHearsBack) {
    const Build build = std::get<0>(GetParam());
    const Pair pair = std::get<1>(GetParam());
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(build.program, FreePort())) << server.StdErr();
    Readers r(server.Port());
    const int anna = r.LogIn("anna"), bert = r.LogIn("bert"), carl = r.LogIn("carl");
    ASSERT_TRUE(anna >= 0 && bert >= 0 && carl >= 0);
    ASSERT_TRUE(r.WaitFor(anna, "cmd_newuser|carl"));
    ASSERT_TRUE(r.WaitFor(bert, "cmd_newuser|carl"));
    r.Send(anna, pair.first);
    r.Send(bert, pair.second);
    ASSERT_TRUE(r.WaitFor(carl, pair.secondGets == nullptr ? "bert" : "bert"));
    r.Send(carl, pair.answerToFirst);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the client's own pace: one message per send
    r.Send(carl, pair.answerToSecond);
    EXPECT_TRUE(r.WaitFor(anna, pair.firstGets));
    EXPECT_TRUE(r.WaitFor(bert, pair.secondGets));
    for (int c : {anna, bert, carl}) EXPECT_EQ(Merged(r.Reads(c)), "") << "client " << c;
}

const Pair kPairs[] = {
    {"FileOffers", "cmd_sendfile|carl|anna|10|first.bin", "cmd_sendfile|carl|bert|10|second.bin",
     "req_nosend|anna|carl", "req_nosend|bert|carl", "req_nosend|carl", "req_nosend|carl"},
    {"Pages", "cmd_page|carl", "cmd_page|carl", "cmd_okpage|anna", "cmd_nopage|bert", "cmd_okpage|carl",
     "cmd_nopage|carl"},
};

// Shutdown while a newcomer's greeting, names list and announcements still
// go out: the notice comes alone, at every client.
TEST_P(ReadSpacing, TheShutdownNoticeComesAloneAlsoWhenMessagesWaited) {
    Readers& r = *readers;
    std::vector<int> all;
    for (const char* nick : {"anna", "bert"}) {
        all.push_back(r.LogIn(nick));
        ASSERT_GE(all.back(), 0);
    }
    // Three newcomers at once: each of the others has announcements waiting.
    for (const char* nick : {"carl", "dora", "emil"}) {
        all.push_back(r.Connect());
        ASSERT_GE(all.back(), 0);
        r.Send(all.back(), std::string("rep_identify|7|") + nick);
    }
    // Once they are greeted, the names lists and most announcements wait.
    for (size_t i = 2; i < all.size(); ++i) ASSERT_TRUE(r.WaitFor(all[i], "cmd_greet|"));
    r.Send(all[0], "cmd_write|1|anna| bye.");
    ASSERT_TRUE(server.Terminate());
    for (int c : all) {
        ASSERT_TRUE(r.WaitClosed(c)) << c;
        const std::vector<Read> reads = r.Reads(c);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.back().bytes, "cmd_disconnect|") << "client " << c << ": " << r.All(c);
        EXPECT_EQ(Merged(reads), "") << "client " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ReadSpacing, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Builds, TwoAtOnce,
                         ::testing::Combine(::testing::ValuesIn(kBuilds), ::testing::ValuesIn(kPairs)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A chat at a steady rate while users log in: every read at the newcomers
// holds one message, a line reaches them little later than it reaches a user
// who was there before, and once the logins are over hardly later at all.
struct Chat {
    const char* name;
    int linesPerSecond;
    int senders;
    int newcomers;  // logging in at once, each asking for the names
};
void PrintTo(const Chat& c, std::ostream* os) { *os << c.name; }

class ChatWhileLoggingIn : public ::testing::TestWithParam<std::tuple<Build, Chat>> {};

TEST_P(ChatWhileLoggingIn, NewcomersReadOneMessageEachAndNoLineLags) {
    const Build build = std::get<0>(GetParam());
    const Chat chat = std::get<1>(GetParam());
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(build.program, FreePort())) << server.StdErr();
    Readers r(server.Port());
    std::vector<int> senders;
    for (int i = 0; i < chat.senders; ++i) {
        senders.push_back(r.LogIn("s" + std::to_string(i)));
        ASSERT_GE(senders.back(), 0);
    }
    const int witness = r.LogIn("witness");
    ASSERT_GE(witness, 0);

    // Line k at k / rate seconds, from the sender that has waited longest
    // (a test thread that was held up catches up with several senders, not
    // with two lines of one, which the server would read as one); the
    // logins after one second of it, the chat six seconds long.
    const auto start = Clock::now();
    const int total = chat.linesPerSecond * 6;
    const int loginAt = chat.linesPerSecond;
    std::vector<int> newcomers;
    std::mutex newcomersLock;
    std::thread logins;
    std::vector<double> sentAt(static_cast<size_t>(total));
    std::vector<double> lastSent(static_cast<size_t>(chat.senders), 0.0);
    for (int k = 0; k < total; ++k) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / chat.linesPerSecond));
        const int s = static_cast<int>(std::min_element(lastSent.begin(), lastSent.end()) - lastSent.begin());
        lastSent[static_cast<size_t>(s)] = sentAt[static_cast<size_t>(k)] = Ms(Clock::now());
        r.Send(senders[static_cast<size_t>(s)], "cmd_write|1|s" + std::to_string(s) + "| L" + std::to_string(k) + ".");
        // The connects wait for the server's accept (a short listen backlog
        // can make one wait a second): a thread of their own, so the chat
        // keeps its pace.
        if (k == loginAt)
            logins = std::thread([&] {
                for (int n = 0; n < chat.newcomers; ++n) {
                    const int c = r.Connect();
                    if (c < 0) continue;
                    r.Send(c, "rep_identify|7|new" + std::to_string(n));
                    std::lock_guard<std::mutex> lock(newcomersLock);
                    newcomers.push_back(c);
                }
            });
    }
    logins.join();
    ASSERT_EQ(newcomers.size(), static_cast<size_t>(chat.newcomers));
    // Everyone keeps the gaps of the newcomers' announcements, and the
    // newcomers those of their greeting and names list too; beyond those a
    // line may be 300 ms late. From four seconds on the logins are past
    // (those the listen backlog held back came a second late) and so is the
    // backlog: what is left is the way from sender to reader, a millisecond
    // or two in the median (a reader still behind is late by the same
    // amount for every line), 250 ms at worst on a busy machine.
    const std::string last = "L" + std::to_string(total - 1) + ".";
    const int settledFrom = chat.linesPerSecond * 4;
    std::vector<int> readers = newcomers;
    readers.push_back(witness);
    for (int c : readers) {
        const bool newcomer = c != witness;
        ASSERT_TRUE(r.WaitFor(c, last)) << r.All(c).substr(0, 300);
        const std::vector<Read> reads = r.Reads(c);
        if (newcomer) {
            EXPECT_NE(r.All(c).find("cmd_names|"), std::string::npos);
        }
        EXPECT_EQ(Merged(reads, true), "") << "client " << c;
        EXPECT_LE(MostInARead(reads), 2) << Merged(reads);
        double worst = 0;
        std::vector<double> settled;
        for (const auto& [k, at] : LineTimes(reads)) {
            if (k < 0 || k >= total) continue;
            const double late = at - sentAt[static_cast<size_t>(k)];
            worst = std::max(worst, late);
            if (k >= settledFrom) settled.push_back(late);
        }
        ASSERT_FALSE(settled.empty());
        std::sort(settled.begin(), settled.end());
        const double median = settled[settled.size() / 2];
        const double allowed = 300.0 + 25.0 * (chat.newcomers + (newcomer ? 2 : 0));
        EXPECT_LE(worst, allowed) << "client " << c;
        EXPECT_LE(settled.back(), 250.0) << "client " << c;
        EXPECT_LE(median, 15.0) << "client " << c << ": still behind";
        std::printf(
            "%s %d: worst %.0f ms late; after the logins %.0f ms at worst, %.1f ms in the median; most "
            "in a read %d\n",
            newcomer ? "newcomer" : "witness", c, worst, settled.back(), median, MostInARead(reads));
    }
}

const Chat kChats[] = {
    {"Lines40OneNewcomer", 40, 4, 1},
    {"Lines50FromFiveOneNewcomer", 50, 5, 1},
    {"Lines40TwentyNewcomers", 40, 4, 20},
};
INSTANTIATE_TEST_SUITE_P(Builds, ChatWhileLoggingIn,
                         ::testing::Combine(::testing::ValuesIn(kBuilds), ::testing::ValuesIn(kChats)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
