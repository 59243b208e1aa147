// The programs as a user meets them on a Linux desktop: each test gets an X
// display of its own (Xvfb) with a window manager (openbox), starts the built
// programs on it and drives them with real X input (xdotool): keys go where
// the X focus is, clicks where the pointer is, as a person's would. What a
// client shows is read back through its own "Copy to clipboard".
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/common/rawclient.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"
#include "tests/e2e/settingsfile.h"
#include "platform/wordcap.h"

using namespace testing_support;

namespace {

// Polls until pred() holds or ms have passed.
bool Eventually(const std::function<bool()>& pred, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (pred()) return true;
        if (clock.elapsed() > ms) return false;
        QThread::msleep(60);
    }
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool viewable = false;
    bool Overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// An X display with a window manager, for one test.
class Desktop {
public:
    ~Desktop() {
        for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) Stop(**it);
        Stop(wm_);
        Stop(xvfb_);
    }

    // Empty when all went well, else what failed.
    std::string Start() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return std::string(tool) + " is missing (scripts/deps.sh installs it)";
        // The server picks a free display and writes its number to stdout.
        xvfb_.setProgram("Xvfb");
        xvfb_.setArguments({"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb_.start();
        if (!xvfb_.waitForStarted(10000)) return "Xvfb did not start";
        QByteArray number;
        if (!Eventually(
                [&] {
                    xvfb_.waitForReadyRead(100);
                    number += xvfb_.readAllStandardOutput();
                    return number.contains('\n') || xvfb_.state() != QProcess::Running;
                },
                20000) ||
            !number.contains('\n'))
            return "Xvfb gave no display number";
        display_ = ":" + QString::fromLatin1(number.trimmed());

        const QString home = dir_.filePath("home");
        const QString runtime = dir_.filePath("runtime");
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        chmod(runtime.toLocal8Bit().constData(), 0700);
        env_ = QProcessEnvironment::systemEnvironment();
        for (const char* v :
             {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "BRAMBIX_WINDIR", "BRAMBIX_FILE_PORT"})
            env_.remove(v);
        env_.insert("DISPLAY", display_);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("HOME", home);
        env_.insert("XDG_RUNTIME_DIR", runtime);
        env_.insert("XDG_CONFIG_HOME", home + "/.config");
        env_.insert("XDG_DATA_HOME", home + "/.local/share");
        env_.insert("XDG_CACHE_HOME", home + "/.cache");
        // No session bus: the desktop has no notification area, as bare X.
        env_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-bus");

        wm_.setProcessEnvironment(env_);
        wm_.setProgram("openbox");
        wm_.setArguments({"--sm-disable"});
        wm_.start();
        if (!wm_.waitForStarted(10000)) return "openbox did not start";
        // The window manager is up once it names itself on the root window.
        if (!Eventually([&] {
                return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
            }))
            return "openbox did not come up";
        return {};
    }

    QString Home() const { return env_.value("HOME"); }

    // A program of build/bin with a settings folder of its own; the folder
    // holds `files` (name, content) before it starts.
    QProcess* Launch(const std::string& program, const std::map<std::string, std::string>& files,
                     const QString& workDir = QString(), QString* settings = nullptr) {
        auto folder = std::make_unique<QTemporaryDir>();
        for (const auto& [name, content] : files) {
            QFile f(folder->filePath(QString::fromStdString(name)));
            if (!f.open(QIODevice::WriteOnly)) return nullptr;
            f.write(content.data(), static_cast<qint64>(content.size()));
        }
        if (settings) *settings = folder->path();
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = env_;
        env.insert("BRAMBIX_WINDIR", folder->path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        if (!workDir.isEmpty()) p->setWorkingDirectory(workDir);
        p->start(QString::fromStdString(BinDir() + "/" + program), {});
        if (!p->waitForStarted(10000)) return nullptr;
        folders_.push_back(std::move(folder));
        programs_.push_back(std::move(p));
        return programs_.back().get();
    }

    // Runs an X tool on this display; its standard output.
    std::string Run(const QString& tool, const QStringList& args, int* code = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(tool, args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished(2000);
            if (code) *code = -1;
            return {};
        }
        if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput().toStdString();
    }
    void Xdo(const QStringList& args) const { Run("xdotool", args); }

    // Viewable windows of the process whose title matches the expression.
    std::vector<QString> Windows(const QProcess* proc, const QString& title = ".*") const {
        const std::string out = Run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                QString::number(proc->processId()), "--name", title});
        std::vector<QString> ids;
        for (const QString& l : QString::fromStdString(out).split('\n', Qt::SkipEmptyParts)) ids.push_back(l.trimmed());
        return ids;
    }
    // The one viewable window with that title, once there is one ("" when none came).
    QString WaitWindow(const QProcess* proc, const QString& title) const {
        QString id;
        Eventually([&] {
            const auto ids = Windows(proc, title);
            if (ids.size() == 1) id = ids[0];
            return !id.isEmpty();
        });
        return id;
    }

