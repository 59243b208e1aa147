#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <vector>

#include "components/Starfld.h"

namespace {

// The generator as the field must use it, written out again here so the
// tests check the component against it rather than against itself.
struct Lcg {
    std::uint32_t seed;
    std::int32_t draw(std::uint32_t n) {
        seed = static_cast<std::uint32_t>(seed * 134775813ull + 1ull);
        return static_cast<std::int32_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
    }
};

using Star = TStarField::TStar;

// The first count positions a field seeds from this seed, after the wrap of
// its first paint (Z 0 is the only seeded value the wrap moves).
std::vector<Star> Expected(std::uint32_t seed, int count) {
    Lcg g{seed};
    std::vector<Star> out;
    for (int i = 0; i < count; ++i) {
        Star s;
        s.X = float(g.draw(2000) - 1000);
        s.Y = float(g.draw(2000) - 1000);
        s.Z = float(g.draw(2000));
        if (s.Z == 0) s.Z = 2000;
        out.push_back(s);
    }
    return out;
}

void ExpectStars(const TStarField& f, const std::vector<Star>& want) {
    for (size_t i = 0; i < want.size(); ++i) {
        const Star& s = f.Stars()[i];
        ASSERT_EQ(s.X, want[i].X) << "star " << i;
        ASSERT_EQ(s.Y, want[i].Y) << "star " << i;
        ASSERT_EQ(s.Z, want[i].Z) << "star " << i;
    }
}

int NonBlackPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) ++n;
    return n;
}

// A seeded field of the given stars (the rest of the records unused).
void Place(TStarField& f, const std::vector<Star>& stars) {
    f.SetNumStars(static_cast<std::uint16_t>(stars.size()));
    f.Redraw();  // seeds
    for (size_t i = 0; i < stars.size(); ++i) f.Stars()[i] = stars[i];
}

TEST(StarRandom, IsTheLinearCongruentialGenerator) {
    for (std::uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        starfld::SetRandSeed(start);
        Lcg model{start};
        for (std::uint32_t n : {2000u, 1u, 7u, 0xFFFFFFFFu}) {
            EXPECT_EQ(starfld::Random(n), std::uint32_t(model.draw(n))) << start << " " << n;
            EXPECT_EQ(starfld::RandSeed(), model.seed);
        }
    }
}

TEST(StarField, StartsUninitialisedWithItsDefaults) {
    TStarField f;
    EXPECT_EQ(f.NumStars(), 100);
    EXPECT_EQ(f.ZoomFactor(), 100);
    EXPECT_FALSE(f.Initialised());
    EXPECT_TRUE(f.NeedsWrap());
    EXPECT_EQ(f.size(), QSize(100, 100));
}

TEST(StarField, FirstPaintFromSeedZeroGivesTheGeneratorsPositions) {
    starfld::SetRandSeed(0);
    TStarField f;
    f.resize(120, 80);
    const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(f.Initialised());
    EXPECT_FALSE(f.NeedsWrap());
    ExpectStars(f, Expected(0, 100));
    Lcg after{0};
    for (int i = 0; i < 300; ++i) after.draw(2000);
    EXPECT_EQ(starfld::RandSeed(), after.seed);
    // What reaches the canvas is the off-screen picture, and stars show on it.
    EXPECT_EQ(shot, f.Frame().convertToFormat(QImage::Format_RGB32));
    EXPECT_GT(NonBlackPixels(shot), 0);
    // A second paint draws the same stars, from the same records.
    f.Redraw();
    ExpectStars(f, Expected(0, 100));
}

TEST(StarField, MovesRotationsAndWrapsBeforeTheFirstPaintChangeNothing) {
    starfld::SetRandSeed(4711);
    TStarField f;
    f.MoveStars(5, -7, 9);
    f.RotateStars(10, 20, 30);
    f.WrapStars();
    EXPECT_FALSE(f.Initialised());
    EXPECT_TRUE(f.NeedsWrap());
    for (const Star& s : f.Stars()) ASSERT_TRUE(s.X == 0 && s.Y == 0 && s.Z == 0);
    EXPECT_EQ(starfld::RandSeed(), 4711u);
    f.Redraw();
    ExpectStars(f, Expected(4711, 100));
}

TEST(StarField, ASecondFieldContinuesTheSequence) {
    starfld::SetRandSeed(0);
    TStarField a, b;
    a.Redraw();
    b.Redraw();
    Lcg g{0};
    for (int i = 0; i < 300; ++i) g.draw(2000);
    ExpectStars(b, Expected(g.seed, 100));
    EXPECT_NE(a.Stars()[0].X + a.Stars()[0].Y * 3, b.Stars()[0].X + b.Stars()[0].Y * 3);
}

TEST(StarField, NoStarsGiveABlackFieldButStillMarkTheWrap) {
    TStarField f;
    f.SetNumStars(0);
    f.Redraw();
    EXPECT_TRUE(f.Initialised());
    EXPECT_FALSE(f.NeedsWrap());
    EXPECT_EQ(NonBlackPixels(f.Frame()), 0);
    f.MoveStars(1, 1, -20);
    EXPECT_TRUE(f.NeedsWrap());
    f.Redraw();
    f.RotateStars(0, 0, 2);
    EXPECT_TRUE(f.NeedsWrap());
    f.Redraw();
    EXPECT_EQ(NonBlackPixels(f.Frame()), 0);
}

