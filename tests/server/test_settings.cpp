// The status window as keeper of Server.ini: what it reads, what it shows,
// what it writes back, and the Security page's list editing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/ansi.h"
#include "platform/sysutils.h"
#include "tests/common/files.h"
#include "tests/common/serverprocess.h"
#include "tests/e2e/settingsfile.h"
#include "tests/server/serverfixture.h"

using namespace testing_support;

namespace {

using Strings = std::vector<std::string>;
using KeyMap = std::map<std::string, std::string>;

// Settings that keep the about box shut and listen on a free port.
const std::string kQuiet = "[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n";
// The text before the port; a test appends the number or the port text it expects.
const std::string kToolTip = "Brambix-Server V1.7 - Port ";

// Window texts are compared as single-byte strings, so literals such as "IP\xB4s" can stand in the
// expectations as they are.
std::string Ansi(const QString& s) { return win::QStringToAnsi(s); }

// Returns the list entries in order. What is merely typed into the box's edit field is not among
// them.
Strings Items(const QComboBox* box) {
    Strings out;
    for (int i = 0; i < box->count(); ++i) out.push_back(Ansi(box->itemText(i)));
    return out;
}

// Adds opening a window on a prepared Server.ini to the server fixture. No window is made in
// SetUp, because the tests need different files in place before Create() reads them.
class Settings : public ServerTest {
protected:
    Strings savedArgs;
    int top0 = 0;  // the window's top edge before the settings were applied

    // Index 0 is the program name, hence the <=. The command line is then cut down to one name, so
    // the tests run on profile 0 however the test program was started.
    void SetUp() override {
        for (int i = 0; i <= win::ParamCount(); ++i) savedArgs.push_back(win::ParamStr(i));
        SetArgs({"harbeck"});
    }
    void TearDown() override {
        // The window goes first, so it is not alive when the command line changes back.
        form.reset();
        SetArgs(savedArgs);
    }
    // Takes the strings by value because the array needs writable char pointers. They point into
    // this local copy and end with the call.
    static void SetArgs(Strings args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        win::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // Creates the window on whatever the folder holds (possibly nothing).
    void Open() {
        form = std::make_unique<TForm1>(&shell);
        // Has to be read between the constructor and Create(), which moves the window. The default
        // top edge is worked out from this value.
        top0 = form->y();
        form->Create();
        // Stays 0 when the server could not listen, so tests of failures must not connect to it.
        port = form->TcpServer1->BoundPort();
    }
    void OpenWith(const std::string& ini) {
        dir.write("Server.ini", ini);
        Open();
    }
    // Reads the file anew on each call, so a check sees what is on disk at that moment, even in
    // the middle of a start or a shutdown.
    std::string Ini() const { return dir.read("Server.ini"); }
    // Asks for a bound port besides the state, so a listening state without a real port does not
    // count.
    bool Listening() const { return form->TcpServer1->State == ssListening && form->TcpServer1->BoundPort() > 0; }
};

// ------------------------------------------------------------ first run

TEST_F(Settings, NoFileGivesTheDefaultsTheAboutBoxOnceAndAFullFileAtShutdown) {
    bool boxOpened = false;
    // Called while Create() is still running, at the point where the box would be open. The checks
    // inside thus pin the order of start-up: settings applied, flag written, menu items disabled,
    // and listening not yet begun.
    shell.onAbout = [&] {
        boxOpened = true;
        EXPECT_EQ(IniValue(Ini(), "About0", "Show"), "0") << "written before the box opens";
        EXPECT_EQ(shell.menuStates, std::vector<bool>{false}) << "items 0-2 disabled while it is open";
        EXPECT_NE(form->TcpServer1->State, ssListening) << "no listener while the box is open";
        EXPECT_EQ(form->width(), 415) << "what was read is in place before the box opens";
        EXPECT_EQ(form->PendingPort(), "1007");
    };
    Open();  // no Server.ini at all
    // Without this the checks inside the callback could be skipped unnoticed, since a box that
    // never opens runs none of them.
    ASSERT_TRUE(boxOpened);
    EXPECT_EQ(shell.aboutShown, 1);
    EXPECT_EQ(shell.menuStates, (std::vector<bool>{false, true}));
    EXPECT_TRUE(dialogs.errors.empty());

    EXPECT_TRUE(Items(form->accept_box).empty());
    EXPECT_TRUE(Items(form->deny_box).empty());
    EXPECT_EQ(form->width(), 415) << "not the form's 414";
    EXPECT_EQ(form->height(), 180);
    // The default place. On a screen 1024 wide the left edge is (1024 - 415) / 2 = 304. The top
    // edge is worked out from the form's old top edge and not its height: with 768 and a top of
    // 100 it is (768 - 100) / 2 = 334.
    EXPECT_EQ(form->x(), (win::ScreenWidth() - 415) / 2);
    EXPECT_EQ(form->y(), (win::ScreenHeight() - top0) / 2);
    EXPECT_EQ(Ansi(form->begrenzen_auf->text()), "10");
    EXPECT_FALSE(form->begrenzen->isChecked());
    EXPECT_FALSE(form->accept->isChecked());
    EXPECT_FALSE(form->deny->isChecked());
    EXPECT_EQ(form->PendingPort(), "1007");
    EXPECT_EQ(form->port->Wert(), "1007");
    EXPECT_EQ(form->users->Wert(), "0");
    ASSERT_FALSE(shell.toolTips.empty());
    EXPECT_EQ(shell.toolTips.front(), kToolTip + "1007");
    // The creation handler ran to its end.
    EXPECT_EQ(Ansi(form->Version->text()), form->TcpServer1->WinsockVersion);
    EXPECT_EQ(Ansi(form->box1->title()), win::kGerman ? "Server Informationen" : "Server Information");
    // The escape \xB4 ends before the "s", which is no hexadecimal digit, so this is one byte
    // followed by a letter.
    EXPECT_EQ(Ansi(form->accept->text()), win::kGerman ? "bestimmte IP\xB4s zulassen" : "accept following IP\xB4s");
    EXPECT_EQ(Ansi(form->Page->tabText(1)), win::kGerman ? "Sicherheit" : "Security");

    form->herunterfahren();
    const std::string ini = Ini();
    EXPECT_TRUE(CrLfLines(ini)) << ini;
    EXPECT_TRUE(SectionKeys(ini, "Accept0").empty());
    EXPECT_TRUE(SectionKeys(ini, "Deny0").empty());
    // Whole sections are compared as maps, so an extra key fails the test just as a missing or
    // wrong one does.
    EXPECT_EQ(SectionMap(ini, "Security0"), (KeyMap{{"max", "10"}, {"limit", "0"}, {"accept", "0"}, {"deny", "0"}}));
    EXPECT_EQ(SectionMap(ini, "Windows0"), (KeyMap{{"width", "415"},
                                                   {"height", "180"},
                                                   {"xpos", std::to_string((win::ScreenWidth() - 415) / 2)},
                                                   {"ypos", std::to_string((win::ScreenHeight() - top0) / 2)}}));
    EXPECT_EQ(SectionMap(ini, "Config0"), (KeyMap{{"Port", "1007"}}));
    EXPECT_EQ(SectionMap(ini, "About0"), (KeyMap{{"Show", "0"}}));

    // Reads the settings again, as a restart does. The file now has Show=0, so the count of boxes
    // must not grow.
    form->initialisieren();
    EXPECT_EQ(shell.aboutShown, 1) << "the about box comes once per profile";
}

// ------------------------------------------------------------ the lists

struct ListCase {
    // Also becomes part of the generated test name, so it has to be unique in the table and made
    // of letters, digits and underscores.
    const char* name;
    const char* section;  // the section the body goes into
    const char* body;
    Strings entries;  // loaded, and the only keys 0.. after the shutdown
};

// Found by GoogleTest when it describes a parameter. Without it a failure would show the struct as
// raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListSections : public Settings, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListSections, LoadStopsAtTheFirstGapAndShutdownRewritesTheSectionWhole) {
    const ListCase& c = GetParam();
    OpenWith(kQuiet + "[" + c.section + "]\r\n" + c.body);
    const bool isAccept = std::string(c.section) == "Accept0";
    QComboBox* box = isAccept ? form->accept_box : form->deny_box;
    // The section of the other list is absent from the file, so its box must stay empty; this
    // catches the two lists being mixed up.
    QComboBox* other = isAccept ? form->deny_box : form->accept_box;
    EXPECT_EQ(Items(box), c.entries);
    EXPECT_TRUE(Items(other).empty());

