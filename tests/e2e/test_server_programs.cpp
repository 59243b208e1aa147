// The server programs as a user runs them: started as processes with their
// own settings folder, served over real sockets, ended with SIGTERM.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/common/rawclient.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"
#include "tests/e2e/settingsfile.h"

using namespace testing_support;

namespace {

struct Build {
    const char* name;
    const char* program;
    const char* greetHead;
    const char* greetTail;
    const char* versionRefusal;
};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class ServerProgram : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        if (!QFile::exists(QString::fromStdString(BinDir() + "/" + GetParam().program)))
            FAIL() << "not built: " << BinDir() << "/" << GetParam().program;
    }
    std::string Greeting(int n) const {
        return std::string(GetParam().greetHead) + std::to_string(n) + GetParam().greetTail;
    }
};

TEST_P(ServerProgram, ServesAChatAndShutsDownCleanlyOnSigterm) {
    ServerProcess server;
    const int port = FreePort();
    ASSERT_TRUE(server.Start(GetParam().program, port));
    ASSERT_TRUE(server.WaitListening()) << server.StdErr();

    RawClient bob, amy;
    std::string greeting;
    ASSERT_TRUE(Login(bob, port, "bob", &greeting));
    EXPECT_EQ(greeting, Greeting(1));
    ASSERT_TRUE(Login(amy, port, "amy", &greeting));
    EXPECT_EQ(greeting, Greeting(2));
    EXPECT_TRUE(bob.WaitFor("cmd_newuser|amy"));
    bob.TakeReceived();
    amy.TakeReceived();

    amy.Send("cmd_getnames|");
    EXPECT_TRUE(amy.WaitFor("@"));
    EXPECT_EQ(amy.TakeReceived(), "cmd_names|bob,amy@");

    const std::string line = "cmd_message|3|bob| hello | all";
    bob.Send("cmd_write|3|bob| hello | all");
    EXPECT_TRUE(bob.WaitFor(line));
    EXPECT_TRUE(amy.WaitFor(line));
    EXPECT_EQ(bob.TakeReceived(), line);
    EXPECT_EQ(amy.TakeReceived(), line);

    amy.Send("cmd_page|bob");
    EXPECT_TRUE(bob.WaitFor("cmd_page|amy"));
    EXPECT_EQ(bob.TakeReceived(), "cmd_page|amy");

    bob.Send("cmd_changenick|bob|bobby");
    EXPECT_TRUE(bob.WaitFor("cmd_changenick|bob|bobby"));
    EXPECT_TRUE(amy.WaitFor("cmd_changenick|bob|bobby"));
    bob.TakeReceived();
    amy.TakeReceived();

    struct Refused {
        const char* login;
        std::string answer;
    };
    for (const Refused& r :
         {Refused{"rep_identify|6|eve", GetParam().versionRefusal}, Refused{"rep_identify|7|amy", "cmd_nickinuse|"}}) {
        RawClient c;
        ASSERT_TRUE(c.Connect(port));
        c.Send(r.login);
        EXPECT_TRUE(c.WaitClosed()) << r.login;
        EXPECT_EQ(c.Received(), r.answer) << r.login;
    }

    // One connection that never logs in: the shutdown notice is for it too.
    RawClient idle;
    ASSERT_TRUE(idle.Connect(port));
    bob.Send("cmd_getnames|");
    EXPECT_TRUE(bob.WaitFor("@"));
    EXPECT_EQ(bob.TakeReceived(), "cmd_names|bobby,amy,@@nix@") << "refused logins left nothing behind";
    EXPECT_EQ(amy.TakeReceived(), "");

    EXPECT_TRUE(server.Terminate()) << server.StdErr();
    for (RawClient* c : {&bob, &amy, &idle}) {
        EXPECT_TRUE(c->WaitClosed());
        EXPECT_EQ(c->Received(), "cmd_disconnect|");
    }

    const std::string ini = server.Ini();
    EXPECT_TRUE(CrLfLines(ini)) << ini;
    EXPECT_TRUE(SectionKeys(ini, "Accept0").empty()) << ini;
    EXPECT_TRUE(SectionKeys(ini, "Deny0").empty()) << ini;
    using KeyMap = std::map<std::string, std::string>;
    EXPECT_EQ(SectionMap(ini, "Security0"), (KeyMap{{"max", "10"}, {"limit", "0"}, {"accept", "0"}, {"deny", "0"}}));
    KeyMap windows = SectionMap(ini, "Windows0");
    EXPECT_EQ(windows["width"], "415");
    EXPECT_EQ(windows["height"], "180");
    for (const char* k : {"xpos", "ypos"})
        EXPECT_FALSE(windows[k].empty() || windows[k].find_first_not_of("-0123456789") != std::string::npos)
            << k << "=" << windows[k];
    EXPECT_EQ(windows.size(), 4u);
    EXPECT_EQ(SectionMap(ini, "Config0"), (KeyMap{{"Port", std::to_string(port)}}));
    EXPECT_EQ(SectionMap(ini, "About0"), (KeyMap{{"Show", "0"}}));
}

