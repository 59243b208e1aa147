// The chat window's connection and settings: against the real server
// program, against a scripted server for the replies a real one will not
// give on demand, and with client.ini in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/clientmain.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "tests/common/dialogs.h"
#include "tests/common/scriptedserver.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

using Strings = std::vector<std::string>;

// Records what the window asks of its shell instead of showing anything. All windows of a test
// share one instance, so the vectors hold the calls of both clients in the order they came.
class ConnShell : public TClientShell {
public:
    Strings toolTips;
    // One entry per call, so {false, true} shows that the menu was turned off first and on again
    // afterwards.
    std::vector<bool> menuStates;
    int aboutShown = 0;
    // Runs inside ShowAboutBox, while TForm1::Create is still on the stack. A test uses it to look
    // at the state at that moment or to change it.
    std::function<void()> onAbout;
    bool ending = false;
    void SetToolTip(const std::string& t) override { toolTips.push_back(t); }
    void SetMenuItemsEnabled(bool e) override { menuStates.push_back(e); }
    void ShowAboutBox() override {
        ++aboutShown;
        if (onAbout) onAbout();
    }
    bool Ending() const override { return ending; }
};

// Picks the expected text by the language the client was built for. The strings are ANSI bytes,
// compared with the list box lines as stored, leading digit included.
const char* T(const char* eng, const char* ger) { return win::kGerman ? ger : eng; }
std::string Connecting() { return T("0system> Connecting to Server....", "0system> verbinde zum Server...."); }
std::string NotConnected() { return T("0system> not connected.", "0system> nicht verbuden."); }
std::string Greeting(int n) {
    return win::kGerman ? "0Harbeck V1.7 - Es sind " + std::to_string(n) + " Benutzer anwesend."
                        : "0Harbeck V1.7 - There are " + std::to_string(n) + " users online.";
}
std::string Joined(const std::string& n) { return "0" + n + " " + T("has joined.", "ist gekommen"); }
std::string Left(const std::string& n) { return "0" + n + " " + T("has left...", "ist gegangen"); }
std::string Exists(const std::string& n) {
    return "0" + n + " " + T("already exists! - try again.", "gibt es schon. nochmal versuchen.");
}
std::string KnownAs(const std::string& a, const std::string& b) {
    // The \xDF escape ends at the t because t is no hex digit; a letter from a to f there would be
    // swallowed into the escape.
    return "0" + a + " " + T("is now known as", "hei\xDFt jetzt") + " " + b + ".";
}

// The names in row order with duplicates kept, so comparisons check order as well as content.
Strings Nicks(const TForm1& f) {
    Strings out;
    for (int i = 0; i < f.Nicklist->count(); ++i) out.push_back(win::QStringToAnsi(f.Nicklist->item(i)->text()));
    return out;
}
Strings History(const TForm1& f) {
    Strings out;
    for (int i = 0; i < f.nachricht->count(); ++i) out.push_back(win::QStringToAnsi(f.nachricht->itemText(i)));
    return out;
}
// Searches all lines. Use it where another line may already have followed the awaited one; Last is
// the stricter check.
bool HasLine(const TForm1& f, const std::string& l) {
    const auto& lines = f.Listbox1->Lines();
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}
// The Count check matters: back() on an empty vector is undefined, and a wait may ask before the
// first line is there.
std::string Last(const TForm1& f) { return f.Listbox1->Count() ? f.Listbox1->Lines().back() : std::string(); }

// The value of a key in a settings text (sections and keys without case).
std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
    // The section being read, in lower case. It is empty until the first header, so keys above it
    // belong to no named section.
    std::string current;
    size_t pos = 0;
    while (pos < ini.size()) {
        size_t end = ini.find('\n', pos);
        // A last line without a line break still counts: find gives npos, substr takes the rest,
        // and pos moves to the end so that the loop stops.
        std::string line = ini.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? ini.size() : end + 1;
        // Lines may end in CR LF; with the CR left on, the value of "Show=0" would compare as
        // "0\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto lower = [](std::string s) {
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which bytes above 127 have where char is signed.
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        if (!line.empty() && line[0] == '[') {
            // The second argument is a length: in "[About0]" the bracket is at 7, so 6 characters
            // from index 1 give "About0".
            current = lower(line.substr(1, line.find(']') - 1));
            continue;
        }
        // Splits at the first equals sign, so a value may hold more of them. Nothing is trimmed,
        // and the first matching key wins.
        const size_t eq = line.find('=');
        if (eq != std::string::npos && current == lower(section) && lower(line.substr(0, eq)) == lower(key))
            return line.substr(eq + 1);
    }
    // Not an empty string, so that a missing key can be told from one with an empty value, such as
    // "Backcol=".
    return "<missing>";
}

