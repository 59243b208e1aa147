// The client program as a whole, in process: start-up order, the tray form
// and its menu, the about box from the tray, Exit.
#include <gtest/gtest.h>

#include <QTimer>
#include <string>
#include <vector>

#include "client/clienttray.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/shell.h"
#include "tests/common/dialogs.h"
#include "tests/common/rawclient.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"
#include "tests/e2e/settingsfile.h"

using namespace testing_support;

namespace {

// Chosen by the same flag as the expected captions, so client and server are of one language.
const char* ServerProgramName() { return win::kGerman ? "harbeck-ger" : "harbeck-eng"; }

// The program is declared last and therefore destroyed first, while the folder, the recorded boxes
// and the shell recorder still exist. The fixture does not start it, because a test has to write
// its ini file before Start.
class ClientProgram : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs boxes;
    win::ShellRecorder shell;
    TClientProgram program;

    void WriteIni(const std::string& text) { dir.write("client.ini", text); }
    std::string Ini(const std::string& section, const std::string& key) {
        return IniValue(dir.read("client.ini"), section, key);
    }
    // With Show=0 no about box holds up the start, and with Onstartconnect=1 the client connects
    // by itself without a menu click.
    static std::string ConnectingIni(int port, const std::string& nick) {
        return "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
               "\r\nNick=" + nick + "\r\nOnstartconnect=1\r\n";
    }
    // Usable once Start has created the forms; before that the pointer is still empty.
    TForm4& Tray() { return *program.Form4; }
    TForm1& Chat() { return *program.Form1; }
};

TEST_F(ClientProgram, StartsWithTheTrayIconBeforeTheChatWindowAndShowsNothingButTheIcon) {
    WriteIni("[About0]\r\nShow=0\r\n");
    ASSERT_TRUE(program.Start());
    ASSERT_FALSE(shell.calls.empty());
    // The icon is in the area before the chat window has read its settings:
    // the designed tip is there first and replaced afterwards.
    EXPECT_EQ(shell.calls.front().message, win::NIM_ADD);
    EXPECT_EQ(shell.calls.front().wnd, Tray().TrayIcon1->Handle());
    std::vector<std::string> tips;
    // NIF_TIP marks the calls whose tip field is valid; the others are skipped. Repeats in a row
    // are folded, so A, A, B becomes A, B and the last two entries are truly different tips.
    for (const win::TShellCall& c : shell.calls)
        if (c.flags & win::NIF_TIP && (tips.empty() || tips.back() != c.tip)) tips.push_back(c.tip);
    // The index size() - 2 below would wrap round with fewer than two tips.
    ASSERT_GE(tips.size(), 2u);
    EXPECT_EQ(tips[tips.size() - 2], "Wendlow V1.6");
    EXPECT_EQ(tips.back(), "Brambix-Client V1.7 - Port 1007");
    EXPECT_EQ(Tray().TrayIcon1->ToolTip(), "Brambix-Client V1.7 - Port 1007");
    EXPECT_FALSE(Tray().TrayIcon1->Icon().Empty());

    // The tray form itself serves as the chat window's shell, the role a recording class plays in
    // the setup tests.
    EXPECT_EQ(Chat().Shell(), program.Form4.get());
    EXPECT_FALSE(Tray().isVisible());
    EXPECT_EQ(Tray().x(), -5000);
    EXPECT_EQ(Chat().x(), -5000) << "the chat window waits off-screen";
    EXPECT_FALSE(Tray().Ending());
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(ClientProgram, TrayMenuCarriesTheCaptionsOfItsBuild) {
    WriteIni("[About0]\r\nShow=0\r\n");
    ASSERT_TRUE(program.Start());
    const QList<QAction*> items = Tray().PopupMenu1->actions();
    // Has to hold before the loop indexes five entries in both lists.
    ASSERT_EQ(items.size(), 5);
    struct Item {
        QAction* action;
        const char* eng;
        const char* ger;
    };
    const std::vector<Item> expected = {
        {Tray().Chatscreen1, "Chatscreen", "Chatscreen"},
        {Tray().Setup1, "Setup", "Setup"},
        {Tray().About1, "About", "About"},
        {Tray().N1, "", ""},
        {Tray().Exit1, "Exit", "Ende"},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i], expected[size_t(i)].action) << i;
        EXPECT_EQ(win::QStringToAnsi(items[i]->text()),
                  win::kGerman ? expected[size_t(i)].ger : expected[size_t(i)].eng)
            << i;
    }
    // The separator has an empty caption, so its text alone would not tell it from an unnamed
    // item.
    EXPECT_TRUE(Tray().N1->isSeparator());
}

