// TStarField: a field of stars in three dimensions, projected onto the control
// and drawn one pixel each, the grey fading with the distance. The owner
// animates it with MoveStars / RotateStars and then Redraw.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QPainter;

// The program's one pseudo-random generator: a 32-bit linear congruential
// generator whose seed is 0 at program start and is never reseeded by the
// program, so the first star field of a run always starts from the same
// positions and a later one continues the sequence.
namespace starfld {
std::uint32_t RandSeed();
void SetRandSeed(std::uint32_t seed);  // for tests
// A number in [0, range): steps the seed, then the upper 32 bits of the
// 64-bit product of the new seed and range.
std::uint32_t Random(std::uint32_t range);
}  // namespace starfld

class TStarField : public QWidget {
public:
    struct TStar {
        float X = 0;  // to the right
        float Y = 0;  // downwards on the screen
        float Z = 0;  // away from the viewer
    };
    static constexpr int kMaxStars = 1000;

    explicit TStarField(QWidget* owner = nullptr);
    ~TStarField() override;

    // Plain stored values: setting them does not repaint. NumStars is capped
    // to kMaxStars at the first paint only; a larger value set later is
    // kept but never makes the field use more than kMaxStars records.
    std::uint16_t NumStars() const { return numStars_; }
    void SetNumStars(std::uint16_t count) { numStars_ = count; }
    std::int32_t ZoomFactor() const { return zoomFactor_; }
    void SetZoomFactor(std::int32_t percent) { zoomFactor_ = percent; }

    // Raised on a left click.
    std::function<void()> OnClick;

    // Bring every star back into the box; nothing before the first paint.
    virtual void WrapStars();
    // Shift every star; nothing before the first paint.
    virtual void MoveStars(std::int32_t dx, std::int32_t dy, std::int32_t dz);
    // Turn the field about its middle (0, 0, 1000) in degrees, about X, then
    // Y, then Z; nothing before the first paint.
    virtual void RotateStars(std::int32_t ax, std::int32_t ay, std::int32_t az);
    // Paint now (not merely invalidate). A hidden control still runs the
    // paint (seeding, wrapping, drawing into the off-screen image).
    virtual void Redraw();

    bool Initialised() const { return initialised_; }
    bool NeedsWrap() const { return needsWrap_; }
    // The star records, all kMaxStars of them; the first NumStars are used.
    std::array<TStar, kMaxStars>& Stars() { return stars_; }
    const std::array<TStar, kMaxStars>& Stars() const { return stars_; }
    // The image the last paint drew (control-sized, black field).
    const QImage& Frame() const { return frame_; }

    // Grey value (0 to 255, the same in red, green and blue) by distance index.
    static int StarGrey(int index);

protected:
    // Seeds on the first paint, wraps when needed, draws the off-screen image
    // and copies it onto the canvas when one is active.
    virtual void Paint();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int UsedStars() const;

    std::uint16_t numStars_ = 100;
    std::int32_t zoomFactor_ = 100;
    std::array<TStar, kMaxStars> stars_{};
    bool initialised_ = false;
    bool needsWrap_ = true;

    QImage frame_;
    QPainter* canvas_ = nullptr;  // set while a paint event runs
    bool painted_ = false;
    bool pressed_ = false;
};
