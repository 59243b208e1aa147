#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "server/serverabout.h"
#include "tests/common/testing.h"

namespace {

using testing_support::PumpFor;
using testing_support::PumpUntil;

// A left click at a point of the box, delivered to whatever control is there
// (the box itself where there is none), the way a real click is routed.
void ClickAt(TForm6& box, QPoint at) {
    QWidget* target = box.childAt(at);
    if (!target) target = &box;
    const QPointF local = target->mapFrom(&box, QPointF(at));
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

constexpr int kGaveUp = 99;

// Shows the box modally; during the showing `during` runs after `afterMs`,
// and a showing still open 3 s later is ended with kGaveUp so no test hangs.
int ExecWith(TForm6& box, int afterMs, const std::function<void()>& during) {
    QPointer<TForm6> guard(&box);
    QTimer::singleShot(afterMs, &box, during);
    QTimer::singleShot(3000, &box, [guard] {
        if (guard && guard->isVisible()) guard->done(kGaveUp);
    });
    return box.exec();
}

std::string Text(const QLabel* l) { return win::QStringToAnsi(l->text()); }

TEST(AboutBox, CarriesTheTextsOfItsBuild) {
    TForm6 box;
    EXPECT_EQ(Text(box.Label1), "Brambix-Server V1.7");
    EXPECT_EQ(box.Label3D2->Caption(), win::kGerman ? "Release V1.7 am 17.03.1998" : "Release V1.7 on 17.03.1998");
    EXPECT_EQ(box.Label3D3->Caption(), win::kGerman ? "Updates unter:" : "Updates under:");
    EXPECT_EQ(box.Label3D1->Caption(),
              win::kGerman ? "Geschrieben von den Brambix-Entwicklern" : "Written by the Brambix developers");
    // The update address is the form's own and the same in both builds.
    EXPECT_EQ(box.Label3D4->Caption(), "http://brambix.example/updates/");
    EXPECT_EQ(Text(box.Label2), win::kGerman ? "Dieses Programm darf frei benutzt und weitergegeben werden."
                                             : "This program is free to use and to pass on.");
    EXPECT_EQ(Text(box.Label3), win::kGerman ? "Die Benutzung erfolgt auf eigene Gefahr." : "Use it at your own risk.");
    for (const QLabel* l : {box.Label1, box.Label2, box.Label3}) EXPECT_EQ(l->textFormat(), Qt::PlainText);
}

TEST(AboutBox, IsLaidOutAsTheForm) {
    TForm6 box;
    EXPECT_EQ(box.size(), QSize(427, 309));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.windowTitle(), "Form6");
    EXPECT_EQ(box.StarField1->geometry(), QRect(15, 70, 396, 66));
    EXPECT_EQ(box.StarField1->NumStars(), 150);
    EXPECT_EQ(box.StarField1->ZoomFactor(), 30);
    EXPECT_EQ(box.Timer1->Interval(), 5u);
    EXPECT_TRUE(box.Timer1->Enabled());
    // The labels start where the form puts them and fit their texts.
    struct Place {
        const TLabel3D* l;
        QPoint at;
        int pixels;
        win::TColor colour;
    };
    for (const Place& p :
         {Place{box.Label3D1, {80, 160}, 16, win::clOlive}, Place{box.Label3D2, {105, 185}, 16, win::clOlive},
          Place{box.Label3D3, {10, 220}, 16, win::clOlive}, Place{box.Label3D4, {65, 245}, 17, win::clTeal}}) {
        EXPECT_EQ(p.l->pos(), p.at);
        EXPECT_EQ(p.l->Font().pixelSize(), p.pixels);
        EXPECT_EQ(p.l->FontColor(), p.colour);
        EXPECT_EQ(p.l->LabelStyle(), lsRaised);
        EXPECT_EQ(p.l->Offset(), 1);
        EXPECT_FALSE(p.l->AsButton());
        EXPECT_LE(p.l->geometry().right(), box.width());
    }
    EXPECT_EQ(box.Label1->pos(), QPoint(35, 15));
    EXPECT_EQ(box.Label1->font().pixelSize(), 40);
    EXPECT_EQ(QFontInfo(box.Label1->font()).family(), "Liberation Serif");
    EXPECT_EQ(box.Label2->pos(), QPoint(20, 275));
    EXPECT_EQ(box.Label3->pos(), QPoint(20, 290));
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(Qt::black));
}

