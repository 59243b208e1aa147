/*
 * Keeps one notification area icon in step with the component's state and turns the shell's
 * callback messages into events. A hidden window, created in the constructor, receives those
 * messages in WndProc. Each add or modify call first refills the shared notify record from the
 * current icon and tip, while a delete reuses the record as last filled.
 */
#include "components/TrayIcon.h"

#include <algorithm>
#include <cstring>

using namespace win;

TTrayIcon::TTrayIcon(QObject* owner) : QObject(owner) {
    wnd_ = AllocateHWnd([this](TMessage& m) { WndProc(m); });
}

TTrayIcon::~TTrayIcon() {
    // Which flag tells whether the icon is up depends on the designing state. The icon goes before
    // the window, because the shell identifies it by that window's handle.
    const bool shown = designing_ ? showDesigning_ : active_;
    if (shown) DeleteIcon();
    DeallocateHWnd(wnd_);
}

void TTrayIcon::SetActive(bool value) {
    if (value == active_) return;
    // While designing, the value is stored but the shell is not called.
    active_ = value;
    if (designing_) return;
    if (value) AddIcon();
    else DeleteIcon();
}

void TTrayIcon::SetShowDesigning(bool value) {
    if (!designing_) return;
    if (value == showDesigning_) return;
    showDesigning_ = value;
    if (value) AddIcon();
    else DeleteIcon();
}

void TTrayIcon::SetIcon(const TIcon& icon) {
    if (&icon == &icon_) return;
    icon_.Assign(icon);
    ModifyIcon();
}

void TTrayIcon::SetToolTip(const std::string& text) {
    // A tip of 70 characters keeps its first 62. There is no test for an unchanged text, which
    // lets WndProc pass the stored tip back in to force an update.
    toolTip_ = text.size() > kMaxToolTip ? text.substr(0, kMaxToolTip) : text;
    ModifyIcon();
}

void TTrayIcon::FillNotifyData() {
    data_.cbSize = NOTIFYICONDATA_ANSI_SIZE;
    data_.hWnd = wnd_;
    data_.uID = 0;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.hIcon = icon_.Handle();
    std::memset(data_.szTip, 0, sizeof data_.szTip);
    // At most one byte less than the field is copied, so the zero fill above always leaves a
    // terminator.
    std::memcpy(data_.szTip, toolTip_.data(), std::min(toolTip_.size(), sizeof data_.szTip - 1));
    data_.uCallbackMessage = kCallbackMessage;
}

bool TTrayIcon::AddIcon() {
    FillNotifyData();
    const bool ok = Shell_NotifyIconA(NIM_ADD, &data_);
    // Added while the tip is still empty (a form sets Active before it has
    // read the image and the tip): apply both again once loading is over.
    if (toolTip_.empty()) PostMessage(wnd_, kReapplyMessage, 0, 0);
    return ok;
}

bool TTrayIcon::ModifyIcon() {
    FillNotifyData();
    // With no active icon this counts as success, and the record has still been refreshed.
    if (!active_) return true;
    return Shell_NotifyIconA(NIM_MODIFY, &data_);
}

bool TTrayIcon::DeleteIcon() { return Shell_NotifyIconA(NIM_DELETE, &data_); }

void TTrayIcon::RightClick() {
    // Read before messages are pumped, so the menu and the handler both get the position of the
    // click even if the pointer moves on.
    POINT at;
    GetCursorPos(&at);
    QPointer<TTrayIcon> self(this);
    if (popupMenu_) {
        // Pending messages run before the menu and while it is open; any of
        // them may destroy the component or the menu.
        SetForegroundWindow(ApplicationHandle());
        ProcessMessages();
        if (!self) return;
        if (QMenu* still = popupMenu_.data()) PopupMenuAt(still, at);
        if (!self) return;
    }
    if (OnRightClick) {
        TMouseEvent handler = OnRightClick;  // the handler may free the component
        handler(this, mbRight, TShiftState{}, at.x, at.y);
    }
}

void TTrayIcon::WndProc(TMessage& m) {
    if (m.Msg == kReapplyMessage) {
        SetToolTip(toolTip_);
    } else if (m.Msg == kCallbackMessage) {
        // For this callback LParam carries the mouse message itself.
        switch (static_cast<UINT>(m.LParam)) {
        case WM_LBUTTONUP:
            if (OnClick) {
                TNotifyEvent handler = OnClick;
                handler(this);
            }
            break;
        case WM_LBUTTONDBLCLK:
            if (OnDblClick) {
                TNotifyEvent handler = OnDblClick;
                handler(this);
            }
            break;
        case WM_RBUTTONUP: RightClick(); break;
        default: break;
        }
    } else {
        m.Result = DefWindowProc(wnd_, m.Msg, m.WParam, m.LParam);
    }
}
