// The built server program as a process with a settings folder of its own,
// for tests that need a real server on the other end of the wire.
#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <string>

#include "tests/common/childprocess.h"

namespace testing_support {

// Where the built programs are ($BRAMBIX_BIN, else beside the test).
std::string BinDir();
// A port nobody listens on, held for this test program until it ends so that
// no parallel test and no outgoing connection takes it; a program under test
// can still bind and listen on it.
int FreePort();

class ServerProcess {
public:
    ~ServerProcess();
    // firstRun: no "Show" setting, so the about box opens at start-up.
    bool Start(const std::string& program, int port, bool firstRun = false);
    // Starts with this Server.ini (none at all when ini is empty).
    bool StartWithIni(const std::string& program, const std::string& ini);
    // Starts and waits until it serves (false when it did not come up).
    bool StartListening(const std::string& program, int port);
    // Until a connection is accepted and served.
    bool WaitListening();
    bool Running() const { return proc.state() == QProcess::Running; }
    std::string StdErr();
    bool WaitStdErr(const std::string& needle);
    // SIGTERM; true when the program ended on its own with code 0.
    bool Terminate();
    std::string Ini() const;
    int Port() const { return port_; }

    QTemporaryDir dir;
    ChildProcess proc;
    // Set for the program besides its settings folder and the platform.
    QProcessEnvironment environment;

private:
    int port_ = 0;
    std::string err_;
};

}  // namespace testing_support
