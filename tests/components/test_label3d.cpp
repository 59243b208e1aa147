/*
 * Checks the 3D label by its properties, by the mouse events it is sent and by the pixels it
 * paints. Style and offset are tested as one state, since a change of style flips the sign of the
 * offset and the paint takes the sides of highlight and shadow from it. Mouse tests build steps
 * with small helpers and send them straight to the label, so no real pointer is needed. Paint
 * tests render the label over a known background and search the image for the colours of the
 * passes. The rest covers automatic sizing and plain-text captions.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <functional>
#include <string>
#include <vector>

#include "components/Label3d.h"
#include "platform/graphics.h"
#include "tests/common/testing.h"

namespace {

// Differs from the blue, white and black of the drawing passes, so a pixel of this colour is one
// the label left alone.
constexpr QRgb kBackground = 0xFF406080;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// Crisp glyphs, so every pixel is exactly the colour of one of the passes.
QFont CrispFont() {
    QFont f("Arial");
    // A size in pixels does not depend on the screen's resolution, as one in points would.
    f.setPixelSize(20);
    f.setBold(true);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// The label drawn over a known background, the way a parent shows through it.
QImage Render(TLabel3D& l, QSize canvas = QSize(), QPoint at = QPoint()) {
    // Without a canvas size the image is as large as the label; a larger one with an offset shows
    // what is drawn beyond its edges.
    if (canvas.isEmpty()) canvas = l.size();
    QImage img(canvas, QImage::Format_RGB32);
    img.fill(kBackground);
    // The empty flags leave out DrawWindowBackground, which render() has by default and which
    // would paint over kBackground.
    l.render(&img, at, QRegion(), QWidget::RenderFlags());
    return img;
}

// The caption alone, drawn as a plain label draws it.
QImage PlainRender(const TLabel3D& l) {
    QImage img(l.size(), QImage::Format_RGB32);
    img.fill(kBackground);
    QPainter p(&img);
    p.setFont(l.Font());
    p.setPen(win::ToQColor(l.FontColor()));
    // TextShowMnemonic treats "&" as an accelerator mark, so this reference matches a label whose
    // ShowAccelChar is on, as it is from the start.
    p.drawText(l.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, QString::fromStdString(l.Caption()));
    return img;
}

// A fixed-size label ready to take a caption.
struct CrispLabel : TLabel3D {
    CrispLabel() {
        SetFont(CrispFont());
        SetCaption("Hello");
    }
};

TEST(Label3D, StartsRaisedWithItsOwnFont) {
    TLabel3D l;
    EXPECT_EQ(l.Offset(), 1);
    EXPECT_EQ(l.LabelStyle(), lsRaised);
    EXPECT_FALSE(l.AsButton());
    EXPECT_TRUE(l.AutoSize());
    EXPECT_FALSE(l.WordWrap());
    EXPECT_TRUE(l.ShowAccelChar());
    EXPECT_EQ(l.Font().family(), "Arial");
    EXPECT_EQ(l.Font().pixelSize(), 16);
    EXPECT_TRUE(l.Font().bold());
    EXPECT_EQ(l.FontColor(), win::clBlue);
    // The font name finds a real face rather than whatever the fallback is.
    EXPECT_EQ(QFontInfo(l.Font()).family(), "Liberation Sans");
}

TEST(Label3D, StyleChangesNegateTheOffset) {
    struct Step {
        std::function<void(TLabel3D&)> act;
        TLabelStyle style;
        int offset;
        bool button;
    };
    // The steps run one after another on the same label, so each row depends on those above it.
    // Setting a style that is already set must not flip the sign again: lowered twice stays at -1.
    // Offset 3 turns into -3 when lowered, and SetAsButton(true) brings it back to 3 by raising
    // the label first. At 0 there is no sign to flip.
    const std::vector<Step> steps = {
        {[](TLabel3D& l) { l.SetLabelStyle(lsLowered); }, lsLowered, -1, false},
        {[](TLabel3D& l) { l.SetLabelStyle(lsLowered); }, lsLowered, -1, false},
        {[](TLabel3D& l) { l.SetLabelStyle(lsRaised); }, lsRaised, 1, false},
        {[](TLabel3D& l) { l.SetOffset(3); }, lsRaised, 3, false},
        {[](TLabel3D& l) { l.SetLabelStyle(lsLowered); }, lsLowered, -3, false},
        {[](TLabel3D& l) { l.SetAsButton(true); }, lsRaised, 3, true},  // raised first
        {[](TLabel3D& l) { l.SetAsButton(true); }, lsRaised, 3, true},
        {[](TLabel3D& l) { l.SetLabelStyle(lsLowered); }, lsLowered, -3, true},
        {[](TLabel3D& l) { l.SetAsButton(false); }, lsLowered, -3, false},  // stays lowered
        {[](TLabel3D& l) { l.SetOffset(0); }, lsLowered, 0, false},
        {[](TLabel3D& l) { l.SetLabelStyle(lsRaised); }, lsRaised, 0, false},
    };
    TLabel3D l;
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].act(l);
        EXPECT_EQ(l.LabelStyle(), steps[i].style) << "step " << i;
        EXPECT_EQ(l.Offset(), steps[i].offset) << "step " << i;
        EXPECT_EQ(l.AsButton(), steps[i].button) << "step " << i;
    }
}

// A label that counts its paints.
struct CountingLabel : TLabel3D {
    int paints = 0;
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        TLabel3D::paintEvent(e);
    }
};

TEST(Label3D, AStyleChangeRepaintsTheLabel) {
    CountingLabel l;
    l.SetCaption("Raised");
    l.show();
    // The first paint has to be over before the count is taken, or it would pass for the one the
    // style change causes.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return l.paints > 0; }));
    const int before = l.paints;
    l.SetLabelStyle(lsLowered);
    // Waits through the event loop, so the label may paint later rather than inside SetLabelStyle.
    EXPECT_TRUE(testing_support::PumpUntil([&] { return l.paints > before; }));
}

// As in QMouseEvent, button is the one that caused the event and buttons are those held down once
// it has happened.
struct MouseStep {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers keys;
    QPoint at;
};

void Send(QWidget& w, const MouseStep& s) {
    // sendEvent delivers at once and needs no visible window, so the label's state can be checked
    // right after Send.
    QMouseEvent e(s.type, QPointF(s.at), w.mapToGlobal(QPointF(s.at)), s.button, s.buttons, s.keys);
    QCoreApplication::sendEvent(&w, &e);
}

MouseStep Press(Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers k = Qt::NoModifier) {
    return {QEvent::MouseButtonPress, b, b, k, at};
}
MouseStep Release(Qt::MouseButton b, QPoint at) {
    // The released button is no longer among the held ones, as with a real release.
    return {QEvent::MouseButtonRelease, b, Qt::NoButton, Qt::NoModifier, at};
}
MouseStep Move(Qt::MouseButtons held, QPoint at, Qt::KeyboardModifiers k = Qt::NoModifier) {
    // A move is caused by no button; what is held is passed by itself, since the label acts on it.
    return {QEvent::MouseMove, Qt::NoButton, held, k, at};
}
MouseStep DoubleClick(Qt::MouseButton b, QPoint at) { return {QEvent::MouseButtonDblClick, b, b, Qt::NoModifier, at}; }

// A label with AsButton, 100 x 20, counting the mouse events that fire.
struct ButtonLabel {
    TLabel3D l;
    int mouseEvents = 0;
    int clicks = 0;
    ButtonLabel(bool asButton) {
        // Has to be off before the caption is set, or the label would fit itself to the text and
        // lose the 100 x 20 that the edge cases count on.
        l.SetAutoSize(false);
        l.setGeometry(0, 0, 100, 20);
        l.SetCaption("Button");
        l.SetAsButton(asButton);
        // Presses, moves and releases share one counter, because the button tests only ask whether
        // any of them fired.
        l.OnMouseDown = [this](TLabel3D::TMouseButton, TLabel3D::TShiftState, int, int) { ++mouseEvents; };
        l.OnMouseMove = [this](TLabel3D::TShiftState, int, int) { ++mouseEvents; };
        l.OnMouseUp = [this](TLabel3D::TMouseButton, TLabel3D::TShiftState, int, int) { ++mouseEvents; };
        l.OnClick = [this] { ++clicks; };
    }
};

TEST(Label3D, AsAButtonItSinksWhileTheLeftButtonHoldsIt) {
    const Qt::MouseButton L = Qt::LeftButton, R = Qt::RightButton;
    struct Case {
        const char* name;
        std::vector<MouseStep> steps;
        TLabelStyle style;
    };
    // The edges are not alike: x counts as inside from 0 to 99, but y from 0 to 20, one more than
    // the height suggests. So (50, 20) is inside and (50, 21) is not, while (100, 5) is already
    // outside. A release outside changes nothing, so the label stays as the last press or move
    // left it: lowered if it was never dragged out, raised if it was.
    const std::vector<Case> cases = {
        {"left press lowers", {Press(L, {10, 10})}, lsLowered},
        {"right press does nothing", {Press(R, {10, 10})}, lsRaised},
        {"left release inside raises", {Press(L, {10, 10}), Release(L, {10, 10})}, lsRaised},
        {"right release inside raises", {Press(L, {10, 10}), Release(R, {50, 5})}, lsRaised},
        {"release outside leaves it", {Press(L, {10, 10}), Release(L, {150, 5})}, lsLowered},
        {"move out raises", {Press(L, {10, 10}), Move(L, {150, 5})}, lsRaised},
        {"move out and back lowers", {Press(L, {10, 10}), Move(L, {150, 5}), Move(L, {99, 0})}, lsLowered},
        {"out, then released outside", {Press(L, {10, 10}), Move(L, {-1, 5}), Release(L, {-1, 5})}, lsRaised},
        {"move with Shift changes nothing", {Press(L, {10, 10}), Move(L, {150, 5}, Qt::ShiftModifier)}, lsLowered},
        {"move with two buttons changes nothing", {Press(L, {10, 10}), Move(L | R, {150, 5})}, lsLowered},
        {"move without a button changes nothing", {Press(L, {10, 10}), Move(Qt::NoButton, {150, 5})}, lsLowered},
        {"bottom edge is inside", {Press(L, {10, 10}), Move(L, {50, 20})}, lsLowered},
        {"one below the bottom is outside", {Press(L, {10, 10}), Move(L, {50, 21})}, lsRaised},
        {"right edge is outside", {Press(L, {10, 10}), Move(L, {100, 5})}, lsRaised},
        {"above the top is outside", {Press(L, {10, 10}), Move(L, {50, -1})}, lsRaised},
        {"release on the bottom edge raises", {Press(L, {10, 10}), Release(L, {50, 20})}, lsRaised},
        {"release on the right edge does not", {Press(L, {10, 10}), Release(L, {100, 5})}, lsLowered},
        {"a double click sinks it too",
         {Press(L, {10, 10}), Release(L, {10, 10}), DoubleClick(L, {10, 10})},
         lsLowered},
    };
    for (const Case& c : cases) {
        // A new label for each case, so that none starts out lowered by the one before.
        ButtonLabel b(true);
        for (const MouseStep& s : c.steps) Send(b.l, s);
        EXPECT_EQ(b.l.LabelStyle(), c.style) << c.name;
        // The offset starts at 1, so its sign has to follow the style through the mouse as it does
        // through SetLabelStyle.
        EXPECT_EQ(b.l.Offset(), c.style == lsRaised ? 1 : -1) << c.name;
        // As a button the label keeps these events to itself, even in the cases where its style
        // does not change.
        EXPECT_EQ(b.mouseEvents, 0) << c.name;
    }
}

TEST(Label3D, ADisabledButtonDoesNotSink) {
    ButtonLabel b(true);
    // The event is sent to the label directly, so what is seen here is how the disabled label
    // itself deals with a press.
    b.l.SetEnabled(false);
    Send(b.l, Press(Qt::LeftButton, {10, 10}));
    EXPECT_EQ(b.l.LabelStyle(), lsRaised);
}

TEST(Label3D, WithoutAsButtonTheMouseEventsFireAsALabels) {
    ButtonLabel b(false);
    // The handlers set below replace the counting ones of ButtonLabel and write to one list, so
    // the order between different events is checked too.
    std::vector<std::string> got;
    auto button = [](TLabel3D::TMouseButton m) {
        return std::string(m == TLabel3D::mbLeft ? "L" : m == TLabel3D::mbRight ? "R" : "M");
    };
    b.l.OnMouseDown = [&](TLabel3D::TMouseButton m, TLabel3D::TShiftState s, int x, int y) {
        got.push_back("down " + button(m) + " " + std::to_string(s) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    };
    b.l.OnMouseMove = [&](TLabel3D::TShiftState s, int x, int y) {
        got.push_back("move " + std::to_string(s) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    b.l.OnMouseUp = [&](TLabel3D::TMouseButton m, TLabel3D::TShiftState s, int x, int y) {
        got.push_back("up " + button(m) + " " + std::to_string(s) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    b.l.OnClick = [&] { got.push_back("click"); };
    Send(b.l, Press(Qt::LeftButton, {3, 4}));
    Send(b.l, Move(Qt::LeftButton, {5, 6}, Qt::ControlModifier));
    Send(b.l, Release(Qt::LeftButton, {5, 6}));
    Send(b.l, Press(Qt::RightButton, {7, 8}, Qt::ShiftModifier));
    Send(b.l, Release(Qt::RightButton, {7, 8}));
    // The expected texts are built from the label's own constants, so they do not depend on the
    // numbers behind them.
    const auto L = std::to_string(TLabel3D::ssLeft);
    const auto ctrlL = std::to_string(TLabel3D::ssLeft | TLabel3D::ssCtrl);
    const auto shiftR = std::to_string(TLabel3D::ssRight | TLabel3D::ssShift);
    // The click comes before the mouse-up of the same release. On the way up the shift state is 0,
    // since the released button no longer counts as held, and the right button brings no click.
    const std::vector<std::string> want = {
        "down L " + L + " 3,4", "move " + ctrlL + " 5,6",    "click",
        "up L 0 5,6",           "down R " + shiftR + " 7,8", "up R 0 7,8",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(b.l.LabelStyle(), lsRaised);
}

TEST(Label3D, ClicksAndDoubleClicksFireWithAndWithoutAsButton) {
    for (bool asButton : {false, true}) {
        ButtonLabel b(asButton);
        int doubles = 0;
        b.l.OnDblClick = [&] { ++doubles; };
        Send(b.l, Press(Qt::LeftButton, {10, 10}));
        Send(b.l, Release(Qt::LeftButton, {10, 10}));
        // Qt sends a double click in place of the second press, so a press does not come before it
        // here.
        Send(b.l, DoubleClick(Qt::LeftButton, {10, 10}));
        Send(b.l, Release(Qt::LeftButton, {10, 10}));
        // The release that ends the double click must not count as a second click.
        EXPECT_EQ(b.clicks, 1) << asButton;
        EXPECT_EQ(doubles, 1) << asButton;
        // A release outside is no click; neither is the right button.
        Send(b.l, Press(Qt::LeftButton, {10, 10}));
        // x = 100 is the first column outside the 100 pixel wide label.
        Send(b.l, Release(Qt::LeftButton, {100, 10}));
        Send(b.l, Press(Qt::RightButton, {10, 10}));
        Send(b.l, Release(Qt::RightButton, {10, 10}));
        // Still the one click from the first pair, so neither of the two pairs above added any.
        EXPECT_EQ(b.clicks, 1) << asButton;
    }
}

TEST(Label3D, MouseEventsStayWithTheLabel) {
    // Qt passes a mouse press that a widget ignores on to its parent, so a press seen there would
    // mean that the label did not accept it.
    QWidget parent;
    int parentPresses = 0;
    struct Spy : QObject {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*n;
            // Returning false lets the event go on, so the filter only watches.
            return false;
        }
    } spy;
    // The pointer has no initial value, so it is set before the filter can be called.
    spy.n = &parentPresses;
    parent.installEventFilter(&spy);
    // Declared after parent and so destroyed before it; the other way round, the parent would
    // delete a child that lives on the stack.
    TLabel3D l(&parent);
    l.SetCaption("Label");
    Send(l, Press(Qt::LeftButton, {2, 2}));
    Send(l, Release(Qt::LeftButton, {2, 2}));
    EXPECT_EQ(parentPresses, 0);
}

TEST(Label3D, ThePaintDrawsHighlightAndShadowOnEitherSide) {
    struct Case {
        const char* name;
        std::function<void(TLabel3D&)> set;
        QRgb upLeft, downRight;
    };
    // A raised label has its highlight up and to the left and its shadow down and to the right;
    // lowering it swaps the two.
    const std::vector<Case> cases = {
        {"raised", [](TLabel3D&) {}, kWhite, kBlack},
        {"lowered", [](TLabel3D& l) { l.SetLabelStyle(lsLowered); }, kBlack, kWhite},
    };
    for (const Case& c : cases) {
        CrispLabel l;
        l.SetAutoSize(false);
        l.SetAlignment(TLabel3D::taCenter);
        // The spare room around the centred caption keeps the shifted passes, and the pixels
        // probed beside it, inside the image.
        l.resize(l.width() + 20, l.height() + 10);
        c.set(l);
        const QImage img = Render(l);
        // The first and the last pixel of the caption in reading order: the
        // pass shifted away from the caption's inside is not covered there.
        QPoint first(-1, -1), last(-1, -1);
        // The caption itself is drawn last in the font colour, which is blue from the start, so
        // blue pixels mark exactly where it lies.
        const QRgb blue = win::ToQColor(win::clBlue).rgb();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == blue) {
                    // Set once, at the first match, while last is overwritten by each later match
                    // and ends on the final one.
                    if (first.x() < 0) first = QPoint(x, y);
                    last = QPoint(x, y);
                }
        // Also fails when no blue was found, since first is then still (-1, -1), and keeps the
        // probe one pixel to the left within the image.
        ASSERT_GE(first.x(), 1) << c.name;
        EXPECT_EQ(img.pixel(first - QPoint(1, 1)), c.upLeft) << c.name;
        EXPECT_EQ(img.pixel(last + QPoint(1, 1)), c.downRight) << c.name;
    }
}

TEST(Label3D, OffsetZeroDrawsEverythingAtOnePlace) {
    CrispLabel l;
    l.SetOffset(0);
    // With no shift the caption covers the highlight and the shadow completely, so only a plain
    // label's picture is left.
    EXPECT_EQ(Render(l), PlainRender(l));
    CrispLabel raised;
    // The counter-check: at the usual offset of 1 the pictures differ, so the equality above does
    // come from the offset of 0.
    EXPECT_NE(Render(raised), PlainRender(raised));
}

TEST(Label3D, DrawingIsClippedToTheLabel) {
    CrispLabel l;
    l.SetOffset(3);
    const QPoint at(10, 10);
    // The canvas is 20 pixels larger each way and the label sits at (10, 10), which leaves a
    // border of 10 on all sides, more than the shift of 3 could reach.
    const QImage img = Render(l, l.size() + QSize(20, 20), at);
    const QRect inside(at, l.size());
    int outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!inside.contains(x, y) && img.pixel(x, y) != kBackground) ++outside;
    EXPECT_EQ(outside, 0);
}

TEST(Label3D, AutoSizeFollowsTheCaption) {
    TLabel3D l;
    // Moved away from the left edge, so that the right-justified label further down has a position
    // that can visibly change.
    l.move(200, 50);
    const QFontMetrics fm(l.Font());
    // The size of the caption, rounded up to whole pixels.
    auto near = [](int got, int want) { return got >= want && got <= want + 1; };
    l.SetCaption("Updates under:");
    EXPECT_PRED2(near, l.width(), fm.horizontalAdvance("Updates under:"));
    EXPECT_PRED2(near, l.height(), fm.height());
    // Kept as the width to compare with; the captions that follow are judged as equal to it, wider
    // or narrower.
    const int longer = l.width();
    // "&" marks an accelerator and takes no room; "&&" is one "&".
    l.SetCaption("&Updates under:");
    EXPECT_EQ(l.width(), longer);
    l.SetShowAccelChar(false);
    // With accelerators off the "&" is an ordinary character and takes up room.
    EXPECT_GT(l.width(), longer);
    l.SetShowAccelChar(true);
    // Right-justified, it keeps its right edge.
    l.SetAlignment(TLabel3D::taRightJustify);
    // x + width is worked out by hand because QWidget's geometry().right() gives one less. For the
    // edge to stay put while "Up" makes the label narrower, x has to grow by as much as the width
    // shrinks.
    const int right = l.x() + l.width();
    l.SetCaption("Up");
    EXPECT_EQ(l.x() + l.width(), right);
    EXPECT_LT(l.width(), longer);
    // An empty caption still measures one line.
    l.SetCaption("");
    EXPECT_PRED2(near, l.height(), fm.height());
    // A width above 0 keeps an empty label from vanishing altogether.
    EXPECT_GT(l.width(), 0);
    // Without AutoSize a caption leaves the size alone.
    l.SetAutoSize(false);
    // Far from what the caption needs, so any automatic sizing would show.
    l.resize(300, 40);
    l.SetCaption("Updates under: somewhere");
    EXPECT_EQ(l.size(), QSize(300, 40));
}

TEST(Label3D, CaptionsAreDrawnAsPlainText) {
    CrispLabel rich;
    rich.SetCaption("<b>x</b>");
    // The tags are measured as ordinary characters. Taken as rich text the caption would be a
    // single bold "x" and much narrower, so the lower bound would fail.
    const int advance = QFontMetrics(rich.Font()).horizontalAdvance("<b>x</b>");
    EXPECT_GE(rich.width(), advance);
    EXPECT_LE(rich.width(), advance + 1);
}

}  // namespace
