// Hidden windows and posted messages on the Qt event loop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/messages.h"
#include "tests/common/testing.h"

using namespace win;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

struct Delivery {
    HWND wnd;
    UINT msg;
    WPARAM wParam;
};

// A window that records what reaches its procedure.
HWND RecordingWindow(std::vector<Delivery>& log, HWND* self) {
    // The handle is unknown until AllocateHWnd returns, so the procedure reads it through self at
    // delivery time. Both log and the variable behind self must outlive the window.
    HWND w = AllocateHWnd([&log, self](TMessage& m) { log.push_back({*self, m.Msg, m.WParam}); });
    *self = w;
    return w;
}

}  // namespace

TEST(Messages, PostedOrderHoldsAcrossWindows) {
    std::vector<Delivery> log;
    HWND a = 0, b = 0;
    RecordingWindow(log, &a);
    RecordingWindow(log, &b);
    ASSERT_NE(a, 0);
    ASSERT_NE(a, b);

    // Other windows may already have messages queued, so the counts below are taken relative to
    // this one.
    const int before = PendingMessageCount();
    EXPECT_TRUE(PostMessage(a, WM_USER + 1, 1, 0));
    EXPECT_TRUE(PostMessage(b, WM_USER + 1, 2, 0));
    EXPECT_TRUE(PostMessage(a, WM_USER + 2, 3, 0));
    EXPECT_TRUE(PostMessage(b, WM_USER + 2, 4, 0));
    EXPECT_EQ(PendingMessageCount(), before + 4);
    EXPECT_TRUE(log.empty()) << "posting must not deliver at once";

    ASSERT_TRUE(PumpUntil([&] { return log.size() == 4; }));
    std::vector<std::pair<HWND, WPARAM>> got;
    for (auto& d : log) got.emplace_back(d.wnd, d.wParam);
    // The windows alternate, so 1, 2, 3, 4 comes back only if both share one queue. A queue
    // drained window by window would give 1, 3, 2, 4.
    std::vector<std::pair<HWND, WPARAM>> want = {{a, 1}, {b, 2}, {a, 3}, {b, 4}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(PendingMessageCount(), before);
    DeallocateHWnd(a);
    DeallocateHWnd(b);
}

TEST(Messages, DestroyedWindowDropsQueuedMessagesAndHandlesAreNotReused) {
    std::vector<Delivery> log;
    HWND a = 0, b = 0;
    RecordingWindow(log, &a);
    RecordingWindow(log, &b);
    const int before = PendingMessageCount();
    PostMessage(a, WM_USER, 1, 0);
    PostMessage(b, WM_USER, 2, 0);
    PostMessage(a, WM_USER, 3, 0);
    DeallocateHWnd(a);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(PostMessage(a, WM_USER, 4, 0));
    EXPECT_EQ(SendMessage(a, WM_USER, 5, 0), 0);

    // The count falling back shows that a's messages 1 and 3 have left the queue along with b's.
    // The extra pumping then gives a late delivery the chance to show up in the log, where only
    // b's 2 may stand.
    ASSERT_TRUE(PumpUntil([&] { return PendingMessageCount() == before; }));
    PumpFor(20);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wParam, 2u);

    HWND c = 0;
    RecordingWindow(log, &c);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    EXPECT_FALSE(PostMessage(987654321, WM_USER, 0, 0));
    DeallocateHWnd(b);
    DeallocateHWnd(c);
}

TEST(Messages, ProcedureMayDestroyItsOwnWindow) {
    int calls = 0;
    HWND w = 0;
    // The procedure captures w by reference, because the handle is assigned only after the lambda
    // has been built.
    w = AllocateHWnd([&](TMessage&) {
        ++calls;
        DeallocateHWnd(w);
    });
    PostMessage(w, WM_USER, 0, 0);
    // This one is still queued when the first call destroys the window, so it must be dropped and
    // calls stays at 1.
    PostMessage(w, WM_USER, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return calls >= 1; }));
    PumpFor(20);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(IsWindow(w));
}

TEST(Messages, SendMessageIsSynchronousAndReturnsTheResult) {
    std::vector<UINT> seen;
    HWND w = AllocateHWnd([&](TMessage& m) {
        seen.push_back(m.Msg);
        m.Result = m.Msg == WM_USER + 7 ? static_cast<LRESULT>(m.WParam + m.LParam)
                                        : DefWindowProc(0, m.Msg, m.WParam, m.LParam);
    });
    EXPECT_EQ(SendMessage(w, WM_USER + 7, 40, 2), 42);
    EXPECT_EQ(SendMessage(w, WM_USER + 8, 40, 2), 0);
    // Nothing pumps the event loop here, so both entries must have been made inside the
    // SendMessage calls.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 7, WM_USER + 8}));
    EXPECT_EQ(DefWindowProc(w, 1, 2, 3), 0);
    DeallocateHWnd(w);
}

TEST(Messages, ExceptionFromAProcedureIsShownAndTheLoopGoesOn) {
    std::vector<std::string> errors;
    DialogBackend backend;
    backend.error = [&](const std::string&, const std::string& text) { errors.push_back(text); };
    SetDialogBackend(backend);

    std::vector<WPARAM> done;
    HWND w = AllocateHWnd([&](TMessage& m) {
        if (m.WParam == 1) throw std::runtime_error("broken handler");
        // An int carries no what() text, so the check below asks only for some non-empty message.
        if (m.WParam == 2) throw 42;
        done.push_back(m.WParam);
    });
    PostMessage(w, WM_USER, 1, 0);
    PostMessage(w, WM_USER, 2, 0);
    PostMessage(w, WM_USER, 3, 0);
    // EXPECT rather than ASSERT, so that a timeout still reaches the reset: the backend holds a
    // reference to the local errors.
    EXPECT_TRUE(PumpUntil([&] { return done.size() == 1; }));
    ResetDialogBackend();
    DeallocateHWnd(w);

    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "broken handler");
    EXPECT_FALSE(errors[1].empty());
    EXPECT_EQ(done, std::vector<WPARAM>{3});
}