TEST_F(ClientProgram, TrayClickAndChatscreenBringTheChatWindowUpAndARightClickPopsTheMenu) {
    WriteIni("[About0]\r\nShow=0\r\n[Windows0]\r\nxpos=120\r\nypos=80\r\n");
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(Chat().x(), -5000);
    EXPECT_EQ(Tray().ContextMenu(), nullptr);

    TTrayIcon* icon = Tray().TrayIcon1;
    ASSERT_TRUE(win::SimulateTrayMouse(icon->Handle(), 0, win::WM_LBUTTONUP));
    // The click is handled in the event loop, so the test has to wait for it; the menu item
    // further down acts within trigger().
    EXPECT_TRUE(PumpUntil([&] { return Chat().x() != -5000; }));
    EXPECT_EQ(Chat().x(), 120) << "back where it was";
    EXPECT_TRUE(Chat().isVisible());
    EXPECT_EQ(Tray().ContextMenu(), Tray().PopupMenu1) << "the tray click hands the menu to the form";

    // Parks the window off-screen again, so that the menu item has something to bring back.
    Chat().HideChatWindow();
    ASSERT_EQ(Chat().x(), -5000);
    Tray().Chatscreen1->trigger();
    EXPECT_EQ(Chat().x(), 120);

    // The menu is expected at the cursor, so the recorder is given a known position before the
    // right click.
    shell.cursor = {300, 200};
    ASSERT_TRUE(win::SimulateTrayMouse(icon->Handle(), 0, win::WM_RBUTTONUP));
    EXPECT_TRUE(PumpUntil([&] { return !shell.popups.empty(); }));
    EXPECT_EQ(shell.popups.front().menu.data(), Tray().PopupMenu1);
    EXPECT_EQ(shell.popups.front().at, (win::POINT{300, 200}));
}

// A window the window manager minimised has no way back of its own (the
// progress window has no menu): the tray's click and "Chatscreen" bring
// every minimised window of the program back.
TEST_F(ClientProgram, TrayClickAndChatscreenBringBackAMinimisedProgressWindow) {
    WriteIni("[About0]\r\nShow=0\r\n");
    ASSERT_TRUE(program.Start());
    QWidget& progress = *Chat().Form8;
    progress.show();
    for (const char* way : {"click", "Chatscreen"}) {
        // Adds the minimised bit and keeps the other state bits, as a window manager would.
        progress.setWindowState(progress.windowState() | Qt::WindowMinimized);
        ASSERT_TRUE(progress.isMinimized());
        if (std::string(way) == "click")
            ASSERT_TRUE(win::SimulateTrayMouse(Tray().TrayIcon1->Handle(), 0, win::WM_LBUTTONUP));
        else Tray().Chatscreen1->trigger();
        EXPECT_TRUE(PumpUntil([&] { return !progress.isMinimized(); })) << way;
        EXPECT_TRUE(progress.isVisible()) << way;
    }
    progress.hide();
}

TEST_F(ClientProgram, AboutDisablesTheFirstThreeItemsWhileItIsOpenAndEnablesThemAfter) {
    QObject timers;  // the test's timers die with it
    WriteIni("[About0]\r\nShow=0\r\n");
    ASSERT_TRUE(program.Start());
    bool disabledWhileOpen = false;
    bool exitStayedEnabled = false;
    bool wasClientBox = false;
    // About1's trigger does not return while the box is open, so the checks are queued beforehand
    // and run in the box's own loop. A failed ASSERT leaves only this lambda; the flags then stay
    // false and the checks at the end fail too.
    QTimer::singleShot(100, &timers, [&] {
        ASSERT_NE(Tray().AboutBox(), nullptr);
        disabledWhileOpen =
            !Tray().Chatscreen1->isEnabled() && !Tray().Setup1->isEnabled() && !Tray().About1->isEnabled();
        exitStayedEnabled = Tray().Exit1->isEnabled();
        wasClientBox = win::QStringToAnsi(Tray().AboutBox()->Label1->text()) == "Brambix-Client V1.7";
        Tray().AboutBox()->FormClick();
    });
    // Closes a box that the first timer could not close, so the test fails instead of hanging. If
    // the box has gone by then, nothing happens.
    QTimer::singleShot(5000, &timers, [&] {
        if (Tray().AboutBox()) Tray().AboutBox()->done(0);
    });
    Tray().About1->trigger();
    EXPECT_TRUE(disabledWhileOpen);
    EXPECT_TRUE(exitStayedEnabled);
    EXPECT_TRUE(wasClientBox);
    EXPECT_EQ(Tray().AboutBox(), nullptr) << "the box is freed once it has closed";
    for (QAction* a : {Tray().Chatscreen1, Tray().Setup1, Tray().About1}) EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(Tray().Ending());
}

