// The tray icon component over a recording shell, and the real shell's
// stand-in window where the desktop has no notification area (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/TrayIcon.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "tests/common/testing.h"

using namespace win;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

QIcon ColourIcon(Qt::GlobalColor colour) {
    QPixmap pm(16, 16);
    pm.fill(colour);
    return QIcon(pm);
}

// Lets every posted message run, then a little more so a message posted
// twice would show up too.
void Settle() {
    PumpUntil([] { return PendingMessageCount() == 0; });
    PumpFor(20);
}

std::vector<DWORD> Messages(const ShellRecorder& rec) {
    std::vector<DWORD> out;
    for (const auto& c : rec.calls) out.push_back(c.message);
    return out;
}

struct Counts {
    int clicks = 0;
    int dblClicks = 0;
    int rightClicks = 0;
    std::vector<QObject*> senders;
};

void Count(TTrayIcon& tray, Counts& n) {
    tray.OnClick = [&n](QObject* s) {
        ++n.clicks;
        n.senders.push_back(s);
    };
    tray.OnDblClick = [&n](QObject* s) {
        ++n.dblClicks;
        n.senders.push_back(s);
    };
    tray.OnRightClick = [&n](QObject* s, TMouseButton, TShiftState, int, int) {
        ++n.rightClicks;
        n.senders.push_back(s);
    };
}

}  // namespace

// ---- tool tip, record, adding ------------------------------------------------

TEST(TrayIconToolTip, CutToItsFirst62Characters) {
    ShellRecorder rec;
    // Every character differs from its neighbours, so a cut one off shows.
    std::string source;
    for (int i = 0; i < 200; ++i) source += static_cast<char>(i % 2 ? 'a' + i % 26 : '\xC0' + i % 32);
    for (std::size_t length : {0u, 1u, 61u, 62u, 63u, 64u, 200u}) {
        SCOPED_TRACE(length);
        TTrayIcon tray;
        tray.SetToolTip("start");
        tray.SetActive(true);
        rec.calls.clear();

        const std::string text = source.substr(0, length);
        const std::string kept = text.substr(0, 62);
        tray.SetToolTip(text);
        EXPECT_EQ(tray.ToolTip(), kept);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].message, NIM_MODIFY);
        EXPECT_EQ(rec.calls[0].tip, kept);
        EXPECT_LT(strnlen(tray.NotifyData().szTip, sizeof tray.NotifyData().szTip), 64u);
    }
}

