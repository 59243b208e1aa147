#include "platform/shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/ansi.h"

namespace win {

// ---- the display a stand-in's place belongs to --------------------------------

std::string StandInDisplayName(const std::string& platform, const std::string& display) {
    std::string name = display;
    // [host]:number[.screen]; a missing screen is screen 0, and "unix" is the
    // local host as an empty host is.
    const size_t colon = display.rfind(':');
    if (colon != std::string::npos) {
        std::string host = display.substr(0, colon);
        if (host == "unix") host.clear();
        std::string rest = display.substr(colon + 1);
        std::string number = rest;
        std::string screen = "0";
        if (const size_t dot = rest.find('.'); dot != std::string::npos) {
            number = rest.substr(0, dot);
            screen = rest.substr(dot + 1);
        }
        const auto digits = [](const std::string& t) {
            return !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
        };
        if (digits(number) && digits(screen)) {
            const auto trimmed = [](std::string t) {
                t.erase(0, std::min(t.find_first_not_of('0'), t.size() - 1));
                return t;
            };
            name = host + ":" + trimmed(number) + "." + trimmed(screen);
        }
    }
    name = platform + name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// ---- icon handles ---------------------------------------------------------

namespace {

std::unordered_map<HICON, QIcon>& Icons() {
    static std::unordered_map<HICON, QIcon> icons;
    return icons;
}
HICON g_nextIcon = 1;

}  // namespace

HICON RegisterIcon(const QIcon& image) {
    if (image.isNull()) return 0;
    HICON h = g_nextIcon++;
    Icons().emplace(h, image);
    return h;
}

bool DestroyIcon(HICON icon) { return Icons().erase(icon) != 0; }

QIcon IconFromHandle(HICON icon) {
    auto it = Icons().find(icon);
    return it == Icons().end() ? QIcon() : it->second;
}

TIcon::TIcon(const QIcon& image) { SetImage(image); }

TIcon::TIcon(const TIcon& other) { SetImage(other.image_); }

TIcon& TIcon::operator=(const TIcon& other) {
    if (this != &other) SetImage(other.image_);
    return *this;
}

TIcon::~TIcon() {
    if (handle_) DestroyIcon(handle_);
}

void TIcon::Assign(const TIcon& source) {
    if (this != &source) SetImage(source.image_);
}

void TIcon::SetImage(const QIcon& image) {
    if (handle_) DestroyIcon(handle_);
    image_ = image;
    handle_ = RegisterIcon(image_);
}

// ---- the table of shown icons and the back ends -------------------------------

namespace {

using Key = std::pair<HWND, UINT>;

std::map<Key, TNotifyIcon>& Shown() {
    static std::map<Key, TNotifyIcon> shown;
    return shown;
}

ShellBackend* g_override = nullptr;
std::function<bool()> g_probe;

bool SystemTrayAvailable() {
    if (g_probe) return g_probe();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// What is drawn where there is no notification area and before a real
// application exists: nothing, and every icon is refused.
class NullShell final : public ShellBackend {
public:
    bool AddIcon(const TNotifyIcon&) override { return false; }
    bool ModifyIcon(const TNotifyIcon&) override { return false; }
    void DeleteIcon(const TNotifyIcon&) override {}
    POINT CursorPos() override { return POINT{}; }
    void Popup(QMenu*, const POINT&) override {}
};

// The image an icon is drawn with. A tray icon without an image would not be
// shown at all (and the stand-in would be an empty square), so the program
// falls back to its window icon and then to a plain drawn square; either
// way the user has something to click.
QIcon DisplayImage(const QIcon& image) {
    if (!image.isNull()) return image;
    QIcon app = QGuiApplication::windowIcon();
    if (!app.isNull()) return app;
    static const QIcon placeholder = [] {
        QPixmap pm(32, 32);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.setBrush(QColor(0, 128, 128));
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
        return QIcon(pm);
    }();
    return placeholder;
}

constexpr const char* kTrayWindowProperty = "brambixTrayWindow";

// A place for a stand-in that no other stand-in on the same display holds,
// also not one of another program (server and clients share one desktop):
// slot n is held by a lock on a file of its own for as long as the stand-in
// lives; the lock goes with the process, however it ends.
class TStandInSlot {
public:
    TStandInSlot() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = runtime && *runtime ? runtime : "/tmp";
        const char* d = std::getenv("DISPLAY");
        std::string display = StandInDisplayName(QGuiApplication::platformName().toStdString(), d ? d : "");
        for (int n = 0; n < kSlots; ++n) {
            const std::string path =
                dir + "/brambix-tray-" + std::to_string(getuid()) + "-" + display + "-" + std::to_string(n) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) break;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                slot_ = n;
                return;
            }
            ::close(fd);
        }
    }
    ~TStandInSlot() {
        if (fd_ >= 0) ::close(fd_);
    }
    TStandInSlot(const TStandInSlot&) = delete;
    TStandInSlot& operator=(const TStandInSlot&) = delete;
    // -1 when none could be had (no writable folder, all taken).
    int Slot() const { return slot_; }

private:
    static constexpr int kSlots = 64;
    int fd_ = -1;
    int slot_ = -1;
};

// The stand-in for a notification area: a small window that stays on top,
// shows the icon, carries the tip as its tool tip and title, and turns the
// mouse into the same callback messages as the tray. It can be dragged
// aside (a drag is no click). It never ends the program: it does not count
// as a last window, and a close from the window system is refused; a close
// from the application itself (as when it quits) is accepted, since Qt would
// otherwise cancel the quit.
class TStandIn final : public QWidget {
public:
    static constexpr int kSize = 48;

