// The shell's notification area: icons with a tool tip whose mouse actions
// come back to a hidden window as its callback message. Shown through
// QSystemTrayIcon where the desktop has a notification area, and through a
// small stand-in window of our own where it has none, so a tray program can
// always be reached and shut down. Also the few calls a tray icon needs
// around its popup menu: the cursor position, the foreground window, letting
// pending messages run, and popping a menu up at a point.
#pragma once

#include <QIcon>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/messages.h"

class QMenu;
class QObject;
class QWidget;

namespace win {

// ---- points, mouse buttons, shift state, event types --------------------

struct POINT {
    int x = 0;
    int y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

// A small set of TShiftFlag values.
class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(std::initializer_list<TShiftFlag> flags) {
        for (TShiftFlag f : flags) bits_ |= Bit(f);
    }
    constexpr bool Contains(TShiftFlag f) const { return (bits_ & Bit(f)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr TShiftState& Include(TShiftFlag f) {
        bits_ |= Bit(f);
        return *this;
    }
    constexpr TShiftState& Exclude(TShiftFlag f) {
        bits_ &= ~Bit(f);
        return *this;
    }
    friend constexpr bool operator==(const TShiftState&, const TShiftState&) = default;

private:
    static constexpr unsigned Bit(TShiftFlag f) { return 1u << static_cast<unsigned>(f); }
    unsigned bits_ = 0;
};

// Event types of the class library. The sender is the component that fires.
using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent = std::function<void(QObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// ---- icons ---------------------------------------------------------------

// An icon handle names an image in a table of the layer. 0 = no icon; numbers
// are never reused, so a stale handle finds nothing.
using HICON = std::intptr_t;

HICON RegisterIcon(const QIcon& image);  // 0 for a null image
bool DestroyIcon(HICON icon);            // false for 0 or an unknown handle
QIcon IconFromHandle(HICON icon);        // a null image for 0 or an unknown handle

// The class library's icon object: an image and the handle that names it.
// Giving it another image frees the old handle and makes a new one, so a
// handle always stands for one image. Copies carry their own handle.
class TIcon {
public:
    TIcon() = default;
    explicit TIcon(const QIcon& image);
    TIcon(const TIcon& other);
    TIcon& operator=(const TIcon& other);
    ~TIcon();

    // Copies the image of `source` (not the object, not its handle).
    void Assign(const TIcon& source);
    void SetImage(const QIcon& image);
    QIcon Image() const { return image_; }
    bool Empty() const { return image_.isNull(); }
    HICON Handle() const { return handle_; }

private:
    QIcon image_;
    HICON handle_ = 0;
};

// ---- the notification area ------------------------------------------------

// The notification record, ANSI form. cbSize is 88 there (the record's size
// with 32-bit handles); the layer does not look at it.
struct NOTIFYICONDATA {
    DWORD cbSize = 0;
    HWND hWnd = 0;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = 0;
    char szTip[64] = {};
};
inline constexpr DWORD NOTIFYICONDATA_ANSI_SIZE = 88;

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;

inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;

inline constexpr UINT WM_MOUSEMOVE = 0x200;
inline constexpr UINT WM_LBUTTONDOWN = 0x201;
inline constexpr UINT WM_LBUTTONUP = 0x202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x203;
inline constexpr UINT WM_RBUTTONDOWN = 0x204;
inline constexpr UINT WM_RBUTTONUP = 0x205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x206;

// NIM_ADD shows an icon keyed by (hWnd, uID) and fails when that key is
// shown already; NIM_MODIFY changes what uFlags names and NIM_DELETE removes
// the icon, both failing for a key that is not shown. Of the record, uFlags
// says which of uCallbackMessage, hIcon and szTip count. While an icon has a
// callback message, each mouse action on it is posted to hWnd as
// (uCallbackMessage, uID, mouse message): a left click gives WM_LBUTTONUP; a
// double click WM_LBUTTONDBLCLK and then WM_LBUTTONUP (every left release is
// a click); a right click WM_RBUTTONUP. The image is copied at the call, so
// the caller may free its icon afterwards.
bool Shell_NotifyIconA(DWORD message, NOTIFYICONDATA* data);

// One icon as the layer keeps it.
struct TNotifyIcon {
    HWND wnd = 0;
    UINT id = 0;
    bool hasCallback = false;
    UINT callbackMessage = 0;
    HICON iconHandle = 0;
    QIcon image;      // copied from the handle when the call came
    std::string tip;  // 8-bit ANSI, at most 63 bytes
};

// One Shell_NotifyIconA call, as a recording back end sees it.
struct TShellCall {
    DWORD message = 0;
    HWND wnd = 0;
    UINT id = 0;
    UINT flags = 0;
    UINT callbackMessage = 0;
    HICON icon = 0;
    std::string tip;
    bool result = false;
};

// What the notification area is drawn with. The layer keeps the table of
// shown icons and checks the keys; a back end only presents them. Tests put
// in a recorder; the program uses the real one.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    // An icon is to be shown or changed. False: the shell refused it.
    virtual bool AddIcon(const TNotifyIcon& icon) = 0;
    virtual bool ModifyIcon(const TNotifyIcon& icon) = 0;
    virtual void DeleteIcon(const TNotifyIcon& icon) = 0;
    // Every call, once it has been carried out, with its result.
    virtual void Called(const TShellCall&) {}
    // The cursor's screen position (GetCursorPos).
    virtual POINT CursorPos();
    // Pops the menu up at the point and returns when it has closed.
    virtual void Popup(QMenu* menu, const POINT& at);
};

// Not owned; nullptr = the real back end. Icons shown by the previous back
// end are removed from it and forgotten.
void SetShellBackend(ShellBackend* backend);
void ResetShellBackend();

// A back end that shows nothing and records every call, the cursor position
// it reports and every popup. It puts itself in while it lives.
class ShellRecorder : public ShellBackend {
public:
    struct PopupCall {
        QPointer<QMenu> menu;
        POINT at;
    };

    ShellRecorder();
    ~ShellRecorder() override;
    ShellRecorder(const ShellRecorder&) = delete;
    ShellRecorder& operator=(const ShellRecorder&) = delete;

    bool AddIcon(const TNotifyIcon&) override { return accept; }
    bool ModifyIcon(const TNotifyIcon&) override { return accept; }
    void DeleteIcon(const TNotifyIcon&) override {}
    void Called(const TShellCall& call) override { calls.push_back(call); }
    POINT CursorPos() override { return cursor; }
    void Popup(QMenu* menu, const POINT& at) override;

    bool accept = true;                                 // what AddIcon / ModifyIcon answer
    POINT cursor;                                       // what GetCursorPos reports
    std::function<void(QMenu*, const POINT&)> onPopup;  // runs "while the menu is open"
    std::vector<TShellCall> calls;
    std::vector<PopupCall> popups;
};

// Posts the callback message of the icon (wnd, id) with that mouse message,
// as a mouse action on the icon does. False when no such icon is shown or it
// has no callback message.
bool SimulateTrayMouse(HWND wnd, UINT id, UINT mouseMessage);

// The stand-in window that shows the icon (wnd, id) where the desktop has no
// notification area; nullptr while the icon is in a real notification area,
// not shown, or another back end is in.
QWidget* TrayStandInWindow(HWND wnd, UINT id);

// The name under which stand-ins share out their places on one display:
// the platform's name and the display as the X server knows it, so that
// ":0", ":0.0" and "unix:0" are one display while ":0.1" (another screen)
// is not; only letters and digits. A display text of another form is taken
// as written.
std::string StandInDisplayName(const std::string& platform, const std::string& display);

// Where the real back end asks whether the desktop has a notification area
// (empty: QSystemTrayIcon::isSystemTrayAvailable). It asks again every few
// seconds and moves its icons over when the answer changes;
// RecheckSystemTray asks at once.
void SetSystemTrayProbe(std::function<bool()> probe);
void RecheckSystemTray();

// ---- around the popup menu ---------------------------------------------

bool GetCursorPos(POINT* point);

// The application's own hidden window (made on first use).
HWND ApplicationHandle();

// Made before a tray menu pops up, as on Windows, where the menu would stay
// open after a click elsewhere; Qt's popup menu closes by itself, so nothing
// is brought forward. False for a handle that is no window.
bool SetForegroundWindow(HWND wnd);

// Lets every pending event and posted message run, like the class library's
// Application.ProcessMessages; bounded, so a handler that keeps posting
// cannot hold it forever.
void ProcessMessages();

// Pops the menu up at the point (screen coordinates) through the back end;
// modal, returns when the menu has closed. Nothing for a null menu.
void PopupMenuAt(QMenu* menu, const POINT& at);

}  // namespace win
