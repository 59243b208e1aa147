// One QApplication per test binary, on the offscreen platform unless told
// otherwise; listing tests needs no application at all.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/application.h"
#include "platform/sysutils.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
    // Files get what the umask allows, and the tests check modes: they run
    // under the usual 022 whatever the shell's; a test about another umask
    // sets it itself.
    umask(022);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("BRAMBIX_BIN")) setenv("BRAMBIX_BIN", BRAMBIX_TEST_BIN, 1);
    if (!std::getenv("BRAMBIX_SOURCE")) setenv("BRAMBIX_SOURCE", BRAMBIX_TEST_SOURCE, 1);
    std::string runtime = QDir::tempPath().toStdString() + "/brambix-test-runtime-" + std::to_string(getuid());
    QDir().mkpath(QString::fromStdString(runtime));
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    win::TApplication app(argc, argv);
    win::SetCommandLine(argc, argv);
    return RUN_ALL_TESTS();
}