// Qt's own texts (its dialogs' buttons, the file dialog) speak the build's
// language: the German build loads Qt's German translations, the English one none.
TEST_P(ServerProgram, QtsOwnTextsSpeakTheBuildsLanguage) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(GetParam().program, FreePort())) << server.StdErr();
    const bool german = std::string(GetParam().name) == "German";
    EXPECT_EQ(ProcessMapsFile(server.proc.processId(), "qtbase_de.qm"), german);
    EXPECT_TRUE(server.Terminate());
}

TEST_P(ServerProgram, ASecondInstanceOnTheSamePortSaysWhyAndKeepsRunning) {
    ServerProcess first, second;
    const int port = FreePort();
    ASSERT_TRUE(first.Start(GetParam().program, port));
    ASSERT_TRUE(first.WaitListening()) << first.StdErr();
    ASSERT_TRUE(second.Start(GetParam().program, port));
    EXPECT_TRUE(second.WaitStdErr("Address already in use")) << second.StdErr();
    PumpFor(300);
    EXPECT_TRUE(second.Running()) << "a server that cannot listen still waits for its Shutdown";

    RawClient c;
    EXPECT_TRUE(Login(c, port, "bob")) << "the first one serves on";
    EXPECT_TRUE(second.Terminate());
    EXPECT_TRUE(first.Terminate());
    EXPECT_TRUE(c.WaitFor("cmd_disconnect|"));
}

TEST_P(ServerProgram, SigtermDuringTheFirstRunAboutBoxSavesAndEnds) {
    ServerProcess server;
    const int port = FreePort();
    ASSERT_TRUE(server.Start(GetParam().program, port, true));
    // The box is open: the settings say so, and nothing listens yet.
    ASSERT_TRUE(PumpUntil([&] { return server.Ini().find("Show=0") != std::string::npos; }, 10000));
    PumpFor(200);
    RawClient c;
    EXPECT_FALSE(c.Connect(port)) << "the server listens only after the box has closed";
    EXPECT_TRUE(server.Terminate());
    const std::string ini = server.Ini();
    EXPECT_NE(ini.find("Port=" + std::to_string(port)), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Security0]"), std::string::npos) << ini;
}

// A settings folder nobody may write to: read-only, or for root (who may
// write anywhere a mode forbids) the process file system.
std::string UnwritableFolder(QTemporaryDir& dir) {
    if (::geteuid() == 0) return "/proc";
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    return dir.path().toStdString();
}