// Gives each test its own folder, recorded dialogs, shell and command line. Windows are locals of
// the test bodies and so are destroyed before the shell they point to.
class ClientTest : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs dialogs;
    ConnShell shell;
    // The command line belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    Strings savedArgs;

    void SetUp() override {
        // Runs up to and including ParamCount, since index 0 is the program name and is not
        // counted.
        for (int i = 0; i <= win::ParamCount(); ++i) savedArgs.push_back(win::ParamStr(i));
        // A program name without an argument selects profile '0', which the sections written by
        // Client rely on. An argument of the test runner could select another one.
        SetArgs({"wendlow"});
    }
    void TearDown() override { SetArgs(savedArgs); }
    // The settings file, under whichever case it was created.
    std::string Ini() const {
        // Where file names are case-sensitive these are two different files; the capitalised one
        // is read only if the other gives no text.
        const std::string lower = dir.read("client.ini");
        return lower.empty() ? dir.read("Client.ini") : lower;
    }
    // Takes the strings by value because SetCommandLine wants writable char pointers. They point
    // into this copy and are valid only until the function returns.
    static void SetArgs(Strings args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        win::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // A chat window on these settings, the about box off.
    std::unique_ptr<TForm1> Client(int port, const std::string& nick, const std::string& extra = "") {
        // The file must be written before Create reads it. A second call replaces the file, which
        // does not disturb an earlier client that has already read its settings. The text in extra
        // continues [Config0] unless it opens a section of its own.
        dir.write("client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                                    "\r\nNick=" + nick + "\r\n" + extra);
        auto f = std::make_unique<TForm1>(&shell);
        f->Create();
        return f;
    }
    // The click only starts the connection; IsConnected changes later, while events are being
    // handled. The result is false if that does not happen in time.
    bool Connect(TForm1& f) {
        f.Connect1->trigger();
        return PumpUntil([&] { return f.IsConnected; });
    }
    // Calls the key handler directly with 13, the code of Enter, so neither focus nor a visible
    // window is needed. Real key events are covered by the history test.
    static void Type(TForm1& f, const std::string& text) {
        f.nachricht->setEditText(win::AnsiToQString(text));
        f.nachrichtKeyUp(13);
    }
};

// The server must speak the client's language, because the greeting and other texts come from it
// and are compared word for word.
std::string ServerProgram() { return win::kGerman ? "harbeck-ger" : "harbeck-eng"; }

// ------------------------------------------------------------ against the real server

TEST_F(ClientTest, TwoClientsLogInChatChangeNicksAndLeave) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(server.Port(), "alice");
    auto b = Client(server.Port(), "bob");

    a->Connect1->trigger();
    // Checked without waiting for events: the line is there as soon as the click returns.
    EXPECT_EQ(Last(*a), Connecting());
    EXPECT_EQ(win::QStringToAnsi(a->Connect1->text()), "Connect") << "until the connection is made";
    ASSERT_TRUE(PumpUntil([&] { return HasLine(*a, Greeting(1)); }));
    EXPECT_TRUE(a->IsConnected);
    EXPECT_TRUE(a->nachricht->isEnabled());
    EXPECT_EQ(win::QStringToAnsi(a->Connect1->text()), "Disconnect");
    EXPECT_EQ(shell.toolTips.back(), "Brambix-Client V1.7 - Port " + std::to_string(server.Port()));
    // The names arrive after the greeting, as the answer to a request the client sends on being
    // greeted, so they need a wait of their own.
    ASSERT_TRUE(PumpUntil([&] { return Nicks(*a) == Strings{"alice"}; }));

    ASSERT_TRUE(Connect(*b));
    ASSERT_TRUE(PumpUntil([&] { return Nicks(*b) == (Strings{"alice", "bob"}); }));
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == Joined("bob"); }));
    EXPECT_EQ(Nicks(*a), (Strings{"alice", "bob"}));

    // A chat line shows on both sides only when the server sends it back.
    a->Farbe = "2";
    const size_t before = a->Listbox1->Lines().size();
    // The bar and the byte \xE9 must come back unchanged: bars inside the text do not split it.
    Type(*a, "hi | there \xE9");
    EXPECT_EQ(a->Listbox1->Lines().size(), before);
    EXPECT_TRUE(a->nachricht->currentText().isEmpty());
    const std::string line = "2|alice| hi | there \xE9";
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == line && Last(*b) == line; }));

    // A granted nick change (what the setup dialog asks for).
    a->TCPClient1->SendString("cmd_changenick|alice|carol");
    // Each client gets the news over its own connection, so both must be waited for before either
    // one's state is checked.
    ASSERT_TRUE(
        PumpUntil([&] { return Last(*a) == KnownAs("alice", "carol") && Last(*b) == KnownAs("alice", "carol"); }));
    EXPECT_EQ(a->Nick, "carol");
    EXPECT_EQ(b->Nick, "bob");
    EXPECT_EQ(win::QStringToAnsi(a->windowTitle()), "Brambix-Client V1.7 - carol");
    // The old name's row is gone and the new name stands at the end; it does not take over the old
    // position.
    EXPECT_EQ(Nicks(*a), (Strings{"bob", "carol"}));
    EXPECT_EQ(Nicks(*b), (Strings{"bob", "carol"}));

    // Disconnect: the server sees the leave; the leaving side shows nothing.
    const size_t bLines = b->Listbox1->Lines().size();
    b->Connect1->trigger();
    // Checked without a wait: unlike connecting, disconnecting takes effect within the click.
    EXPECT_FALSE(b->IsConnected);
    EXPECT_EQ(win::QStringToAnsi(b->Connect1->text()), "Connect");
    EXPECT_FALSE(b->nachricht->isEnabled());
    EXPECT_TRUE(Nicks(*b).empty());
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == Left("bob"); }));
    EXPECT_EQ(Nicks(*a), Strings{"carol"});
    EXPECT_EQ(b->Listbox1->Lines().size(), bLines);
    // The file written by Client has no [Windows0] section, so finding the key proves that
    // disconnecting saved the window's place.
    EXPECT_NE(IniValue(Ini(), "Windows0", "width"), "<missing>");

    // The close box hides the window; the connection stays.
    EXPECT_FALSE(a->close());
    EXPECT_EQ(a->x(), -5000);
    Type(*a, "still here");
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == "2|carol| still here"; }));
    EXPECT_TRUE(a->IsConnected);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ClientTest, ANickInUseIsShownAndTheServersCloseEndsTheConnection) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(server.Port(), "alice");
    auto b = Client(server.Port(), "alice");
    ASSERT_TRUE(Connect(*a));
    ASSERT_TRUE(PumpUntil([&] { return HasLine(*a, Greeting(1)); }));
    // Does not use Connect: the server hangs up so soon that IsConnected could be true and false
    // again between two looks, and the wait would miss it.
    b->Connect1->trigger();
    // The server closes right after its answer: the answer must still be read.
    ASSERT_TRUE(PumpUntil([&] { return Last(*b) == Exists("alice"); }))
        << ::testing::PrintToString(b->Listbox1->Lines());
    // The refusal itself resets the button and input line, while IsConnected falls only with the
    // server's close, waited for below.
    EXPECT_EQ(win::QStringToAnsi(b->Connect1->text()), "Connect");
    EXPECT_FALSE(b->nachricht->isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return !b->IsConnected; })) << "the server closes next";
    EXPECT_TRUE(Nicks(*b).empty());
    EXPECT_TRUE(a->IsConnected);
}

