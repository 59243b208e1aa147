/*
 * Checks the digit control against the bitmap strips it draws from. Most picture tests grab the
 * control into an image and compare it, cell by cell or pixel by pixel, with the strip loaded from
 * the resources, where digit n starts at x = n * 20 and a cell is 20 x 30. The other control tests
 * cover which texts are stored, how text length and zoom give the size, that setters paint before
 * they return, and clicks. The DigitStrips tests check the strips themselves, which the picture
 * comparisons take as their reference.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWindow>
#include <memory>
#include <string>

#include "tests/common/testing.h"
#include "components/digit.h"
#include "platform/graphics.h"

namespace {

// The alpha byte is FF throughout because pixel() on a Format_RGB32 image returns opaque colours;
// a constant without it would never compare equal.
constexpr QRgb kLime = 0xFF00FF00;
constexpr QRgb kGreen = 0xFF008000;
constexpr QRgb kDimCore = 0xFF002000;
constexpr QRgb kDimEdge = 0xFF004000;
constexpr QRgb kBlack = 0xFF000000;

QImage Strip(bool grid) {
    // Both this and Shot convert to the same format, so that images can be compared with ==
    // although the strips load as indexed ones.
    return win::LoadBitmapResource(grid ? "letters256" : "letters").convertToFormat(QImage::Format_RGB32);
}

QImage Shot(TDigit& d) { return d.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The control's picture of one character position at zoom 100.
QImage CellOf(const QImage& img, int i) { return img.copy(i * 20, 0, 20, 30); }

bool Contains(const QImage& img, QRgb colour) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour) return true;
    return false;
}

// A control that counts its paints, to see the setters draw synchronously.
class CountingDigit : public TDigit {
public:
    using TDigit::TDigit;
    // Public so that a test can read it right before and right after a setter call.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        TDigit::paintEvent(e);
    }
};

TEST(Digit, StartsAsTheClassLibraryControlDoes) {
    TDigit d(nullptr);
    EXPECT_EQ(d.Wert(), "0");
    EXPECT_EQ(d.Letterfarbe(), win::clLime);
    EXPECT_TRUE(d.Gitter());
    EXPECT_EQ(d.Zoomfaktor(), 100);
    EXPECT_EQ(d.size(), QSize(20, 30));
}

TEST(Digit, StoresOnlyIntegerTextsAndSizesToThem) {
    struct Case {
        std::string in, stored;
        int cells;
    };
    // Width counts stored characters, signs, blanks and "$" included: "-2147483648" has 11, so 220
    // pixels. A text that is no integer or does not fit 32 bits, such as 2147483648 or the nine
    // hex digits of "$123456789", falls back to "0" and one cell.
    const Case cases[] = {
        {"", "0", 1},
        {"12a", "0", 1},
        {"2147483647", "2147483647", 10},
        {"2147483648", "0", 1},
        {"-2147483648", "-2147483648", 11},
        {"007", "007", 3},
        {" 42", " 42", 3},
        {"$FF", "$FF", 3},
        {"-$7", "-$7", 3},
        {"$123456789", "0", 1},
        {"1.5", "0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("Wert := \"" + c.in + "\"");
        TDigit d(nullptr);
        d.SetWert(c.in);
        EXPECT_EQ(d.Wert(), c.stored);
        EXPECT_EQ(d.size(), QSize(c.cells * 20, 30));
        EXPECT_EQ(Shot(d).size(), QSize(c.cells * 20, 30));
    }
}

TEST(Digit, ZoomSizesTruncate) {
    struct Case {
        int zoom;
        std::string wert;
        QSize size;
    };
    // The whole width is scaled and then cut, not each cell: "12" at zoom 3 gives 40 * 3 / 100 =
    // 1, while two cells cut singly would give 0. The height goes the same way, 30 * 255 / 100 =
    // 76.
    const Case cases[] = {
        {0, "0", {0, 0}},    {0, "1007", {0, 0}},    {255, "1", {51, 76}}, {255, "12", {102, 76}},
        {60, "1", {12, 18}}, {60, "1007", {48, 18}}, {1, "1234", {0, 0}},  {3, "12", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        TDigit d(nullptr);
        d.SetWert(c.wert);
        d.SetZoomfaktor(static_cast<std::uint8_t>(c.zoom));
        EXPECT_EQ(d.size(), c.size);
        d.grab();  // painting a control of no size must be harmless
    }
}

TEST(Digit, SettersResizeAndRepaintAtOnce) {
    QWidget form;
    form.resize(200, 100);
    CountingDigit d(&form);
    d.SetZoomfaktor(60);
    d.SetWert("9");
    form.show();
    // Qt paints a window only once it is exposed, so the paint counts mean nothing before this.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }));
    // Lets paints left over from showing the form run now, so that they are not mistaken for a
    // setter's.
    testing_support::PumpFor(20);
    EXPECT_EQ(d.size(), QSize(12, 18));

    int before = d.paints;
    d.SetWert("10");  // no event loop in between
    EXPECT_EQ(d.width(), 24);
    EXPECT_EQ(d.height(), 18);
    EXPECT_GT(d.paints, before);

    // Assigning the current value still paints, for each of the four setters.
    const std::function<void()> same[] = {
        [&] { d.SetWert(d.Wert()); },
        [&] { d.SetLetterfarbe(d.Letterfarbe()); },
        [&] { d.SetGitter(d.Gitter()); },
        [&] { d.SetZoomfaktor(d.Zoomfaktor()); },
    };
    for (const auto& set : same) {
        // Read anew for each setter, so that one setter's paint cannot stand in for another's.
        before = d.paints;
        set();
        EXPECT_GT(d.paints, before);
    }

    // A size forced from outside is put back by the next paint.
    d.resize(5, 5);
    // repaint() paints before it returns; the size comes back to 2 * 20 * 60 / 100 = 24 by 18.
    d.repaint();
    EXPECT_EQ(d.size(), QSize(24, 18));
}

TEST(Digit, LimeShowsTheStripCellsExactly) {
    for (bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "LETTERS256" : "LETTERS");
        TDigit d(nullptr);
        d.SetGitter(grid);
        d.SetWert("0123456789");
        // With the ten digits in order, digit n stands in cell n, so the control's picture has to
        // equal the entire strip.
        EXPECT_EQ(Shot(d), Strip(grid));
        d.SetWert("7700");
        const QImage img = Shot(d);
        const QImage strip = Strip(grid);
        // The glyph for 7 starts at 7 * 20 = 140 in the strip, the one for 0 at 0.
        EXPECT_EQ(CellOf(img, 0), strip.copy(140, 0, 20, 30));
        EXPECT_EQ(CellOf(img, 1), strip.copy(140, 0, 20, 30));
        EXPECT_EQ(CellOf(img, 2), strip.copy(0, 0, 20, 30));
        EXPECT_EQ(CellOf(img, 3), strip.copy(0, 0, 20, 30));
    }
}

TEST(Digit, LetterfarbeReplacesOnlyTheLimeCores) {
    for (bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "LETTERS256" : "LETTERS");
        TDigit d(nullptr);
        d.SetGitter(grid);
        d.SetWert("0123456789");
        d.SetLetterfarbe(win::clRed);
        const QImage img = Shot(d);
        const QImage strip = Strip(grid);
        // Counted so that the test cannot pass on a strip that holds no lime at all.
        int recoloured = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x) {
                if (strip.pixel(x, y) == kLime) {
                    ++recoloured;
                    // ASSERT ends the test at the first wrong pixel instead of reporting up to
                    // 6000 of them.
                    ASSERT_EQ(img.pixel(x, y), 0xFFFF0000) << x << "," << y;
                } else {
                    ASSERT_EQ(img.pixel(x, y), strip.pixel(x, y)) << x << "," << y;
                }
            }
        EXPECT_GT(recoloured, 500);
    }
}

TEST(Digit, ZoomStretchesWithoutNewColours) {
    TDigit d(nullptr);
    d.SetWert("8");
    d.SetLetterfarbe(win::clAqua);
    d.SetZoomfaktor(255);
    const QImage img = Shot(d);
    ASSERT_EQ(img.size(), QSize(51, 76));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // An "8" lights all seven segments, so no dim grid colour is expected. Smoothing while
            // stretching would mix neighbours into a further colour and fail here.
            ASSERT_TRUE(c == kBlack || c == kGreen || c == 0xFF00FFFF) << x << "," << y;
        }
}

TEST(Digit, CharactersWithoutGlyphShowADarkCell) {
    TDigit d(nullptr);
    d.SetWert("-7");
    ASSERT_EQ(d.Wert(), "-7");

    QImage img = Shot(d);
    const QImage sign = CellOf(img, 0);
    EXPECT_FALSE(Contains(sign, kLime));
    EXPECT_FALSE(Contains(sign, kGreen));
    EXPECT_TRUE(Contains(sign, kDimCore));  // the grid: every segment unlit
    EXPECT_TRUE(Contains(sign, kDimEdge));
    // The cell next to the sign shows its normal 7, so a missing glyph does not shift or spoil
    // what follows.
    EXPECT_EQ(CellOf(img, 1), Strip(true).copy(140, 0, 20, 30));

    d.SetGitter(false);
    QImage black(20, 30, QImage::Format_RGB32);
    black.fill(kBlack);
    EXPECT_EQ(CellOf(Shot(d), 0), black);
}

TEST(Digit, LongTextsShowTheirLast255Characters) {
    // 302 characters are stored in full but only 255 are shown, so "4" and "2" land in the last
    // two cells, 253 and 254, with their glyphs at 80 and 40 in the strip.
    const std::string text = std::string(300, ' ') + "42";
    TDigit d(nullptr);
    d.SetWert(text);
    EXPECT_EQ(d.Wert(), text);
    EXPECT_EQ(d.size(), QSize(255 * 20, 30));
    const QImage img = Shot(d);
    ASSERT_EQ(img.width(), 255 * 20);
    EXPECT_EQ(CellOf(img, 253), Strip(true).copy(80, 0, 20, 30));
    EXPECT_EQ(CellOf(img, 254), Strip(true).copy(40, 0, 20, 30));
}

TEST(Digit, LeftClickRaisesOnClick) {
    TDigit d(nullptr);
    int clicks = 0;
    d.OnClick = [&] { ++clicks; };
    auto click = [&](Qt::MouseButton b, QPointF releaseAt) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), b, b, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, releaseAt, releaseAt, b, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &press);
        QCoreApplication::sendEvent(&d, &release);
    };
    click(Qt::LeftButton, QPointF(6, 6));
    EXPECT_EQ(clicks, 1);
    click(Qt::RightButton, QPointF(6, 6));
    EXPECT_EQ(clicks, 1);
    // The control is 20 pixels wide here, so x = 60 lies well outside it.
    click(Qt::LeftButton, QPointF(60, 6));  // released outside
    EXPECT_EQ(clicks, 1);
}

// Strips: sizes, palettes and the segments each digit lights.
int BitsPerPixel(const char* resource) {
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Bytes 28 and 29 of a BMP file hold the bits per pixel, low byte first, so 30 bytes are
    // enough. The loaded image cannot tell, being Format_Indexed8 for 4 and 8 bits alike.
    const QByteArray head = f.read(30);
    if (head.size() < 30 || !head.startsWith("BM")) return -1;
    return static_cast<unsigned char>(head[28]) | (static_cast<unsigned char>(head[29]) << 8);
}

TEST(DigitStrips, LoadWithTheirPalettesAndSizes) {
    struct Case {
        const char* name;
        const char* file;
        int bits;
        int colours;
    };
    // The mixed spellings show that resource names are found whatever their case; "letter" further
    // down shows that a mere beginning of a name is not enough.
    const Case cases[] = {
        {"letters", ":/bitmaps/LETTERS.bmp", 4, 16},
        {"LETTERS256", ":/bitmaps/LETTERS256.bmp", 8, 256},
        {"Letters256", ":/bitmaps/LETTERS256.bmp", 8, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = win::LoadBitmapResource(c.name);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(200, 30));
        EXPECT_EQ(img.format(), QImage::Format_Indexed8);
        EXPECT_EQ(img.colorCount(), c.colours);
        EXPECT_EQ(BitsPerPixel(c.file), c.bits);
        EXPECT_TRUE(img.colorTable().contains(kLime));
        EXPECT_TRUE(img.colorTable().contains(kGreen));
    }
    EXPECT_TRUE(win::LoadBitmapResource("letter").isNull());
}

TEST(DigitStrips, DigitsLightTheirSegments) {
    // A core pixel of each segment, a to g, inside a cell.
    const QPoint core[7] = {{9, 2}, {17, 8}, {17, 20}, {9, 26}, {2, 20}, {2, 8}, {9, 14}};
    // Read together with core: digit 1 lights "bc", so (20 + 17, 8) must be lime while its segment
    // a at (20 + 9, 2) must be dim in the grid strip and black in the other.
    const char* lit[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    for (bool grid : {false, true}) {
        const QImage strip = Strip(grid);
        for (int d = 0; d < 10; ++d)
            for (int s = 0; s < 7; ++s) {
                const bool on = std::string(lit[d]).find(char('a' + s)) != std::string::npos;
                const QRgb want = on ? kLime : grid ? kDimCore : kBlack;
                EXPECT_EQ(strip.pixel(d * 20 + core[s].x(), core[s].y()), want)
                    << (grid ? "LETTERS256" : "LETTERS") << " digit " << d << " segment " << char('a' + s);
            }
        for (int x = 0; x < 200; ++x) EXPECT_EQ(strip.pixel(x, 29), kBlack) << "row 29, column " << x;
        // Every lime pixel lies inside a rim: none touches the background.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x) {
                if (strip.pixel(x, y) != kLime) continue;
                // Only the four direct neighbours are looked at; a black pixel diagonally next to
                // a lime one is allowed.
                for (QPoint n : {QPoint(x - 1, y), QPoint(x + 1, y), QPoint(x, y - 1), QPoint(x, y + 1)})
                    ASSERT_NE(strip.pixel(n), kBlack) << x << "," << y;
            }
    }
}

}  // namespace
