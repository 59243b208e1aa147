// Keys and the focus as a user meets them, with real X input on a desktop
// with a window manager: the release of a key that closed a box is no key
// for the control behind it, a right click leaves the focus in the input
// line, Enter presses a focused button, and the chat list shows whole lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "tests/e2e/desktop.h"

using namespace testing_support;
using namespace testing_support::desktop;

namespace {

class KeyDesk : public ChatDesk {
protected:
    // The one window of the process that was not there before, once it shows.
    QString NewWindow(const QProcess* proc, const std::vector<QString>& before) {
        QString id;
        Eventually([&] {
            for (const QString& w : desk.Windows(proc))
                if (std::find(before.begin(), before.end(), w) == before.end()) id = w;
            return !id.isEmpty();
        });
        return id;
    }

    // The server's status window on its Security page.
    QString SecurityPage() {
        desk.Click(trayOf[server], 24, 24);
        const QString s = desk.WaitWindow(server, "^Brambix-Server V1.7 $");
        if (s.isEmpty() || !desk.WaitActive(s)) return {};
        desk.Click(s, StatusLayout::kSecurityTabX, StatusLayout::SecurityTabY());
        return s;
    }

    // The settings file as Shutdown leaves it.
    std::string ServerIniAfterShutdown() {
        server->terminate();
        if (!server->waitForFinished(15000)) return {};
        QFile f(serverDir + "/Server.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    std::string ServerIniNow() {
        QFile f(serverDir + "/Server.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    // ann's chat window, active, with the input line clicked.
    QString AnnTyping() {
        const QString a = ShowChat(ann, "ann");
        if (a.isEmpty() || !desk.WaitActive(a)) return {};
        const ChatLayout at = LayoutOf(a);
        if (!at.Check().empty()) return {};
        desk.Click(a, at.InputX(), at.InputY());
        return a;
    }
};

// ------------------------------------------------------------ key releases behind a closed box

// "Invalid IP!" closes on the press of Enter; the release must not reach the
// list field as an Enter of its own, which would open the box again.
TEST_P(KeyDesk, TheEnterThatClosesInvalidIpIsNoEnterInTheAddressField) {
    const QString s = SecurityPage();
    ASSERT_FALSE(s.isEmpty());
    desk.Click(s, StatusLayout::kFieldX, StatusLayout::AcceptFieldY());
    desk.Type("10.0.*");
    const std::vector<QString> before = desk.Windows(server);
    desk.Keys({"Return"});
    const QString box = NewWindow(server, before);
    ASSERT_FALSE(box.isEmpty()) << "no \"Invalid IP!\" for 10.0.*";
    ASSERT_TRUE(desk.WaitActive(box));
    desk.Keys({"Return"});
    ASSERT_TRUE(Eventually([&] { return !desk.Viewable(box); }));
    // The field has the keys again: the address is completed and added.
    ASSERT_TRUE(desk.WaitActive(s)) << "the status window did not get the focus back";
    desk.Type(".5");
    desk.Keys({"Return"});
    const std::string ini = ServerIniAfterShutdown();
    EXPECT_EQ(SectionKeys(ini, "Accept0"), (IniKeys{{"0", "10.0.*.5"}})) << ini;
}

// A page answered with Enter while half a line waits in the input line: the
// answer goes out, the half line stays, and the user finishes it.
TEST_P(KeyDesk, AnsweringAPageWithEnterLeavesTheHalfTypedLine) {
    const QString a = AnnTyping();
    ASSERT_FALSE(a.isEmpty());
    desk.Type("half a line");
    ASSERT_TRUE(watch.SendMessage("cmd_page|ann"));
    const QString pager = desk.WaitWindow(ann, "^Pager$");
    ASSERT_FALSE(pager.isEmpty());
    ASSERT_TRUE(desk.WaitActive(pager));
    desk.Keys({"Return"});
    ASSERT_TRUE(WatcherGot("cmd_okpage|ann"));
    ASSERT_TRUE(desk.WaitActive(a)) << "the chat window did not get the focus back";
    desk.Type(" and the rest");
    desk.Keys({"Return"});
    ASSERT_TRUE(WatcherGot("cmd_message|0|ann| half a line and the rest"))
        << "the Enter that answered the page sent the half line? " << watch.Received();
    const std::string got = watch.Received();
    size_t lines = 0;
    for (size_t at = got.find("cmd_message|0|ann|"); at != std::string::npos;
         at = got.find("cmd_message|0|ann|", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << got;
}

// ------------------------------------------------------------ the focus after menus and dialogs

struct MenuUse {
    const char* name;
    bool nickList;      // the nick list's menu, else the chat list's
    int row;            // of the nick list: 0 watch, 2 bob
    QStringList keys;   // in the menu
    bool closesDialog;  // the item opens a dialog, closed with its close box
};

// After any use of a menu of the chat window, and the dialog it opened, the
// next line typed goes out from the input line.
TEST_P(KeyDesk, AfterAMenuOfTheChatWindowTheInputLineHasTheKeys) {
    const QString a = AnnTyping();
    ASSERT_FALSE(a.isEmpty());
    const ChatLayout at = LayoutOf(a);
    const MenuUse uses[] = {
        {"chat list, Escape", false, 0, {"Escape"}, false},
        {"Clear Buffer", false, 0, {"Down", "Down", "Return"}, false},
        {"Copy to clipboard", false, 0, {"Down", "Down", "Down", "Down", "Down", "Down", "Return"}, false},
        {"Setup", false, 0, {"Down", "Return"}, true},
        {"nick list, Escape", true, 2, {"Escape"}, false},
        {"Page Nick", true, 0, {"Down", "Return"}, false},
        {"Private Msg", true, 2, {"Down", "Down", "Return"}, true},
    };
    int n = 0;
    for (const MenuUse& use : uses) {
        SCOPED_TRACE(use.name);
        const int x = use.nickList ? at.NickX() : at.ListX();
        const int y = use.nickList ? at.NickRowY(use.row) : at.ListY();
        std::vector<QString> before = desk.Windows(ann);
        desk.Click(a, x, y, 3);
        const QString menu = NewWindow(ann, before);
        ASSERT_FALSE(menu.isEmpty()) << "no menu from a right click at " << x << "," << y;
        before = desk.Windows(ann);
        desk.Keys(use.keys);
        ASSERT_TRUE(Eventually([&] { return !desk.Viewable(menu); }));
        if (use.closesDialog) {
            const QString dialog = NewWindow(ann, before);
            ASSERT_FALSE(dialog.isEmpty());
            ASSERT_TRUE(desk.WaitActive(dialog));
            desk.Run("wmctrl", {"-i", "-c", dialog});
            ASSERT_TRUE(Eventually([&] { return !desk.Viewable(dialog); }));
        }
        ASSERT_TRUE(desk.WaitActive(a));
        const std::string line = "typed after " + std::to_string(++n);
        desk.Type(QString::fromStdString(line));
        desk.Keys({"Return"});
        ASSERT_TRUE(WatcherGot("cmd_message|0|ann| " + line)) << "the keys went elsewhere";
    }
    EXPECT_NE(watch.Received().find("cmd_page|ann"), std::string::npos) << "the page reached watch";
}

// ------------------------------------------------------------ Enter on a focused button

// The server's setup dialog: Enter on a focused button presses it, Cancel
// as well as OK.
TEST_P(KeyDesk, EnterPressesTheFocusedButtonOfTheServersSetupDialog) {
    const std::string portBefore = IniValue(ServerIniNow(), "Config0", "Port");
    struct Case {
        const char* button;
        int tabs;  // from the port field
        bool saves;
    };
    for (const Case& c : {Case{"Cancel", 3, false}, Case{"OK", 1, true}}) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(desk.Menu(server, trayOf[server], 24, 24, 2)) << "the tray menu's Setup";
        const QString dialog = desk.WaitWindow(server, "^Brambix-Server Setup$");
        ASSERT_FALSE(dialog.isEmpty());
        ASSERT_TRUE(desk.WaitActive(dialog));
        desk.Click(dialog, 15 + 66 / 2, 30 + 21 / 2);  // the port field
        desk.Keys({"ctrl+a"});
        desk.Type("4242");
        QStringList keys;
        for (int i = 0; i < c.tabs; ++i) keys << "Tab";
        desk.Keys(keys + QStringList{"Return"});
        EXPECT_TRUE(Eventually([&] { return !desk.Viewable(dialog); })) << "Enter did not press " << c.button;
        if (c.saves) EXPECT_TRUE(Eventually([&] { return IniValue(ServerIniNow(), "Config0", "Port") == "4242"; }));
        else EXPECT_EQ(IniValue(ServerIniNow(), "Config0", "Port"), portBefore);
    }
}

// The Security page's "+" and "-" take Enter as they take Space.
TEST_P(KeyDesk, EnterPressesTheFocusedPlusAndMinusOfTheSecurityPage) {
    const QString s = SecurityPage();
    ASSERT_FALSE(s.isEmpty());
    using L = StatusLayout;
    // Tab goes from a list field to its "+", and on to its "-".
    desk.Click(s, L::kFieldX, L::AcceptFieldY());
    desk.Type("10.0.0.9");
    desk.Keys({"Tab", "Return"});
    desk.Click(s, L::kFieldX, L::DenyFieldY());
    desk.Type("10.0.0.8");
    desk.Keys({"Tab", "Return"});
    desk.Click(s, L::kFieldX, L::DenyFieldY());
    desk.Type("10.0.0.7");
    desk.Keys({"Tab", "Return"});
    // The first deny entry chosen in its field, then "-".
    desk.Click(s, L::kFieldX, L::DenyFieldY());
    desk.Keys({"Down", "Tab", "Tab", "Return"});
    const std::string ini = ServerIniAfterShutdown();
    EXPECT_EQ(SectionKeys(ini, "Accept0"), (IniKeys{{"0", "10.0.0.9"}})) << ini;
    EXPECT_EQ(SectionKeys(ini, "Deny0"), (IniKeys{{"0", "10.0.0.7"}})) << ini;
}

// ------------------------------------------------------------ the chat list scrolls by lines

// A full chat list shows whole lines from its top: every line of the same
// text shows the same rows of pixels, the top one too.
TEST_P(KeyDesk, AFullChatListShowsItsTopLineWhole) {
    const QString a = ShowChat(ann, "ann");
    ASSERT_FALSE(a.isEmpty());
    ASSERT_TRUE(desk.WaitActive(a));
    const ChatLayout at = LayoutOf(a);
    ASSERT_EQ(at.Check(), "");
    // Red and blue lines in turn, each echoed before the next goes.
    for (int i = 0; i < 16; ++i) {
        const std::string text = std::string(i % 2 ? "9" : "2") + "|watch| HHHH line " + std::to_string(100 + i);
        ASSERT_TRUE(watch.SendMessage("cmd_write|" + text));
        ASSERT_TRUE(watch.WaitFor("cmd_message|" + text, 15000));
    }
    ASSERT_FALSE(WaitShown(ann, a, "line 115").empty());
    QTemporaryDir dir;
    const QString png = dir.filePath("chat.png");
    int code = -1;
    desk.Run(QString::fromStdString(BinDir() + "/windowshot"), {a, png}, &code);
    ASSERT_EQ(code, 0);
    QImage shot(png);
    ASSERT_FALSE(shot.isNull());

    // Rows of the chat list that hold red or blue text, in runs.
    struct Band {
        int top, height;
        bool red;
    };
    std::vector<Band> bands;
    const int bottom = std::min(shot.height(), at.InputTop()) - 1;
    for (int y = at.ListTop(); y <= bottom; ++y) {
        int red = 0, blue = 0;
        for (int x = 2; x < at.kSection - 30 && x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
            blue += c.blue() > 150 && c.red() < 110 && c.green() < 110;
        }
        const int colour = red > 0 ? 1 : blue > 0 ? 2 : 0;
        if (colour == 0) continue;
        if (!bands.empty() && bands.back().top + bands.back().height == y && bands.back().red == (colour == 1))
            ++bands.back().height;
        else bands.push_back({y, 1, colour == 1});
    }
    ASSERT_GE(bands.size(), 4u) << "the lines were not found in the chat list";
    std::string seen;
    for (const Band& b : bands) seen += std::to_string(b.top) + "+" + std::to_string(b.height) + " ";
    const int whole = bands[1].height;
    for (size_t i = 0; i < bands.size(); ++i) EXPECT_EQ(bands[i].height, whole) << "line " << i << ": " << seen;
    // The top line starts at the list's top, not below a strip of a line
    // cut away.
    const int pitch = bands[2].top - bands[1].top;
    EXPECT_LT(bands[0].top - at.ListTop(), pitch / 2) << seen;
}

INSTANTIATE_TEST_SUITE_P(Builds, KeyDesk, ::testing::Values(kEnglish, kGerman),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
