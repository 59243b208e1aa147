// The client programs as a user runs them: started as processes with their
// own settings folder against a real server process, ended with SIGTERM.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/rawclient.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"
#include "tests/e2e/settingsfile.h"

using namespace testing_support;

namespace {

// One client program with a settings folder of its own that connects at start.
class ClientProcess {
public:
    ~ClientProcess() {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    bool Start(const std::string& program, int port, const std::string& nick) {
        const std::string ini = "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                                "\r\nNick=" + nick + "\r\nOnstartconnect=1\r\n";
        QFile f(dir.filePath("client.ini"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(ini.data(), static_cast<qint64>(ini.size()));
        f.close();
        return StartIn(program, dir.path().toStdString());
    }
    // Starts with the settings folder given, as it is.
    bool StartIn(const std::string& program, const std::string& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRAMBIX_WINDIR", QString::fromStdString(folder));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc.setProcessEnvironment(env);
        proc.start(QString::fromStdString(BinDir() + "/" + program), {});
        return proc.waitForStarted(10000);
    }
    // SIGTERM; true when the program ended on its own with code 0.
    bool Terminate() {
        proc.terminate();
        if (!proc.waitForFinished(10000)) return false;
        return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    }
    std::string Ini() const {
        QFile f(dir.filePath("client.ini"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll().toStdString();
    }
    std::string StdErr() { return proc.readAllStandardError().toStdString(); }

    QTemporaryDir dir;
    QProcess proc;
};

TEST(ClientPrograms, BothBuildsLogInAndLeaveCleanlyOnSigterm) {
    for (const char* program : {"harbeck-eng", "wendlow-eng", "wendlow-ger"})
        ASSERT_TRUE(QFile::exists(QString::fromStdString(BinDir() + "/" + program))) << "not built: " << program;

    ServerProcess server;
    ASSERT_TRUE(server.StartListening("harbeck-eng", FreePort())) << server.StdErr();
    RawClient watcher;
    ASSERT_TRUE(Login(watcher, server.Port(), "watcher"));

    struct Client {
        const char* program;
        const char* nick;
    };
    const std::vector<Client> clients = {{"wendlow-eng", "engnick"}, {"wendlow-ger", "gernick"}};
    std::vector<std::unique_ptr<ClientProcess>> procs;
    for (const Client& c : clients) {
        procs.push_back(std::make_unique<ClientProcess>());
        ASSERT_TRUE(procs.back()->Start(c.program, server.Port(), c.nick)) << c.program;
    }
    for (const Client& c : clients)
        EXPECT_TRUE(watcher.WaitFor(std::string("cmd_newuser|") + c.nick, 15000)) << c.program << watcher.Received();
    // Qt's own dialogs speak the build's language: only the German build
    // loads Qt's German translations.
    EXPECT_FALSE(ProcessMapsFile(procs[0]->proc.processId(), "qtbase_de.qm"));
    EXPECT_TRUE(ProcessMapsFile(procs[1]->proc.processId(), "qtbase_de.qm"));

    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(clients[i].program);
        ClientProcess& p = *procs[i];
        EXPECT_TRUE(p.Terminate()) << p.StdErr();
        EXPECT_TRUE(watcher.WaitFor(std::string("cmd_userleft|") + clients[i].nick)) << watcher.Received();
        const std::string ini = p.Ini();
        EXPECT_TRUE(CrLfLines(ini)) << ini;
        for (const char* key : {"xpos", "ypos", "width", "height", "header"})
            EXPECT_NE(IniValue(ini, "Windows0", key), "<missing>") << key << "\n" << ini;
        EXPECT_EQ(IniValue(ini, "Windows0", "width"), "513") << "the default size, saved as it was";
        EXPECT_EQ(IniValue(ini, "Windows0", "height"), "145");
        EXPECT_EQ(IniValue(ini, "Config0", "Nick"), clients[i].nick) << "the settings it read stay as they were";
    }
    EXPECT_TRUE(server.Running());
    EXPECT_TRUE(server.Terminate());
}

TEST(ClientPrograms, SigtermEndsItWhileAStartUpErrorBoxIsOpen) {
    for (const char* program : {"wendlow-eng", "wendlow-ger"}) {
        SCOPED_TRACE(program);
        // A settings folder nobody may write to on the first run: the about
        // box's setting cannot be saved, and the error box comes up. For
        // root, who may write anywhere a mode forbids, the process file system.
        ClientProcess p;
        std::string folder = p.dir.path().toStdString();
        if (::geteuid() == 0) folder = "/proc";
        else QFile::setPermissions(p.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        ASSERT_TRUE(p.StartIn(program, folder));
        std::string err;
        ASSERT_TRUE(PumpUntil(
            [&] {
                err += p.StdErr();
                return err.find("Wendlow: ") != std::string::npos;
            },
            10000))
            << err;
        PumpFor(100);
        ASSERT_EQ(p.proc.state(), QProcess::Running) << "the box waits for the user";
        EXPECT_TRUE(p.Terminate()) << err << p.StdErr();
        QFile::setPermissions(p.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

}  // namespace
