#include "components/Starfld.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

// The arithmetic is pinned down so that a seeded field is reproducible to
// the bit: positions are 32-bit floats, every expression runs in extended
// precision (long double), and each result is stored back as a float before
// it is used again.

namespace starfld {
namespace {
std::uint32_t g_seed = 0;
}

std::uint32_t RandSeed() { return g_seed; }

void SetRandSeed(std::uint32_t seed) { g_seed = seed; }

std::uint32_t Random(std::uint32_t range) {
    g_seed = g_seed * 134775813u + 1u;
    return static_cast<std::uint32_t>((std::uint64_t(g_seed) * range) >> 32);
}

}  // namespace starfld

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
// The projection's fixed scale.
constexpr long double kProjection = 200.0L;
// The box: X and Y in [-1000, 1000], Z in (0, 2000].
constexpr float kHalfSide = 1000.0f;
constexpr float kSide = 2000.0f;

constexpr int kGreys[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB,
                            0xAA, 0x99, 0x88, 0x77, 0x55, 0x33, 0x11, 0x00};

// Beyond this magnitude adding or subtracting the side of the box one step at
// a time takes too long or stops changing the float at all; such a value
// (only reachable by writing a record directly) is folded in one step first.
constexpr float kFoldLimit = 16777216.0f;  // 2^24

float Fold(float v, float lo) {
    if (!std::isfinite(v)) return lo + kSide;  // the far edge
    if (std::fabs(v) <= kFoldLimit) return v;
    long double r = std::fmod(static_cast<long double>(v) - lo, static_cast<long double>(kSide));
    if (r < 0) r += kSide;
    return static_cast<float>(r + lo);
}

// X and Y: below -1000 add the side, then above 1000 subtract it.
float WrapSide(float v) {
    v = Fold(v, -kHalfSide);
    while (v < -kHalfSide) v = static_cast<float>(static_cast<long double>(v) + kSide);
    while (v > kHalfSide) v = static_cast<float>(static_cast<long double>(v) - kSide);
    return v;
}

// Z: at or below 0 add the side, then above 2000 subtract it.
float WrapDepth(float v) {
    v = Fold(v, 0.0f);
    while (v <= 0.0f) v = static_cast<float>(static_cast<long double>(v) + kSide);
    while (v > kSide) v = static_cast<float>(static_cast<long double>(v) - kSide);
    return v;
}

// Nearest integer with ties to the even one (the default rounding mode,
// which the programs never change).
long double RoundHalfEven(long double v) { return std::nearbyintl(v); }

}  // namespace

TStarField::TStarField(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

TStarField::~TStarField() = default;

int TStarField::StarGrey(int index) { return kGreys[std::clamp(index, 0, 15)]; }

int TStarField::UsedStars() const { return std::min<int>(numStars_, kMaxStars); }

void TStarField::WrapStars() {
    if (!initialised_) return;
    const int n = UsedStars();
    for (int i = 0; i < n; ++i) {
        TStar& s = stars_[static_cast<size_t>(i)];
        s.X = WrapSide(s.X);
        s.Y = WrapSide(s.Y);
        s.Z = WrapDepth(s.Z);
    }
    needsWrap_ = false;
}

void TStarField::MoveStars(std::int32_t dx, std::int32_t dy, std::int32_t dz) {
    if (!initialised_) return;
    const int n = UsedStars();
    for (int i = 0; i < n; ++i) {
        TStar& s = stars_[static_cast<size_t>(i)];
        s.X = static_cast<float>(static_cast<long double>(s.X) + dx);
        s.Y = static_cast<float>(static_cast<long double>(s.Y) + dy);
        s.Z = static_cast<float>(static_cast<long double>(s.Z) + dz);
    }
    needsWrap_ = true;
}

void TStarField::RotateStars(std::int32_t ax, std::int32_t ay, std::int32_t az) {
    if (!initialised_) return;
    const long double toRad = kPi * (1.0L / 180.0L);
    const float sa = static_cast<float>(std::sin(ax * toRad));
    const float ca = static_cast<float>(std::cos(ax * toRad));
    const float sb = static_cast<float>(std::sin(ay * toRad));
    const float cb = static_cast<float>(std::cos(ay * toRad));
    const float sc = static_cast<float>(std::sin(az * toRad));
    const float cc = static_cast<float>(std::cos(az * toRad));
    using L = long double;
    const int n = UsedStars();
    for (int i = 0; i < n; ++i) {
        TStar& s = stars_[static_cast<size_t>(i)];
        // The turn is about the middle of the box.
        const float z = static_cast<float>(L(s.Z) - 1000.0L);
        const float y1 = static_cast<float>(L(ca) * s.Y - L(sa) * z);
        const float z1 = static_cast<float>(L(sa) * s.Y + L(ca) * z);
        const float x1 = static_cast<float>(L(cb) * s.X - L(sb) * z1);
        const float z2 = static_cast<float>(L(sb) * s.X + L(cb) * z1);
        const float x2 = static_cast<float>(L(cc) * x1 - L(sc) * y1);
        const float y2 = static_cast<float>(L(sc) * x1 + L(cc) * y1);
        s.X = x2;
        s.Y = y2;
        s.Z = static_cast<float>(L(z2) + 1000.0L);
    }
    needsWrap_ = true;
}

void TStarField::Redraw() {
    painted_ = false;
    repaint();
    // Qt paints nothing for a hidden or empty control; the paint still runs.
    if (!painted_) Paint();
}

void TStarField::Paint() {
    painted_ = true;
    if (!initialised_) {
        if (numStars_ > kMaxStars) numStars_ = kMaxStars;
        for (int i = 0; i < numStars_; ++i) {
            TStar& s = stars_[static_cast<size_t>(i)];
            s.X = static_cast<float>(static_cast<std::int32_t>(starfld::Random(2000)) - 1000);
            s.Y = static_cast<float>(static_cast<std::int32_t>(starfld::Random(2000)) - 1000);
            s.Z = static_cast<float>(starfld::Random(2000));
        }
        initialised_ = true;
    }
    if (needsWrap_) WrapStars();

    const int w = width();
    const int h = height();
    if (frame_.size() != QSize(w, h)) frame_ = QImage(w, h, QImage::Format_RGB32);
    frame_.fill(Qt::black);
    const float zoom = static_cast<float>(static_cast<long double>(zoomFactor_) * 0.01L);
    const int cx = w / 2;
    const int cy = h / 2;

    using L = long double;
    const int n = UsedStars();
    for (int i = 0; i < n; ++i) {
        const TStar& s = stars_[static_cast<size_t>(i)];
        if (!(s.Z > 0.0f)) continue;
        const L px = RoundHalfEven(kProjection * s.X / s.Z * zoom + cx);
        const L py = RoundHalfEven(kProjection * s.Y / s.Z * zoom + cy);
        // A star very near the viewer projects far outside (or to infinity):
        // only a point inside the image is converted and drawn.
        if (!(px >= 0 && px < w && py >= 0 && py < h)) continue;
        const int index = static_cast<int>(RoundHalfEven(L(s.Z) * 15.0L * 0.0005L));
        const int g = StarGrey(index);
        frame_.setPixel(static_cast<int>(px), static_cast<int>(py), qRgb(g, g, g));
    }

    if (canvas_) canvas_->drawImage(0, 0, frame_);
}

void TStarField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    canvas_ = &p;
    Paint();
    canvas_ = nullptr;
}

void TStarField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    event->accept();
}

void TStarField::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click starts no click of its own.
    event->accept();
}

void TStarField::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && pressed_ && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressed_ = false;
    event->accept();
    if (click && OnClick) OnClick();
}
