#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "platform/application.h"

namespace win {

namespace {

// A window is its procedure; the map owns it. Delivery holds a reference so a
// procedure may destroy its own window while it runs.
struct TWindow {
    TWndMethod proc;
};

std::unordered_map<HWND, std::shared_ptr<TWindow>>& Windows() {
    static std::unordered_map<HWND, std::shared_ptr<TWindow>> windows;
    return windows;
}

HWND g_nextHandle = 1;
int g_pending = 0;

QEvent::Type MessageEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One posted message. It is counted from posting until its delivery starts, or
// until Qt throws it away undelivered (application gone).
class TMessageEvent final : public QEvent {
public:
    TMessageEvent(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) : QEvent(MessageEventType()), wnd_(wnd) {
        message_.Msg = msg;
        message_.WParam = wParam;
        message_.LParam = lParam;
        ++g_pending;
    }
    ~TMessageEvent() override {
        if (counted_) --g_pending;
    }
    HWND Window() const { return wnd_; }
    TMessage& Message() { return message_; }
    void Uncount() {
        if (counted_) {
            --g_pending;
            counted_ = false;
        }
    }

private:
    HWND wnd_;
    TMessage message_;
    bool counted_ = true;
};

// Every window's messages go through one receiver on the GUI thread: Qt keeps
// the posting order of one thread's posted events, so the messages of all
// windows come out in the order they were posted, as from one message queue.
class TMessageReceiver final : public QObject {
public:
    using QObject::QObject;

    bool event(QEvent* e) override {
        if (e->type() != MessageEventType()) return QObject::event(e);
        auto* m = static_cast<TMessageEvent*>(e);
        m->Uncount();
        auto& windows = Windows();
        auto it = windows.find(m->Window());
        if (it == windows.end()) return true;  // window destroyed meanwhile: dropped
        std::shared_ptr<TWindow> keep = it->second;
        // An error must not unwind through Qt's event delivery; the
        // application shows it and the loop goes on, as with any handler.
        try {
            if (keep->proc) keep->proc(m->Message());
        } catch (const std::exception& ex) {
            HandleException(ex);
        } catch (...) {
            HandleException(std::runtime_error("Unknown error in a window procedure"));
        }
        return true;
    }
};

TMessageReceiver* Receiver() {
    static QPointer<TMessageReceiver> receiver;
    if (!receiver) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return nullptr;
        receiver = new TMessageReceiver(app);
    }
    return receiver.data();
}

}  // namespace

HWND AllocateHWnd(TWndMethod proc) {
    HWND wnd = g_nextHandle++;
    auto w = std::make_shared<TWindow>();
    w->proc = std::move(proc);
    Windows().emplace(wnd, std::move(w));
    Receiver();  // created on the calling (GUI) thread
    return wnd;
}

void DeallocateHWnd(HWND wnd) { Windows().erase(wnd); }

bool IsWindow(HWND wnd) { return wnd != 0 && Windows().count(wnd) != 0; }

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wnd == 0 || Windows().count(wnd) == 0) return false;
    TMessageReceiver* r = Receiver();
    if (!r) return false;
    QCoreApplication::postEvent(r, new TMessageEvent(wnd, msg, wParam, lParam));
    return true;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& windows = Windows();
    auto it = windows.find(wnd);
    if (it == windows.end()) return 0;
    std::shared_ptr<TWindow> keep = it->second;
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    if (keep->proc) keep->proc(m);
    return m.Result;
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

int PendingMessageCount() { return g_pending; }

}  // namespace win
