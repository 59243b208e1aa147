// The programs as a user meets them on a Linux desktop: each test gets an X
// display of its own (Xvfb) with a window manager (openbox), starts the built
// programs on it and drives them with real X input (xdotool): keys go where
// the X focus is, clicks where the pointer is, as a person's would. What a
// client shows is read back through its own "Copy to clipboard".
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <set>
#include <utility>
#include <vector>

#include "tests/common/craftedrar.h"
#include "tests/common/files.h"
#include "tests/e2e/desktop.h"

using namespace testing_support;
using namespace testing_support::desktop;

namespace {

// ------------------------------------------------------------ the stand-ins

TEST_P(ChatDesk, TheStandInsOfServerAndBothClientsCoverNoneOfEachOther) {
    std::vector<Rect> r;
    for (QProcess* p : {server, ann, bob}) r.push_back(desk.Geometry(trayOf[p]));
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_TRUE(r[i].viewable) << i;
        EXPECT_GT(r[i].w, 0) << i;
        for (size_t j = i + 1; j < r.size(); ++j)
            EXPECT_FALSE(r[i].Overlaps(r[j])) << i << " covers " << j << " at " << r[i].x << "," << r[i].y;
    }
    // Nothing of the parked windows is on the screen before a click.
    EXPECT_TRUE(desk.Windows(ann, "^Brambix-Client V1.7 - ann$").empty());
    EXPECT_TRUE(desk.Windows(server, "^Brambix-Server V1.7 $").empty());
}

// ------------------------------------------------------------ the input line

TEST_P(ChatDesk, ALineTypedWithEnterReachesTheOtherClientAndEscClears) {
    const QString a = ShowChat(ann, "ann");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_TRUE(desk.WaitActive(a));
    const ChatLayout at = LayoutOf(a);
    ASSERT_EQ(at.Check(), "");
    desk.Click(a, at.InputX(), at.InputY());
    desk.Type("hello from ann");
    desk.Keys({"Return"});
    ASSERT_TRUE(WatcherGot("cmd_message|0|ann| hello from ann"))
        << "the click at " << at.InputX() << "," << at.InputY() << " of the " << at.w << "x" << at.h
        << " chat window did not reach the input line (its layout changed?)";
    desk.Type("keypad too");
    desk.Keys({"KP_Enter"});
    EXPECT_TRUE(WatcherGot("cmd_message|0|ann| keypad too"));
    desk.Type("draft");
    desk.Keys({"Escape"});
    desk.Type("fresh");
    desk.Keys({"Return"});
    EXPECT_TRUE(WatcherGot("cmd_message|0|ann| fresh"));
    EXPECT_EQ(watch.Received().find("draft"), std::string::npos) << "Esc cleared the line";

    const QString b = ShowChat(bob, "bob");
    ASSERT_FALSE(b.isEmpty());
    const std::string shown = WaitShown(bob, b, "fresh");
    EXPECT_NE(shown.find("ann| hello from ann"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ann| keypad too"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ann| fresh"), std::string::npos) << shown;
}

// ------------------------------------------------------------ pager and private messages