TEST(AboutBox, IsCentredOnTheScreenWhenShown) {
    TForm6 box;
    QPoint at;
    ExecWith(box, 20, [&] {
        at = box.pos();
        box.done(1);
    });
    EXPECT_EQ(at, QPoint((win::ScreenWidth() - 427) / 2, (win::ScreenHeight() - 309) / 2));
}

TEST(AboutBox, AClickOnTheBackgroundOrTheStarFieldClosesIt) {
    struct Case {
        const char* name;
        QPoint at;
        int result;
    };
    const std::vector<Case> cases = {
        {"background", {4, 4}, 1},           {"background below the notice", {420, 305}, 1},
        {"star field", {213, 103}, 1},       {"program name", {50, 35}, kGaveUp},
        {"author line", {90, 168}, kGaveUp}, {"update address", {80, 252}, kGaveUp},
        {"notice", {30, 280}, kGaveUp},
    };
    for (const Case& c : cases) {
        TForm6 box;
        const int result = ExecWith(box, 50, [&] {
            ClickAt(box, c.at);
            // A click that did not close the box: give up on it soon.
            QTimer::singleShot(200, &box, [&] {
                if (box.isVisible()) box.done(kGaveUp);
            });
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_FALSE(box.Timer1->Enabled()) << c.name;
    }
}

TEST(AboutBox, TheStarsMoveOnlyWhileTheBoxIsShown) {
    TForm6 box;
    box.show();
    ASSERT_TRUE(PumpUntil([&] { return box.StarField1->Initialised(); }));
    const auto first = box.StarField1->Stars();
    ASSERT_TRUE(PumpUntil([&] { return box.StarField1->Stars()[0].Z != first[0].Z; }));
    box.hide();
    EXPECT_FALSE(box.Timer1->Enabled());
    const auto hidden = box.StarField1->Stars();
    PumpFor(100);
    for (size_t i = 0; i < 150; ++i) ASSERT_EQ(box.StarField1->Stars()[i].Z, hidden[i].Z) << i;
    box.show();
    EXPECT_TRUE(box.Timer1->Enabled());
    EXPECT_TRUE(PumpUntil([&] { return box.StarField1->Stars()[0].Z != hidden[0].Z; }));
}

TEST(AboutBox, EachTickBringsTheStarsNearerAndTurnsThem) {
    TForm6 box;
    box.Timer1->SetEnabled(false);
    box.StarField1->Redraw();
    auto& star = box.StarField1->Stars()[0];
    star = {100, 0, 1000};
    box.Timer1Timer();
    // Moved by (1, 1, -20), turned 2 degrees clockwise, wrapped by the redraw.
    EXPECT_NEAR(star.X, 101 * std::cos(0.0349066) - 1 * std::sin(0.0349066), 1e-3);
    EXPECT_NEAR(star.Y, 101 * std::sin(0.0349066) + 1 * std::cos(0.0349066), 1e-3);
    EXPECT_EQ(star.Z, 980.0f);
    EXPECT_FALSE(box.StarField1->NeedsWrap());
}

TEST(AboutBox, TwoShowingsGiveDifferentStarFields) {
    // Each showing seeds its field (150 stars, three draws each) from where
    // the program's generator stands: the second continues the sequence of
    // the first instead of starting it again.
    std::vector<std::uint32_t> seeds{starfld::RandSeed()};
    for (int showing = 0; showing < 2; ++showing) {
        TForm6 box;
        const int result = ExecWith(box, 10, [&] {
            PumpUntil([&] { return box.StarField1->Initialised(); }, 2000);
            box.done(1);
        });
        EXPECT_EQ(result, 1);
        seeds.push_back(starfld::RandSeed());
    }
    std::uint32_t expect = seeds[0];
    for (int showing = 1; showing <= 2; ++showing) {
        for (int i = 0; i < 450; ++i) expect = expect * 134775813u + 1u;
        EXPECT_EQ(seeds[size_t(showing)], expect) << showing;
    }
    // So the two fields started from different points of the sequence, and
    // their first stars differ.
    auto firstStar = [](std::uint32_t seed) {
        starfld::SetRandSeed(seed);
        TStarField f;
        f.Redraw();
        return std::vector<float>{f.Stars()[0].X, f.Stars()[0].Y, f.Stars()[0].Z};
    };
    const std::uint32_t now = starfld::RandSeed();
    EXPECT_NE(firstStar(seeds[0]), firstStar(seeds[1]));
    starfld::SetRandSeed(now);
}

}  // namespace