    form->herunterfahren();
    KeyMap expected;
    // The keys after a shutdown are numbered from 0 without gaps, whatever numbers the file had
    // before.
    for (size_t i = 0; i < c.entries.size(); ++i) expected[std::to_string(i)] = c.entries[i];
    EXPECT_EQ(SectionMap(Ini(), c.section), expected) << Ini();
    EXPECT_EQ(Ini().find("** ENDE **"), std::string::npos) << "the end marker is never written";
}

// An empty value and a missing key are different things here: "0=" is loaded as an empty entry and
// reading goes on, while a list without key 0 ends at once, even if it has a key 1.
INSTANTIATE_TEST_SUITE_P(
    , ListSections,
    ::testing::Values(
        ListCase{"AcceptGap", "Accept0", "0=1.1.1.1\r\n1=2.2.2.*\r\n3=4.4.4.4\r\n", {"1.1.1.1", "2.2.2.*"}},
        ListCase{"AcceptEndMarker",
                 "Accept0",
                 "0=1.1.1.1\r\n1=2.2.2.2\r\n2=** ENDE **\r\n3=4.4.4.4\r\n",
                 {"1.1.1.1", "2.2.2.2"}},
        ListCase{"AcceptEmptyAndOddValuesAreEntries", "Accept0", "0=\r\n1=not an address\r\n", {"", "not an address"}},
        ListCase{"DenyGap", "Deny0", "0=10.*.*.*\r\n2=11.*.*.*\r\n", {"10.*.*.*"}},
        ListCase{"DenyEndMarkerFirst", "Deny0", "0=** ENDE **\r\n1=11.*.*.*\r\n", {}},
        ListCase{"DenyWithoutKeyZero", "Deny0", "1=11.*.*.*\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ value rules

struct ValueCase {
    const char* name;
    std::string ini;
    // Reads the setting back from the window as text, so one test body can cover sizes, check
    // boxes and edit fields.
    std::function<std::string(TForm1&)> shown;
    std::string expected;
};

std::string Width(TForm1& f) { return std::to_string(f.width()); }
std::string Height(TForm1& f) { return std::to_string(f.height()); }
std::string Left(TForm1& f) { return std::to_string(f.x()); }
// A check box is reported as "on" or "off", which lets it share the string comparison with the
// numbers.
std::string Limit(TForm1& f) { return f.begrenzen->isChecked() ? "on" : "off"; }
std::string AcceptOn(TForm1& f) { return f.accept->isChecked() ? "on" : "off"; }
std::string Max(TForm1& f) { return Ansi(f.begrenzen_auf->text()); }

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueRules : public Settings, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRules, ReachTheWindow) {
    const ValueCase& c = GetParam();
    OpenWith(kQuiet + c.ini);
    EXPECT_EQ(c.shown(*form), c.expected) << c.ini;
    EXPECT_TRUE(dialogs.errors.empty()) << "unreadable values are not reported";
}

// Numbers may be hexadecimal: 0x1A0 and $1A0 are both 256 + 160 = 416. A word, a bare 0x or a
// value beyond 32 bits gives the default. A switch is on for a non-zero number, so 2 counts. The
// user limit is kept as text, so "ten" and an empty value come through unchanged, and 1100 digits
// are cut to 1023.
INSTANTIATE_TEST_SUITE_P(
    , ValueRules,
    ::testing::Values(ValueCase{"WidthHex0x", "[Windows0]\r\nwidth=0x1A0\r\n", Width, "416"},
                      ValueCase{"WidthHexDollar", "[Windows0]\r\nwidth=$1A0\r\n", Width, "416"},
                      ValueCase{"WidthWord", "[Windows0]\r\nwidth=wide\r\n", Width, "415"},
                      ValueCase{"WidthBeyond32Bits", "[Windows0]\r\nwidth=99999999999\r\n", Width, "415"},
                      ValueCase{"HeightBare0x", "[Windows0]\r\nheight=0x\r\n", Height, "180"},
                      ValueCase{"LeftNegative", "[Windows0]\r\nxpos=-20\r\n", Left, "-20"},
                      ValueCase{"LimitTwoIsOn", "[Security0]\r\nlimit=2\r\n", Limit, "on"},
                      ValueCase{"LimitWordIsTheDefault", "[Security0]\r\nlimit=yes\r\n", Limit, "off"},
                      ValueCase{"MaxEmptyStaysEmpty", "[Security0]\r\nmax=\r\n", Max, ""},
                      ValueCase{"MaxTextAsWritten", "[Security0]\r\nmax=ten\r\n", Max, "ten"},
                      ValueCase{"MaxReadUpTo1023Characters", "[Security0]\r\nmax=" + std::string(1100, '9') + "\r\n",
                                Max, std::string(1023, '9')},
                      ValueCase{"NamesIgnoreCase", "[SECURITY0]\r\nACCEPT=1\r\n", AcceptOn, "on"}),
    [](const auto& info) { return std::string(info.param.name); });

// A place saved on a larger screen or at a smaller scale is brought back
// on; one that still shows 40 pixels stays.
TEST_F(Settings, APlaceBeyondTheScreenIsBroughtBack) {
    const int w = win::ScreenWidth(), h = win::ScreenHeight();
    OpenWith(kQuiet + "[Windows0]\r\nwidth=400\r\nheight=200\r\nxpos=30000\r\nypos=30000\r\n");
    // On a 1024 by 768 screen this is (624, 568), the place where a 400 by 200 window just fits
    // into the corner. The max with 0 covers a screen smaller than the window.
    EXPECT_EQ(form->pos(), QPoint(std::max(0, w - 400), std::max(0, h - 200)));
    // The first window has to be gone before the file is written again and a second one is opened
    // on it.
    form.reset();
    // The top left corner lies 40 pixels inside the right and bottom edges, so the window is
    // mostly off the screen and must still be left where it was saved.
    OpenWith(kQuiet + "[Windows0]\r\nxpos=" + std::to_string(w - 40) + "\r\nypos=" + std::to_string(h - 40) + "\r\n");
    EXPECT_EQ(form->pos(), QPoint(w - 40, h - 40));
}

TEST_F(Settings, GarbageGivesDefaultsForWhatCannotBeRead) {
    const char binary[] = "\x00\x01\x02\xff\xfe\x7f garbage\r\n=\r\n[\r\n";
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. The - 1 leaves out the terminator added by the compiler.
    std::string ini(binary, sizeof binary - 1);
    ini += kQuiet;
    // Four ways to be unreadable: too large, not ASCII, a hexadecimal sign without digits, and
    // digits with letters behind them. The last must give the default as well, not the 12 it
    // starts with.
    ini += "[Windows0]\r\nwidth=99999999999\r\nheight=\x80\x81\x82\r\nxpos=$\r\nypos=12abc\r\n";
    ini += "[Security0]\r\nlimit=99999999999\r\naccept=\xff\xfe\r\nmax=7\r\n";
    // no Deny0 and no Accept0 at all
    OpenWith(ini);
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(form->width(), 415);
    EXPECT_EQ(form->height(), 180);
    EXPECT_EQ(form->x(), (win::ScreenWidth() - 415) / 2);
    EXPECT_EQ(form->y(), (win::ScreenHeight() - top0) / 2);
    EXPECT_FALSE(form->begrenzen->isChecked());
    EXPECT_FALSE(form->accept->isChecked());
    EXPECT_EQ(Ansi(form->begrenzen_auf->text()), "7") << "what can be read still is";
    EXPECT_TRUE(Items(form->deny_box).empty());
    // The port comes from the quiet settings placed after the garbage, so listening also proves
    // that sections behind unreadable lines are still found.
    EXPECT_TRUE(Listening());
}

// ------------------------------------------------------------ profiles

TEST_F(Settings, ProfileCharacterSevenUsesItsOwnSectionsOnly) {
    // Both profiles have values in the same sections but different ones, so a value taken from the
    // wrong profile shows up. The port "abc" of profile 0 would even raise an error box.
    const std::string zero =
        "[Accept0]\r\n0=0.0.0.0\r\n[Deny0]\r\n0=0.0.0.*\r\n[Windows0]\r\nwidth=300\r\nheight=100\r\n"
        "[Security0]\r\nmax=5\r\nlimit=0\r\n[Config0]\r\nPort=abc\r\n[About0]\r\nShow=0\r\n";
    const std::string seven =
        "[Accept7]\r\n0=7.7.7.7\r\n[Deny7]\r\n0=7.7.7.*\r\n[Windows7]\r\nwidth=477\r\nheight=177\r\nxpos=17\r\n"
        "ypos=27\r\n[Security7]\r\nmax=77\r\nlimit=1\r\naccept=1\r\ndeny=1\r\n[Config7]\r\nPort=0\r\n"
        "[About7]\r\nShow=1\r\n";
    // Of the whole argument the first character alone names the profile, so "7th" leads to
    // Accept7, Deny7 and so on.
    SetArgs({"harbeck", "7th"});
    shell.onAbout = [&] { EXPECT_EQ(IniValue(Ini(), "About7", "Show"), "0"); };
    OpenWith(zero + seven);

    EXPECT_EQ(form->ProfileChar(), '7');
    EXPECT_EQ(shell.aboutShown, 1) << "About7 asked for it, About0 did not";
    EXPECT_EQ(Items(form->accept_box), Strings{"7.7.7.7"});
    EXPECT_EQ(Items(form->deny_box), Strings{"7.7.7.*"});
    EXPECT_EQ(form->geometry(), QRect(17, 27, 477, 177));
    EXPECT_EQ(Ansi(form->begrenzen_auf->text()), "77");
    EXPECT_TRUE(form->begrenzen->isChecked());
    EXPECT_TRUE(form->accept->isChecked());
    EXPECT_TRUE(form->deny->isChecked());
    EXPECT_TRUE(Listening()) << "Config7's port 0, not Config0's abc";
    EXPECT_TRUE(dialogs.errors.empty());

    // Changes a list and the size before the shutdown, so the file must receive the window's
    // present state and not the values once read.
    form->accept_box->addItem("8.8.8.8");
    form->resize(480, 190);
    form->herunterfahren();
    const std::string ini = Ini();
    // The sections of profile 0 are compared with the text they were written from, after a
    // shutdown that rewrote those of profile 7.
    for (const char* s : {"Accept0", "Deny0", "Windows0", "Security0", "Config0", "About0"})
        EXPECT_EQ(SectionKeys(ini, s), SectionKeys(zero, s)) << s << " untouched";
    EXPECT_EQ(SectionMap(ini, "Accept7"), (KeyMap{{"0", "7.7.7.7"}, {"1", "8.8.8.8"}}));
    EXPECT_EQ(SectionMap(ini, "Deny7"), (KeyMap{{"0", "7.7.7.*"}}));
    EXPECT_EQ(SectionMap(ini, "Windows7"),
              (KeyMap{{"width", "480"}, {"height", "190"}, {"xpos", "17"}, {"ypos", "27"}}));
    EXPECT_EQ(SectionMap(ini, "Security7"), (KeyMap{{"max", "77"}, {"limit", "1"}, {"accept", "1"}, {"deny", "1"}}));
    EXPECT_EQ(SectionMap(ini, "Config7"), (KeyMap{{"Port", "0"}}));
    EXPECT_EQ(SectionMap(ini, "About7"), (KeyMap{{"Show", "0"}}));
}

// ------------------------------------------------------------ the port

TEST_F(Settings, ThePortReadIsThePortWrittenBack) {
    // A definite number is used here instead of 0, because with 0 the bound port and the
    // configured text would differ and could not be compared.
    const std::string p = std::to_string(FreePort());
    OpenWith("[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + p + "\r\n");
    EXPECT_EQ(std::to_string(form->TcpServer1->BoundPort()), p);
    EXPECT_EQ(form->port->Wert(), p);
    EXPECT_EQ(shell.toolTips.back(), kToolTip + p);
    form->herunterfahren();
    EXPECT_EQ(IniValue(Ini(), "Config0", "Port"), p);
}

TEST_F(Settings, ANewPortIsSavedButTakesEffectOnlyAtTheNextStart) {
    const std::string p = std::to_string(FreePort());
    OpenWith("[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + p + "\r\n");
    ASSERT_TRUE(Listening());
    // Changes the pending text and nothing else. The file, the listener, the label and the tool
    // tip are checked in turn to still have the old port.
    form->neuer_port("3000");
    EXPECT_EQ(form->PendingPort(), "3000");
    EXPECT_EQ(IniValue(Ini(), "Config0", "Port"), p) << "nothing written yet";
    EXPECT_EQ(std::to_string(form->TcpServer1->BoundPort()), p);
    EXPECT_EQ(form->port->Wert(), p);
    EXPECT_EQ(shell.toolTips.back(), kToolTip + p);
    RawClient c;
    EXPECT_TRUE(Login(c, std::stoi(p), "bob")) << "still served on the old port";

    // The shutdown is what writes the pending port, so the new number appears in the file here and
    // not before.
    form->herunterfahren();
    EXPECT_EQ(IniValue(Ini(), "Config0", "Port"), "3000");
}

// One port that cannot be listened on, and the traces the failure must leave: an error box or a
// notice in the window, and a creation that broke off or ran to its end.
struct ListenCase {
    const char* name;
    const char* port;       // "busy": a port another socket listens on
    const char* errorBox;   // expected error box text, or "" for none
    const char* why;        // in the window's listen state and the tool tip, or ""
    bool creationFinished;  // the creation handler's last steps ran
};

void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

class ListenFailures : public Settings, public ::testing::WithParamInterface<ListenCase> {};

TEST_P(ListenFailures, AreShownAndTheServerDoesNotListen) {
    const ListenCase& c = GetParam();
    // Occupies a port in the "busy" case and stays idle in the others. It lives to the end of the
    // test, so the port is still taken when the window tries it.
    THarbeck holder;
    std::string p = c.port;
    if (p == "busy") {
        holder.Port = "0";
        holder.Listen();
        ASSERT_GT(holder.BoundPort(), 0);
        // The word "busy" is replaced by the number just bound, which cannot be known when the
        // table is written.
        p = std::to_string(holder.BoundPort());
    }
    OpenWith("[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + p + "\r\n");
    EXPECT_NE(form->TcpServer1->State, ssListening);
    // An empty string in the table means that no error box is expected, so the first character is
    // enough to decide.
    if (*c.errorBox) {
        EXPECT_EQ(dialogs.errors, Strings{c.errorBox});
    } else {
        // The streamed text is evaluated when the check fails, which means the list has an entry;
        // on success front() is not called on an empty list.
        EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    }
    if (*c.why) {
        EXPECT_NE(Ansi(form->listenState->text()).find(c.why), std::string::npos) << Ansi(form->listenState->text());
        ASSERT_FALSE(shell.toolTips.empty());
        EXPECT_NE(shell.toolTips.back().find(c.why), std::string::npos) << shell.toolTips.back();
    }
    EXPECT_EQ(form->PendingPort(), p) << "the bad text stays until the setup saves another";
    // A port that is neither a number nor a service raises an error that ends the creation early.
    // A number that cannot be listened on is noted in the window instead, and the creation goes
    // on.
    if (c.creationFinished) {
        EXPECT_EQ(Ansi(form->Version->text()), form->TcpServer1->WinsockVersion);
        EXPECT_EQ(Ansi(form->box1->title()), win::kGerman ? "Server Informationen" : "Server Information");
    } else {
        // The window keeps its design texts and values.
        EXPECT_EQ(Ansi(form->Version->text()), "1");
        EXPECT_EQ(Ansi(form->max->text()), "0");
        EXPECT_EQ(Ansi(form->status->text()), "ok");
        EXPECT_EQ(Ansi(form->box1->title()), "Server Information");
        // These texts are expected in both language builds, since the step that would put in the
        // texts of the build was not reached.
        EXPECT_EQ(Ansi(form->begrenzen->text()), "Benutzeranzahl begrenzen auf");
        EXPECT_EQ(Ansi(form->Page->tabText(1)), "Sicherheit");
    }
}

// 70000 is a readable number but lies above 65535, the highest TCP port, so it passes the
// conversion and fails at listening.
INSTANTIATE_TEST_SUITE_P(, ListenFailures,
                         ::testing::Values(ListenCase{"NeitherNumberNorService", "abc",
                                                      "'abc' is not a valid integer value", "", false},
                                           ListenCase{"BeyondThePortRange", "70000", "", "Invalid argument", true},
                                           ListenCase{"InUse", "busy", "", "Address already in use", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ restart

TEST_F(Settings, RestartDisconnectsEveryClientKeepsTheSettingsAndListensAgain) {
    OpenWith(kQuiet);
    ASSERT_TRUE(Listening());
    RawClient a, b, c;
    ASSERT_TRUE(Login(a, port, "alice"));
    ASSERT_TRUE(Login(b, port, "bob"));
    ASSERT_TRUE(Login(c, port, "carl"));
    // Waits until the server has counted the three logins, then lets remaining traffic arrive, so
    // that emptying the clients' buffers leaves nothing of it behind.
    ASSERT_TRUE(WaitUsers(3));
    PumpFor(30);
    for (RawClient* r : {&a, &b, &c}) r->TakeReceived();

    // What the user changed while the server ran comes back after the restart.
    form->accept_box->addItem("127.0.0.*");
    form->accept_box->setEditText("typed");
    form->deny_box->addItem("10.*.*.*");
    // Both lists are in force after the restart. The client that logs in then comes from the local
    // machine, which 127.0.0.* accepts and 10.*.*.* does not deny.
    form->accept->setChecked(true);
    form->deny->setChecked(true);
    form->begrenzen->setChecked(true);
    form->begrenzen_auf->setText("50");
    form->setGeometry(11, 22, 500, 250);

    // Saves what is in the window and lets the clients go. The call to initialisieren() below then
    // loads from that file, so a setting has to survive both ways.
    form->herunterfahren();
    for (RawClient* r : {&a, &b, &c}) {
        EXPECT_TRUE(r->WaitClosed());
        EXPECT_EQ(r->Received(), "cmd_disconnect|");
    }
    EXPECT_EQ(form->TcpServer1->Clients->Count(), 0);
    // The label and the client list part company here: the list is already empty while the label
    // still shows 3, until the next start sets it to 0.
    EXPECT_EQ(form->users->Wert(), "3") << "shutting down raises no leave events";

    form->initialisieren();
    EXPECT_EQ(form->users->Wert(), "0");
    ASSERT_TRUE(Listening());
    // With port 0 the system may choose another number for the second listener, so the old one
    // cannot be reused for the login.
    port = form->TcpServer1->BoundPort();
    RawClient d;
    std::string greeting;
    ASSERT_TRUE(Login(d, port, "dora", &greeting));
    EXPECT_EQ(greeting, Greeting(1));

    EXPECT_EQ(Items(form->accept_box), Strings{"127.0.0.*"});
    // The typed text is not part of the file. It is still there because loading replaces the
    // entries and leaves the edit field alone.
    EXPECT_EQ(Ansi(form->accept_box->currentText()), "typed") << "reloading the list keeps the typed text";
    EXPECT_EQ(Items(form->deny_box), Strings{"10.*.*.*"});
    EXPECT_TRUE(form->accept->isChecked());
    EXPECT_TRUE(form->deny->isChecked());
    EXPECT_TRUE(form->begrenzen->isChecked());
    EXPECT_EQ(Ansi(form->begrenzen_auf->text()), "50");
    EXPECT_EQ(form->geometry(), QRect(11, 22, 500, 250));
}

// ------------------------------------------------------------ unwritable file

TEST_F(Settings, AFirstRunThatCannotWriteShowsTheFileAndDoesNotListen) {
    // A folder where the file should be stops every user, root included.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(dir.file("Server.ini"))));
    // The first run has to record that the about box was shown before opening it. That write
    // fails, so the start ends with an error box, without the about box and without a listener.
    Open();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("Server.ini"), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(shell.aboutShown, 0);
    EXPECT_NE(form->TcpServer1->State, ssListening);
    EXPECT_EQ(form->TcpServer1->BoundPort(), 0);
    EXPECT_EQ(Ansi(form->Version->text()), "1") << "the rest of the creation is skipped";
}

// A kill during the shutdown's save must never leave a deny list cut short:
// the new file replaces the old one in one step, with everything in it.
TEST_F(Settings, TheShutdownSavesTheWholeFileInOneStep) {
    OpenWith(kQuiet +
             "[Deny0]\r\n0=1.1.1.1\r\n1=2.2.2.*\r\n2=3.3.3.3\r\n[Security0]\r\ndeny=1\r\n"
             "[Accept0]\r\n0=10.0.0.*\r\n");
    ASSERT_EQ(Items(form->deny_box), (Strings{"1.1.1.1", "2.2.2.*", "3.3.3.3"}));
    // Counts how often a file is renamed onto Server.ini during the shutdown. Saving key by key,
    // with a replacement for each, would give more than 1 and leave moments with half a list on
    // disk.
    const int renames = RenamesOnto(dir.path(), "Server.ini", [&] { form->herunterfahren(); });
    EXPECT_EQ(renames, 1);
    // The count alone would not show a file replaced in one step but incomplete, so the sections
    // are compared as well.
    EXPECT_EQ(SectionMap(Ini(), "Deny0"), (KeyMap{{"0", "1.1.1.1"}, {"1", "2.2.2.*"}, {"2", "3.3.3.3"}}));
    EXPECT_EQ(SectionMap(Ini(), "Accept0"), (KeyMap{{"0", "10.0.0.*"}}));
    EXPECT_EQ(SectionMap(Ini(), "Security0").at("deny"), "1");
    EXPECT_EQ(SectionMap(Ini(), "Config0").at("Port"), "0");
    EXPECT_EQ(SectionMap(Ini(), "Windows0").count("ypos"), 1u);
}

// At the descriptor limit the server cannot accept: it says so in the status
// window once, the client waits, and is served once descriptors are free.
TEST_F(Settings, RunningOutOfDescriptorsIsShownAndTheClientWaits) {
    OpenWith(kQuiet);
    ASSERT_TRUE(Listening());
    rlimit old{};
    // The old limit is kept because it applies to the whole process and must be put back for the
    // tests that follow.
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    RawClient a;
    // The client connects while descriptors are still to be had, since its own socket needs one.
    // The server has not accepted it yet; that happens in the event loop, when none are left.
    ASSERT_TRUE(a.Connect(port));
    // The number tells how far descriptors are already used. With 30, the limit becomes 30 + 64 =
    // 94, so a few dozen opens are enough to fill it. The min keeps the soft limit from rising
    // above the old one.
    int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, static_cast<rlim_t>(probe) + 64);
    ::close(probe);
    std::vector<int> fill;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Opens until the system refuses. The failed result ends the loop and is not stored, so what
    // gets closed later is valid.
    for (int d; (d = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fill.push_back(d);
    // Results are stored and checked after the limit is back. An ASSERT at this point would leave
    // the test with the process still at the low limit.
    const bool shown = PumpUntil([&] { return !form->listenState->text().isEmpty(); }, 3000);
    const std::string notice = Ansi(form->listenState->text());
    // Gives the server time to try again while no descriptor is free, so a count of 0 means that
    // the client is still waiting and not that it was looked at too early.
    PumpFor(300);
    const int users = form->TcpServer1->Clients->Count();
    for (int d : fill) ::close(d);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(shown);
    EXPECT_NE(notice.find("(10024)"), std::string::npos) << notice;
    EXPECT_EQ(users, 0);
    // The client does not connect a second time; the connection made before the shortage is the
    // one that is accepted now.
    EXPECT_TRUE(PumpUntil([&] { return form->TcpServer1->Clients->Count() == 1; }))
        << "accepted once descriptors were free";
    EXPECT_TRUE(form->listenState->text().isEmpty()) << "the notice goes when accepting works again";
    a.Send("x");
}

TEST_F(Settings, AShutdownThatCannotSaveLeavesTheClientsConnected) {
    OpenWith(kQuiet);
    RawClient a;
    ASSERT_TRUE(Login(a, port, "alice"));
    a.TakeReceived();
    // The file has to go first, because a folder cannot be made under a name that is taken. With
    // the folder there, the save that starts the shutdown fails.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.file("Server.ini"))));
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(dir.file("Server.ini"))));
    try {
        form->herunterfahren();
        // Reached when no exception was thrown, which is the failure this test looks for.
        ADD_FAILURE() << "the failed save must end the shutdown with an error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Server.ini"), std::string::npos) << e.what();
    }
    // Leaves time for a notice or a close to reach the client, so the empty result is not just a
    // matter of reading too soon.
    PumpFor(100);
    a.Poll();
    EXPECT_FALSE(a.Closed());
    EXPECT_EQ(a.Received(), "") << "no disconnect notice after a failed save";
    EXPECT_EQ(form->TcpServer1->Clients->Count(), 1);
    EXPECT_TRUE(Listening());
}

// ------------------------------------------------------------ "+", "-", Enter

// EnterOnPlus, EnterOnMinus: Enter on the focused button. ReleaseOnly: the
// release of an Enter whose press went elsewhere (a box that closed on it).
enum class Act { Plus, Minus, Enter, KeypadEnter, OtherKey, EnterOnPlus, EnterOnMinus, ReleaseOnly };

// A list before, an act by the user, and the list, text and message afterwards. Selection and
// typed text are separate fields because "-" goes by the one and "+" by the other.
struct EditCase {
    const char* name;
    Strings entries;    // before
    int select;         // entry chosen from the list, -1 none
    const char* typed;  // then typed over the field, nullptr: nothing typed
    Act act;
    Strings after;
    const char* textAfter;
    bool message;  // the invalid-address box
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class ListEditing : public Settings, public ::testing::WithParamInterface<EditCase> {};

// Runs the same case on both lists of one window, so the two pairs of buttons are held to the same
// rules.
TEST_P(ListEditing, OnBothLists) {
    const EditCase& c = GetParam();
    OpenWith(kQuiet);
    const std::string invalid = win::kGerman ? "Fehlerhafte IP!\r\nIPs m\xFCssen so aussehen: 123.34.12.12"
                                             : "Invalid IP!\r\nUse IPs like 123.34.12.12";
    struct Side {
        const char* name;
        QComboBox* box;
        QPushButton* plus;
        QPushButton* minus;
    };
    for (const Side& s : {Side{"accept", form->accept_box, form->add, form->remove},
                          Side{"deny", form->deny_box, form->Button1, form->Button2}}) {
        SCOPED_TRACE(s.name);
        // Messages of the first list must not count for the second, so the record is emptied for
        // each side.
        dialogs.messages.clear();
        s.box->clear();
        for (const std::string& e : c.entries) s.box->addItem(win::AnsiToQString(e));
        // Needed even for -1: a combo box makes the first entry added to an empty list the current
        // one, which would look like a choice by the user.
        s.box->setCurrentIndex(c.select);
        // Must follow the selection, because choosing an entry overwrites the edit field. Typing
        // leaves the current index as it is, which makes "typed over a selection" possible.
        if (c.typed) s.box->setEditText(win::AnsiToQString(c.typed));

        // Typed into the box as a user does: the key goes to the focus widget.
        auto key = [&](int k) { EXPECT_TRUE(UserKey(s.box, k)); };
        switch (c.act) {
        case Act::Plus: s.plus->click(); break;
        case Act::Minus: s.minus->click(); break;
        case Act::Enter: key(Qt::Key_Return); break;
        case Act::KeypadEnter: key(Qt::Key_Enter); break;
        case Act::OtherKey: key(Qt::Key_Space); break;
        case Act::EnterOnPlus: EXPECT_TRUE(UserKey(s.plus, Qt::Key_Return)); break;
        case Act::EnterOnMinus: EXPECT_TRUE(UserKey(s.minus, Qt::Key_Return)); break;
        case Act::ReleaseOnly: {
            // Sends a key without effect to put the focus into the box, then a release with no
            // press before it. The text of that case has two dots, so a release wrongly taken for
            // Enter would show the message.
            key(Qt::Key_Shift);  // the box has the focus
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &release);
            break;
        }
        }
        EXPECT_EQ(Items(s.box), c.after);
        EXPECT_EQ(Ansi(s.box->currentText()), c.textAfter);
        EXPECT_EQ(dialogs.messages, c.message ? Strings{invalid} : Strings{});
    }
}

// Entries that came through "+" or from Server.ini are not selected: a "-"
// with a typed text then deletes nothing, on either list.
TEST_F(Settings, EntriesAddedOrLoadedAreNotSelected) {
    OpenWith(kQuiet + "[Accept0]\r\n0=1.1.1.1\r\n1=2.2.2.2\r\n[Deny0]\r\n0=3.3.3.3\r\n");
    for (QComboBox* box : {form->accept_box, form->deny_box}) {
        EXPECT_EQ(box->currentIndex(), -1) << "loaded";
        box->setEditText("4.4.4.4");
        (box == form->accept_box ? form->remove : form->Button2)->click();
        EXPECT_EQ(box->count(), box == form->accept_box ? 2 : 1) << "nothing deleted after loading";
    }
    form->accept_box->clear();
    form->accept_box->setEditText("5.5.5.5");
    form->add->click();
    ASSERT_EQ(Items(form->accept_box), Strings{"5.5.5.5"});
    // A combo box selects the first entry put into an empty list by itself, so adding has to undo
    // that. Otherwise the next "-" would delete an entry nobody chose.
    EXPECT_EQ(form->accept_box->currentIndex(), -1) << "the first entry added is not selected";
    form->accept_box->setEditText("6.6.6.6");
    form->remove->click();
    EXPECT_EQ(Items(form->accept_box), Strings{"5.5.5.5"});
    // The counterpart to the check before it: once the entry is really chosen, the same button
    // deletes it.
    form->accept_box->setCurrentIndex(0);  // chosen from the list
    form->remove->click();
    EXPECT_EQ(Items(form->accept_box), Strings{});
    EXPECT_EQ(form->accept_box->currentIndex(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    , ListEditing,
    ::testing::Values(
        EditCase{"PlusAddsAPatternWithThreeDots",
                 {"1.1.1.1"},
                 -1,
                 "10.0.0.*",
                 Act::Plus,
                 {"1.1.1.1", "10.0.0.*"},
                 "",
                 false},
        EditCase{"PlusAllStars", {}, -1, "*.*.*.*", Act::Plus, {"*.*.*.*"}, "", false},
        EditCase{"PlusThreeDotsAlone", {}, -1, "...", Act::Plus, {"..."}, "", false},
        EditCase{"PlusTakesDuplicates", {"1.1.1.1"}, -1, "1.1.1.1", Act::Plus, {"1.1.1.1", "1.1.1.1"}, "", false},
        EditCase{"PlusTwoDotsShowsTheMessage", {"1.1.1.1"}, -1, "10.0.*", Act::Plus, {"1.1.1.1"}, "10.0.*", true},
        EditCase{"PlusFourDotsShowsTheMessage", {}, -1, "1.2.3.4.5", Act::Plus, {}, "1.2.3.4.5", true},
        EditCase{"PlusEmptyDoesNothing", {"1.1.1.1"}, -1, "", Act::Plus, {"1.1.1.1"}, "", false},
        EditCase{"MinusTypedWithoutSelectionDeletesNothing",
                 {"1.1.1.1", "2.2.2.2"},
                 -1,
                 "9.9.9.9",
                 Act::Minus,
                 {"1.1.1.1", "2.2.2.2"},
                 "",
                 false},
        EditCase{"MinusTypedOverASelectionDeletesTheSelectedEntry",
                 {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
                 1,
                 "9.9.9.",
                 Act::Minus,
                 {"1.1.1.1", "3.3.3.3"},
                 "",
                 false},
        EditCase{"MinusDeletesTheSelectedEntry",
                 {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
                 1,
                 nullptr,
                 Act::Minus,
                 {"1.1.1.1", "3.3.3.3"},
                 "",
                 false},
        EditCase{"MinusWithEmptyTextDeletesNothing", {"1.1.1.1"}, 0, "", Act::Minus, {"1.1.1.1"}, "", false},
        EditCase{"EnterAddsLikePlus", {}, -1, "1.2.3.4", Act::Enter, {"1.2.3.4"}, "", false},
        EditCase{"KeypadEnterAddsLikePlus", {}, -1, "1.2.3.4", Act::KeypadEnter, {"1.2.3.4"}, "", false},
        EditCase{"EnterWithABadPatternShowsTheMessage", {}, -1, "1.2", Act::Enter, {}, "1.2", true},
        EditCase{"EnterWithEmptyTextDoesNothing", {"1.1.1.1"}, -1, "", Act::Enter, {"1.1.1.1"}, "", false},
        EditCase{"OtherKeysDoNothing", {}, -1, "1.2.3.4", Act::OtherKey, {}, "1.2.3.4", false},
        EditCase{"EnterOnTheFocusedPlusAdds", {}, -1, "1.2.3.4", Act::EnterOnPlus, {"1.2.3.4"}, "", false},
        EditCase{"EnterOnTheFocusedMinusDeletes",
                 {"1.1.1.1", "2.2.2.2"},
                 1,
                 nullptr,
                 Act::EnterOnMinus,
                 {"1.1.1.1"},
                 "",
                 false},
        EditCase{"AnEnterReleasedWithoutItsPressDoesNothing", {}, -1, "10.0.*", Act::ReleaseOnly, {}, "10.0.*", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