    TStandIn(HWND wnd, UINT id)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), wnd_(wnd), id_(id) {
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setProperty(kTrayWindowProperty, true);
        setFixedSize(kSize, kSize);
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

    void SetImage(const QIcon& image) {
        image_ = DisplayImage(image);
        setWindowIcon(image_);
        update();
    }

    void SetTip(const std::string& tip) {
        const QString text = AnsiToQString(tip);
        setToolTip(text);
        setWindowTitle(text.isEmpty() ? QCoreApplication::applicationName() : text);
    }

    // In a row from the bottom right corner leftwards, then rows above it.
    // `fallback` (this program's own count) serves when no slot of the
    // desktop could be claimed.
    void Place(int fallback) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect g = screen->availableGeometry();
        const int slot = slot_.Slot() >= 0 ? slot_.Slot() : fallback;
        const int perRow = std::max(1, (g.width() - 8) / (kSize + 8));
        move(g.right() + 1 - 8 - kSize - (slot % perRow) * (kSize + 8),
             g.bottom() + 1 - 8 - kSize - (slot / perRow) * (kSize + 8));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        image_.paint(&p, rect().adjusted(8, 8, -8, -8));
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            pressGlobal_ = e->globalPosition().toPoint();
            pressWindow_ = pos();
            leftDown_ = true;
            dragging_ = false;
            Post(WM_LBUTTONDOWN);
        } else if (e->button() == Qt::RightButton) {
            Post(WM_RBUTTONDOWN);
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        if (leftDown_ && (e->buttons() & Qt::LeftButton)) {
            const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
            if (!dragging_ && delta.manhattanLength() >= QApplication::startDragDistance()) dragging_ = true;
            if (dragging_) {
                move(pressWindow_ + delta);
                return;
            }
        }
        Post(WM_MOUSEMOVE);
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            const bool wasDrag = dragging_;
            leftDown_ = false;
            dragging_ = false;
            if (!wasDrag) Post(WM_LBUTTONUP);
        } else if (e->button() == Qt::RightButton) {
            Post(WM_RBUTTONUP);
        }
    }

    // Qt gives press, release, double click, release; the release after the
    // double click is a click of its own, as in the tray.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            leftDown_ = true;
            dragging_ = false;
            pressGlobal_ = e->globalPosition().toPoint();
            pressWindow_ = pos();
            Post(WM_LBUTTONDBLCLK);
        } else if (e->button() == Qt::RightButton) {
            Post(WM_RBUTTONDBLCLK);
        }
    }

    void closeEvent(QCloseEvent* e) override {
        if (e->spontaneous()) e->ignore();
        else e->accept();
    }

private:
    void Post(UINT mouseMessage) { SimulateTrayMouse(wnd_, id_, mouseMessage); }

    HWND wnd_;
    UINT id_;
    TStandInSlot slot_;
    QIcon image_;
    QPoint pressGlobal_;
    QPoint pressWindow_;
    bool leftDown_ = false;
    bool dragging_ = false;
};

// The real back end: QSystemTrayIcon where the desktop has a notification
// area, the stand-in where it has none (QSystemTrayIcon::show() "succeeds"
// there without showing anything). The answer is asked again every few
// seconds, since a panel or a tray extension may come (or go) later.
class RealShell final : public QObject, public ShellBackend {
public:
    RealShell() {
        timer_.setInterval(3000);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Recheck(); });
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool AddIcon(const TNotifyIcon& icon) override {
        Key key{icon.wnd, icon.id};
        Presented& p = presented_[key];
        p.data = icon;
        Present(key, p, SystemTrayAvailable());
        if (!timer_.isActive()) timer_.start();
        return true;
    }

    bool ModifyIcon(const TNotifyIcon& icon) override {
        auto it = presented_.find(Key{icon.wnd, icon.id});
        if (it == presented_.end()) return false;
        it->second.data = icon;
        Update(it->second);
        return true;
    }

    void DeleteIcon(const TNotifyIcon& icon) override {
        auto it = presented_.find(Key{icon.wnd, icon.id});
        if (it == presented_.end()) return;
        DropTray(it->second);
        DropStandIn(it->second);
        presented_.erase(it);
        if (presented_.empty()) timer_.stop();
    }

    void Recheck() {
        const bool available = SystemTrayAvailable();
        for (auto& [key, p] : presented_) Present(key, p, available);
    }

    QWidget* StandIn(HWND wnd, UINT id) const {
        auto it = presented_.find(Key{wnd, id});
        return it == presented_.end() ? nullptr : it->second.standIn.data();
    }