TEST(TrayIconAdd, ReapplyIsPostedOnceAndOnlyForAnEmptyTip) {
    struct Case {
        const char* tip;
        std::vector<DWORD> afterAdd;
        std::vector<DWORD> afterLoop;
    } cases[] = {
        {"", {NIM_ADD}, {NIM_ADD, NIM_MODIFY}},
        {"Wendlow V1.6", {NIM_ADD}, {NIM_ADD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        ShellRecorder rec;
        TTrayIcon tray;
        tray.SetToolTip(c.tip);
        EXPECT_TRUE(rec.calls.empty()) << "no shell call while inactive";
        tray.SetActive(true);
        EXPECT_EQ(Messages(rec), c.afterAdd);
        Settle();
        EXPECT_EQ(Messages(rec), c.afterLoop);
    }
}

// A form sets Active before it has read the image and the tip: the shell
// gets an empty icon first, then the image with the tip, then (from the
// posted re-apply) both once more.
TEST(TrayIconAdd, FormLoadingOrderEndsWithImageAndTip) {
    ShellRecorder rec;
    TTrayIcon tray;
    tray.SetActive(true);
    tray.SetShowDesigning(false);
    tray.Icon().SetImage(ColourIcon(Qt::red));
    EXPECT_EQ(rec.calls.size(), 1u) << "reading the image into the own object calls no setter";
    tray.SetToolTip("Brambix-Server V1.6");
    Settle();

    ASSERT_EQ(rec.calls.size(), 3u);
    const HICON image = tray.Icon().Handle();
    ASSERT_NE(image, 0);
    struct Want {
        DWORD message;
        HICON icon;
        std::string tip;
    } want[] = {
        {NIM_ADD, 0, ""},
        {NIM_MODIFY, image, "Brambix-Server V1.6"},
        {NIM_MODIFY, image, "Brambix-Server V1.6"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TShellCall& c = rec.calls[i];
        EXPECT_EQ(c.message, want[i].message);
        EXPECT_EQ(c.icon, want[i].icon);
        EXPECT_EQ(c.tip, want[i].tip);
        EXPECT_EQ(c.wnd, tray.Handle());
        EXPECT_EQ(c.id, 0u);
        EXPECT_EQ(c.flags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        EXPECT_EQ(c.callbackMessage, WM_USER + 1);
        EXPECT_TRUE(c.result);
    }
    EXPECT_EQ(tray.NotifyData().cbSize, 88u);
}

// ---- icon, Active, ModifyIcon ---------------------------------------------------

TEST(TrayIconIcon, OwnObjectIsIgnoredOthersAreCopied) {
    ShellRecorder rec;
    TTrayIcon tray;
    tray.Icon().SetImage(ColourIcon(Qt::red));
    tray.SetActive(true);
    rec.calls.clear();

    const HICON own = tray.Icon().Handle();
    tray.SetIcon(tray.Icon());
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(tray.Icon().Handle(), own);

    const QIcon blue = ColourIcon(Qt::blue);
    TIcon given(blue);
    tray.SetIcon(given);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].message, NIM_MODIFY);
    EXPECT_EQ(rec.calls[0].icon, tray.Icon().Handle());
    EXPECT_NE(tray.Icon().Handle(), given.Handle()) << "the given object is not kept";
    EXPECT_EQ(tray.Icon().Image().cacheKey(), blue.cacheKey());
    EXPECT_TRUE(IconFromHandle(own).isNull()) << "the old image's handle is freed";

    given.SetImage(ColourIcon(Qt::green));
    EXPECT_EQ(tray.Icon().Image().cacheKey(), blue.cacheKey());
}

TEST(TrayIconActive, SameValueAddsOrRemovesNothing) {
    struct Case {
        std::vector<bool> sets;
        std::vector<DWORD> calls;
    } cases[] = {
        {{false}, {}},
        {{true, true}, {NIM_ADD}},
        {{true, false, false}, {NIM_ADD, NIM_DELETE}},
        {{true, false, true}, {NIM_ADD, NIM_DELETE, NIM_ADD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sets));
        ShellRecorder rec;
        TTrayIcon tray;
        tray.SetToolTip("tip");
        for (bool v : c.sets) tray.SetActive(v);
        EXPECT_EQ(Messages(rec), c.calls);
        EXPECT_EQ(tray.Active(), c.sets.back());
    }
}

TEST(TrayIconActive, ModifyIconWhileInactiveSucceedsWithoutTheShell) {
    ShellRecorder rec;
    rec.accept = false;
    TTrayIcon tray;
    EXPECT_TRUE(tray.ModifyIcon());
    tray.SetToolTip("refreshed");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_STREQ(tray.NotifyData().szTip, "refreshed") << "the record is filled all the same";

    // A shell that refuses the icon leaves Active as set; only the
    // operations report it.
    tray.SetActive(true);
    EXPECT_TRUE(tray.Active());
    EXPECT_FALSE(tray.ModifyIcon());
    EXPECT_FALSE(tray.AddIcon());
    rec.accept = true;
    EXPECT_TRUE(tray.AddIcon());
    EXPECT_TRUE(tray.ModifyIcon());
    EXPECT_TRUE(tray.DeleteIcon());
    EXPECT_FALSE(tray.DeleteIcon()) << "nothing left to delete";
}

// ---- mouse actions -----------------------------------------------------------

TEST(TrayIconMouse, CallbackMessagesBecomeEvents) {
    struct Case {
        const char* name;
        std::vector<UINT> mouse;
        int clicks, dblClicks, rightClicks;
    } cases[] = {
        {"left click", {WM_LBUTTONDOWN, WM_LBUTTONUP}, 1, 0, 0},
        {"double click", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}, 2, 1, 0},
        {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP}, 0, 0, 1},
        {"ignored", {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK, 0x207, 0x208}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRecorder rec;
        TTrayIcon tray;
        tray.SetToolTip("tip");
        tray.SetActive(true);
        Counts n;
        Count(tray, n);
        for (UINT m : c.mouse) ASSERT_TRUE(SimulateTrayMouse(tray.Handle(), 0, m));
        Settle();
        EXPECT_EQ(n.clicks, c.clicks);
        EXPECT_EQ(n.dblClicks, c.dblClicks);
        EXPECT_EQ(n.rightClicks, c.rightClicks);
        for (QObject* s : n.senders) EXPECT_EQ(s, &tray);
        EXPECT_TRUE(rec.popups.empty());
    }
}

TEST(TrayIconMouse, OtherMessagesGoToTheDefaultProcedure) {
    ShellRecorder rec;
    TTrayIcon tray;
    Counts n;
    Count(tray, n);
    EXPECT_EQ(SendMessage(tray.Handle(), WM_USER + 3, 0, WM_LBUTTONUP), 0);
    EXPECT_EQ(SendMessage(tray.Handle(), WM_LBUTTONUP, 0, 0), 0);
    EXPECT_EQ(n.clicks, 0);
    EXPECT_TRUE(rec.calls.empty());
}

TEST(TrayIconRightClick, WithoutMenuOnlyTheEvent) {
    ShellRecorder rec;
    rec.cursor = {120, 340};
    TTrayIcon tray;
    tray.SetActive(true);

    // Neither menu nor event: nothing at all.
    SendMessage(tray.Handle(), WM_USER + 1, 0, WM_RBUTTONUP);
    EXPECT_TRUE(rec.popups.empty());

    QObject* sender = nullptr;
    TMouseButton button = mbLeft;
    TShiftState shift{ssShift};
    POINT at;
    int fired = 0;
    tray.OnRightClick = [&](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        ++fired;
        sender = s;
        button = b;
        shift = sh;
        at = {x, y};
    };
    SendMessage(tray.Handle(), WM_USER + 1, 0, WM_RBUTTONUP);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sender, &tray);
    EXPECT_EQ(button, mbRight);
    EXPECT_TRUE(shift.Empty());
    EXPECT_EQ(at, (POINT{120, 340}));
    EXPECT_TRUE(rec.popups.empty());
}

