// The server program as a whole, in process: start-up order, tray form and
// its menu, the setup dialog, shutdown.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/ansi.h"
#include "platform/shell.h"
#include "platform/sysutils.h"
#include "server/serverabout.h"
#include "server/serversetup.h"
#include "server/servertray.h"
#include "tests/e2e/settingsfile.h"
#include "tests/server/serverfixture.h"

using namespace testing_support;

namespace {

// Sets the program's first argument for the test's lifetime.
class Argument {
public:
    // Keeps the bare pointer, so the string has to outlive this object, as the literals passed
    // here do. A null argument gives a count of 1: the program then sees its own name and no first
    // argument.
    explicit Argument(const char* arg) {
        argv_[0] = const_cast<char*>("harbeck");
        argv_[1] = const_cast<char*>(arg);
        win::SetCommandLine(arg ? 2 : 1, argv_);
    }
    // Leaves a command line of one entry, the program name, and does not bring back what was set
    // before the constructor ran.
    ~Argument() {
        argv_[1] = nullptr;
        win::SetCommandLine(1, argv_);
    }

private:
    // The third slot stays null, so the array still ends in a null pointer when both other slots
    // are filled, as an argv does.
    char* argv_[3] = {nullptr, nullptr, nullptr};
};

// Member order matters: the folder and the two recorders are constructed before the program and
// destroyed after it, so they outlast whatever the program still does while it is torn down.
class Program : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs dialogs;
    win::ShellRecorder shell;
    // Constructed here but not started. A test writes its Server.ini first and then calls Start(),
    // because start-up reads the settings.
    TServerProgram program;

    void WriteIni(const std::string& text) { dir.write("Server.ini", text); }
    std::string Ini(const std::string& section, const std::string& key) {
        return IniValue(dir.read("Server.ini"), section, key);
    }
    // The files here ask for port 0, which lets the system pick a free one, so a client has to be
    // given the number really bound. The tool tip goes on showing the configured text, "Port 0".
    int Port() { return program.Form1->TcpServer1->BoundPort(); }
    std::string LastTip() { return program.Form2->TrayIcon1->ToolTip(); }
};

// The first character of "5th" picks the sections ending in 5. Config0 holds "abc" as a trap: had
// it been read as the port, an error box would have been recorded.
TEST_F(Program, StartsTrayFormStatusWindowAndSetupInOrderWithTheProfileCharacter) {
    Argument arg("5th");
    WriteIni("[About5]\r\nShow=0\r\n[Config5]\r\nPort=0\r\n[Config0]\r\nPort=abc\r\n");
    ASSERT_TRUE(program.Start());
    EXPECT_EQ(program.Form1->ProfileChar(), '5');
    EXPECT_EQ(program.Form3->ProfileChar(), '5');
    EXPECT_GT(Port(), 0);
    EXPECT_TRUE(dialogs.errors.empty()) << "Config0 was never read";
    // Nothing of the program is seen but its icon.
    EXPECT_FALSE(program.Form2->isVisible());
    EXPECT_FALSE(program.Form1->isVisible());
    EXPECT_FALSE(program.Form3->isVisible());
    EXPECT_EQ(program.Form2->x(), -5000);
    ASSERT_FALSE(shell.calls.empty());
    // The first call recorded must be the one that adds the icon; a change to an icon not yet
    // added would have nothing to act on.
    EXPECT_EQ(shell.calls.front().message, win::NIM_ADD);
    EXPECT_EQ(LastTip(), "Brambix-Server V1.7 - Port 0");
    EXPECT_EQ(program.Form2->herunterfahren1->text(), win::kGerman ? "Herunterfahren" : "Shutdown");

    // Saving follows the profile too: 1234 has to arrive in Config5 while Config0 keeps its "abc".
    program.Form3->port->setText("1234");
    program.Form3->speichern();
    EXPECT_EQ(Ini("Config5", "Port"), "1234");
    EXPECT_EQ(Ini("Config0", "Port"), "abc");
}