TEST_P(ChatDesk, APageAndAPrivateMessageThroughTheNickMenu) {
    const QString a = ShowChat(ann, "ann");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_TRUE(desk.WaitActive(a));
    const ChatLayout at = LayoutOf(a);
    ASSERT_EQ(at.Check(), "");
    // The nick list reads watch, ann, bob: bob is the third row.
    const int bobRow = at.NickRowY(2);
    // A draft in the input line stays there, whatever Enter does in a dialog.
    desk.Click(a, at.InputX(), at.InputY());
    desk.Type("my draft");

    // "Private Msg": the dialog has the focus in its text field; Enter sends.
    ASSERT_TRUE(desk.Menu(ann, a, at.NickX(), bobRow, 2))
        << "no menu from a right click at " << at.NickX() << "," << bobRow << " of the " << at.w << "x" << at.h
        << " chat window: not the nick list (its layout changed?)";
    const QString dialog = desk.WaitWindow(ann, GetParam().client == "wendlow-ger" ? "^private Nachricht senden$"
                                                                                   : "^Send private message$");
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(desk.WaitActive(dialog));
    desk.Type("psst bob");
    desk.Keys({"Return"});
    EXPECT_TRUE(
        Eventually([&] { return desk.Windows(ann, "^(Send private message|private Nachricht senden)$").empty(); }));

    // "Page Nick": bob's pager comes up; Enter there accepts the call.
    ASSERT_TRUE(desk.Menu(ann, a, at.NickX(), bobRow, 1));
    const QString pager = desk.WaitWindow(bob, "^Pager$");
    ASSERT_FALSE(pager.isEmpty()) << "bob's pager did not come up: was " << at.NickX() << "," << bobRow
                                  << " bob's row of the nick list (its layout changed?)";
    ASSERT_TRUE(desk.WaitActive(pager));
    desk.Keys({"Return"});
    EXPECT_TRUE(Eventually([&] { return desk.Windows(bob, "^Pager$").empty(); }));
    const std::string annShows = WaitShown(ann, a, GetParam().pageAccepted);
    EXPECT_NE(annShows.find(std::string("bob ") + GetParam().pageAccepted), std::string::npos) << annShows;

    const QString b = ShowChat(bob, "bob");
    ASSERT_FALSE(b.isEmpty());
    const std::string bobShows = WaitShown(bob, b, "psst bob");
    EXPECT_NE(bobShows.find("psst bob"), std::string::npos)
        << bobShows << "\n(was row 2 at " << at.NickX() << "," << bobRow << " bob's row of the nick list?)";
    EXPECT_EQ(watch.Received().find("psst"), std::string::npos) << "private";
    EXPECT_EQ(watch.Received().find("my draft"), std::string::npos) << "the release of a dialog's Enter sent the draft";
}

// ------------------------------------------------------------ hiding the chat window

TEST_P(ChatDesk, HiddenChatWindowIsOffTheScreenAndComesBackInItsPlace) {
    const QString a = ShowChat(ann, "ann");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_TRUE(desk.WaitActive(a));
    // Only the system menu and the close box: the window manager is told.
    EXPECT_EQ(desk.CloseBoxOnly(a), "");

    const Rect placed = desk.Geometry(a);
    ASSERT_TRUE(placed.viewable);
    const ChatLayout at(placed);
    ASSERT_EQ(at.Check(), "");

    // "Hide Screen": off the screen for real, no strip left at the edge.
    ASSERT_TRUE(desk.Menu(ann, a, at.ListX(), at.ListY(), 4));
    EXPECT_TRUE(Eventually([&] { return !desk.Viewable(a); }));
    EXPECT_TRUE(desk.Windows(ann, "^Brambix-Client V1.7 - ann$").empty());
    // A click on the stand-in brings it back where it was.
    ASSERT_EQ(ShowChat(ann, "ann"), a);
    Rect back = desk.Geometry(a);
    EXPECT_EQ(back.x, placed.x);
    EXPECT_EQ(back.y, placed.y);

    // The close box hides it as well; "Chatscreen" of the tray menu brings it.
    desk.Run("wmctrl", {"-i", "-c", a});
    EXPECT_TRUE(Eventually([&] { return !desk.Viewable(a); }));
    ASSERT_TRUE(desk.Menu(ann, trayOf[ann], 24, 24, 1));
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(a); }));
    back = desk.Geometry(a);
    EXPECT_EQ(back.x, placed.x);
    EXPECT_EQ(back.y, placed.y);

    // Minimised through the window manager all the same: the stand-in's
    // click and "Chatscreen" bring it up again.
    desk.Xdo({"windowminimize", "--sync", a});
    EXPECT_TRUE(Eventually([&] { return !desk.Viewable(a); }));
    desk.Click(trayOf[ann], 24, 24);
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(a); }));
    desk.Xdo({"windowminimize", "--sync", a});
    EXPECT_TRUE(Eventually([&] { return !desk.Viewable(a); }));
    ASSERT_TRUE(desk.Menu(ann, trayOf[ann], 24, 24, 1));
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(a); }));
    EXPECT_TRUE(desk.WaitActive(a));
}

// ------------------------------------------------------------ the server's Security page