// The menu comes first, at the cursor; what was pending when the click came
// has run before it; the event follows with the click's position even when
// the cursor has moved while the menu was open.
TEST(TrayIconRightClick, MenuFirstThenEventAtTheClickPosition) {
    ShellRecorder rec;
    rec.cursor = {10, 20};
    QMenu menu;
    menu.addAction("Shutdown");
    TTrayIcon tray;
    tray.SetToolTip("tip");
    tray.SetActive(true);
    tray.SetPopupMenu(&menu);

    std::vector<std::string> log;
    HWND other = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 9) log.push_back("pending message");
    });
    rec.onPopup = [&](QMenu* m, const POINT& p) {
        log.push_back("popup");
        EXPECT_EQ(m, &menu);
        EXPECT_EQ(p, (POINT{10, 20}));
        rec.cursor = {500, 600};
    };
    POINT eventAt;
    tray.OnRightClick = [&](QObject*, TMouseButton, TShiftState, int x, int y) {
        log.push_back("event");
        eventAt = {x, y};
    };

    ASSERT_TRUE(SimulateTrayMouse(tray.Handle(), 0, WM_RBUTTONUP));
    ASSERT_TRUE(PostMessage(other, WM_USER + 9, 0, 0));
    Settle();

    EXPECT_EQ(log, (std::vector<std::string>{"pending message", "popup", "event"}));
    EXPECT_EQ(eventAt, (POINT{10, 20}));
    ASSERT_EQ(rec.popups.size(), 1u);
    DeallocateHWnd(other);
}

TEST(TrayIconRightClick, DestroyedMenuIsForgotten) {
    ShellRecorder rec;
    TTrayIcon tray;
    auto* menu = new QMenu;
    tray.SetPopupMenu(menu);
    delete menu;
    EXPECT_EQ(tray.PopupMenu(), nullptr);
    int fired = 0;
    tray.OnRightClick = [&](QObject*, TMouseButton, TShiftState, int, int) { ++fired; };
    tray.RightClick();
    EXPECT_TRUE(rec.popups.empty());
    EXPECT_EQ(fired, 1);
}

// A handler that frees the component while its menu is open must not make
// the component touch itself afterwards.
TEST(TrayIconRightClick, ComponentFreedWhileTheMenuIsOpen) {
    ShellRecorder rec;
    QMenu menu;
    auto* tray = new TTrayIcon;
    tray->SetActive(true);
    tray->SetPopupMenu(&menu);
    int fired = 0;
    tray->OnRightClick = [&](QObject*, TMouseButton, TShiftState, int, int) { ++fired; };
    rec.onPopup = [&](QMenu*, const POINT&) { delete tray; };
    QPointer<TTrayIcon> watch(tray);
    SimulateTrayMouse(tray->Handle(), 0, WM_RBUTTONUP);
    Settle();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(Messages(rec).back(), NIM_DELETE);
}

