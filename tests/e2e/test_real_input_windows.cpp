// The programs' windows as the window manager sees them, on a desktop of
// their own (Xvfb, openbox) with real X input (xdotool): the tray's stand-in
// stays live under a modal dialog, a minimised window comes back from the
// tray, no window asks for a taskbar button, and stand-ins of one display
// share out their places however DISPLAY is written.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "tests/e2e/desktop.h"

using namespace testing_support;
using namespace testing_support::desktop;

namespace {

class WindowsDesk : public ChatDesk {
protected:
    // The window of the process that comes up after `before` was taken.
    QString NewWindow(const QProcess* p, const std::vector<QString>& before, const QString& title = ".*") {
        QString id;
        Eventually([&] {
            for (const QString& w : desk.Windows(p, title))
                if (std::find(before.begin(), before.end(), w) == before.end()) id = w;
            return !id.isEmpty();
        });
        return id;
    }

    QString ShowStatus() {
        desk.Click(trayOf[server], 24, 24);
        return desk.WaitWindow(server, "^Brambix-Server V1.7 $");
    }

    std::string Prop(const QString& id, const char* name) { return desk.Run("xprop", {"-id", id, name}); }

    // The program ends by itself, cleanly, within a bounded wait.
    static void EndsCleanly(QProcess* p) {
        ASSERT_TRUE(p->waitForFinished(20000)) << "still running";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }

