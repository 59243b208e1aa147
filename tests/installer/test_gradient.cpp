// TGradientPanel on the offscreen platform, read back from its canvas: the
// bands against an independent computation, system colours, the caption OR-ed
// onto the gradient, cutting at the edges, and painting without any events.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/gradient.h"
#include "tests/common/testing.h"

namespace {

using win::TColor;

TColor PixelAt(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return win::RGB(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)));
}

int Channel(TColor c, int k) { return int((c >> (8 * k)) & 0xFF); }

// Which band a row belongs to: band i covers rows round(i*H/100) up to
// round((i+1)*H/100), halves rounded up (all values here are non-negative).
std::vector<int> ExpectedBandOfRow(int height) {
    std::vector<int> band(height, -1);
    for (int i = 0; i < 100; ++i) {
        const int top = int((2LL * i * height + 100) / 200);
        const int bottom = int((2LL * (i + 1) * height + 100) / 200);
        for (int y = top; y < bottom; ++y) {
            EXPECT_EQ(band[y], -1) << "row " << y << " in two bands";
            band[y] = i;
        }
    }
    return band;
}

// Band i's colour: start + i/99 of the way to end per channel, to nearest
// (i*d/99 is never exactly half-way, so lround's tie rule plays no part).
TColor ExpectedBandColor(TColor start, TColor end, int band) {
    int c[3];
    for (int k = 0; k < 3; ++k) {
        const int s = Channel(start, k);
        c[k] = s + int(std::lround(double(band) * (Channel(end, k) - s) / 99.0));
    }
    return win::RGB(std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]));
}

// A panel of its own, not shown, no parent: nothing but its setters paint it.
std::unique_ptr<TGradientPanel> MakePanel(int w, int h) {
    auto panel = std::make_unique<TGradientPanel>();
    panel->resize(w, h);
    return panel;
}

// The backdrop's settings of the installer.
constexpr TColor kInstallerStart = 12615680;  // RGB(0, 128, 192)

QFont InstallerFont() {
    QFont f("MS Sans Serif");
    f.setPixelSize(32);
    f.setBold(true);
    f.setItalic(true);
    return f;
}

void ConfigureLikeInstaller(TGradientPanel& panel) {
    panel.SetFont(InstallerFont(), win::clLime);
    panel.SetstartColor(kInstallerStart);
    panel.SetendColor(win::clBlack);
    panel.Setcaption("Brambix V1.7");
}

// The caption box as the text-measuring call gives it: widest line by the
// number of lines times the font's height, at (10, 10).
QRect CaptionBox(const QFont& font, const QString& singleLine) {
    QFont f = font;
    f.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics m(f);
    return QRect(10, 10, m.horizontalAdvance(singleLine), m.height());
}

// Pixels that differ from the gradient painted with these colours.
std::vector<QPoint> NonGradientPixels(const QImage& image, TColor start, TColor end) {
    const std::vector<int> band = ExpectedBandOfRow(image.height());
    std::vector<QPoint> out;
    for (int y = 0; y < image.height(); ++y) {
        const TColor g = ExpectedBandColor(start, end, band[y]);
        for (int x = 0; x < image.width(); ++x)
            if (PixelAt(image, x, y) != g) out.emplace_back(x, y);
    }
    return out;
}

}  // namespace

TEST(GradientMulDiv, RoundsHalvesAwayFromZeroWithWideIntermediate) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {5, -3, 2, -8},
        {-6, 1, 4, -2},
        {-5, 1, 4, -1},
        {-7, 1, 4, -2},
        {1, 1, 3, 0},
        {-2, 1, 3, -1},
        {7, 10, -4, -18},
        {-7, -10, -4, -18},
        {-7, -10, 4, 18},
        {99, -255, 99, -255},
        {0, -5, 7, 0},
        {50, -1, 99, -1},
        {49, -1, 99, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
        {INT_MIN, 3, 6, INT_MIN / 2},
        {5, 5, 0, -1},        // no divisor
        {INT_MAX, 2, 1, -1},  // result too big for an int
    };
    for (const Case& t : cases)
        EXPECT_EQ(gradient::MulDiv(t.a, t.b, t.c), t.expected) << "MulDiv(" << t.a << ", " << t.b << ", " << t.c << ")";
    EXPECT_EQ(gradient::kBands, 100);
}