TEST_P(ChatDesk, EnterInTheServersAddressBoxesAddsTheAddress) {
    desk.Click(trayOf[server], 24, 24);
    const QString s = desk.WaitWindow(server, "^Brambix-Server V1.7 $");
    ASSERT_FALSE(s.isEmpty());
    ASSERT_TRUE(desk.WaitActive(s));
    const Rect window = desk.Geometry(s);
    using L = StatusLayout;
    ASSERT_GE(window.w, L::kFieldX + 141 / 2) << "the status window is too narrow for its Security page";
    ASSERT_GE(window.h, L::DenyFieldY() + 21 / 2) << "the status window is too low for its Security page";
    desk.Click(s, L::kSecurityTabX, L::SecurityTabY());
    desk.Click(s, L::kFieldX, L::AcceptFieldY());
    desk.Type("10.0.0.7");
    desk.Keys({"Return"});
    desk.Click(s, L::kFieldX, L::DenyFieldY());
    desk.Type("10.0.0.8");
    desk.Keys({"KP_Enter"});
    desk.Click(s, L::kFieldX, L::DenyFieldY());
    desk.Keys({"Return"});  // an empty field adds nothing
    // Shutdown saves the lists.
    server->terminate();
    ASSERT_TRUE(server->waitForFinished(15000));
    QFile f(serverDir + "/Server.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string ini = f.readAll().toStdString();
    const std::string aimed = "\n(clicks at the Security tab " + std::to_string(L::kSecurityTabX) + "," +
                              std::to_string(L::SecurityTabY()) + ", the fields at " + std::to_string(L::kFieldX) +
                              "," + std::to_string(L::AcceptFieldY()) + " and " + std::to_string(L::kFieldX) + "," +
                              std::to_string(L::DenyFieldY()) + " of the " + std::to_string(window.w) + "x" +
                              std::to_string(window.h) + " status window: its layout changed?)";
    EXPECT_EQ(SectionKeys(ini, "Accept0"), (IniKeys{{"0", "10.0.0.7"}})) << ini << aimed;
    EXPECT_EQ(SectionKeys(ini, "Deny0"), (IniKeys{{"0", "10.0.0.8"}})) << ini << aimed;
}

INSTANTIATE_TEST_SUITE_P(Builds, ChatDesk, ::testing::Values(kEnglish, kGerman),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ the installer

struct InstallCase {
    const char* name;
    // Keys on the language page before Enter (focus starts on Next).
    QStringList languageKeys;
    const char* client;  // the program installed as wendlow.exe
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

class InstallerDesk : public ::testing::TestWithParam<InstallCase> {};

// Each page and box of the installer is a window of its own and takes the
// focus: the next one is an active window not seen before.
class WizardWindows {
public:
    explicit WizardWindows(const Desktop& desk) : desk_(desk) {}
    void Seen(const QString& id) { seen_.insert(QString::number(id.toULong())); }
    QString Next(const QString& title) {
        QString id;
        Eventually([&] {
            const QString active = QString::fromStdString(desk_.Run("xdotool", {"getactivewindow"})).trimmed();
            const QString name = QString::fromStdString(desk_.Run("xdotool", {"getwindowname", active})).trimmed();
            if (!active.isEmpty() && !seen_.count(active) && QRegularExpression(title).match(name).hasMatch())
                id = active;
            return !id.isEmpty();
        });
        seen_.insert(id);
        return id;
    }

private:
    const Desktop& desk_;
    std::set<QString> seen_;
};

// The whole installation with the keyboard: the focus is moved off Next on
// every page (onto the language choice, the drive box, the licence text)
// and Enter still means Next, and in the last box Install.
TEST_P(InstallerDesk, InstallsWithEnterAndTheKeyboardOnly) {
    Desktop desk;
    ASSERT_EQ(desk.Start(), "");
    QProcess* inst = desk.Launch("installer", {}, QString::fromStdString(BinDir()));
    ASSERT_NE(inst, nullptr);
    const QString backdrop = desk.WaitWindow(inst, "^Brambix V1.7$");
    ASSERT_FALSE(backdrop.isEmpty());
    WizardWindows windows(desk);
    windows.Seen(backdrop);
    ASSERT_FALSE(windows.Next("^installer$").isEmpty()) << "language page";
    desk.Keys(GetParam().languageKeys + QStringList{"Return"});
    ASSERT_FALSE(windows.Next("^installer$").isEmpty()) << "folder page";
    desk.Keys({"Tab", "Tab", "Tab", "Return"});
    ASSERT_FALSE(windows.Next("^installer$").isEmpty()) << "licence page";
    desk.Keys({"Tab", "Tab", "Tab", "Return"});
    ASSERT_FALSE(windows.Next("^Brambix V1.7$").isEmpty()) << "the confirmation box";
    desk.Keys({"Return"});
    ASSERT_TRUE(inst->waitForFinished(60000));
    // Installed: a script that ran the installer can tell.
    EXPECT_EQ(inst->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inst->exitCode(), 0);
    for (const char* file : {"wendlow.exe", "harbeck.exe", "pager.wav", "remove.exe"})
        EXPECT_TRUE(QFile::exists(desk.Home() + "/Brambix/" + file)) << file;
    // The language chosen with the keyboard is the one installed.
    QFile installed(desk.Home() + "/Brambix/wendlow.exe");
    QFile built(QString::fromStdString(BinDir() + "/" + GetParam().client));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly) && built.open(QIODevice::ReadOnly));
    EXPECT_TRUE(installed.readAll() == built.readAll()) << GetParam().client;
}

INSTANTIATE_TEST_SUITE_P(Languages, InstallerDesk,
                         ::testing::Values(InstallCase{"English", {"Tab", "Tab"}, "wendlow-eng"},
                                           InstallCase{"German", {"Tab", "Tab", "Down"}, "wendlow-ger"}),
                         [](const ::testing::TestParamInfo<InstallCase>& i) { return std::string(i.param.name); });

// Archives made to harm, installed as a user installs: modes that ask for
// set-ID and world-writable programs, and a folder under a program's name.
struct HostileCase {
    const char* name;
    std::string (*archive)();
    bool refused;  // the error box, and no menu or uninstall entry
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string InstallEntries(const std::string& folderEntry, std::uint32_t programMode, std::uint32_t soundMode) {
    namespace craft = testing_support::craftedrar;
    std::string body;
    for (const char* name : {"client.eng", "client.ger", "server.eng", "server.ger", "pager.wav", "remove.exe"}) {
        const bool sound = std::string(name) == "pager.wav";
        if (name == folderEntry) body += craft::StoredEntry4(name, "", 0, craft::kHostUnix, S_IFDIR | 0755);
        else
            body += craft::StoredEntry4(name, sound ? "RIFF....WAVE" : "#!/bin/sh\necho stand-in\n", 0,
                                        craft::kHostUnix, S_IFREG | (sound ? soundMode : programMode));
    }
    return craft::Archive4(body);
}

class HostileArchiveDesk : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveDesk, InstallsNoSetIdOrWritableProgramAndNoFolderAsAProgram) {
    Desktop desk;
    ASSERT_EQ(desk.Start(), "");
    QTemporaryDir work;
    Spit(work.filePath("brambix.pkd").toStdString(), GetParam().archive());
    const mode_t umask = ::umask(022);  // the installer inherits it
    QProcess* inst = desk.Launch("installer", {}, work.path());
    ::umask(umask);
    ASSERT_NE(inst, nullptr);
    const QString backdrop = desk.WaitWindow(inst, "^Brambix V1.7$");
    ASSERT_FALSE(backdrop.isEmpty());
    std::set<QString> seen{QString::number(backdrop.toULong())};
    // Enter in each page and box as it comes up: the three pages, the
    // confirmation box, and where the archive is refused the error box.
    const int windows = GetParam().refused ? 5 : 4;
    for (int i = 0; i < windows; ++i) {
        QString id;
        ASSERT_TRUE(Eventually([&] {
            id = QString::fromStdString(desk.Run("xdotool", {"getactivewindow"})).trimmed();
            return !id.isEmpty() && !seen.count(id);
        })) << "window "
            << i + 1 << " of " << windows;
        seen.insert(id);
        desk.Keys({"Return"});
    }
    ASSERT_TRUE(inst->waitForFinished(60000));
    const std::string home = desk.Home().toStdString();
    const std::string folder = home + "/Brambix";
    const bool menu = QFile::exists(desk.Home() + "/.local/share/applications/brambix-v1-7-wendlow.desktop");
    const bool uninstall = QFile::exists(desk.Home() + "/.config/brambix/registry.ini");
    if (GetParam().refused) {
        EXPECT_EQ(ModeOf(folder + "/wendlow.exe"), "none");
        EXPECT_FALSE(menu);
        EXPECT_FALSE(uninstall);
    } else {
        for (const char* program : {"wendlow.exe", "harbeck.exe", "remove.exe"})
            EXPECT_EQ(ModeOf(folder + "/" + program), "0755") << program;
        EXPECT_EQ(ModeOf(folder + "/pager.wav"), "0644");
        EXPECT_TRUE(menu);
        EXPECT_TRUE(uninstall);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, HostileArchiveDesk,
    ::testing::Values(HostileCase{"SetIdAndWorldWritableModes", [] { return InstallEntries("", 06777, 07666); }, false},
                      HostileCase{"AFolderAsTheClient", [] { return InstallEntries("client.eng", 0755, 0644); }, true}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ the installer's exit status

struct EndCase {
    const char* name;
    bool archive;  // started in the folder that holds brambix.pkd
    // The windows in turn, each with the keys it gets (focus starts on Next,
    // Enter in the confirmation box installs).
    std::vector<std::pair<QString, QStringList>> windows;
    bool terminate;   // then ended from outside (SIGTERM)
    int status;       // the exit status
    bool folderMade;  // ~/Brambix exists afterwards
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class InstallerEndDesk : public ::testing::TestWithParam<EndCase> {};

TEST_P(InstallerEndDesk, EndsWithAStatusOtherThan0WhenItDidNotInstall) {
    Desktop desk;
    ASSERT_EQ(desk.Start(), "");
    QTemporaryDir empty;
    QProcess* inst = desk.Launch("installer", {}, GetParam().archive ? QString::fromStdString(BinDir()) : empty.path());
    ASSERT_NE(inst, nullptr);
    const QString backdrop = desk.WaitWindow(inst, "^Brambix V1.7$");
    ASSERT_FALSE(backdrop.isEmpty());
    WizardWindows windows(desk);
    windows.Seen(backdrop);
    int n = 0;
    for (const auto& [title, keys] : GetParam().windows) {
        ASSERT_FALSE(windows.Next(title).isEmpty()) << "window " << n << ", " << title.toStdString();
        desk.Keys(keys);
        ++n;
    }
    if (GetParam().terminate) inst->terminate();
    ASSERT_TRUE(inst->waitForFinished(60000));
    EXPECT_EQ(inst->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inst->exitCode(), GetParam().status);
    EXPECT_EQ(QFileInfo::exists(desk.Home() + "/Brambix"), GetParam().folderMade);
    EXPECT_FALSE(QFile::exists(desk.Home() + "/Brambix/wendlow.exe"));
}

const std::pair<QString, QStringList> kNext{"^installer$", {"Return"}};
// The box that tells of the abort or of the failure, closed with Enter.
const std::pair<QString, QStringList> kMessage{"^Setup$", {"Return"}};

INSTANTIATE_TEST_SUITE_P(
    Ends, InstallerEndDesk,
    ::testing::Values(
        EndCase{"CancelledOnTheLanguagePage", true, {{"^installer$", {"Escape"}}, kMessage}, false, 1, false},
        EndCase{"CancelledInTheConfirmationBox",
                true,
                {kNext, kNext, kNext, {"^Brambix V1.7$", {"Escape"}}, kMessage},
                false,
                1,
                false},
        EndCase{"FailedWithoutTheArchive",
                false,
                {kNext, kNext, kNext, {"^Brambix V1.7$", {"Return"}}, kMessage},
                false,
                2,
                true},
        EndCase{"EndedFromOutside", true, {{"^installer$", {}}}, true, 1, false}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

}  // namespace
