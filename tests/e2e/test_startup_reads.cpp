// Clients that start at the same moment: the real client code in processes
// of its own (readlog-client), each logging every read of its chat
// connection, against the real server program. One read is taken as one
// message, so a read that holds two messages garbles what the client shows;
// the server holds back what it can: nothing else reaches a newcomer between
// its greeting and its names list, nor right after the list.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

std::string Slurp(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// The reads a log holds (length, newline, bytes, newline each).
std::vector<std::string> Reads(const std::string& log) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        const size_t nl = log.find('\n', at);
        if (nl == std::string::npos) break;
        const size_t n = std::stoul(log.substr(at, nl - at));
        if (nl + 1 + n > log.size()) break;
        out.push_back(log.substr(nl + 1, n));
        at = nl + 1 + n + 1;
    }
    return out;
}

// How many server messages a read of the start-up holds: every one begins
// with a command word of the client's table (no chat lines are written).
int Messages(const std::string& read) {
    int n = 0;
    for (const char* word : {"cmd_", "req_"})
        for (size_t at = read.find(word); at != std::string::npos; at = read.find(word, at + 1)) ++n;
    return n;
}

struct Figures {
    int reads = 0;
    int merged = 0;           // reads that held more than one message
    int namesOrGreeting = 0;  // of those, reads that held a greeting or a names list
    int withoutNames = 0;     // clients that never had a names list of their own
    std::string example;
};

// Starts the clients at once, each with its own profile of one client.ini
// in one folder (as the README's demo does) or with a folder of its own.
Figures StartTogether(int clients, bool sharedFolder) {
    Figures fig;
    ServerProcess server;
    EXPECT_TRUE(server.StartListening("harbeck-eng", FreePort())) << server.StdErr();
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    std::vector<std::unique_ptr<QProcess>> procs;
    std::vector<QString> logs;
    std::vector<std::string> nicks;
    std::string shared;
    for (int i = 0; i < clients; ++i) {
        char nick[16];
        std::snprintf(nick, sizeof nick, "u%02dz", i);
        nicks.push_back(nick);
        const std::string profile = sharedFolder ? std::to_string(i + 1) : "0";
        const std::string ini = "[About" + profile + "]\r\nShow=0\r\n[Config" + profile +
                                "]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Port()) + "\r\nNick=" + nick +
                                "\r\nOnstartconnect=1\r\n";
        if (!sharedFolder || i == 0) dirs.push_back(std::make_unique<QTemporaryDir>());
        if (sharedFolder) shared += ini;
        else Spit(dirs.back()->filePath("client.ini").toStdString(), ini);
        logs.push_back(dirs.back()->filePath(QString("reads-%1.log").arg(i)));
    }
    if (sharedFolder) Spit(dirs.front()->filePath("client.ini").toStdString(), shared);
    for (int i = 0; i < clients; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRAMBIX_WINDIR", sharedFolder ? dirs.front()->path() : dirs[static_cast<size_t>(i)]->path());
        env.insert("BRAMBIX_READ_LOG", logs[static_cast<size_t>(i)]);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        QStringList args;
        if (sharedFolder) args << QString::number(i + 1);
        p->start(QString::fromStdString(BinDir() + "/readlog-client"), args);
        procs.push_back(std::move(p));
    }
    for (auto& p : procs) EXPECT_TRUE(p->waitForStarted(10000));
    // Done when every client has heard of every nick.
    const bool known = PumpUntil(
        [&] {
            for (const QString& log : logs) {
                const std::string text = Slurp(log);
                for (const std::string& n : nicks)
                    if (text.find(n) == std::string::npos) return false;
            }
            return true;
        },
        20000);
    if (!known) {
        std::string missing;
        for (size_t i = 0; i < logs.size(); ++i) {
            const std::string text = Slurp(logs[i]);
            for (const std::string& n : nicks)
                if (text.find(n) == std::string::npos) missing += nicks[i] + " lacks " + n + "; ";
            if (text.find("cmd_names|") == std::string::npos)
                missing += nicks[i] + " has no names list [" + text + "]; ";
        }
        ADD_FAILURE() << "not every client heard of every nick: " << missing;
    }
    // Whatever a hold kept back has gone out by now.
    PumpFor(500);
    for (const QString& log : logs) {
        // A greeting that arrives behind another message is never answered:
        // that client asks for no names list at all.
        bool names = false;
        for (const std::string& read : Reads(Slurp(log)))
            if (read.rfind("cmd_names|", 0) == 0) names = true;
        if (!names) ++fig.withoutNames;
        for (const std::string& read : Reads(Slurp(log))) {
            ++fig.reads;
            if (Messages(read) < 2) continue;
            ++fig.merged;
            if (read.find("cmd_greet|") != std::string::npos || read.find("cmd_names|") != std::string::npos) {
                ++fig.namesOrGreeting;
                if (fig.example.empty()) fig.example = read;
            }
        }
    }
    for (auto& p : procs) {
        p->terminate();
        EXPECT_TRUE(p->waitForFinished(10000));
    }
    EXPECT_TRUE(server.Terminate());
    return fig;
}

void Report(const char* what, const Figures& f) {
    std::printf(
        "%s: %d reads, %d merged, %d of them with a greeting or a names list, %d clients without a names list\n", what,
        f.reads, f.merged, f.namesOrGreeting, f.withoutNames);
}

TEST(StartupReads, NoGreetingOrNamesListIsMergedWithAnotherMessage) {
    struct Case {
        const char* name;
        int clients;
        bool shared;
    };
    const std::vector<Case> cases = {{"the demo's two profiles", 2, true},
                                     {"2 clients", 2, false},
                                     {"5 clients", 5, false},
                                     {"20 clients", 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = StartTogether(c.clients, c.shared);
        Report(c.name, f);
        EXPECT_EQ(f.namesOrGreeting, 0) << f.example;
        EXPECT_EQ(f.withoutNames, 0);
    }
}

}  // namespace