// The status window's gradient caption bar names the program once, on
// aqua, with the page control below it; the setup dialog's notice sits
// where it was designed and is never cut off.
TEST_F(Program, CaptionBarAndTheSetupNoticeAsDesigned) {
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    TForm1* f = program.Form1.get();
    ASSERT_NE(f->MSOfficeCaption1, nullptr);
    EXPECT_EQ(f->MSOfficeCaption1->AppNameText.Caption, "Brambix-Server V1.7");
    EXPECT_EQ(f->MSOfficeCaption1->Color, win::clAqua);
    EXPECT_EQ(f->MSOfficeCaption1->Enabled, win::geAlways);
    EXPECT_EQ(win::QStringToAnsi(f->MSOfficeCaption1->Text()).find("Brambix-Server V1.7"), 0u);
    // find and rfind both giving 0 means that the first and the last occurrence are the same one,
    // at the very start of the text.
    EXPECT_EQ(win::QStringToAnsi(f->MSOfficeCaption1->Text()).rfind("Brambix-Server V1.7"), 0u) << "named once";
    f->show();
    PumpUntil([&] { return f->isVisible(); });
    const QImage bar = f->MSOfficeCaption1->grab().toImage();
    EXPECT_EQ(bar.width(), f->width());
    // The leftmost column, halfway down, is taken because the gradient has to start there with the
    // pure caption colour.
    EXPECT_EQ(bar.pixelColor(0, bar.height() / 2), QColor(0, 255, 255));
    EXPECT_EQ(f->Page->geometry(),
              QRect(0, win::TMSOfficeCaption::kHeight, f->width(), f->height() - win::TMSOfficeCaption::kHeight));
    // The page must follow a resize: at 500 by 250 it keeps its top edge at kHeight and takes the
    // 250 - kHeight pixels left below the bar.
    f->resize(500, 250);
    EXPECT_EQ(f->Page->geometry(), QRect(0, win::TMSOfficeCaption::kHeight, 500, 250 - win::TMSOfficeCaption::kHeight))
        << "it fills the window";
    f->hide();

    QLabel* notice = program.Form3->Label2;
    EXPECT_EQ(notice->pos(), QPoint(20, 115));
    EXPECT_EQ(notice->height(), 13);
    // A lower bound and not an exact width, since the width of the text depends on the font found.
    // The next two checks hold it between what the text needs and the edge of the dialog.
    EXPECT_GE(notice->width(), 259);
    EXPECT_GE(notice->width(), notice->sizeHint().width()) << "the notice is not cut off";
    EXPECT_LE(notice->geometry().right(), program.Form3->width());
}

TEST_F(Program, TrayClickAndMenuShowTheWindows) {
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    TTrayIcon* icon = program.Form2->TrayIcon1;
    // Goes in through the icon's handle, as a mouse message from the shell would. The window is
    // then waited for, so the test does not depend on its being shown within the call itself.
    ASSERT_TRUE(win::SimulateTrayMouse(icon->Handle(), 0, win::WM_LBUTTONUP));
    EXPECT_TRUE(PumpUntil([&] { return program.Form1->isVisible(); }));
    program.Form1->close();
    EXPECT_FALSE(program.Form1->isVisible()) << "closing the status window only hides it";

    program.Form2->ffnen1->trigger();
    EXPECT_TRUE(program.Form1->isVisible());

    program.Form2->Setup1->trigger();
    ASSERT_TRUE(program.Form3->isVisible());
    EXPECT_EQ(program.Form3->port->text(), "0") << "the port in force";
    program.Form3->port->setText("typed");
    // Choosing the menu item fills the field when the dialog is closed. With the dialog already
    // open the field must be left alone, or the user's typing would be lost.
    program.Form2->Setup1->trigger();
    EXPECT_EQ(program.Form3->port->text(), "typed") << "an open dialog keeps what was typed";
    program.Form3->close();
    EXPECT_FALSE(program.Form3->isVisible());

    // A right click pops the menu up at the cursor.
    shell.cursor = {300, 200};
    ASSERT_TRUE(win::SimulateTrayMouse(icon->Handle(), 0, win::WM_RBUTTONUP));
    EXPECT_TRUE(PumpUntil([&] { return !shell.popups.empty(); }));
    EXPECT_EQ(shell.popups.front().menu.data(), program.Form2->PopupMenu1);
    EXPECT_EQ(shell.popups.front().at, (win::POINT{300, 200}));
}

