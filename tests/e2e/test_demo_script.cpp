// scripts/demo.sh as a newcomer runs it, on what is built (SKIP_BUILD=1):
// the script as a process in a session of its own, so that every process
// it starts is found afterwards by its process group, with its settings in
// a temporary folder and on a free port, offscreen.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/serverprocess.h"
#include "tests/e2e/settingsfile.h"

using namespace testing_support;

namespace {

std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

class Demo {
public:
    Demo(const QString& folder, int port) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "BRAMBIX_WINDIR"}) env.remove(v);
        env.insert("SKIP_BUILD", "1");
        env.insert("BRAMBIX_BIN", QString::fromStdString(BinDir()));
        env.insert("BRAMBIX_DEMO_DIR", folder);
        env.insert("BRAMBIX_PORT", QString::number(port));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        // A terminal's Ctrl+C reaches a script that did not inherit SIGINT
        // ignored (as a background job of another script does): so the
        // script gets it here too, however the tests were started.
        proc_.setChildProcessModifier([] {
            ::setsid();
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGQUIT, SIG_DFL);
        });
        const char* source = std::getenv("BRAMBIX_SOURCE");
        proc_.start("bash", {QString(source ? source : ".") + "/scripts/demo.sh"});
        started_ = proc_.waitForStarted(10000);
        pid_ = proc_.processId();
    }
    ~Demo() {
        // Whatever a failed test left behind goes with the group.
        if (pid_ > 0) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
        proc_.waitForFinished(5000);
    }
    bool Started() const { return started_; }

    // Until the script's output holds the text; false when it ended or the
    // time ran out first.
    bool WaitFor(const std::string& text, int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (out_.find(text) == std::string::npos) {
            if (proc_.state() == QProcess::NotRunning || clock.elapsed() > ms) {
                out_ += proc_.readAll().toStdString();
                return out_.find(text) != std::string::npos;
            }
            proc_.waitForReadyRead(100);
            out_ += proc_.readAll().toStdString();
        }
        return true;
    }
    // Until the script ended; its exit status, or -1 when it did not end
    // (or ended by a signal).
    int WaitEnd(int ms = 30000) {
        const bool ended = proc_.waitForFinished(ms);
        out_ += proc_.readAll().toStdString();
        return ended && proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
    }
    void Signal(int sig, bool wholeGroup) { ::kill(wholeGroup ? -static_cast<pid_t>(pid_) : pid_, sig); }
    const std::string& Output() const { return out_; }

    // The processes of the script's group that have not ended: "pid name".
    std::vector<std::string> Left() const {
        std::vector<std::string> left;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const long pid = entry.toLong(&number);
            if (!number) continue;
            const std::string stat = ReadFile("/proc/" + entry + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            // After the name: state, parent, process group.
            char state = 0;
            long parent = 0, group = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3) continue;
            if (group == pid_ && state != 'Z')
                left.push_back(std::to_string(pid) + " " + stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
        }
        return left;
    }

private:
    QProcess proc_;
    bool started_ = false;
    qint64 pid_ = 0;
    std::string out_;
};

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += e + "; ";
    return s;
}

// ------------------------------------------------------------ Ctrl+C during the start

struct InterruptCase {
    const char* name;
    const char* after;  // the output line after which Ctrl+C comes
    bool terminal;      // to the whole group, as a terminal sends it; else to the script alone
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class DemoInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(DemoInterrupt, EndsEverythingItStartedWithStatus130) {
    QTemporaryDir folder;
    Demo demo(folder.path(), FreePort());
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitFor(GetParam().after)) << demo.Output();
    demo.Signal(SIGINT, GetParam().terminal);
    const size_t before = demo.Output().size();
    EXPECT_EQ(demo.WaitEnd(), 130) << demo.Output();
    EXPECT_EQ(Joined(demo.Left()), "") << "still running after the script ended";
    // Nothing was started after the Ctrl+C.
    EXPECT_EQ(demo.Output().find("started anyway", before), std::string::npos) << demo.Output();
}