// ---- lifetime, designing state ----------------------------------------------

TEST(TrayIconLifetime, DestructionRemovesAShownIcon) {
    struct Case {
        bool active;
        std::vector<DWORD> calls;
    } cases[] = {{true, {NIM_ADD, NIM_DELETE}}, {false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        ShellRecorder rec;
        auto* owner = new QObject;
        auto* tray = new TTrayIcon(owner);
        const HWND wnd = tray->Handle();
        tray->SetActive(c.active);  // with an empty tip: a re-apply is pending
        delete owner;               // the form takes its components along
        EXPECT_FALSE(IsWindow(wnd));
        Settle();  // the pending re-apply is dropped
        EXPECT_EQ(Messages(rec), c.calls);
        if (c.active) {
            EXPECT_EQ(rec.calls.back().wnd, wnd);
        }
    }
}

TEST(TrayIconDesigning, ShowDesigningRulesAndActiveIsOnlyStored) {
    ShellRecorder rec;
    {
        TTrayIcon runtime;
        runtime.SetShowDesigning(true);
        EXPECT_FALSE(runtime.ShowDesigning()) << "outside the designing state not even stored";
        EXPECT_TRUE(rec.calls.empty());
    }
    {
        TTrayIcon designed;
        designed.SetDesigning(true);
        designed.SetToolTip("tip");
        designed.SetActive(true);
        EXPECT_TRUE(designed.Active());
        EXPECT_TRUE(rec.calls.empty());
        designed.SetShowDesigning(true);
        designed.SetShowDesigning(true);
        designed.SetToolTip("other");  // Active is what lets ModifyIcon through
        EXPECT_EQ(Messages(rec), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY}));
    }
    EXPECT_EQ(Messages(rec), (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_DELETE}));
}

// ---- the shell layer ----------------------------------------------------------

TEST(Shell, KeysFlagsAndCallbacks) {
    ShellRecorder rec;
    std::vector<std::pair<WPARAM, LPARAM>> got;
    HWND wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 50) got.emplace_back(m.WParam, m.LParam);
    });
    NOTIFYICONDATA d;
    d.hWnd = wnd;
    d.uID = 7;
    d.uFlags = NIF_TIP;
    std::strcpy(d.szTip, "one");

    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &d)) << "not shown yet";
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &d));
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &d)) << "that key is shown already";
    EXPECT_FALSE(SimulateTrayMouse(wnd, 7, WM_LBUTTONUP)) << "no callback message yet";

    d.uFlags = NIF_MESSAGE;
    d.uCallbackMessage = WM_USER + 50;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &d));
    d.uFlags = NIF_TIP;  // the callback stays when only the tip changes
    d.uCallbackMessage = 0;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &d));
    EXPECT_FALSE(SimulateTrayMouse(wnd, 8, WM_LBUTTONUP)) << "another id is another icon";
    ASSERT_TRUE(SimulateTrayMouse(wnd, 7, WM_LBUTTONUP));
    Settle();
    EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{7, WM_LBUTTONUP}}));

    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
    EXPECT_FALSE(SimulateTrayMouse(wnd, 7, WM_LBUTTONUP));
    EXPECT_FALSE(Shell_NotifyIconA(7, &d));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, nullptr));
    DeallocateHWnd(wnd);
}

TEST(Shell, IconHandlesAreOwnedByTheirObject) {
    HICON kept = 0;
    {
        TIcon empty;
        EXPECT_EQ(empty.Handle(), 0);
        TIcon a(ColourIcon(Qt::red));
        TIcon b(a);
        ASSERT_NE(a.Handle(), 0);
        EXPECT_NE(a.Handle(), b.Handle());
        EXPECT_EQ(IconFromHandle(b.Handle()).cacheKey(), a.Image().cacheKey());
        const HICON before = a.Handle();
        a.SetImage(ColourIcon(Qt::blue));
        EXPECT_NE(a.Handle(), before) << "a new image gets a new handle";
        EXPECT_TRUE(IconFromHandle(before).isNull());
        a.SetImage(QIcon());
        EXPECT_EQ(a.Handle(), 0);
        kept = b.Handle();
    }
    EXPECT_TRUE(IconFromHandle(kept).isNull());
    EXPECT_FALSE(DestroyIcon(kept));
}

// ---- the real shell without a notification area ----------------------------

namespace {

void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint local = QPoint(24, 24)) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void Click(QWidget* w, Qt::MouseButton button) {
    Mouse(w, QEvent::MouseButtonPress, button);
    Mouse(w, QEvent::MouseButtonRelease, button);
}