TEST(StarField, TooManyStarsAreCappedAtTheFirstPaintOnly) {
    starfld::SetRandSeed(99);
    TStarField f;
    f.SetNumStars(5000);
    f.Redraw();
    EXPECT_EQ(f.NumStars(), 1000);
    ExpectStars(f, Expected(99, 1000));

    // Set later, a large count is kept but only the records there are are used.
    f.SetNumStars(60000);
    for (int i = 0; i < 5; ++i) {
        f.MoveStars(1, 1, -20);
        f.RotateStars(3, 5, 7);
        f.Redraw();
    }
    EXPECT_EQ(f.NumStars(), 60000);
    for (const Star& s : f.Stars()) {
        ASSERT_GE(s.X, -1000.0f);
        ASSERT_LE(s.X, 1000.0f);
        ASSERT_GT(s.Z, 0.0f);
        ASSERT_LE(s.Z, 2000.0f);
    }
}

TEST(StarField, RecordsBeyondTheSeededOnesHoldZerosAndWrapToTheFarEdge) {
    TStarField f;
    f.SetNumStars(10);
    f.Redraw();
    f.SetNumStars(20);
    f.MoveStars(0, 0, 0);
    f.Redraw();
    for (int i = 10; i < 20; ++i) {
        EXPECT_EQ(f.Stars()[size_t(i)].Z, 2000.0f);
        EXPECT_EQ(f.Stars()[size_t(i)].X, 0.0f);
    }
    EXPECT_EQ(f.Stars()[20].Z, 0.0f);  // not used
}

TEST(StarField, WrapBringsStarsBackIntoTheBox) {
    struct Case {
        Star in, out;
    };
    const std::vector<Case> cases = {
        {{1000, 0, 500}, {1000, 0, 500}},
        {{-1000, 0, 500}, {-1000, 0, 500}},
        {{1000.5f, 0, 500}, {-999.5f, 0, 500}},
        {{-1001, 0, 500}, {999, 0, 500}},
        {{0, 1000.5f, 500}, {0, -999.5f, 500}},
        {{0, -1001, 500}, {0, 999, 500}},
        {{5000, -5000, 500}, {1000, -1000, 500}},
        {{0, 0, 0}, {0, 0, 2000}},
        {{0, 0, 2000}, {0, 0, 2000}},
        {{0, 0, -20}, {0, 0, 1980}},
        {{0, 0, 2000.5f}, {0, 0, 0.5f}},
        {{0, 0, -4000}, {0, 0, 2000}},
    };
    TStarField f;
    Place(f, std::vector<Star>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) f.Stars()[i] = cases[i].in;
    f.WrapStars();
    EXPECT_FALSE(f.NeedsWrap());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Star& s = f.Stars()[i];
        EXPECT_EQ(s.X, cases[i].out.X) << "case " << i;
        EXPECT_EQ(s.Y, cases[i].out.Y) << "case " << i;
        EXPECT_EQ(s.Z, cases[i].out.Z) << "case " << i;
    }
}

TEST(StarField, AStarWrappedToTheFarEdgeIsDrawnBlack) {
    TStarField f;
    Place(f, {{0, 0, 20}});
    f.MoveStars(0, 0, -20);  // Z 0
    f.Redraw();
    EXPECT_EQ(f.Stars()[0].Z, 2000.0f);
    EXPECT_EQ(NonBlackPixels(f.Frame()), 0);
}

TEST(StarField, GreyFadesWithTheDistanceIndex) {
    struct Case {
        float z;
        int grey;
    };
    const std::vector<Case> cases = {
        {1, 0xFF},    {100, 0xFF},  {466.5f, 0xFF},  {466.8f, 0xEE},  {800, 0xCC},
        {1200, 0x99}, {1600, 0x55}, {1933.3f, 0x11}, {1933.4f, 0x00}, {2000, 0x00},
    };
    for (const Case& c : cases) {
        TStarField f;
        Place(f, {{0, 0, c.z}});
        f.Redraw();
        const QRgb px = f.Frame().pixel(50, 50);
        EXPECT_EQ(px & 0xFFFFFF, QRgb(c.grey * 0x010101)) << "Z " << c.z;
        EXPECT_EQ(NonBlackPixels(f.Frame()), c.grey ? 1 : 0) << "Z " << c.z;
    }
}

TEST(StarField, ProjectionRoundsHalvesToEven) {
    // 200 x X / Z x zoom + centre, with zoom 1, centre 50 and Z 200: X + 50.
    struct Case {
        float x;
        int column;
    };
    const std::vector<Case> cases = {{0.5f, 50}, {1.5f, 52}, {-0.5f, 50}, {2.5f, 52}, {0.6f, 51}, {49.4f, 99}};
    for (const Case& c : cases) {
        TStarField f;
        Place(f, {{c.x, c.x, 200}});
        f.Redraw();
        EXPECT_EQ(f.Frame().pixel(c.column, c.column) & 0xFFFFFF, 0xFFFFFFu) << "X " << c.x;
        EXPECT_EQ(NonBlackPixels(f.Frame()), 1) << "X " << c.x;
    }
}