// Three port values are kept apart here: 0 is in force, 3000 is saved for the next start, and 4000
// is typed and then cancelled.
TEST_F(Program, OkSavesThePortForLaterAndCancelKeepsIt) {
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    int port = Port();
    program.Form2->Setup1->trigger();
    program.Form3->port->setText("3000");
    program.Form3->ok->click();
    EXPECT_FALSE(program.Form3->isVisible());
    EXPECT_EQ(Ini("Config0", "Port"), "3000");
    EXPECT_EQ(Port(), port) << "the old port stays in force";
    EXPECT_EQ(LastTip(), "Brambix-Server V1.7 - Port 0");

    program.Form2->Setup1->trigger();
    EXPECT_EQ(program.Form3->port->text(), "0") << "the dialog shows the port in force";
    program.Form3->port->setText("4000");
    program.Form3->abbruch->click();
    EXPECT_FALSE(program.Form3->isVisible());

    // Shutdown writes the settings again. It must write the 3000 saved by OK, neither the 0 still
    // in force nor the cancelled 4000.
    program.Form1->herunterfahren();
    EXPECT_EQ(Ini("Config0", "Port"), "3000");
}

TEST_F(Program, RestartTellsEveryClientAndListensAnew) {
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    int old = Port();
    RawClient c[3];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Login(c[i], old, "u" + std::to_string(i)));
    // Drops what the logins brought in, so that the later comparison sees the restart's own output
    // and nothing else.
    for (RawClient& x : c) x.TakeReceived();

    // A port of our own that is free now: listen on it after the restart.
    RawClient probe;
    // The scout is a second status window with a folder of its own. It listens on port 0, its
    // number is noted, and the end of the block destroys it and frees that port for the restart.
    int fresh = 0;
    {
        TForm1 scout(nullptr);
        TempWinDir other;
        other.write("Server.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
        scout.Create();
        fresh = scout.TcpServer1->BoundPort();
    }
    program.Form2->Setup1->trigger();
    program.Form3->port->setText(QString::number(fresh));
    program.Form3->BitBtn3->click();
    for (RawClient& x : c) {
        // The close is awaited before the text is compared; by then whatever the server sent ahead
        // of closing has arrived.
        EXPECT_TRUE(x.WaitClosed());
        EXPECT_EQ(x.Received(), "cmd_disconnect|");
    }
    EXPECT_FALSE(program.Form3->isVisible());
    EXPECT_EQ(Port(), fresh);
    // Three users were logged in before the restart, so a 0 shows that the count was reset and not
    // carried over.
    EXPECT_EQ(program.Form1->users->Wert(), "0");
    EXPECT_EQ(Ini("Config0", "Port"), std::to_string(fresh));
    EXPECT_TRUE(Login(probe, fresh, "late"));
}

// The old listener is closed before the new port is tried. A text that is neither a number nor a
// service name therefore leaves the server without a listener, and the dialog stays open for
// another entry.
TEST_F(Program, RestartWithAPortThatNamesNothingShowsTheErrorAndStaysOpen) {
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    program.Form2->Setup1->trigger();
    program.Form3->port->setText("nowhere");
    program.Form3->BitBtn3->click();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "'nowhere' is not a valid integer value");
    EXPECT_TRUE(program.Form3->isVisible());
    EXPECT_NE(program.Form1->TcpServer1->State, ssListening);
}