INSTANTIATE_TEST_SUITE_P(Moments, DemoInterrupt,
                         ::testing::Values(InterruptCase{"WhileTheServerStarts", "Settings in", false},
                                           InterruptCase{"WhileAnnaLogsIn", "The server listens", false},
                                           InterruptCase{"WhileAnnaLogsInFromATerminal", "The server listens", true},
                                           InterruptCase{"OnceBothAreLoggedIn", "are logged in", false}),
                         [](const ::testing::TestParamInfo<InterruptCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ a port held by another program

struct TakenCase {
    const char* name;
    int family;
};

void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }

class DemoPortTaken : public ::testing::TestWithParam<TakenCase> {};

TEST_P(DemoPortTaken, SaysWhoHoldsThePortAndStops) {
    // This test program listens on the port, on an address the server's own
    // listening would collide with.
    const int fd = ::socket(GetParam().family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && GetParam().family == AF_INET6) GTEST_SKIP() << "this machine has no IPv6";
    ASSERT_GE(fd, 0);
    sockaddr_storage addr{};
    socklen_t len;
    if (GetParam().family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        len = sizeof *a;
    }
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(GetParam().family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                                        : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);

    QTemporaryDir folder;
    Demo demo(folder.path(), port);
    ASSERT_TRUE(demo.Started());
    const int status = demo.WaitEnd();
    ::close(fd);
    EXPECT_GT(status, 0) << demo.Output();
    EXPECT_NE(status, 130) << demo.Output();
    const std::string& out = demo.Output();
    EXPECT_NE(out.find("Port " + std::to_string(port) + " is taken"), std::string::npos) << out;
    EXPECT_NE(out.find("pid " + std::to_string(::getpid())), std::string::npos) << "names the holder: " << out;
    EXPECT_EQ(out.find("The server listens"), std::string::npos) << out;
    EXPECT_EQ(Joined(demo.Left()), "") << "still running after the script ended";
}

INSTANTIATE_TEST_SUITE_P(Listeners, DemoPortTaken,
                         ::testing::Values(TakenCase{"OnTheLoopbackAddress", AF_INET},
                                           TakenCase{"OnEveryIPv6AndIPv4Address", AF_INET6}),
                         [](const ::testing::TestParamInfo<TakenCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ the settings across runs

// A second run with another port uses that port, keeps the rest of the
// settings, and the two chat windows lie apart.
TEST(DemoSettings, ASecondRunUsesThePortGivenAndKeepsTheRest) {
    QTemporaryDir folder;
    const QString server = folder.filePath("Server.ini"), client = folder.filePath("client.ini");
    {
        Demo first(folder.path(), FreePort());
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(first.WaitFor("are logged in")) << first.Output();
        first.Signal(SIGINT, false);
        ASSERT_EQ(first.WaitEnd(), 130) << first.Output();
    }
    // What the clients saved at their exit: each chat window's place.
    const std::string saved = ReadFile(client);
    auto rect = [&](const char* section) {
        auto keys = SectionMap(saved, section);
        return std::vector<int>{std::atoi(keys["xpos"].c_str()), std::atoi(keys["ypos"].c_str()),
                                std::atoi(keys["width"].c_str()), std::atoi(keys["height"].c_str())};
    };
    const auto a = rect("Windows1"), b = rect("Windows2");
    ASSERT_GT(a[2] * a[3], 0) << saved;
    ASSERT_GT(b[2] * b[3], 0) << saved;
    EXPECT_FALSE(a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3])
        << "anna's and bernd's chat windows cover each other: " << saved;

    // The user's own settings stay: a key of the server's and the clients'.
    {
        std::string text = ReadFile(server);
        const size_t at = text.find("[Config0]\r\n");
        ASSERT_NE(at, std::string::npos) << text;
        text.insert(at + 11, "Marker=kept\r\n");
        QFile f(server);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    const int port = FreePort();
    Demo second(folder.path(), port);
    ASSERT_TRUE(second.Started());
    EXPECT_TRUE(second.WaitFor("are logged in")) << second.Output();
    second.Signal(SIGINT, false);
    EXPECT_EQ(second.WaitEnd(), 130) << second.Output();

    const std::string serverIni = ReadFile(server), clientIni = ReadFile(client);
    int ports = 0;
    for (const auto& [k, v] : SectionKeys(serverIni, "Config0"))
        if (k == "Port") {
            ++ports;
            EXPECT_EQ(v, std::to_string(port)) << serverIni;
        }
    EXPECT_EQ(ports, 1) << serverIni;
    EXPECT_EQ(SectionMap(serverIni, "Config0")["Marker"], "kept") << serverIni;
    for (const char* section : {"Config1", "Config2"}) {
        auto keys = SectionMap(clientIni, section);
        EXPECT_EQ(keys["Port"], std::to_string(port)) << section << clientIni;
        EXPECT_EQ(keys["Host"], "127.0.0.1") << section << clientIni;
    }
    EXPECT_EQ(SectionMap(clientIni, "Config1")["Nick"], "anna");
    EXPECT_EQ(SectionMap(clientIni, "Config2")["Nick"], "bernd");
}

}  // namespace
