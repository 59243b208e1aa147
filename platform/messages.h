// Window messages on the Qt event loop: hidden notification windows that take
// posted messages in the order they were posted, as the socket and tray code
// expect of a message-driven program.
#pragma once

#include <cstdint>
#include <functional>

namespace win {

using HWND = std::intptr_t;  // 0 = no window
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

constexpr UINT WM_USER = 0x0400;

// Message box types (buttons and icon, or-ed) and the buttons' results.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

// A hidden window whose window procedure is `proc`. Handles are never reused.
HWND AllocateHWnd(TWndMethod proc);
// Destroys the window; messages still queued for it are dropped.
void DeallocateHWnd(HWND wnd);
bool IsWindow(HWND wnd);

// Queues the message; it is delivered from the event loop, after every message
// posted before it. False when the window does not exist.
bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the window procedure at once and returns its result (0 for no window).
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The default treatment of a message no procedure handles: result 0.
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Number of messages posted but not yet delivered (all windows).
int PendingMessageCount();

inline constexpr WORD LOWORD(LPARAM v) { return static_cast<WORD>(static_cast<std::uintptr_t>(v) & 0xFFFF); }
inline constexpr WORD HIWORD(LPARAM v) { return static_cast<WORD>((static_cast<std::uintptr_t>(v) >> 16) & 0xFFFF); }

}  // namespace win