TEST_P(ServerProgram, SigtermEndsItWhileAStartUpErrorBoxIsOpen) {
    struct Case {
        const char* name;
        bool unwritable;
        std::string ini;
    };
    const std::vector<Case> cases = {
        {"a port that is no number", false, "[About0]\r\nShow=0\r\n[Config0]\r\nPort=abc\r\n"},
        {"a read-only settings folder on the first run", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        QTemporaryDir folder;
        if (c.unwritable) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("BRAMBIX_WINDIR", QString::fromStdString(UnwritableFolder(folder)));
            env.insert("QT_QPA_PLATFORM", "offscreen");
            server.proc.setProcessEnvironment(env);
            server.proc.start(QString::fromStdString(BinDir() + "/" + GetParam().program), {});
            ASSERT_TRUE(server.proc.waitForStarted(10000));
        } else {
            ASSERT_TRUE(server.StartWithIni(GetParam().program, c.ini));
        }
        // The error box is up: its text goes to standard error as well.
        ASSERT_TRUE(server.WaitStdErr("Harbeck: ")) << server.StdErr();
        PumpFor(100);
        ASSERT_TRUE(server.Running()) << "the box waits for the user";
        EXPECT_TRUE(server.Terminate()) << server.StdErr();
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST_P(ServerProgram, APrivilegedPortGetsTheSysctlHint) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may listen on any port";
    int start = 1024;
    QFile f("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    if (f.open(QIODevice::ReadOnly)) start = f.readAll().trimmed().toInt();
    if (start <= 1) GTEST_SKIP() << "every port is unprivileged here";
    ServerProcess server;
    ASSERT_TRUE(server.Start(GetParam().program, 1));
    EXPECT_TRUE(server.WaitStdErr("ip_unprivileged_port_start")) << server.StdErr();
    EXPECT_NE(server.StdErr().find("Permission denied"), std::string::npos) << server.StdErr();
    EXPECT_TRUE(server.Running());
    EXPECT_TRUE(server.Terminate());
}

// Address lists of many thousands of entries: the start and the shutdown
// take time in proportion to the lists (16,000 entries each took a minute
// when every key read or written went through the whole file again), so a
// desktop session that kills the server a few seconds after SIGTERM keeps
// the save. The only address that may log in is the accept list's last
// entry, so a login shows that the whole list was loaded.
TEST(LongAddressLists, LoadAndSaveInTimeInProportionToTheirLength) {
    constexpr int kEntries = 16000;
    constexpr qint64 kBoundMs = 5000;  // linear: well under a second
    std::vector<std::string> accepted, denied;
    for (int i = 0; i < kEntries - 1; ++i)
        accepted.push_back("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".*");
    accepted.push_back("127.0.0.*");
    for (int i = 0; i < kEntries; ++i)
        denied.push_back("192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    const int port = FreePort();
    std::string ini =
        "[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + std::to_string(port) + "\r\n[Security0]\r\naccept=1\r\ndeny=1\r\n";
    auto list = [&](const std::string& section, const std::vector<std::string>& entries) {
        ini += "[" + section + "]\r\n";
        for (std::size_t i = 0; i < entries.size(); ++i) ini += std::to_string(i) + "=" + entries[i] + "\r\n";
    };
    list("Accept0", accepted);
    list("Deny0", denied);

    ServerProcess server;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(server.StartWithIni("harbeck-eng", ini));
    RawClient amy;
    const bool up = PumpUntil([&] { return !server.Running() || amy.Connect(port); }, kBoundMs);
    const qint64 startMs = clock.elapsed();
    ASSERT_TRUE(up && server.Running()) << "not listening after " << startMs << " ms";
    EXPECT_LT(startMs, kBoundMs);
    amy.Send("rep_identify|7|amy");
    EXPECT_TRUE(amy.WaitFor("cmd_greet|")) << amy.Received();

    clock.restart();
    EXPECT_TRUE(server.Terminate());
    const qint64 stopMs = clock.elapsed();
    EXPECT_LT(stopMs, kBoundMs);
    const std::string saved = server.Ini();
    auto values = [&](const std::string& section) {
        std::vector<std::string> out;
        const IniKeys keys = SectionKeys(saved, section);
        for (std::size_t i = 0; i < keys.size(); ++i)
            out.push_back(keys[i].first == std::to_string(i) ? keys[i].second : "key " + keys[i].first);
        return out;
    };
    EXPECT_TRUE(values("Accept0") == accepted) << "the accept list saved whole and in order";
    EXPECT_TRUE(values("Deny0") == denied) << "the deny list saved whole and in order";
    EXPECT_TRUE(CrLfLines(saved));
}

// At the descriptor limit a new connection waits in the listen queue. When
// one of the server's connections ends, its descriptor is free once the
// server has closed it (with sender threads, once the thread that wrote to
// it has handed it back): the waiting connection is accepted then, at once,
// not at the next look a quarter of a second later.
TEST(DescriptorLimit, AWaitingConnectionIsAcceptedAsSoonAsADescriptorIsFree) {
    constexpr int kRounds = 12;
    constexpr qint64 kPromptMs = 100;
    for (const char* threads : {"0", "2"}) {
        SCOPED_TRACE(std::string("sender threads: ") + threads);
        ServerProcess server;
        server.environment.insert("BRAMBIX_SEND_THREADS", threads);
        server.proc.setChildProcessModifier([] {
            rlimit low{48, 48};
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        const int port = FreePort();
        ASSERT_TRUE(server.Start("harbeck-eng", port));
        ASSERT_TRUE(server.WaitListening()) << server.StdErr();
        auto notices = [&] {
            const std::string err = server.StdErr();
            int n = 0;
            for (size_t at = 0; (at = err.find("No descriptors left", at)) != std::string::npos; ++at) ++n;
            return n;
        };
        // Logged-in clients until the next one waits.
        std::vector<std::unique_ptr<RawClient>> in;
        std::unique_ptr<RawClient> waiting;
        while (!waiting) {
            ASSERT_LT(in.size(), 48u) << "never out of descriptors";
            // Counted before the connect: the server may say so before the
            // connect returns here.
            const int before = notices();
            auto c = std::make_unique<RawClient>();
            ASSERT_TRUE(c->Connect(port));
            c->Send("rep_identify|7|u" + std::to_string(in.size()));
            ASSERT_TRUE(PumpUntil([&] {
                c->Poll();
                return c->Received().find("cmd_greet|") != std::string::npos || notices() > before;
            })) << server.StdErr();
            if (c->Received().find("cmd_greet|") != std::string::npos) in.push_back(std::move(c));
            else waiting = std::move(c);
        }
        std::vector<qint64> delays;
        for (int round = 0; round < kRounds; ++round) {
            if (round > 0) {
                const int before = notices();
                waiting = std::make_unique<RawClient>();
                ASSERT_TRUE(waiting->Connect(port));
                waiting->Send("rep_identify|7|w" + std::to_string(round));
                ASSERT_TRUE(PumpUntil([&] { return notices() > before; })) << "out of descriptors again";
            }
            QElapsedTimer clock;
            clock.start();
            in[static_cast<size_t>(round)]->Close();
            ASSERT_TRUE(waiting->WaitFor("cmd_greet|")) << "round " << round;
            delays.push_back(clock.elapsed());
            in.push_back(std::move(waiting));
        }
        std::string all;
        for (qint64 d : delays) all += std::to_string(d) + " ";
        const auto late = std::count_if(delays.begin(), delays.end(), [&](qint64 d) { return d > kPromptMs; });
        EXPECT_LE(late, 2) << "accepted after (ms): " << all;
        EXPECT_TRUE(server.Terminate());
    }
}

// Clients that connect at the same moment wait in the listen queue while
// the server is busy (here: stopped), and every one of them is served once
// it goes on. With a queue of 5 the system drops the other handshakes, and
// those clients come back only after seconds, or give up.
TEST(ListenQueue, ConnectsThatComeTogetherAllWaitToBeServed) {
    int somaxconn = 4096;
    QFile f("/proc/sys/net/core/somaxconn");
    if (f.open(QIODevice::ReadOnly)) somaxconn = f.readAll().trimmed().toInt();
    const int clients = std::min(300, somaxconn);
    ASSERT_GT(clients, 50) << "net.core.somaxconn is " << somaxconn;
    ServerProcess server;
    const int port = FreePort();
    ASSERT_TRUE(server.StartListening("harbeck-eng", port)) << server.StdErr();
    const pid_t pid = static_cast<pid_t>(server.proc.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    struct Continue {
        pid_t pid;
        ~Continue() { ::kill(pid, SIGCONT); }
    } goOn{pid};

    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    }
    struct CloseAll {
        std::vector<int>& fds;
        ~CloseAll() {
            for (int fd : fds) ::close(fd);
        }
    } closeAll{fds};
    auto connected = [&] {
        int n = 0;
        for (int fd : fds) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) ++n;
        }
        return n;
    };
    // The system completes the handshakes while the server is stopped.
    EXPECT_TRUE(PumpUntil([&] { return connected() == clients; }, 3000))
        << connected() << " of " << clients << " connected to the stopped server";
    for (size_t i = 0; i < fds.size(); ++i) {
        const std::string login = "rep_identify|7|c" + std::to_string(i);
        (void)!::send(fds[i], login.data(), login.size(), MSG_NOSIGNAL);
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    std::vector<std::string> got(fds.size());
    auto greeted = [&] {
        int n = 0;
        for (size_t i = 0; i < fds.size(); ++i) {
            char buf[4096];
            ssize_t r;
            while ((r = ::recv(fds[i], buf, sizeof buf, 0)) > 0) got[i].append(buf, static_cast<size_t>(r));
            if (got[i].find("cmd_greet|") != std::string::npos) ++n;
        }
        return n;
    };
    EXPECT_TRUE(PumpUntil([&] { return greeted() == clients; }, 20000))
        << greeted() << " of " << clients << " logged in";
    EXPECT_TRUE(server.Terminate());
}

INSTANTIATE_TEST_SUITE_P(
    , ServerProgram,
    ::testing::Values(Build{"English", "harbeck-eng", "cmd_greet|Harbeck V1.7 - There are ", " users online.",
                            "cmd_message|0system> You need at least Version 1.7! - Bye"},
                      Build{"German", "harbeck-ger", "cmd_greet|Harbeck V1.7 - Es sind ", " Benutzer anwesend.",
                            "cmd_message|0system> Du brauchst mindestens Version 1.7! - Bye"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