TEST(StarField, ProjectionUsesTheZoomAndTheControlsMiddle) {
    TStarField f;
    f.resize(396, 66);
    f.SetZoomFactor(30);
    // 200 x 300 / 601 x 0.300000012 = 29.95 from the centre (198, 33),
    // 200 x -100 / 601 x 0.300000012 = -9.98; distance index 4.5075.
    Place(f, {{300, -100, 601}});
    f.Redraw();
    EXPECT_EQ(f.Frame().pixel(228, 23) & 0xFFFFFF, 0xDDDDDDu);
    EXPECT_EQ(NonBlackPixels(f.Frame()), 1);
}

TEST(StarField, ZoomZeroPutsEveryStarOnTheCentre) {
    TStarField f;
    f.resize(61, 41);
    f.SetZoomFactor(0);
    f.SetNumStars(100);
    f.Redraw();
    f.Stars()[99] = {700, -800, 100};  // the last one drawn: white
    f.Redraw();
    const QImage& img = f.Frame();
    EXPECT_EQ(img.pixel(30, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(NonBlackPixels(img), 1);
}

TEST(StarField, StarsRightInFrontOfTheViewerDrawNothing) {
    TStarField f;
    Place(f, {{5, -3, 1e-30f}, {-1000, 1000, 1e-45f}, {1000, 1000, 0.001f}});
    f.Redraw();
    EXPECT_EQ(NonBlackPixels(f.Frame()), 0);
    EXPECT_EQ(f.Stars()[0].Z, 1e-30f);
}

TEST(StarField, RotationTurnsAboutTheMiddleOfTheBox) {
    struct Case {
        int ax, ay, az;
        Star in, out;
    };
    const std::vector<Case> cases = {
        {0, 0, 90, {1, 0, 500}, {0, 1, 500}},  // +X towards +Y: clockwise on screen
        {0, 0, -90, {1, 0, 500}, {0, -1, 500}}, {90, 0, 0, {0, 1, 1000}, {0, 0, 1001}},
        {0, 90, 0, {1, 0, 1000}, {0, 0, 1001}}, {0, 0, 360, {300, -200, 700}, {300, -200, 700}},
        {0, 180, 0, {0, 0, 1500}, {0, 0, 500}},
    };
    for (const Case& c : cases) {
        TStarField f;
        Place(f, {c.in});
        f.WrapStars();
        f.RotateStars(c.ax, c.ay, c.az);
        EXPECT_TRUE(f.NeedsWrap());
        const Star& s = f.Stars()[0];
        EXPECT_NEAR(s.X, c.out.X, 1e-3) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(s.Y, c.out.Y, 1e-3) << c.ax << " " << c.ay << " " << c.az;
        EXPECT_NEAR(s.Z, c.out.Z, 1e-3) << c.ax << " " << c.ay << " " << c.az;
    }
}

TEST(StarField, MovingAddsToEveryUsedStarAndMarksTheWrap) {
    TStarField f;
    Place(f, {{10, 20, 30}, {-10, -20, 1990}});
    f.Stars()[2] = {1, 2, 3};  // beyond NumStars
    f.MoveStars(1, 1, -20);
    EXPECT_TRUE(f.NeedsWrap());
    EXPECT_EQ(f.Stars()[0].X, 11.0f);
    EXPECT_EQ(f.Stars()[0].Y, 21.0f);
    EXPECT_EQ(f.Stars()[0].Z, 10.0f);
    EXPECT_EQ(f.Stars()[1].Z, 1970.0f);
    EXPECT_EQ(f.Stars()[2].X, 1.0f);
    f.MoveStars(0, 0, -20);
    f.Redraw();
    EXPECT_EQ(f.Stars()[0].Z, 1990.0f);  // flew past the viewer
}

// A field that counts the paints that reach its canvas.
class CountingField : public TStarField {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        TStarField::paintEvent(e);
    }
};

TEST(StarField, RedrawPaintsAtOnce) {
    CountingField f;
    f.show();
    QCoreApplication::processEvents();
    const int before = f.paints;
    f.Redraw();
    EXPECT_EQ(f.paints, before + 1);
}

TEST(StarField, ALeftClickRaisesOnClick) {
    struct Case {
        Qt::MouseButton button;
        QPoint release;
        bool clicks;
    };
    const std::vector<Case> cases = {
        {Qt::LeftButton, {10, 10}, true},
        {Qt::LeftButton, {150, 10}, false},
        {Qt::RightButton, {10, 10}, false},
    };
    for (const Case& c : cases) {
        TStarField f;
        int clicks = 0;
        f.OnClick = [&] { ++clicks; };
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), c.button, c.button,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.release), QPointF(c.release), c.button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &press);
        QCoreApplication::sendEvent(&f, &release);
        EXPECT_EQ(clicks, c.clicks ? 1 : 0);
    }
}

}  // namespace