TEST_F(ClientTest, ExitSavesLeavesTheServerAndEndsTheProgram) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(server.Port(), "alice");
    auto b = Client(server.Port(), "bob");
    ASSERT_TRUE(Connect(*a));
    // Logged in with its names list before the next one comes: messages for
    // one client that arrive together are taken as one.
    ASSERT_TRUE(PumpUntil([&] { return a->Nicklist->count() == 1; }));
    ASSERT_TRUE(Connect(*b));
    ASSERT_TRUE(PumpUntil([&] { return Nicks(*a).size() == 2; }));
    b->EXIT1->trigger();
    EXPECT_TRUE(win::Terminated());
    // The leave must still reach the server although the program is already marked as ending.
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == Left("bob"); }));
    // Only b has saved by now, so the height in the shared file is b's.
    EXPECT_EQ(IniValue(Ini(), "Windows0", "height"), std::to_string(b->height()));
}

// ------------------------------------------------------------ connection failures

TEST_F(ClientTest, ARefusedConnectShowsItsTextAndAnotherClickTriesAgain) {
    // A free port has no listener, so the connection is refused.
    auto a = Client(FreePort(), "alice");
    a->Connect1->trigger();
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == "0system> Connection refused"; }));
    EXPECT_EQ(win::QStringToAnsi(a->Connect1->text()), "Connect");
    EXPECT_FALSE(a->IsConnected);
    a->Connect1->trigger();
    // Proves that a second attempt began. It also ensures that the next wait cannot be satisfied
    // by the refusal line of the first.
    EXPECT_EQ(Last(*a), Connecting());
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == "0system> Connection refused"; }));
    // Now a server is there: the same client connects.
    ScriptedServer s;
    // Port is text and is read at connect time, so changing it on a living client takes effect
    // with the next click.
    a->TCPClient1->Port = std::to_string(s.Port());
    ASSERT_TRUE(Connect(*a));
    EXPECT_TRUE(s.WaitReceived("rep_identify|7|alice"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ClientTest, AHostThatDoesNotResolveShowsItsErrorLine) {
    auto a = Client(FreePort(), "alice", "");
    // The name ending in .invalid is reserved and does not resolve.
    a->TCPClient1->Host = "no-such-host.invalid";
    a->Connect1->trigger();
    // Read straight after the click, with no pumping: the failed lookup is reported before trigger
    // returns. Two texts are accepted because resolvers differ in their answer.
    const std::string last = Last(*a);
    EXPECT_TRUE(last == "0system> Host not found" || last == "0system> Non authoritative - host not found") << last;
    EXPECT_EQ(win::QStringToAnsi(a->Connect1->text()), "Connect");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ClientTest, APortThatIsNoNumberShowsAnErrorAndTheClientGoesOn) {
    // Onstartconnect=1 makes Create itself try to connect, so the bad port is met during start-up.
    dir.write("client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nPort=abc\r\nOnstartconnect=1\r\n");
    TForm1 f(&shell);
    f.Create();
    ASSERT_EQ(dialogs.shown.size(), 1u) << "the start-up connect";
    EXPECT_NE(dialogs.shown[0].find("abc"), std::string::npos) << dialogs.shown[0];
    // The second line shows that start-up carried on after the error instead of being cut short by
    // it.
    EXPECT_EQ(f.Listbox1->Lines(), (Strings{Connecting(), NotConnected()}));
    EXPECT_EQ(f.x(), -5000);
    EXPECT_FALSE(f.isVisible()) << "parked off the screen for real";
    f.Connect1->trigger();
    EXPECT_EQ(dialogs.shown.size(), 2u);
    ScriptedServer s;
    // The settings above name no host, so it is set here along with the port. The same window must
    // connect after two failed attempts.
    f.TCPClient1->Host = "127.0.0.1";
    f.TCPClient1->Port = std::to_string(s.Port());
    EXPECT_TRUE(Connect(f));
}

TEST_F(ClientTest, ExitWithoutAConnectionReportsTheFailedSendAndSaves) {
    auto a = Client(FreePort(), "alice");
    a->SaveAndQuit();
    // rfind with position 0 looks only at the start, so this tests the prefix. The error text
    // after it is left open.
    EXPECT_EQ(Last(*a).rfind("0system> ", 0), 0u) << Last(*a);
    // The failed send must not keep the window's size from being saved.
    EXPECT_EQ(IniValue(Ini(), "Windows0", "width"), std::to_string(a->width()));
}

// ------------------------------------------------------------ the dispatcher, scripted

class Scripted : public ClientTest {
protected:
    ScriptedServer s;
    std::unique_ptr<TForm1> f;
    void SetUp() override {
        ClientTest::SetUp();
        f = Client(s.Port(), "me");
        ASSERT_TRUE(Connect(*f));
        ASSERT_TRUE(s.WaitReceived("rep_identify|7|me"));
        // Drops the login message, so that later checks of received see only what the test itself
        // caused.
        s.received.clear();
    }
    void TearDown() override {
        // The window goes first, while the server, the shell and the test's command line are still
        // in place.
        f.reset();
        ClientTest::TearDown();
    }
    // Sends one message and waits until the client has handled it.
    void Say(const std::string& text, const std::function<bool()>& handled) {
        s.Send(text);
        // The condition must be false before the call, or the wait ends at once and proves
        // nothing. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(PumpUntil(handled)) << text;
    }
    // For messages that change nothing visible: a marker message after it.
    void SayQuietly(const std::string& text) {
        // The number makes each marker line unique, so the wait cannot be met by an earlier one:
        // the first call waits for "0mark0", the next for "0mark1".
        const size_t n = marker++;
        s.Send(text);
        // The client must have read the message before the marker goes out, or the two could
        // arrive as one message and the marker would not be recognised.
        ASSERT_TRUE(s.ReadByClient());
        Say("cmd_message|0mark" + std::to_string(n), [&] { return Last(*f) == "0mark" + std::to_string(n); });
    }
    size_t marker = 0;
};

TEST_F(Scripted, GreetingRefusalAndTheNamesList) {
    Say("cmd_greet|Harbeck V1.7 - There are 3 users online.",
        [&] { return Last(*f) == "0Harbeck V1.7 - There are 3 users online."; });
    EXPECT_TRUE(s.WaitReceived("cmd_getnames|"));
    // Names are separated by commas and the list ends with '@'.
    Say("cmd_names|alice,bob,carol@", [&] { return Nicks(*f).size() == 3; });
    EXPECT_EQ(Nicks(*f), (Strings{"alice", "bob", "carol"}));
    Say("cmd_names|alice@", [&] { return Nicks(*f).size() == 4; });
    EXPECT_EQ(Nicks(*f).back(), "alice") << "not cleared first";
    Say("cmd_userleft|alice", [&] { return Last(*f) == Left("alice"); });
    EXPECT_EQ(Nicks(*f), (Strings{"bob", "carol", "alice"})) << "only the upper one";
    // A name that is not in the list still gives its line, but no row is removed.
    Say("cmd_userleft|zed", [&] { return Last(*f) == Left("zed"); });
    EXPECT_EQ(Nicks(*f).size(), 3u);
    // Names must appear as plain text; Qt could otherwise take tags like these for formatting.
    Say("cmd_newuser|<b>x</b>", [&] { return Last(*f) == Joined("<b>x</b>"); });
    EXPECT_EQ(Nicks(*f).back(), "<b>x</b>");
    Say("cmd_reject|Your IP is not accepted!", [&] { return Last(*f) == "0Your IP is not accepted!"; });
    s.Drop();
    ASSERT_TRUE(PumpUntil([&] { return !f->IsConnected; }));
    EXPECT_TRUE(Nicks(*f).empty());
    EXPECT_EQ(win::QStringToAnsi(f->Connect1->text()), "Connect");
    EXPECT_FALSE(f->nachricht->isEnabled());
}

TEST_F(Scripted, ThePlaceholderOfConnectionsNotLoggedInIsNeverShown) {
    // Waits for two or more rather than exactly two, so a placeholder that slips in fails the
    // comparison below instead of running into the time limit.
    Say("cmd_names|alice,@@nix,bob,@@nix@", [&] { return Nicks(*f).size() >= 2; });
    EXPECT_EQ(Nicks(*f), (Strings{"alice", "bob"}));
    SayQuietly("cmd_names|@@nix@");
    SayQuietly("cmd_newuser|@@nix");
    EXPECT_EQ(Nicks(*f), (Strings{"alice", "bob"}));
    EXPECT_FALSE(HasLine(*f, Joined("@@nix")));
    // Changing to the placeholder acts like leaving: bob's row goes and nothing is added.
    SayQuietly("cmd_changenick|bob|@@nix");
    EXPECT_EQ(Nicks(*f), (Strings{"alice"}));
}

TEST_F(Scripted, ServerShutdownAndNickAnswers) {
    // The refusal carries no name, so the client builds its line from PendingNick, normally set
    // before asking.
    f->PendingNick = "wanted";
    Say("cmd_nochange|", [&] { return Last(*f) == Exists("wanted"); });
    const std::string longOld(25, 'o'), longNew(25, 'n');
    // Nicks are cut to 20 characters. The client's own is set to the cut form, so the 25-character
    // name in the message matches only if it is cut before comparing.
    f->Nick = longOld.substr(0, 20);
    Say("cmd_changenick|" + longOld + "|" + longNew,
        [&] { return Last(*f) == KnownAs(longOld.substr(0, 20), longNew.substr(0, 20)); });
    EXPECT_EQ(f->Nick, longNew.substr(0, 20));
    Say("cmd_changenick|x|y", [&] { return Last(*f) == KnownAs("x", "y"); });
    EXPECT_EQ(f->Nick, longNew.substr(0, 20)) << "someone else's change";
    Say("cmd_disconnect|",
        [&] { return Last(*f) == T("0Server is going offline.", "0Server wurde heruntergefahren."); });
    EXPECT_EQ(win::QStringToAnsi(f->Connect1->text()), "Connect");
    EXPECT_FALSE(f->nachricht->isEnabled());
    EXPECT_TRUE(f->IsConnected) << "until the server's close";
    s.Drop();
    EXPECT_TRUE(PumpUntil([&] { return !f->IsConnected; }));
}

TEST_F(Scripted, UnknownCommandsShowNothingAndPopupWaitsForTheSecondMessage) {
    f->Popup = true;
    // Both hold after login because the scripted server has sent nothing; the rest of the test
    // depends on it.
    ASSERT_TRUE(f->FirstMessage);
    ASSERT_TRUE(f->ChatHidden);
    const size_t n = f->Listbox1->Lines().size();
    // Even a message without a bar counts as the first. It adds no line, so the wait watches the
    // flag.
    s.Send("no bar at all");
    ASSERT_TRUE(PumpUntil([&] { return !f->FirstMessage; }));
    EXPECT_TRUE(f->ChatHidden) << "the first message does not raise the window";
    EXPECT_EQ(f->Listbox1->Lines().size(), n);
    Say("cmd_message|1|bob| hi", [&] { return Last(*f) == "1|bob| hi"; });
    EXPECT_FALSE(f->ChatHidden) << "every later one does";
    // A page (the pager is off) and file messages go to their handlers: no line.
    for (const char* m :
         {"cmd_page|bob", "cmd_sendfile|bob|10|a.txt", "req_oksend|1.2.3.4", "whatever|x", "CMD_MESSAGE|0no"}) {
        // The one extra line expected is SayQuietly's marker. The upper-case CMD_MESSAGE in the
        // list shows that commands are matched by case.
        const size_t before = f->Listbox1->Lines().size();
        SayQuietly(m);
        EXPECT_EQ(f->Listbox1->Lines().size(), before + 1) << m;
    }
}

TEST_F(Scripted, HugeAndOddMessagesLeaveTheClientUsable) {
    std::string names = "cmd_names|";
    // Makes 28,890 characters: ten names of 3 with their comma, 90 of 4, 900 of 5 and 4,000 of 6.
    for (int i = 0; i < 5000; ++i) names += "n" + std::to_string(i) + ",";
    // Turns the last comma into the end mark of the list.
    names.back() = '@';
    s.Send(names);
    // However many reads the list takes, the first one fills the list.
    ASSERT_TRUE(PumpUntil([&] { return f->Nicklist->count() > 0; }));
    EXPECT_EQ(Nicks(*f).front(), "n0");
    // The length is given because the text holds a zero byte: 12 characters of command and bar
    // plus 4 of content. Without it the string would stop at the zero. The client shows the part
    // before it.
    SayQuietly(std::string("cmd_message|1a\0b", 16));
    EXPECT_TRUE(HasLine(*f, "1a"));
    const std::string big(10 * 1024 * 1024, 'x');
    s.Send("cmd_message|0" + big);
    // Read all of it first: the test's own server would drop what comes
    // while that much waits for the client.
    ASSERT_TRUE(s.ReadByClient());
    SayQuietly("cmd_message|0after");
    // The list box keeps at most 100 lines, whatever became of the ten megabytes.
    EXPECT_LE(f->Listbox1->Count(), 100);
    Type(*f, "still typing");
    EXPECT_TRUE(s.WaitReceived("cmd_write|0|me| still typing"));
}

TEST_F(Scripted, EnterSendsTheLineAndKeepsTheLastSixInTheHistory) {
    f->Farbe = "5";
    Type(*f, "");
    // Waits until everything the client sent has arrived, so that an empty received means nothing
    // was sent and not that it is still on its way.
    ASSERT_TRUE(s.AllArrivedFrom(*f->TCPClient1));
    EXPECT_TRUE(s.received.empty()) << "an empty line sends nothing";
    // The empty line is not sent but does enter the history.
    EXPECT_EQ(History(*f), Strings{""});
    for (int i = 1; i <= 7; ++i) Type(*f, "t" + std::to_string(i));
    // With the empty entry that makes eight; the limit of six drops the oldest two, "" and "t1".
    EXPECT_EQ(History(*f), (Strings{"t2", "t3", "t4", "t5", "t6", "t7"}));
    // TCP keeps the order, so once t7 is here the earlier lines must be too, and t1 can be looked
    // for without a wait.
    EXPECT_TRUE(s.WaitReceived("cmd_write|5|me| t7"));
    EXPECT_NE(s.received.find("cmd_write|5|me| t1"), std::string::npos);
    EXPECT_TRUE(f->nachricht->currentText().isEmpty());

    // Esc clears and sends nothing; other keys do nothing.
    s.received.clear();
    f->nachricht->setEditText("draft");
    f->nachrichtKeyUp('A');
    EXPECT_EQ(f->nachricht->currentText(), "draft");
    f->nachrichtKeyUp(27);
    EXPECT_TRUE(f->nachricht->currentText().isEmpty());
    // Keys as a user presses them, to the focus widget (the combo box, not
    // its line edit): Enter goes through the same handler and the combo box
    // inserts nothing of its own; keypad Enter too; Esc clears.
    f->ShowChatWindow();
    f->nachricht->setEditText(" | pipe ");
    ASSERT_TRUE(UserKey(f->nachricht, Qt::Key_Return));
    // Two spaces follow the bar: the client's own and the one the text begins with. Neither end of
    // the text is trimmed.
    EXPECT_TRUE(s.WaitReceived("cmd_write|5|me|  | pipe "));
    // An insertion by the combo box itself would show here as a second " | pipe ".
    EXPECT_EQ(History(*f), (Strings{"t3", "t4", "t5", "t6", "t7", " | pipe "}));
    f->nachricht->setEditText("keypad");
    ASSERT_TRUE(UserKey(f->nachricht, Qt::Key_Enter));
    EXPECT_TRUE(s.WaitReceived("cmd_write|5|me| keypad"));
    f->nachricht->setEditText("draft");
    ASSERT_TRUE(UserKey(f->nachricht, Qt::Key_Escape));
    EXPECT_TRUE(f->nachricht->currentText().isEmpty());

    // The release of an Enter or Esc whose press went elsewhere (a box that
    // closed on it) is no key here: the half line stays, nothing goes out.
    s.received.clear();
    f->nachricht->setEditText("half a line");
    ASSERT_TRUE(UserKey(f->nachricht, Qt::Key_Shift));  // the input line has the focus
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Only the release is sent, without a press before it.
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    EXPECT_EQ(f->nachricht->currentText(), "half a line");
    ASSERT_TRUE(UserKey(f->nachricht, Qt::Key_Return));
    ASSERT_TRUE(s.WaitReceived("cmd_write|5|me| half a line"));
    // Compares the whole text, so a line sent by the stray release or sent twice would show.
    EXPECT_EQ(s.received, "cmd_write|5|me| half a line") << "sent once";
}

// ------------------------------------------------------------ settings

TEST_F(ClientTest, FirstRunDefaultsAndTheAboutBoxOnce) {
    int top0 = -1;
    shell.onAbout = [&] {
        // The setting must already be in the file when the box opens, so that it is not shown
        // again even if the program ends while it is open.
        EXPECT_EQ(IniValue(Ini(), "About0", "Show"), "0") << "written before the box";
        EXPECT_EQ(shell.menuStates, std::vector<bool>{false});
    };
    {
        TForm1 f(&shell);
        // Read before Create moves the window, because the default top is computed from this
        // value.
        top0 = f.y();
        f.Create();
        EXPECT_TRUE(f.AboutWanted());
        EXPECT_EQ(shell.aboutShown, 1);
        EXPECT_EQ(shell.menuStates, (std::vector<bool>{false, true}));
        EXPECT_EQ(f.width(), 513);
        EXPECT_EQ(f.height(), 145);
        // The whole-number half of the free width: 703 on a screen 1920 wide. RememberedLeft is
        // checked because the window itself is parked off the screen.
        EXPECT_EQ(f.RememberedLeft, (win::ScreenWidth() - 513) / 2);
        // Uses the earlier top, not the window height: with a top of 100 on a screen 1080 high the
        // result is 490.
        EXPECT_EQ(f.y(), (win::ScreenHeight() - top0) / 2);
        EXPECT_EQ(f.Header->sectionSize(0), 430);
        EXPECT_EQ(f.TCPClient1->Host, "localhost");
        EXPECT_EQ(f.TCPClient1->Port, "1007");
        EXPECT_EQ(f.Nick, "??");
        EXPECT_EQ(f.Farbe, "0");
        EXPECT_EQ(f.Backcol, "0");
        for (bool b : {f.Onstartconnect, f.Ontop, f.Popup, f.Pager, f.Speaker, f.Filerequest}) EXPECT_FALSE(b);
        EXPECT_EQ(shell.toolTips, Strings{"Brambix-Client V1.7 - Port 1007"});
        EXPECT_EQ(f.Listbox1->Lines(), Strings{NotConnected()});
    }
    // A second window on the same folder finds the Show=0 left by the first and opens no box.
    TForm1 again(&shell);
    again.Create();
    EXPECT_FALSE(again.AboutWanted());
    EXPECT_EQ(shell.aboutShown, 1);
}

// A place saved on a larger screen or at a smaller scale would leave the
// window out of reach: it comes back on, at the screen's far edge.
TEST_F(ClientTest, APlaceBeyondTheScreenIsBroughtBack) {
    dir.write("client.ini",
              "[About0]\r\nShow=0\r\n[Windows0]\r\nwidth=400\r\nheight=200\r\nxpos=9000\r\n"
              "ypos=9000\r\n");
    TForm1 f(&shell);
    f.Create();
    // On a screen 1920 wide this is 1520. The max covers a screen narrower than the window, where
    // the edge is 0.
    EXPECT_EQ(f.RememberedLeft, std::max(0, win::ScreenWidth() - 400));
    EXPECT_EQ(f.y(), std::max(0, win::ScreenHeight() - 200));
    f.ShowChatWindow();
    EXPECT_TRUE(QRect(0, 0, win::ScreenWidth(), win::ScreenHeight()).intersects(f.frameGeometry()));
}

TEST_F(ClientTest, ExitChosenDuringTheAboutBoxStopsTheStartUp) {
    // Create has to ask Ending() after the box returns, since the answer changes while it is open.
    shell.onAbout = [&] { shell.ending = true; };
    // Has no [About0] section, so the box does appear. The start-up connect is on, so going on by
    // mistake would leave a line.
    dir.write("client.ini", "[Config0]\r\nOnstartconnect=1\r\nPort=1\r\n");
    TForm1 f(&shell);
    f.Create();
    EXPECT_EQ(shell.aboutShown, 1);
    EXPECT_TRUE(f.Listbox1->Lines().empty()) << "no connect and no line";
}

TEST_F(ClientTest, SettingsRoundTripByProfileCharacter) {
    struct Case {
        std::string arg;
        char pc;
    };
    // The profile is the first character of the first argument, '7' for "7abc", and '0' without
    // one. It ends the name of each section read or written.
    for (const Case& c : {Case{"", '0'}, Case{"7abc", '7'}}) {
        SCOPED_TRACE(c.arg);
        SetArgs(c.arg.empty() ? Strings{"wendlow"} : Strings{"wendlow", c.arg});
        const std::string p(1, c.pc);
        const std::string longNick(25, 'k');
        // Numbers may be hexadecimal in either notation: 0x200 is 512 and $C8 is 200. For the
        // switches any number but 0 means on, so 7 and -1 count as on.
        dir.write("client.ini", "[About" + p + "]\r\nShow=0\r\n[Windows" + p +
                                    "]\r\nwidth=0x200\r\nheight=$C8\r\nxpos=-30\r\nypos=44\r\nheader=300\r\n"
                                    "[Config" +
                                    p + "]\r\nHost=example.invalid\r\nPort=4242\r\nNick=" + longNick +
                                    "\r\nFarbe=3\r\nBackcol=\r\nOnstartconnect=0\r\nOntop=0\r\nPopup=1\r\nPager=7\r\n"
                                    "Speaker=-1\r\nFilerequest=no\r\n");
        TForm1 f(&shell);
        f.Create();
        EXPECT_EQ(f.ProfileChar(), c.pc);
        EXPECT_FALSE(f.AboutWanted());
        EXPECT_EQ(f.width(), 512);
        EXPECT_EQ(f.height(), 200);
        EXPECT_EQ(f.y(), 44);
        EXPECT_EQ(f.RememberedLeft, 0) << "a negative left edge is not remembered";
        EXPECT_EQ(f.Header->sectionSize(0), 300);
        EXPECT_EQ(f.Listbox1->width(), 300) << "laid out for the header read";
        EXPECT_EQ(f.TCPClient1->Host, "example.invalid");
        EXPECT_EQ(f.TCPClient1->Port, "4242");
        EXPECT_EQ(f.Nick, longNick.substr(0, 20));
        EXPECT_EQ(f.Farbe, "3");
        EXPECT_EQ(f.Backcol, "0") << "empty becomes 0";
        EXPECT_FALSE(f.Onstartconnect);
        EXPECT_FALSE(f.Ontop);
        EXPECT_TRUE(f.Popup);
        EXPECT_TRUE(f.Pager);
        EXPECT_TRUE(f.Speaker);
        EXPECT_FALSE(f.Filerequest) << "no number: the default";
        EXPECT_EQ(shell.toolTips.back(), "Brambix-Client V1.7 - Port 4242");

        f.ShowChatWindow();
        EXPECT_EQ(f.x(), 0);
        // Moved while visible, so 150 becomes the left edge to remember when hiding parks the
        // window off the screen.
        f.move(150, 60);
        f.resize(600, 210);
        f.Header->resizeSection(0, 333);
        f.HideChatWindow();
        f.SaveAndQuit();
        const std::string ini = Ini();
        const std::string w = "Windows" + p;
        EXPECT_EQ(IniValue(ini, w, "xpos"), "150") << "off-screen: the remembered edge";
        EXPECT_EQ(IniValue(ini, w, "ypos"), "60");
        EXPECT_EQ(IniValue(ini, w, "width"), "600");
        EXPECT_EQ(IniValue(ini, w, "height"), "210");
        EXPECT_EQ(IniValue(ini, w, "header"), "333");
        EXPECT_EQ(IniValue(ini, "Config" + p, "Nick"), longNick) << "not the client's to rewrite";
        // The client works with "0" for the empty value but leaves the file's entry as it was.
        EXPECT_EQ(IniValue(ini, "Config" + p, "Backcol"), "");
        EXPECT_EQ(IniValue(ini, "About" + p, "Show"), "0");
        // The other profile's section must not appear: saving touches only the profile in use.
        const char other = c.pc == '0' ? '7' : '0';
        EXPECT_EQ(IniValue(ini, std::string("Windows") + other, "xpos"), "<missing>");
    }
}

TEST_F(ClientTest, SettingsValueRules) {
    struct Case {
        std::string line;
        int width;
    };
    // $200 and 0x200 are both 2 * 256 = 512, while "20x" is no number as a whole and gives the
    // default 513, not 20.
    for (const Case& c : {Case{"width=$200", 512}, Case{"width=20x", 513}, Case{"width=0x200", 512}}) {
        dir.write("client.ini", "[About0]\r\nShow=no\r\n[Windows0]\r\n" + c.line + "\r\n");
        TForm1 f(&shell);
        f.Create();
        EXPECT_EQ(f.width(), c.width) << c.line;
        EXPECT_TRUE(f.AboutWanted()) << "Show=no is no number: the default";
    }
}

}  // namespace