TEST(GradientPanel, DefaultsOfANewPanel) {
    QWidget owner;
    owner.resize(300, 200);
    TGradientPanel panel(&owner);
    EXPECT_EQ(panel.Align(), TGradientPanel::alClient);
    EXPECT_EQ(panel.size(), QSize(300, 200));  // fills its owner at once
    EXPECT_EQ(panel.startColor(), win::clBlue);
    EXPECT_EQ(panel.endColor(), win::clBlack);
    EXPECT_EQ(panel.caption(), "TGradientPanel");
    EXPECT_EQ(panel.FontColor(), win::clWhite);

    TGradientPanel loose;  // no owner: nothing to fill
    EXPECT_EQ(loose.size(), QSize(20, 30));
}

// Every pixel of the panel, for heights with and without rows for each band.
TEST(GradientPanel, BandsTileTheRowsWithTheirColours) {
    struct Colours {
        TColor start, end;
    };
    const Colours colours[] = {{kInstallerStart, win::clBlack}, {win::RGB(10, 200, 30), win::RGB(250, 3, 128)}};
    for (int height : {600, 150, 101, 99, 50, 1}) {
        for (const Colours& c : colours) {
            auto panel = MakePanel(200, height);
            panel->Setcaption("");
            panel->SetstartColor(c.start);
            panel->SetendColor(c.end);
            const QImage& image = panel->Canvas();
            ASSERT_EQ(image.size(), QSize(200, height));
            EXPECT_TRUE(NonGradientPixels(image, c.start, c.end).empty()) << "height " << height;
            if (ExpectedBandOfRow(height)[0] == 0) {
                EXPECT_EQ(PixelAt(image, 0, 0), c.start);
            }
            if (height == 600) {
                EXPECT_EQ(PixelAt(image, 199, 593), ExpectedBandColor(c.start, c.end, 98));
                EXPECT_EQ(PixelAt(image, 199, 594), c.end);  // band 99: rows 594..599
                EXPECT_EQ(PixelAt(image, 0, 599), c.end);
            }
        }
    }
    // At 50 rows the last band gets none: the bottom row is band 98's, and
    // bands 97 and 99 are empty. A single row is band 49's.
    const std::vector<int> band = ExpectedBandOfRow(50);
    EXPECT_EQ(band[49], 98);
    EXPECT_EQ(band[48], 96);
    EXPECT_EQ(ExpectedBandOfRow(1)[0], 49);
}

TEST(GradientPanel, EqualColoursGiveAUniformFill) {
    auto panel = MakePanel(64, 333);
    panel->Setcaption("");
    const TColor c = win::RGB(17, 99, 201);
    panel->SetstartColor(c);
    panel->SetendColor(c);
    QImage uniform(64, 333, QImage::Format_RGB32);
    uniform.fill(win::ToQColor(c));
    EXPECT_EQ(panel->Canvas(), uniform);
}