protected:
    // A modal dialog blocks every other window of the program, but the icon
    // stays live under it, as the notification area's icon does on the
    // system the programs were made for: its click and its menu (and with it
    // the way to end the program) are there while a dialog waits. A window is
    // not blocked by a modal dialog it belongs to, so the icon's window is
    // made to belong to the dialog that blocked it. Only the toolkit's
    // reckoning changes: the window manager is told nothing of it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowBlocked && watched->isWindowType()) {
            auto* window = static_cast<QWindow*>(watched);
            if (IsTrayWindow(window)) {
                QMetaObject::invokeMethod(
                    this,
                    [window = QPointer<QWindow>(window)] {
                        QWindow* modal = QGuiApplication::modalWindow();
                        if (window && modal && modal != window) window->setTransientParent(modal);
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    // The stand-in, or the window through which the toolkit shows an icon
    // in an X notification area.
    static bool IsTrayWindow(const QWindow* window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window)
                return w->property(kTrayWindowProperty).toBool() || w->inherits("QSystemTrayIconSys");
        return false;
    }

    struct Presented {
        TNotifyIcon data;
        std::unique_ptr<QSystemTrayIcon> tray;
        QPointer<TStandIn> standIn;
    };

    void Present(const Key& key, Presented& p, bool trayAvailable) {
        if (trayAvailable) {
            if (!p.tray) {
                p.tray = std::make_unique<QSystemTrayIcon>();
                const HWND wnd = key.first;
                const UINT id = key.second;
                QObject::connect(p.tray.get(), &QSystemTrayIcon::activated, this,
                                 [wnd, id](QSystemTrayIcon::ActivationReason reason) { Activated(wnd, id, reason); });
            }
            DropStandIn(p);
        } else {
            DropTray(p);
            if (!p.standIn) {
                p.standIn = new TStandIn(key.first, key.second);
                p.standIn->Place(StandInCount() - 1);
            }
        }
        Update(p);
        if (p.tray && !p.tray->isVisible()) p.tray->show();
        if (p.standIn && !p.standIn->isVisible()) p.standIn->show();
    }

    void Update(Presented& p) {
        if (p.tray) {
            p.tray->setIcon(DisplayImage(p.data.image));
            p.tray->setToolTip(AnsiToQString(p.data.tip));
        }
        if (p.standIn) {
            p.standIn->SetImage(p.data.image);
            p.standIn->SetTip(p.data.tip);
        }
    }

    // A tray reports a press or a click, not each button transition; its
    // double click comes after the click of the first press. Every left
    // release is a click, so a double click is followed by one more.
    static void Activated(HWND wnd, UINT id, QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger: SimulateTrayMouse(wnd, id, WM_LBUTTONUP); break;
        case QSystemTrayIcon::DoubleClick:
            SimulateTrayMouse(wnd, id, WM_LBUTTONDBLCLK);
            SimulateTrayMouse(wnd, id, WM_LBUTTONUP);
            break;
        case QSystemTrayIcon::Context: SimulateTrayMouse(wnd, id, WM_RBUTTONUP); break;
        default: break;
        }
    }

    static void DropTray(Presented& p) {
        if (!p.tray) return;
        p.tray->hide();
        p.tray.reset();
    }

    static void DropStandIn(Presented& p) {
        if (!p.standIn) return;
        p.standIn->hide();
        p.standIn->deleteLater();
        p.standIn = nullptr;
    }

    int StandInCount() const {
        int n = 0;
        for (const auto& [key, p] : presented_)
            if (p.standIn) ++n;
        return n;
    }

    std::map<Key, Presented> presented_;
    QTimer timer_;
};

// Made on first use once a widget application exists, and kept for the
// process's life (its icons are all gone by the time the application ends).
RealShell* Real() {
    static RealShell* real = nullptr;
    if (!real && qobject_cast<QApplication*>(QCoreApplication::instance())) real = new RealShell;
    return real;
}

ShellBackend* Current() {
    if (g_override) return g_override;
    if (RealShell* r = Real()) return r;
    static NullShell none;
    return &none;
}