class RealShellTest : public testing::Test {
protected:
    void SetUp() override {
        ResetShellBackend();
        SetSystemTrayProbe({});
        if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a notification area";
    }
    void TearDown() override { SetSystemTrayProbe({}); }
};

}  // namespace

TEST_F(RealShellTest, StandInWindowTakesTheClicks) {
    TTrayIcon tray;
    tray.Icon().SetImage(ColourIcon(Qt::darkCyan));
    tray.SetToolTip("Brambix-Server V1.7 - Port 1007");
    Counts n;
    Count(tray, n);
    tray.SetActive(true);

    QPointer<QWidget> standIn = TrayStandInWindow(tray.Handle(), 0);
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(standIn->isVisible());
    EXPECT_TRUE(standIn->isWindow());
    EXPECT_EQ(standIn->toolTip(), "Brambix-Server V1.7 - Port 1007");
    EXPECT_EQ(standIn->windowTitle(), "Brambix-Server V1.7 - Port 1007");
    EXPECT_FALSE(standIn->testAttribute(Qt::WA_QuitOnClose));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(standIn->frameGeometry())) << "reachable on the screen";

    Click(standIn, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return n.clicks == 1; }));

    // press, release, double click, release: two clicks and one double click
    Mouse(standIn, QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(standIn, QEvent::MouseButtonRelease, Qt::LeftButton);
    Mouse(standIn, QEvent::MouseButtonDblClick, Qt::LeftButton);
    Mouse(standIn, QEvent::MouseButtonRelease, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return n.clicks == 3 && n.dblClicks == 1; }));

    Click(standIn, Qt::RightButton);
    ASSERT_TRUE(PumpUntil([&] { return n.rightClicks == 1; }));

    // Dragging moves the window aside and is no click.
    const QPoint before = standIn->pos();
    Mouse(standIn, QEvent::MouseButtonPress, Qt::LeftButton);
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(-6, 4), QPointF(standIn->mapToGlobal(QPoint(-6, 4))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(standIn, &move);
    }
    Mouse(standIn, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(-6, 4));
    Settle();
    EXPECT_NE(standIn->pos(), before);
    EXPECT_EQ(n.clicks, 3);

    tray.SetToolTip("Brambix-Server V1.7 - Port 2000");
    EXPECT_EQ(standIn->toolTip(), "Brambix-Server V1.7 - Port 2000");

    tray.SetActive(false);
    EXPECT_TRUE(standIn.isNull() || !standIn->isVisible());
    EXPECT_EQ(TrayStandInWindow(tray.Handle(), 0), nullptr);
}

TEST_F(RealShellTest, StandInPostsTheCallbackMessage) {
    std::vector<std::pair<WPARAM, LPARAM>> got;
    HWND wnd = AllocateHWnd([&](TMessage& m) {
        if (m.Msg == WM_USER + 1) got.emplace_back(m.WParam, m.LParam);
    });
    NOTIFYICONDATA d;
    d.cbSize = NOTIFYICONDATA_ANSI_SIZE;
    d.hWnd = wnd;
    d.uID = 3;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;  // no image: drawn all the same
    d.uCallbackMessage = WM_USER + 1;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &d));
    QPointer<QWidget> standIn = TrayStandInWindow(wnd, 3);
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(standIn->isVisible());

    Click(standIn, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::pair<WPARAM, LPARAM>>{{3, WM_LBUTTONDOWN}, {3, WM_LBUTTONUP}}));

    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
    EXPECT_TRUE(standIn.isNull() || !standIn->isVisible());
    DeallocateHWnd(wnd);
}

TEST_F(RealShellTest, MovesToANotificationAreaThatAppearsAndBack) {
    bool available = false;
    SetSystemTrayProbe([&] { return available; });
    TTrayIcon tray;
    tray.SetToolTip("Wendlow V1.6");
    tray.SetActive(true);
    QPointer<QWidget> standIn = TrayStandInWindow(tray.Handle(), 0);
    ASSERT_TRUE(standIn);

    available = true;
    RecheckSystemTray();
    EXPECT_TRUE(standIn.isNull() || !standIn->isVisible());
    EXPECT_EQ(TrayStandInWindow(tray.Handle(), 0), nullptr);

    available = false;
    RecheckSystemTray();
    QWidget* again = TrayStandInWindow(tray.Handle(), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->toolTip(), "Wendlow V1.6");
    tray.SetActive(false);
}