TEST(GradientPanel, SystemColourIsLookedUpAtPaintTime) {
    EXPECT_EQ(win::ColorToRGB(win::RGB(1, 2, 3)), win::RGB(1, 2, 3));
    EXPECT_EQ(win::ColorToRGB(win::clSystemColor | 0xEE), win::clBlack);  // no such index

    const QPalette saved = QGuiApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(12, 34, 56));
    p.setColor(QPalette::Active, QPalette::Button, QColor(200, 201, 202));
    QGuiApplication::setPalette(p);
    EXPECT_EQ(win::ColorToRGB(win::clBtnFace), win::RGB(200, 201, 202));

    auto panel = MakePanel(40, 200);
    panel->Setcaption("");
    panel->SetendColor(win::clBtnFace);
    panel->SetstartColor(win::clHighlight);
    EXPECT_EQ(PixelAt(panel->Canvas(), 5, 0), win::RGB(12, 34, 56));
    EXPECT_EQ(PixelAt(panel->Canvas(), 5, 199), win::RGB(200, 201, 202));

    p.setColor(QPalette::Active, QPalette::Highlight, QColor(250, 5, 128));
    QGuiApplication::setPalette(p);
    panel->Paint();
    EXPECT_EQ(PixelAt(panel->Canvas(), 5, 0), win::RGB(250, 5, 128));
    EXPECT_TRUE(NonGradientPixels(panel->Canvas(), win::RGB(250, 5, 128), win::RGB(200, 201, 202)).empty());
    EXPECT_EQ(panel->startColor(), win::clHighlight);  // the panel keeps the system colour
    QGuiApplication::setPalette(saved);
}

// Captions that show nothing give a box of no width: the gradient stays whole.
TEST(GradientPanel, EmptyCaptionLeavesTheGradientUntouched) {
    for (const std::string caption : {"", "&", "\r\n"}) {
        auto panel = MakePanel(120, 80);
        panel->SetFont(InstallerFont(), win::clWhite);
        panel->Setcaption(caption);
        EXPECT_TRUE(NonGradientPixels(panel->Canvas(), win::clBlue, win::clBlack).empty())
            << "caption \"" << caption << "\"";
    }
}

TEST(GradientPanel, InstallerCaptionIsLimeOredOntoTheGradient) {
    auto panel = MakePanel(640, 480);
    ConfigureLikeInstaller(*panel);
    const QFontInfo face(panel->Font());  // "MS Sans Serif" finds its stand-in
    EXPECT_EQ(face.family().toStdString(), "Liberation Sans");
    EXPECT_EQ(face.pixelSize(), 32);
    EXPECT_TRUE(face.bold());
    EXPECT_TRUE(face.italic());
    const QImage& image = panel->Canvas();
    const QRect box = CaptionBox(InstallerFont(), "Brambix V1.7");
    ASSERT_GT(box.width(), 100);
    ASSERT_GE(box.height(), 32);

    const std::vector<int> band = ExpectedBandOfRow(480);
    const std::vector<QPoint> changed = NonGradientPixels(image, kInstallerStart, win::clBlack);
    EXPECT_GT(changed.size(), 500u);  // the text is there
    int minY = INT_MAX, maxY = 0;
    for (const QPoint& pt : changed) {
        ASSERT_TRUE(box.contains(pt)) << pt.x() << "," << pt.y() << " outside the caption box";
        const TColor g = ExpectedBandColor(kInstallerStart, win::clBlack, band[pt.y()]);
        // Lime OR the gradient: full green, the gradient's red (0) and blue.
        ASSERT_EQ(PixelAt(image, pt.x(), pt.y()), g | win::clLime) << pt.x() << "," << pt.y();
        minY = std::min(minY, pt.y());
        maxY = std::max(maxY, pt.y());
    }
    EXPECT_GT(maxY - minY, 20);  // characters about 32 pixels high
}

TEST(GradientPanel, CaptionLinesAndPrefixCharacters) {
    auto pixelsOf = [](const std::string& caption) {
        auto panel = MakePanel(300, 200);
        panel->SetFont(InstallerFont(), win::clWhite);
        panel->Setcaption(caption);
        const std::vector<QPoint> v = NonGradientPixels(panel->Canvas(), win::clBlue, win::clBlack);
        return std::vector<QPoint>(v.begin(), v.end());
    };
    const int lineHeight = CaptionBox(InstallerFont(), "x").height();

    // "&x" is "x" plus an underline.
    const std::vector<QPoint> plain = pixelsOf("x");
    const std::vector<QPoint> marked = pixelsOf("&x");
    ASSERT_FALSE(plain.empty());
    EXPECT_GT(marked.size(), plain.size());
    for (const QPoint& pt : plain) EXPECT_NE(std::find(marked.begin(), marked.end(), pt), marked.end());

    // "&&" shows one "&", drawn like the caption "&" would be if it were text.
    EXPECT_FALSE(pixelsOf("&&").empty());

    // A second line starts one line height further down; LF and CR LF alike.
    for (const std::string caption : {"x\ny", "x\r\ny"}) {
        bool secondLine = false;
        for (const QPoint& pt : pixelsOf(caption)) {
            EXPECT_LT(pt.y(), 10 + 2 * lineHeight);
            if (pt.y() >= 10 + lineHeight) secondLine = true;
        }
        EXPECT_TRUE(secondLine) << "caption with a line break";
    }
    for (const QPoint& pt : pixelsOf("x")) EXPECT_LT(pt.y(), 10 + lineHeight);
}