std::string TipOf(const NOTIFYICONDATA& d) { return std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip)); }

void Apply(TNotifyIcon& icon, const NOTIFYICONDATA& d) {
    if (d.uFlags & NIF_MESSAGE) {
        icon.hasCallback = true;
        icon.callbackMessage = d.uCallbackMessage;
    }
    if (d.uFlags & NIF_ICON) {
        icon.iconHandle = d.hIcon;
        icon.image = IconFromHandle(d.hIcon);
    }
    if (d.uFlags & NIF_TIP) icon.tip = TipOf(d);
}

}  // namespace

POINT ShellBackend::CursorPos() {
    const QPoint p = QCursor::pos();
    return POINT{p.x(), p.y()};
}

void ShellBackend::Popup(QMenu* menu, const POINT& at) { menu->exec(QPoint(at.x, at.y)); }

void SetShellBackend(ShellBackend* backend) {
    ShellBackend* old = Current();
    auto& shown = Shown();
    auto icons = std::move(shown);
    shown.clear();
    for (auto& [key, icon] : icons) old->DeleteIcon(icon);
    g_override = backend;
}

void ResetShellBackend() { SetShellBackend(nullptr); }

ShellRecorder::ShellRecorder() { SetShellBackend(this); }

ShellRecorder::~ShellRecorder() {
    if (g_override == this) ResetShellBackend();
}

void ShellRecorder::Popup(QMenu* menu, const POINT& at) {
    popups.push_back(PopupCall{menu, at});
    if (onPopup) onPopup(menu, at);
}

bool Shell_NotifyIconA(DWORD message, NOTIFYICONDATA* data) {
    if (!data) return false;
    ShellBackend* backend = Current();
    TShellCall call;
    call.message = message;
    call.wnd = data->hWnd;
    call.id = data->uID;
    call.flags = data->uFlags;
    call.callbackMessage = data->uCallbackMessage;
    call.icon = data->hIcon;
    call.tip = TipOf(*data);

    const Key key{data->hWnd, data->uID};
    auto& shown = Shown();
    switch (message) {
    case NIM_ADD:
        if (shown.count(key) == 0) {
            TNotifyIcon icon;
            icon.wnd = key.first;
            icon.id = key.second;
            Apply(icon, *data);
            if (backend->AddIcon(icon)) {
                shown[key] = std::move(icon);
                call.result = true;
            }
        }
        break;
    case NIM_MODIFY:
        if (auto it = shown.find(key); it != shown.end()) {
            TNotifyIcon icon = it->second;
            Apply(icon, *data);
            if (backend->ModifyIcon(icon)) {
                shown[key] = std::move(icon);
                call.result = true;
            }
        }
        break;
    case NIM_DELETE:
        if (auto it = shown.find(key); it != shown.end()) {
            TNotifyIcon icon = std::move(it->second);
            shown.erase(it);
            backend->DeleteIcon(icon);
            call.result = true;
        }
        break;
    default: break;
    }
    backend->Called(call);
    return call.result;
}

bool SimulateTrayMouse(HWND wnd, UINT id, UINT mouseMessage) {
    auto& shown = Shown();
    auto it = shown.find(Key{wnd, id});
    if (it == shown.end() || !it->second.hasCallback) return false;
    return PostMessage(wnd, it->second.callbackMessage, id, static_cast<LPARAM>(mouseMessage));
}

QWidget* TrayStandInWindow(HWND wnd, UINT id) {
    if (g_override) return nullptr;
    RealShell* r = Real();
    return r ? r->StandIn(wnd, id) : nullptr;
}

void SetSystemTrayProbe(std::function<bool()> probe) { g_probe = std::move(probe); }

void RecheckSystemTray() {
    if (g_override) return;
    if (RealShell* r = Real()) r->Recheck();
}

// ---- around the popup menu ---------------------------------------------------

bool GetCursorPos(POINT* point) {
    if (!point) return false;
    *point = Current()->CursorPos();
    return true;
}

HWND ApplicationHandle() {
    static HWND handle = 0;
    if (!IsWindow(handle))
        handle = AllocateHWnd([](TMessage& m) { m.Result = DefWindowProc(handle, m.Msg, m.WParam, m.LParam); });
    return handle;
}

bool SetForegroundWindow(HWND wnd) { return IsWindow(wnd); }

void ProcessMessages() {
    if (!QCoreApplication::instance()) return;
    // processEvents runs what is pending when it starts; what those handlers
    // post runs in the next round. The bound keeps a handler that always
    // posts again from holding the caller.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (PendingMessageCount() == 0) break;
    }
}

void PopupMenuAt(QMenu* menu, const POINT& at) {
    if (!menu) return;
    Current()->Popup(menu, at);
}

}  // namespace win
