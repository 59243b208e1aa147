// Which of the programs run threads of their own. Only the server sends
// through sender threads; the client, also while it receives a file, and
// the installer do all their work on the GUI thread. Qt names the threads
// it starts itself (the X event reader, say); a thread started by the
// program's own code carries the program's name, as its main thread does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <string>
#include <thread>

#include "tests/e2e/desktop.h"

using namespace testing_support;
using namespace testing_support::desktop;

namespace {

std::string ReadLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().trimmed().toStdString();
}

// The threads besides the main one that carry the program's name.
std::set<std::string> OwnThreads(const QProcess* p) {
    const QString pid = QString::number(p->processId());
    const std::string name = ReadLine("/proc/" + pid + "/comm");
    std::set<std::string> own;
    for (const QString& id : QDir("/proc/" + pid + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (id != pid && ReadLine("/proc/" + pid + "/task/" + id + "/comm") == name) own.insert(id.toStdString());
    return own;
}

class ThreadDesk : public ChatDesk {};

TEST_P(ThreadDesk, TheClientReceivesAFileWithoutAThreadOfItsOwnAndOnlyTheServerSendsThroughThreads) {
    // A third user who takes offers, saving into a folder of the test's.
    QTemporaryDir saveDir;
    const int filePort = FreePort();
    QProcess* carol = desk.Launch(GetParam().client, {{"client.ini", ClientIni(port, "carol") + "Filerequest=1\r\n"}},
                                  saveDir.path(), nullptr, {{"BRAMBIX_FILE_PORT", QString::number(filePort)}});
    ASSERT_NE(carol, nullptr);
    ASSERT_TRUE(WatcherGot("cmd_newuser|carol"));
    ASSERT_FALSE(desk.WaitWindow(carol, "^Brambix-Client V1.7 - Port ").isEmpty());
    EXPECT_TRUE(OwnThreads(carol).empty());

    // The offer, accepted with Enter in the receive-file dialog; then the
    // data connection as a sender opens it: one packet, answered "okende".
    ASSERT_TRUE(watch.SendMessage("cmd_sendfile|carol|watch|5|hello.txt"));
    const QString dialog = desk.WaitWindow(carol, "^(Receive File|Datei empfangen)$");
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(desk.WaitActive(dialog));
    desk.Keys({"Return"});
    ASSERT_TRUE(WatcherGot("req_oksend|")) << watch.Received();
    RawClient data;
    ASSERT_TRUE(data.Connect(filePort));
    ASSERT_TRUE(data.Send("hello" + std::string(507, '\0')));
    ASSERT_TRUE(data.WaitFor("okende", 15000)) << data.Received();
    ASSERT_TRUE(data.WaitClosed(15000));
    ASSERT_TRUE(Eventually([&] { return ReadLine(saveDir.filePath("hello.txt")) == "hello"; }));

    // Listening, accepting and sending on the data port started nothing.
    EXPECT_EQ(OwnThreads(carol).size(), 0u) << "threads of the client's own";
    for (QProcess* p : {ann, bob}) EXPECT_TRUE(OwnThreads(p).empty());

    // The server, listening since its start, sends through its sender
    // threads wherever the machine has the cores to spare for them.
    if (std::thread::hardware_concurrency() >= 3) {
        EXPECT_FALSE(OwnThreads(server).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ThreadDesk, ::testing::Values(kEnglish, kGerman),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

// The installer on its first page, its language choice, runs only what Qt
// started for it.
TEST(InstallerThreads, TheInstallerRunsNoThreadOfItsOwn) {
    Desktop desk;
    ASSERT_EQ(desk.Start(), "");
    QProcess* inst = desk.Launch("installer", {}, QString::fromStdString(BinDir()));
    ASSERT_NE(inst, nullptr);
    ASSERT_FALSE(desk.WaitWindow(inst, "^Brambix V1.7$").isEmpty()) << "the backdrop";
    ASSERT_TRUE(Eventually([&] {
        const QString active = QString::fromStdString(desk.Run("xdotool", {"getactivewindow"})).trimmed();
        return desk.Run("xdotool", {"getwindowname", active}) == "installer\n";
    })) << "the language page";
    EXPECT_TRUE(OwnThreads(inst).empty());
}

}  // namespace