    Rect Geometry(const QString& id) const {
        const QString out = QString::fromStdString(Run("xwininfo", {"-id", id}));
        auto field = [&](const char* name) {
            QRegularExpression re(QString(name) + ":\\s*(-?\\d+)");
            auto m = re.match(out);
            return m.hasMatch() ? m.captured(1).toInt() : 0;
        };
        Rect r{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"),
               out.contains("Map State: IsViewable")};
        return r;
    }
    bool Viewable(const QString& id) const { return Geometry(id).viewable; }

    bool WaitActive(const QString& id) const {
        return Eventually([&] {
            return QString::fromStdString(Run("xdotool", {"getactivewindow"})).trimmed() ==
                   QString::number(id.toULong());
        });
    }

    // A click at (x, y) inside the window, as a person aims it.
    void Click(const QString& id, int x, int y, int button = 1) const {
        Xdo({"mousemove", "--window", id, QString::number(x), QString::number(y), "click", QString::number(button)});
    }
    void Keys(const QStringList& keys) const {
        QStringList args{"key", "--delay", "40"};
        Xdo(args + keys);
    }
    void Type(const QString& text) const { Xdo({"type", "--delay", "30", text}); }

    // A right click that opens a menu of the process, then the keys that
    // choose in it (Down selects the first item).
    bool Menu(const QProcess* proc, const QString& id, int x, int y, int downs) const {
        const std::vector<QString> before = Windows(proc);
        Click(id, x, y, 3);
        QString menu;
        Eventually(
            [&] {
                for (const QString& w : Windows(proc))
                    if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
                return !menu.isEmpty();
            },
            10000);
        if (menu.isEmpty()) return false;
        QStringList keys;
        for (int i = 0; i < downs; ++i) keys << "Down";
        keys << "Return";
        Keys(keys);
        return Eventually([&] { return !Viewable(menu); }, 10000);
    }

    std::string Clipboard() const { return Run(QString::fromStdString(BinDir() + "/clipboardtext"), {}); }

private:
    static void Stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    QTemporaryDir dir_;
    QProcess xvfb_;
    QProcess wm_;
    QString display_;
    QProcessEnvironment env_;
    std::vector<std::unique_ptr<QTemporaryDir>> folders_;
    std::vector<std::unique_ptr<QProcess>> programs_;
};

