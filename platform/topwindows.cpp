#include "platform/topwindows.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace win {

namespace {

xcb_connection_t* Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> NetStates(xcb_connection_t* c, xcb_window_t window, xcb_atom_t state) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, state, XCB_ATOM_ATOM, 0, 64);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return atoms;
}

// Before the window is mapped the property is the client's to write (the
// toolkit merges its own states into what it finds there); once it is
// mapped only a request to the window manager changes it. Both are made, so
// the call works either way.
void AskSkipTaskbar(QWidget* w) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    const auto window = static_cast<xcb_window_t>(w->winId());
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip[2] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE || skip[1] == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> atoms = NetStates(c, window, state);
    for (xcb_atom_t a : skip)
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                        atoms.data());

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = state;
        e.data.data32[0] = 1;  // add
        e.data.data32[1] = skip[0];
        e.data.data32[2] = skip[1];
        e.data.data32[3] = 1;  // from an application
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c);
}

bool IsPopupKind(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop;
}

// A window the focus may go back to: one of the program's own windows that
// takes the focus when shown, not a popup or the tray's stand-in.
bool CanTakeFocusBack(const QWidget* w) {
    return w && w->isWindow() && !IsPopupKind(w) && w->windowType() != Qt::Tool &&
           !w->testAttribute(Qt::WA_ShowWithoutActivating);
}

// Sees each top-level window as it is about to be shown (the show event
// comes before the window is mapped) and as the program hides it.
//
// A window manager that leaves windows without a taskbar button out of its
// focus order (openbox does) gives the focus to no window when a box or a
// dialog of the program closes, so the keys would go nowhere. The filter
// does what the desktop the programs were made for does: a window closed
// while it is active hands the activation back to the window that was
// active when it was shown, if that one is still on the screen.
class TaskbarFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || IsPopupKind(w)) return false;
        // The program's own hide of its active window takes the activation
        // away first, while the window still counts as visible.
        if (event->type() == QEvent::WindowDeactivate && w->testAttribute(Qt::WA_WState_Hidden) && w->isVisible())
            closingActive_ = w;
        if (event->type() == QEvent::Show) {
            AskSkipTaskbar(w);
            if (!event->spontaneous()) Remember(w);
        } else if (event->type() == QEvent::Hide && !event->spontaneous()) {
            HandBack(w);
        }
        return false;
    }

private:
    struct Opened {
        QPointer<QWidget> window;
        QPointer<QWidget> before;  // active when the window was shown
    };
    std::vector<Opened> opened_;
    QPointer<QWidget> closingActive_;  // being hidden, and was active until then

    void Forget(const QWidget* w) {
        std::erase_if(opened_, [w](const Opened& o) { return o.window.isNull() || o.window == w; });
    }

    void Remember(QWidget* w) {
        Forget(w);
        QWidget* active = QApplication::activeWindow();
        if (active != w && CanTakeFocusBack(active)) opened_.push_back({w, active});
    }

    void HandBack(QWidget* w) {
        QPointer<QWidget> before;
        for (const Opened& o : opened_)
            if (o.window == w) before = o.before;
        Forget(w);
        // Only while the program held the activation in this window: a
        // window closed behind another program's back takes nothing from it.
        const bool wasActive = closingActive_ == w;
        closingActive_ = nullptr;
        if (!wasActive || QApplication::activeWindow()) return;
        if (before.isNull() || !before->isVisible() || before->isMinimized()) return;
        before->activateWindow();
    }
};

}  // namespace

void KeepWindowsOffTaskbar() {
    static TaskbarFilter* filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new TaskbarFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !IsPopupKind(w)) AskSkipTaskbar(w);
}

void RestoreMinimisedWindows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !IsPopupKind(w) && w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

void BringToFront(QWidget* window) {
    RestoreMinimisedWindows();
    if (window) {
        if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        if (!window->isVisible()) window->show();
        window->raise();
        window->activateWindow();
    }
    // A window that waits for a dialog would hide it: the dialog goes on top.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}

}  // namespace win