// Exit saves the chat window's place, leaves the server and ends; what it
// writes as the left edge depends on whether the window is on the screen.
TEST_F(ClientProgram, ExitSavesTheGeometryLeavesTheServerAndEnds) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgramName(), FreePort())) << server.StdErr();
    RawClient other;
    ASSERT_TRUE(Login(other, server.Port(), "watcher"));

    struct Case {
        const char* name;
        bool showAndMove;
        const char* xpos;
    };
    for (const Case& c :
         {Case{"hidden: the remembered left edge", false, "123"}, Case{"on the screen: its left edge", true, "250"}}) {
        SCOPED_TRACE(c.name);
        // Each pass has its own folder and program, so the geometry saved by the first cannot
        // reach the second.
        TempWinDir own;
        own.write("client.ini", ConnectingIni(server.Port(), "traynick") +
                                    "[Windows0]\r\nxpos=123\r\nypos=40\r\n"
                                    "width=400\r\nheight=170\r\n");
        TClientProgram p;
        ASSERT_TRUE(p.Start());
        // Waits until the server has announced the client; otherwise Exit could come before the
        // login and there would be no leaving to see.
        ASSERT_TRUE(other.WaitFor("cmd_newuser|traynick"));
        ASSERT_TRUE(PumpUntil([&] { return p.Form1->IsConnected; }));
        other.TakeReceived();
        if (c.showAndMove) {
            p.Form4->Chatscreen1->trigger();
            // Only the left edge is moved. The hidden window stands at -5000, which must not be
            // saved, so the first case expects the 123 from the file and this one expects 250.
            p.Form1->move(250, p.Form1->y());
        }
        // Read before Exit, as the expected ypos comes from the window and not from the ini file.
        const int top = p.Form1->y();
        p.Form4->Exit1->trigger();
        EXPECT_TRUE(p.Form4->Ending());
        EXPECT_TRUE(other.WaitFor("cmd_userleft|traynick"));
        const std::string ini = own.read("client.ini");
        EXPECT_EQ(IniValue(ini, "Windows0", "xpos"), c.xpos);
        EXPECT_EQ(IniValue(ini, "Windows0", "ypos"), std::to_string(top));
        EXPECT_EQ(IniValue(ini, "Windows0", "width"), "400");
        EXPECT_EQ(IniValue(ini, "Windows0", "height"), "170");
        EXPECT_NE(IniValue(ini, "Windows0", "header"), "<missing>");
    }
    // The server must survive the leaving of both clients.
    EXPECT_TRUE(server.Running());
}

// There is no server to say goodbye to here, and that must neither stop the exit nor open a
// message box.
TEST_F(ClientProgram, ExitWithoutAConnectionStillEnds) {
    WriteIni("[About0]\r\nShow=0\r\n");
    ASSERT_TRUE(program.Start());
    Tray().Exit1->trigger();
    EXPECT_TRUE(Tray().Ending());
    EXPECT_TRUE(win::Terminated());
    EXPECT_NE(Ini("Windows0", "xpos"), "<missing>");
    EXPECT_TRUE(boxes.errors.empty()) << "the failed send is reported in the chat list, not in a box";
}

TEST_F(ClientProgram, ExitDuringTheFirstRunAboutBoxEndsTheStartUpBeforeAnyConnect) {
    QObject timers;  // the test's timers die with it
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgramName(), FreePort())) << server.StdErr();
    RawClient other;
    ASSERT_TRUE(Login(other, server.Port(), "watcher"));
    other.TakeReceived();
    // No "Show" key: the about box is due, and a connect would follow it.
    WriteIni("[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
             "\r\nNick=early\r\nOnstartconnect=1\r\n");

    bool sawBox = false, sawItemsDisabled = false;
    // Start() does not return while the about box is open, so this runs in the middle of the
    // start-up, from the box's own loop.
    QTimer::singleShot(200, &timers, [&] {
        ASSERT_NE(Tray().AboutBox(), nullptr);
        sawBox = true;
        sawItemsDisabled = !Tray().Chatscreen1->isEnabled() && !Tray().Setup1->isEnabled() &&
                           !Tray().About1->isEnabled() && Tray().Exit1->isEnabled();
        Tray().Exit1->trigger();
    });
    // Safety net: never hang when the box does not open or close.
    bool netNeeded = false;
    QTimer::singleShot(5000, &timers, [&] {
        // Form4 is tested first because the start-up may not have got as far as creating the tray
        // form.
        if (program.Form4 && Tray().AboutBox()) {
            netNeeded = true;
            Tray().AboutBox()->done(0);
        }
    });
    // False tells the caller that the start-up was ended by Exit and that there is nothing left to
    // run.
    EXPECT_FALSE(program.Start());
    EXPECT_FALSE(netNeeded) << "Exit closes the box itself";
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(sawItemsDisabled);
    EXPECT_TRUE(Tray().Ending());
    EXPECT_EQ(Tray().AboutBox(), nullptr);
    // Written this early, the key keeps the box from coming up again at the next start, even
    // though this one was cut short.
    EXPECT_EQ(Ini("About0", "Show"), "0") << "written before the box opened";
    EXPECT_NE(Ini("Windows0", "xpos"), "<missing>") << "Exit saved the geometry";
    EXPECT_FALSE(Chat().IsConnected);
    // The connect that would have followed the box never starts.
    PumpFor(300);
    // A missing event cannot be waited for, so the pumping above gives a late connect time to show
    // up in the watcher's log.
    EXPECT_EQ(other.Received().find("cmd_newuser|early"), std::string::npos) << other.Received();
}

}  // namespace
