// The client's about box: its texts and places by build, and what closes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "client/clientabout.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "tests/common/testing.h"

namespace {

using testing_support::PumpUntil;

// A left click at a point of the box, delivered to whatever control is there
// (the box itself where there is none), the way a real click is routed.
void ClickAt(TForm6& box, QPoint at) {
    // childAt gives null where no child lies under the point; the box then receives the click
    // itself.
    QWidget* target = box.childAt(at);
    if (!target) target = &box;
    // A control expects places relative to itself, so the point is converted from box coordinates
    // first.
    const QPointF local = target->mapFrom(&box, QPointF(at));
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// Must differ from any result a test expects of the box itself, such as the 1 of a closing click.
constexpr int kGaveUp = 99;

// Shows the box modally; `during` runs after `afterMs`, and a showing still
// open 3 s later is ended with kGaveUp so no test hangs.
int ExecWith(TForm6& box, int afterMs, const std::function<void()>& during) {
    // Both timers are set before exec, which blocks until the box ends. With the box as their
    // context they do not fire once it is destroyed, and one that finds the box closed already
    // leaves its result alone.
    QPointer<TForm6> guard(&box);
    QTimer::singleShot(afterMs, &box, during);
    QTimer::singleShot(3000, &box, [guard] {
        if (guard && guard->isVisible()) guard->done(kGaveUp);
    });
    return box.exec();
}

// For the plain labels; the TLabel3D ones are read through their own Caption().
std::string Text(const QLabel* l) { return win::QStringToAnsi(l->text()); }

TEST(ClientAboutBox, CarriesTheClientsTextsOfItsBuild) {
    TForm6 box;
    EXPECT_EQ(Text(box.Label1), "Brambix-Client V1.7") << "the same in both builds";
    EXPECT_EQ(box.Label3D1->Caption(),
              win::kGerman ? "Geschrieben von den Brambix-Entwicklern" : "Written by the Brambix developers");
    EXPECT_EQ(box.Label3D2->Caption(), win::kGerman ? "Release V1.7 am 17.03.1998" : "Release V1.7 on 17.03.1998");
    EXPECT_EQ(box.Label3D5->Caption(), win::kGerman ? "Updates unter:" : "Updates under:");
    EXPECT_EQ(box.Label3D4->Caption(), "http://brambix.example/updates/");
    EXPECT_EQ(Text(box.Label2), win::kGerman ? "Dieses Programm darf frei benutzt und weitergegeben werden."
                                             : "This program is free to use and to pass on.");
    EXPECT_EQ(Text(box.Label4), win::kGerman ? "Benutzung auf eigene Gefahr." : "Use it at your own risk.");
    // Plain text keeps Qt from guessing at markup in the notices.
    for (const QLabel* l : {box.Label1, box.Label2, box.Label4}) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST(ClientAboutBox, IsTheSharedBoxWithTheClientsPlacesAndTimer) {
    TForm6 box;
    EXPECT_EQ(box.size(), QSize(427, 309));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.windowTitle(), "Form6");
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(box.StarField1->geometry(), QRect(15, 70, 396, 66));
    EXPECT_EQ(box.StarField1->NumStars(), 150);
    EXPECT_EQ(box.StarField1->ZoomFactor(), 30);
    // Asked for 1 ms; the platform timer makes that 10 ms.
    EXPECT_EQ(box.Timer1->Interval(), 1u);
    // The timer is already on in a box that has not been shown; closing the box is what turns it
    // off, as the next test checks.
    EXPECT_TRUE(box.Timer1->Enabled());

    struct Place {
        const char* name;
        const QWidget* w;
        QPoint at;
    };
    for (const Place& p : {Place{"program name", box.Label1, {35, 15}}, Place{"author", box.Label3D1, {72, 160}},
                           Place{"release", box.Label3D2, {105, 185}}, Place{"update heading", box.Label3D5, {18, 220}},
                           Place{"update address", box.Label3D4, {65, 245}}, Place{"notice 1", box.Label2, {16, 270}},
                           Place{"notice 2", box.Label4, {16, 285}}}) {
        EXPECT_EQ(p.w->pos(), p.at) << p.name;
        // A label set in a wider font would run out of the box of fixed width; the name in the
        // message tells which one.
        EXPECT_LE(p.w->geometry().right(), box.width()) << p.name << " fits the box";
    }
    struct Raised {
        const TLabel3D* l;
        int pixels;
        win::TColor colour;
    };
    for (const Raised& r : {Raised{box.Label3D1, 16, win::clOlive}, Raised{box.Label3D2, 16, win::clOlive},
                            Raised{box.Label3D5, 16, win::clOlive}, Raised{box.Label3D4, 17, win::clTeal}}) {
        // Sizes are in pixels and not points, so the texts keep their size beside the fixed places
        // whatever the screen's resolution.
        EXPECT_EQ(r.l->Font().pixelSize(), r.pixels);
        EXPECT_EQ(r.l->FontColor(), r.colour);
        EXPECT_EQ(r.l->LabelStyle(), lsRaised);
        EXPECT_EQ(r.l->Offset(), 1);
        EXPECT_FALSE(r.l->AsButton());
    }
    EXPECT_EQ(box.Label1->font().pixelSize(), 40);
    EXPECT_EQ(box.Label2->font().pixelSize(), 11);
    EXPECT_EQ(box.Label4->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(ClientAboutBox, IsCentredAndTicksOnlyWhileShown) {
    TForm6 box;
    QPoint at;
    bool moved = false;
    ExecWith(box, 20, [&] {
        // Read while the box is open, because the place to check is the one it has when shown.
        at = box.pos();
        // The stars are read only once the field is initialised; a change in the first star's Z
        // then proves a tick.
        PumpUntil([&] { return box.StarField1->Initialised(); }, 2000);
        const float z = box.StarField1->Stars()[0].Z;
        moved = PumpUntil([&] { return box.StarField1->Stars()[0].Z != z; }, 2000);
        box.done(1);
    });
    // Whole-number division: on a 1024 by 768 screen the box stands at (298, 229).
    EXPECT_EQ(at, QPoint((win::ScreenWidth() - 427) / 2, (win::ScreenHeight() - 309) / 2));
    EXPECT_TRUE(moved) << "the stars fly while the box is open";
    EXPECT_FALSE(box.Timer1->Enabled()) << "a hidden box does not tick";
}

TEST(ClientAboutBox, AClickOnTheBackgroundOrTheStarFieldClosesItWithOkButNotOneOnALabel) {
    struct Case {
        const char* name;
        QPoint at;
        int result;
    };
    // The star field covers 396 by 66 pixels from (15, 70), so (213, 103) is its middle. The label
    // points lie a little inside each label's upper left corner.
    const std::vector<Case> cases = {
        {"background", {4, 4}, 1},
        {"background right of the second notice", {400, 290}, 1},
        {"star field", {213, 103}, 1},
        {"program name", {50, 35}, kGaveUp},
        {"author line", {90, 168}, kGaveUp},
        {"update heading", {24, 227}, kGaveUp},
        {"update address", {80, 252}, kGaveUp},
        {"first notice", {30, 275}, kGaveUp},
        {"second notice", {30, 290}, kGaveUp},
    };
    for (const Case& c : cases) {
        // A new box for each case, so one that was closed cannot affect the next.
        TForm6 box;
        const int result = ExecWith(box, 50, [&] {
            ClickAt(box, c.at);
            // A click that did not close the box: give up on it soon.
            QTimer::singleShot(200, &box, [&] {
                // A closing click has ended the box by now and its 1 stands. Otherwise the box
                // ends about 250 ms after opening, well before the 3 s limit.
                if (box.isVisible()) box.done(kGaveUp);
            });
        });
        EXPECT_EQ(result, c.result) << c.name;
    }
}

}  // namespace
