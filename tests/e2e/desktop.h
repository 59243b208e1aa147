// The desktop the real-input tests run on: an X display of its own (Xvfb)
// with a window manager (openbox), the built programs started on it, and
// real X input through xdotool: keys go where the X focus is, clicks where
// the pointer is, as a person's would. A test file derives its own fixture
// from ChatDesk (gtest wants one fixture class per suite name).
#pragma once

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

namespace testing_support::desktop {
// Polls until pred() holds or ms have passed.
inline bool Eventually(const std::function<bool()>& pred, int ms = 15000) {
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
    QString Display() const { return display_; }
    QProcessEnvironment Env() const { return env_; }
    // Sets a variable of the environment of the programs launched from now on.
    void SetEnv(const QString& name, const QString& value) { env_.insert(name, value); }

    // A program of build/bin with a settings folder of its own; the folder
    // holds `files` (name, content) before it starts. `extraEnv` adds to
    // the desktop's environment.
    QProcess* Launch(const std::string& program, const std::map<std::string, std::string>& files,
                     const QString& workDir = QString(), QString* settings = nullptr,
                     const std::map<QString, QString>& extraEnv = {}) {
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
        for (const auto& [name, value] : extraEnv) env.insert(name, value);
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
        QStringList keys;
        for (int i = 0; i < downs; ++i) keys << "Down";
        return MenuKeys(proc, id, x, y, keys);
    }
    // The same with any keys before the Return (Up selects the last item).
    bool MenuKeys(const QProcess* proc, const QString& id, int x, int y, QStringList keys) const {
        const std::vector<QString> before = Windows(proc);
        Click(id, x, y, 3);
        QString menu;
        Eventually(
            [&] {
                // The window clicked is not its own menu, also where it was
                // unmapped for a moment meanwhile (an icon in a notification
                // area that lays its icons out again).
                for (const QString& w : Windows(proc))
                    if (w != id && std::find(before.begin(), before.end(), w) == before.end()) menu = w;
                return !menu.isEmpty();
            },
            10000);
        if (menu.isEmpty()) return false;
        keys << "Return";
        Keys(keys);
        return Eventually([&] { return !Viewable(menu); }, 10000);
    }

    std::string Clipboard() const { return Run(QString::fromStdString(BinDir() + "/clipboardtext"), {}); }

    // What the window asks the window manager for in _MOTIF_WM_HINTS: its
    // functions and decorations, false when it sets none.
    bool BorderHints(const QString& id, uint& functions, uint& decorations, std::string* text = nullptr) const {
        const std::string hints = Run("xprop", {"-id", id, "_MOTIF_WM_HINTS"});
        if (text) *text = hints;
        const auto m =
            QRegularExpression("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)").match(QString::fromStdString(hints));
        if (!m.hasMatch()) return false;
        functions = m.captured(2).toUInt(nullptr, 16);
        decorations = m.captured(3).toUInt(nullptr, 16);
        return true;
    }
    // Empty when the window has a close box only, no minimise or maximise
    // box (resizable or not), else what is off.
    std::string CloseBoxOnly(const QString& id) const {
        uint functions = 0, decorations = 0;
        std::string hints;
        if (!BorderHints(id, functions, decorations, &hints)) return "no border hints: " + hints;
        std::string off;
        if (functions & 0x18u) off += "minimise or maximise allowed; ";
        if (decorations & 0x60u) off += "a minimise or maximise box; ";
        if (!(functions & 0x20u)) off += "no close box; ";
        return off.empty() ? off : off + hints;
    }
    bool Resizable(const QString& id) const {
        uint functions = 0, decorations = 0;
        return BorderHints(id, functions, decorations) && (functions & 0x02u);
    }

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

inline std::string ServerIni(int port) {
    return "[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + std::to_string(port) + "\r\n";
}
inline std::string ClientIni(int port, const std::string& nick) {
    return "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\nNick=" + nick +
           "\r\nOnstartconnect=1\r\nPager=1\r\n";
}

inline bool WaitServing(int port) {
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

inline void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

inline const Build kEnglish{"English", "harbeck-eng", "wendlow-eng", "wants to talk to you."};
inline const Build kGerman{"German", "harbeck-ger", "wendlow-ger", "nimmt Anruf an."};

}  // namespace testing_support::desktop