std::string ServerIni(int port) { return "[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + std::to_string(port) + "\r\n"; }
std::string ClientIni(int port, const std::string& nick) {
    return "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\nNick=" + nick +
           "\r\nOnstartconnect=1\r\nPager=1\r\n";
}

bool WaitServing(int port) {
    return Eventually([&] {
        RawClient probe;
        return probe.Connect(port);
    });
}

// Where a user aims in the chat window, in the window's own coordinates,
// worked out from its size the way the window lays itself out: the caption
// bar across the top, below it the controls' area with the chat list and
// under it the input line on the left (the header's first section wide),
// the nick list on its right down to the input line's bottom edge.
struct ChatLayout {
    static constexpr int kCaption = win::TMSOfficeCaption::kHeight;
    static constexpr int kSection = 430;  // the header's first section
    static constexpr int kTop = 3;        // list and nick list, in the area
    static constexpr int kInputHeight = 21;
    static constexpr int kNickRowHeight = 14;  // Liberation Sans 8 pt, Fusion
    static constexpr int kNickFrame = 2;

    explicit ChatLayout(const Rect& window) : w(window.w), h(window.h) {}

    // Empty when the controls fit the window as laid out, else what is off.
    std::string Check() const {
        std::string off;
        if (InputTop() <= ListTop() + 10) off += "no room for the chat list above the input line; ";
        if (NickLeft() + 10 >= w) off += "no room for the nick list; ";
        if (InputTop() + kInputHeight > h) off += "the input line is below the window; ";
        return off.empty() ? off : off + "window " + std::to_string(w) + "x" + std::to_string(h);
    }

    int ListTop() const { return kCaption + kTop; }
    int InputTop() const { return kCaption + h - 50; }
    int NickLeft() const { return kSection + 3; }

    // Inside the chat list, clear of its edges.
    int ListX() const { return kSection / 2; }
    int ListY() const { return ListTop() + 15; }
    // The middle of the input line.
    int InputX() const { return kSection / 2; }
    int InputY() const { return InputTop() + kInputHeight / 2; }
    // The middle of row n of the nick list.
    int NickX() const { return NickLeft() + (w - 5 - NickLeft()) / 2; }
    int NickRowY(int row) const { return ListTop() + kNickFrame + row * kNickRowHeight + kNickRowHeight / 2; }

    int w, h;
};

// The same for the server's status window: the page control below the
// caption bar, its tabs on top, the Security page's two list fields.
struct StatusLayout {
    static constexpr int kCaption = win::TMSOfficeCaption::kHeight;
    static constexpr int kTabBar = 24;  // the tab row and the page's frame
    // Past the first tab ("General", "Allgemein"), inside the second.
    static constexpr int kSecurityTabX = 98;
    static constexpr int kFieldX = 184 + 141 / 2;

    static int SecurityTabY() { return kCaption + 12; }
    static int AcceptFieldY() { return kCaption + kTabBar + 56 + 21 / 2; }
    static int DenyFieldY() { return kCaption + kTabBar + 92 + 21 / 2; }
};

struct Build {
    const char* name;
    std::string server;
    std::string client;
    const char* pageAccepted;
};

// A server, a watching raw client (first in every nick list) and the users
// ann and bob in two client programs, on one desktop.
class ChatDesk : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        const std::string failed = desk.Start();
        ASSERT_EQ(failed, "");
        port = FreePort();
        server = desk.Launch(GetParam().server, {{"Server.ini", ServerIni(port)}}, QString(), &serverDir);
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(WaitServing(port));
        ASSERT_TRUE(Login(watch, port, "watch"));
        ann = desk.Launch(GetParam().client, {{"client.ini", ClientIni(port, "ann")}});
        ASSERT_NE(ann, nullptr);
        ASSERT_TRUE(watch.WaitFor("cmd_newuser|ann", 20000));
        bob = desk.Launch(GetParam().client, {{"client.ini", ClientIni(port, "bob")}});
        ASSERT_NE(bob, nullptr);
        ASSERT_TRUE(watch.WaitFor("cmd_newuser|bob", 20000));
        const QString tip = "^Brambix-(Server|Client) V1.7 - Port " + QString::number(port) + "$";
        for (QProcess* p : {server, ann, bob}) {
            const QString id = desk.WaitWindow(p, tip);
            ASSERT_FALSE(id.isEmpty()) << "a stand-in for the notification area";
            trayOf[p] = id;
        }
    }

    // Brings the chat window up with a click on its stand-in; its id.
    QString ShowChat(QProcess* p, const std::string& nick) {
        desk.Click(trayOf[p], 24, 24);
        return desk.WaitWindow(p, QString::fromStdString("^Brambix-Client V1.7 - " + nick + "$"));
    }

    // Where the controls of the chat window are, from its size on the screen.
    ChatLayout LayoutOf(const QString& chat) const { return ChatLayout(desk.Geometry(chat)); }

    // What the chat window shows, through its menu "Copy to clipboard",
    // once it holds `needle` (the last copy when it never did).
    std::string WaitShown(QProcess* p, const QString& chat, const std::string& needle) {
        const ChatLayout at = LayoutOf(chat);
        std::string text;
        Eventually(
            [&] {
                if (!desk.Menu(p, chat, at.ListX(), at.ListY(), 6)) return false;
                text = desk.Clipboard();
                return text.find(needle) != std::string::npos;
            },
            20000);
        return text;
    }

    bool WatcherGot(const std::string& needle) { return watch.WaitFor(needle, 15000); }

    Desktop desk;
    int port = 0;
    QString serverDir;
    QProcess* server = nullptr;
    QProcess* ann = nullptr;
    QProcess* bob = nullptr;
    RawClient watch;
    std::map<QProcess*, QString> trayOf;
};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