    // Back where it was, once the window manager's restore has settled
    // (openbox animates it).
    ::testing::AssertionResult InPlace(const QString& id, const Rect& placed) {
        Rect now;
        if (Eventually([&] {
                now = desk.Geometry(id);
                return now.x == placed.x && now.y == placed.y;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "at " << now.x << "," << now.y << ", was at " << placed.x << "," << placed.y;
    }

    bool Minimise(const QString& id) {
        desk.Xdo({"windowminimize", "--sync", id});
        return Eventually([&] { return !desk.Viewable(id); });
    }
};

// ------------------------------------------------------------ the tray under a modal dialog

TEST_P(WindowsDesk, UnderTheServersAboutBoxTheStandInShowsTheStatusWindowAndShutsDown) {
    const auto before = desk.Windows(server);
    ASSERT_TRUE(desk.Menu(server, trayOf[server], 24, 24, 3));  // "About"
    const QString about = NewWindow(server, before);
    ASSERT_FALSE(about.isEmpty()) << "no about box";

    // The icon's click shows the status window, which waits for the box.
    desk.Click(trayOf[server], 24, 24);
    EXPECT_FALSE(desk.WaitWindow(server, "^Brambix-Server V1.7 $").isEmpty()) << "the click was not taken";
    EXPECT_TRUE(desk.Viewable(about));

    // Its menu opens and "Shutdown" (the last item) ends the program.
    ASSERT_TRUE(desk.MenuKeys(server, trayOf[server], 24, 24, {"Up"})) << "no tray menu under the about box";
    EndsCleanly(server);
    EXPECT_TRUE(WatcherGot("cmd_disconnect|"));
    QFile f(serverDir + "/Server.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(SectionKeys(f.readAll().toStdString(), "Windows0").empty()) << "settings saved";
}

TEST_P(WindowsDesk, UnderTheClientsSetupDialogTheStandInShowsTheChatWindowAndExits) {
    const auto before = desk.Windows(ann);
    ASSERT_TRUE(desk.Menu(ann, trayOf[ann], 24, 24, 2));  // "Setup"
    const QString setup = NewWindow(ann, before, "^Setup$");
    ASSERT_FALSE(setup.isEmpty()) << "no setup dialog";

    desk.Click(trayOf[ann], 24, 24);
    EXPECT_FALSE(desk.WaitWindow(ann, "^Brambix-Client V1.7 - ann$").isEmpty()) << "the click was not taken";
    EXPECT_TRUE(desk.Viewable(setup));
    // The stand-in stays a window of its own for the window manager.
    const std::string transient = Prop(trayOf[ann], "WM_TRANSIENT_FOR");
    EXPECT_EQ(transient.find("0x" + QString::number(setup.toULong(), 16).toStdString()), std::string::npos)
        << transient;

    ASSERT_TRUE(desk.MenuKeys(ann, trayOf[ann], 24, 24, {"Up"})) << "no tray menu under the setup dialog";
    EndsCleanly(ann);
    EXPECT_TRUE(WatcherGot("cmd_userleft|ann"));
}

// A minimised pager blocks every window of the program; the stand-in brings
// it back, and "Exit" still ends the program while it is open.
TEST_P(WindowsDesk, AMinimisedPagerComesBackFromTheStandInAndExitEndsTheClient) {
    ASSERT_TRUE(watch.Send("cmd_page|bob"));
    const QString pager = desk.WaitWindow(bob, "^Pager$");
    ASSERT_FALSE(pager.isEmpty());
    const Rect placed = desk.Geometry(pager);
    ASSERT_TRUE(Minimise(pager));

    desk.Click(trayOf[bob], 24, 24);
    ASSERT_TRUE(Eventually([&] { return desk.Viewable(pager); })) << "the pager stayed minimised";
    EXPECT_TRUE(InPlace(pager, placed));
    EXPECT_TRUE(desk.WaitActive(pager));

    ASSERT_TRUE(desk.MenuKeys(bob, trayOf[bob], 24, 24, {"Up"})) << "no tray menu under the pager";
    EndsCleanly(bob);
    EXPECT_TRUE(WatcherGot("cmd_userleft|bob"));
}

// In a real notification area (trayer) the icon is the toolkit's own window,
// embedded in the area: it takes its click and opens its menu under a
// dialog all the same.
TEST_P(WindowsDesk, UnderADialogTheIconInANotificationAreaOpensTheMenu) {
    QProcess tray;
    tray.setProcessEnvironment(desk.Env());
    tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"});
    ASSERT_TRUE(tray.waitForStarted(10000)) << "trayer (scripts/deps.sh installs it)";
    // Each program moves its icon over once it sees the area, and the area
    // lays its icons out again as each one comes in (an icon is unmapped and
    // moved meanwhile): aim at the server's once all three are in.
    QString icon;
    ASSERT_TRUE(Eventually(
        [&] {
            for (QProcess* p : {server, ann, bob}) {
                const auto ids = desk.Windows(p);
                if (ids.size() != 1 || ids[0] == trayOf[p] || desk.Geometry(ids[0]).y >= 32) return false;
                if (p == server) icon = ids[0];
            }
            return true;
        },
        20000))
        << "not every icon went into the notification area";
    const Rect r = desk.Geometry(icon);
    const int x = r.w / 2, y = r.h / 2;

    const auto before = desk.Windows(server);
    ASSERT_TRUE(desk.Menu(server, icon, x, y, 3));  // "About"
    ASSERT_FALSE(NewWindow(server, before).isEmpty()) << "no about box";
    desk.Click(icon, x, y);
    EXPECT_FALSE(desk.WaitWindow(server, "^Brambix-Server V1.7 $").isEmpty()) << "the click was not taken";
    ASSERT_TRUE(desk.MenuKeys(server, icon, x, y, {"Up"})) << "no menu under the about box";  // "Shutdown"
    EndsCleanly(server);
    tray.terminate();
    tray.waitForFinished(5000);
}

// ------------------------------------------------------------ border icons and minimising

TEST_P(WindowsDesk, TheStatusWindowHasOnlyACloseBoxAndComesBackFromAMinimise) {
    const QString s = ShowStatus();
    ASSERT_FALSE(s.isEmpty());
    EXPECT_EQ(desk.CloseBoxOnly(s), "");
    EXPECT_TRUE(desk.Resizable(s)) << "still resizable";

    // Minimised all the same (the window manager can): the stand-in's click
    // and "Serverscreen" bring it back where it was.
    const Rect placed = desk.Geometry(s);
    ASSERT_TRUE(Minimise(s));
    desk.Click(trayOf[server], 24, 24);
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(s); })) << "the stand-in's click";
    EXPECT_TRUE(InPlace(s, placed));
    ASSERT_TRUE(Minimise(s));
    ASSERT_TRUE(desk.Menu(server, trayOf[server], 24, 24, 1));
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(s); })) << "Serverscreen";
    EXPECT_TRUE(InPlace(s, placed));
}

