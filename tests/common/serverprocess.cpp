#include "tests/common/serverprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <cstdlib>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/common/rawclient.h"
#include "tests/common/testing.h"

namespace testing_support {

std::string BinDir() {
    if (const char* b = std::getenv("BRAMBIX_BIN")) return b;
    return QCoreApplication::applicationDirPath().toStdString();
}

// A port that stays ours until the test program ends. The kernel hands out
// a port for port 0, and a socket stays bound to it: a port merely closed
// again could be handed to another test running in parallel, or taken as
// the local end of some connection, before the program under test binds it.
// Address reuse lets the program bind and listen on the port all the same,
// since the held socket never listens.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    int port = 0;
    const int one = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0)
        port = ntohs(a.sin_port);
    if (port == 0) ::close(fd);
    // Otherwise the descriptor is kept open on purpose, until the program ends.
    return port;
}

ServerProcess::~ServerProcess() {
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

bool ServerProcess::Start(const std::string& program, int port, bool firstRun) {
    port_ = port;
    const std::string ini =
        std::string(firstRun ? "" : "[About0]\r\nShow=0\r\n") + "[Config0]\r\nPort=" + std::to_string(port) + "\r\n";
    return StartWithIni(program, ini);
}

bool ServerProcess::StartWithIni(const std::string& program, const std::string& ini) {
    if (!ini.empty()) {
        QFile f(dir.filePath("Server.ini"));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(ini.data(), static_cast<qint64>(ini.size()));
        f.close();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAMBIX_WINDIR", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(environment);
    proc.setProcessEnvironment(env);
    proc.start(QString::fromStdString(BinDir() + "/" + program), {});
    return proc.waitForStarted(10000);
}

bool ServerProcess::StartListening(const std::string& program, int port) {
    return Start(program, port) && WaitListening();
}

// A probe that sends a text outside the protocol is dropped by the server,
// so it leaves no user behind to spoil the counts that follow.
bool ServerProcess::WaitListening() {
    return PumpUntil(
               [&] {
                   if (proc.state() != QProcess::Running) return true;
                   RawClient probe;
                   if (!probe.Connect(port_)) {
                       PumpFor(50);
                       return false;
                   }
                   probe.Send("probe");
                   return probe.WaitClosed();
               },
               15000) &&
           proc.state() == QProcess::Running;
}

std::string ServerProcess::StdErr() {
    err_ += proc.readAllStandardError().toStdString();
    return err_;
}

bool ServerProcess::WaitStdErr(const std::string& needle) {
    return PumpUntil([&] { return StdErr().find(needle) != std::string::npos; }, 10000);
}

bool ServerProcess::Terminate() {
    proc.terminate();
    if (!proc.waitForFinished(10000)) return false;
    return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

std::string ServerProcess::Ini() const {
    QFile f(dir.filePath("Server.ini"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

}  // namespace testing_support