const Build kEnglish{"English", "harbeck-eng", "wendlow-eng", "wants to talk to you."};
const Build kGerman{"German", "harbeck-ger", "wendlow-ger", "nimmt Anruf an."};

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
    const std::string hints = desk.Run("xprop", {"-id", a, "_MOTIF_WM_HINTS"});
    QRegularExpression re("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)");
    const auto m = re.match(QString::fromStdString(hints));
    ASSERT_TRUE(m.hasMatch()) << hints;
    const uint functions = m.captured(2).toUInt(nullptr, 16);
    const uint decorations = m.captured(3).toUInt(nullptr, 16);
    EXPECT_EQ(functions & 0x18u, 0u) << "no minimise, no maximise: " << hints;
    EXPECT_EQ(decorations & 0x60u, 0u) << "no minimise box, no maximise box: " << hints;
    EXPECT_NE(functions & 0x20u, 0u) << "a close box: " << hints;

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

// The whole installation with the keyboard: the focus is moved off Next on
// every page (onto the language choice, the drive box, the licence text)
// and Enter still means Next, and in the last box Install.
TEST_P(InstallerDesk, InstallsWithEnterAndTheKeyboardOnly) {
    Desktop desk;
    ASSERT_EQ(desk.Start(), "");
    QProcess* inst = desk.Launch("installer", {}, QString::fromStdString(BinDir()));
    ASSERT_NE(inst, nullptr);
    // Each page and box is a window of its own and takes the focus: the next
    // one is an active window not seen before.
    const QString backdrop = desk.WaitWindow(inst, "^Brambix V1.7$");
    ASSERT_FALSE(backdrop.isEmpty());
    std::set<QString> seen{QString::number(backdrop.toULong())};
    auto nextPage = [&](const QString& title) {
        QString id;
        Eventually([&] {
            const QString active = QString::fromStdString(desk.Run("xdotool", {"getactivewindow"})).trimmed();
            const QString name = QString::fromStdString(desk.Run("xdotool", {"getwindowname", active})).trimmed();
            if (!active.isEmpty() && !seen.count(active) && QRegularExpression(title).match(name).hasMatch())
                id = active;
            return !id.isEmpty();
        });
        seen.insert(id);
        return id;
    };
    ASSERT_FALSE(nextPage("^installer$").isEmpty()) << "language page";
    desk.Keys(GetParam().languageKeys + QStringList{"Return"});
    ASSERT_FALSE(nextPage("^installer$").isEmpty()) << "folder page";
    desk.Keys({"Tab", "Tab", "Tab", "Return"});
    ASSERT_FALSE(nextPage("^installer$").isEmpty()) << "licence page";
    desk.Keys({"Tab", "Tab", "Tab", "Return"});
    ASSERT_FALSE(nextPage("^Brambix V1.7$").isEmpty()) << "the confirmation box";
    desk.Keys({"Return"});
    ASSERT_TRUE(inst->waitForFinished(60000));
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

}  // namespace