// Dialogs that a user can minimise, and the menu item that brings each back.
TEST_P(WindowsDesk, MinimisedDialogsComeBackFromTheTray) {
    // The server's setup dialog, through "Setup" again.
    auto before = desk.Windows(server);
    ASSERT_TRUE(desk.Menu(server, trayOf[server], 24, 24, 2));
    const QString setup = NewWindow(server, before, "^Brambix-Server Setup$");
    ASSERT_FALSE(setup.isEmpty());
    ASSERT_TRUE(Minimise(setup));
    ASSERT_TRUE(desk.Menu(server, trayOf[server], 24, 24, 2));
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(setup); })) << "the server's setup dialog";

    // The client's private-message dialog (modal), through "Chatscreen".
    const QString a = ShowChat(ann, "ann");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_TRUE(desk.WaitActive(a));
    const ChatLayout at = LayoutOf(a);
    ASSERT_EQ(at.Check(), "");
    ASSERT_TRUE(desk.Menu(ann, a, at.NickX(), at.NickRowY(2), 2));  // bob's row, "Private Msg"
    const QString priv = desk.WaitWindow(ann, GetParam().client == "wendlow-ger" ? "^private Nachricht senden$"
                                                                                 : "^Send private message$");
    ASSERT_FALSE(priv.isEmpty());
    ASSERT_TRUE(Minimise(priv));
    ASSERT_TRUE(desk.Menu(ann, trayOf[ann], 24, 24, 1));
    EXPECT_TRUE(Eventually([&] { return desk.Viewable(priv); })) << "the private-message dialog";
    ASSERT_TRUE(desk.WaitActive(priv));
    desk.Keys({"Escape"});
    EXPECT_TRUE(Eventually([&] { return !desk.Viewable(priv); }));
}

// ------------------------------------------------------------ taskbar and pager

TEST_P(WindowsDesk, TheProgramsWindowsStayOutOfTaskbarAndPager) {
    auto skips = [&](const QString& id) {
        const std::string state = Prop(id, "_NET_WM_STATE");
        return state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos;
    };
    const QString s = ShowStatus();
    ASSERT_FALSE(s.isEmpty());
    const QString a = ShowChat(ann, "ann");
    ASSERT_FALSE(a.isEmpty());
    for (const QString& id : {s, a, trayOf[server], trayOf[ann]})
        EXPECT_TRUE(skips(id)) << id.toStdString() << ": " << Prop(id, "_NET_WM_STATE");

    // Hidden and shown again: the window manager forgot the state with the
    // window, so it is asked anew.
    for (const auto& [p, id] : {std::pair{server, s}, std::pair{ann, a}}) {
        desk.Run("wmctrl", {"-i", "-c", id});
        ASSERT_TRUE(Eventually([&] { return !desk.Viewable(id); }));
        desk.Click(trayOf[p], 24, 24);
        ASSERT_TRUE(Eventually([&] { return desk.Viewable(id); }));
        EXPECT_TRUE(Eventually([&] { return skips(id); })) << Prop(id, "_NET_WM_STATE");
    }
}

// ------------------------------------------------------------ stand-in places

TEST_P(WindowsDesk, AStandInOfTheSameDisplayWrittenWithItsScreenTakesAPlaceOfItsOwn) {
    desk.SetEnv("DISPLAY", desk.Display() + ".0");
    QProcess* cid = desk.Launch(GetParam().client, {{"client.ini", ClientIni(port, "cid")}});
    ASSERT_NE(cid, nullptr);
    ASSERT_TRUE(watch.WaitFor("cmd_newuser|cid", 20000));
    const QString tip = "^Brambix-Client V1.7 - Port " + QString::number(port) + "$";
    const QString own = desk.WaitWindow(cid, tip);
    ASSERT_FALSE(own.isEmpty());
    const Rect mine = desk.Geometry(own);
    for (QProcess* p : {server, ann, bob}) {
        const Rect other = desk.Geometry(trayOf[p]);
        EXPECT_FALSE(mine.Overlaps(other)) << "on top of another stand-in at " << other.x << "," << other.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDesk, ::testing::Values(kEnglish, kGerman),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
