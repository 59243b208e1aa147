// TTrayIcon: one icon with a tool tip in the notification area, and its mouse
// actions as events: a left click, a left double click, and a right click
// that pops a menu up at the cursor. A non-visual component, owned by its
// form and destroyed with it; the icon leaves the area with it.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <string>

#include "platform/messages.h"
#include "platform/shell.h"

class TTrayIcon : public QObject {
public:
    // Callback message of the icon, and the request to apply the tip again.
    static constexpr win::UINT kCallbackMessage = win::WM_USER + 1;  // 1025
    static constexpr win::UINT kReapplyMessage = win::WM_USER + 2;   // 1026
    static constexpr std::size_t kMaxToolTip = 62;

    explicit TTrayIcon(QObject* owner = nullptr);
    ~TTrayIcon() override;
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // At run time True shows the icon and False removes it.
    bool Active() const { return active_; }
    void SetActive(bool value);

    // Shows the icon while a form designer edits the form; outside the
    // designing state the setter does nothing, not even store the value.
    bool ShowDesigning() const { return showDesigning_; }
    void SetShowDesigning(bool value);

    // The designing state. There is no form designer here, so it is False in
    // every program; it is kept so the component's rules stay whole.
    bool Designing() const { return designing_; }
    void SetDesigning(bool value) { designing_ = value; }

    // The component's own icon object. Changing its image directly (as a
    // form does while it loads) makes no shell call; SetIcon does.
    win::TIcon& Icon() { return icon_; }
    const win::TIcon& Icon() const { return icon_; }
    // Copies the image of `icon` into the own object (unless it is the own
    // object) and brings the shown icon up to date.
    void SetIcon(const win::TIcon& icon);

    // 8-bit ANSI text; anything past 62 characters is cut off.
    const std::string& ToolTip() const { return toolTip_; }
    void SetToolTip(const std::string& text);

    // The menu a right click pops up; not owned. Unlike a plain pointer, a
    // menu destroyed before the component is forgotten rather than left
    // dangling, so a right click after that only fires OnRightClick.
    QMenu* PopupMenu() const { return popupMenu_.data(); }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    win::TNotifyEvent OnClick;
    win::TNotifyEvent OnDblClick;
    win::TMouseEvent OnRightClick;

    // The hidden window the shell reports to, and the record last filled.
    win::HWND Handle() const { return wnd_; }
    const win::NOTIFYICONDATA& NotifyData() const { return data_; }

    void FillNotifyData();
    bool AddIcon();
    bool ModifyIcon();
    bool DeleteIcon();
    void RightClick();
    void WndProc(win::TMessage& message);

private:
    win::NOTIFYICONDATA data_;
    win::TIcon icon_;
    std::string toolTip_;
    win::HWND wnd_ = 0;
    bool active_ = false;
    bool showDesigning_ = false;
    bool designing_ = false;
    QPointer<QMenu> popupMenu_;
};