TEST(GradientPanel, CaptionPastTheEdgesIsCut) {
    auto panel = MakePanel(150, 30);  // the box reaches past the right and the bottom
    ConfigureLikeInstaller(*panel);
    panel->Setcaption("Brambix V1.7 Brambix V1.7 Brambix V1.7");
    const QImage& image = panel->Canvas();
    ASSERT_EQ(image.size(), QSize(150, 30));
    bool nearRightEdge = false;
    for (const QPoint& pt : NonGradientPixels(image, kInstallerStart, win::clBlack)) {
        EXPECT_GE(pt.x(), 10);
        EXPECT_GE(pt.y(), 10);
        if (pt.x() >= 140) nearRightEdge = true;
    }
    EXPECT_TRUE(nearRightEdge);

    auto tiny = MakePanel(8, 8);  // the box starts outside the panel
    ConfigureLikeInstaller(*tiny);
    EXPECT_TRUE(NonGradientPixels(tiny->Canvas(), kInstallerStart, win::clBlack).empty());

    auto flat = MakePanel(100, 0);  // no area at all
    flat->Setcaption("x");
    EXPECT_TRUE(flat->Canvas().isNull());
}

// The setters paint on the canvas before they return: no event is processed here.
TEST(GradientPanel, SettersRepaintAtOnce) {
    auto panel = MakePanel(60, 100);
    panel->Setcaption("");
    panel->SetstartColor(win::clRed);
    EXPECT_EQ(PixelAt(panel->Canvas(), 30, 0), win::clRed);
    EXPECT_EQ(PixelAt(panel->Canvas(), 30, 99), win::clBlack);
    panel->SetendColor(win::clLime);
    EXPECT_EQ(PixelAt(panel->Canvas(), 30, 99), win::clLime);
    panel->Setcaption("M");
    EXPECT_FALSE(NonGradientPixels(panel->Canvas(), win::clRed, win::clLime).empty());
    panel->Setcaption("");
    EXPECT_TRUE(NonGradientPixels(panel->Canvas(), win::clRed, win::clLime).empty());
}

// Shown inside its owner the panel follows the owner's size and shows its
// canvas; each change of size raises OnResize with the panel as sender.
TEST(GradientPanel, FollowsItsOwnerAndRaisesOnResize) {
    QWidget owner;
    owner.resize(300, 200);
    TGradientPanel panel(&owner);
    std::vector<QSize> resizes;
    panel.OnResize = [&](QObject* sender) {
        EXPECT_EQ(sender, &panel);
        resizes.push_back(panel.size());
    };
    ConfigureLikeInstaller(panel);
    owner.show();
    owner.resize(420, 260);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return panel.size() == QSize(420, 260); }));
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !resizes.empty() && resizes.back() == QSize(420, 260); }));

    // What the screen shows is the canvas.
    const QImage shown = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.size(), QSize(420, 260));
    EXPECT_EQ(PixelAt(shown, 5, 0), kInstallerStart);
    EXPECT_EQ(shown, panel.Canvas());

    panel.SetAlign(TGradientPanel::alNone);
    owner.resize(500, 300);
    testing_support::PumpFor(50);
    EXPECT_EQ(panel.size(), QSize(420, 260));
    panel.SetAlign(TGradientPanel::alTop);
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 500, 260));
}