TEST_F(Program, ShutdownSavesEverythingAndEndsTheProgram) {
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    RawClient c;
    ASSERT_TRUE(Login(c, Port(), "bob"));
    c.TakeReceived();
    // The status window and the setup dialog are both open when the shutdown comes, so it has to
    // work with windows still showing.
    program.Form1->show();
    program.Form2->Setup1->trigger();
    program.Form2->herunterfahren1->trigger();
    EXPECT_TRUE(program.Form2->Ending());
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.Received(), "cmd_disconnect|");
    // Checks that the keys were written, not their values, since the window's place depends on the
    // screen. The port can be compared exactly.
    for (const char* key : {"max", "limit", "accept", "deny"}) EXPECT_FALSE(Ini("Security0", key).empty()) << key;
    for (const char* key : {"width", "height", "xpos", "ypos"}) EXPECT_FALSE(Ini("Windows0", key).empty()) << key;
    EXPECT_EQ(Ini("Config0", "Port"), "0");
}

// Without an About0 section the about box opens inside Start(), which does not return until the
// box has closed. The steps in between therefore have to come from timers.
TEST_F(Program, ShutdownDuringTheFirstRunAboutBoxSavesAndEndsWithoutListening) {
    QObject timers;  // the test's timers die with it
    WriteIni("[Config0]\r\nPort=0\r\n[Security0]\r\nmax=7\r\n");
    bool sawItemsDisabled = false;
    // An ASSERT in here leaves the lambda and not the test, so sawItemsDisabled would stay false
    // and be caught after Start().
    QTimer::singleShot(200, &timers, [&] {
        ASSERT_NE(program.Form2->AboutBox(), nullptr);
        sawItemsDisabled = !program.Form2->ffnen1->isEnabled() && !program.Form2->Setup1->isEnabled() &&
                           !program.Form2->About1->isEnabled() && program.Form2->herunterfahren1->isEnabled();
        program.Form2->herunterfahren1->trigger();
    });
    // Safety net: never hang when the box does not open.
    QTimer::singleShot(5000, &timers, [&] {
        if (program.Form2 && program.Form2->AboutBox()) program.Form2->AboutBox()->done(0);
    });
    EXPECT_FALSE(program.Start());
    EXPECT_TRUE(sawItemsDisabled);
    EXPECT_EQ(program.Form1->TcpServer1->State, ssClosed) << "nothing listens after Shutdown";
    // The flag is set although the box was cut short by the shutdown, so the next start does not
    // open it again.
    EXPECT_EQ(Ini("About0", "Show"), "0");
    EXPECT_EQ(Ini("Security0", "max"), "7") << "saved as read";
    EXPECT_EQ(Ini("Config0", "Port"), "0");
    EXPECT_EQ(program.Form3, nullptr) << "the rest of start-up is skipped";
}

TEST_F(Program, AboutFromTheTrayMenuKeepsServingAndReenablesTheItems) {
    QObject timers;  // the test's timers die with it
    WriteIni("[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n");
    ASSERT_TRUE(program.Start());
    RawClient a, b;
    ASSERT_TRUE(Login(a, Port(), "amy"));
    ASSERT_TRUE(Login(b, Port(), "bob"));
    a.TakeReceived();
    bool served = false;
    // Runs inside the box's own event loop, because the trigger() further down returns after the
    // box has closed. The answer reaching the first client proves that the server's sockets are
    // still served in that loop.
    QTimer::singleShot(100, &timers, [&] {
        b.Send("cmd_write|1|bob| during about");
        served = a.WaitFor("cmd_message|1|bob| during about");
        EXPECT_FALSE(program.Form2->About1->isEnabled());
        // Closes the box by the handler of a click on it, which also lets the blocked trigger()
        // return.
        program.Form2->AboutBox()->FormClick();
    });
    QTimer::singleShot(8000, &timers, [&] {
        if (program.Form2->AboutBox()) program.Form2->AboutBox()->done(0);
    });
    program.Form2->About1->trigger();
    EXPECT_TRUE(served);
    EXPECT_EQ(program.Form2->AboutBox(), nullptr) << "the box is freed after it closed";
    EXPECT_TRUE(program.Form2->ffnen1->isEnabled());
    EXPECT_TRUE(program.Form2->Setup1->isEnabled());
    EXPECT_TRUE(program.Form2->About1->isEnabled());
}

}  // namespace
