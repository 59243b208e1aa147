// TGradientPanel: the installer's backdrop control. It fills its whole area
// with a vertical colour gradient of horizontal bands and writes a caption
// into its top-left corner, the caption's pixels OR-ed onto the gradient.
//
// The panel paints into a canvas of its own (an image of the panel's size):
// the colour and caption setters paint it at once, so the canvas is current
// the moment a setter returns, and the screen shows it at the next paint.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "platform/shell.h"

namespace gradient {

// How many bands the gradient is made of.
inline constexpr std::uint8_t kBands = 100;

// number * numerator / denominator with a 64-bit intermediate, rounded to
// the nearest integer, halves away from zero (also for negative values).
// -1 when the denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);

}  // namespace gradient

class TGradientPanel : public QWidget {
public:
    // How the panel places itself in its parent. Aligned panels follow the
    // parent's size; other aligned siblings are not taken into account.
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

    // 20 x 30 pixels, then aligned to fill the owner (alClient).
    explicit TGradientPanel(QWidget* owner = nullptr);
    ~TGradientPanel() override;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // The caption's font: the widget's font (name, size, style) and its
    // colour, kept beside it. A change shows at the next paint, like any
    // other change of the font. The caption is always drawn without
    // antialiasing, so its pixels are exactly the font colour.
    QFont Font() const { return font(); }
    win::TColor FontColor() const { return fontColor_; }
    void SetFont(const QFont& face, win::TColor colour);
    void SetFontColor(win::TColor colour);

    // Raised with the panel as sender whenever the panel's size changes
    // (also when it takes its first size as it is shown).
    win::TNotifyEvent OnResize;

    // The gradient's colours, top band and bottom band; a system colour is
    // looked up in the palette at each paint. Setting one repaints at once.
    win::TColor startColor() const { return startColor_; }
    void SetstartColor(win::TColor colour);
    win::TColor endColor() const { return endColor_; }
    void SetendColor(win::TColor colour);

    // 8-bit ANSI text; several lines, "&" underlines the next character and
    // "&&" shows one "&". Setting it repaints at once.
    const std::string& caption() const { return caption_; }
    void Setcaption(const std::string& caption);

    // Paints the gradient and the caption into the canvas.
    virtual void Paint();
    // The panel's canvas as the last paint left it (the panel's size then).
    const QImage& Canvas() const { return canvas_; }

protected:
    // Raises OnResize with the panel as sender when a handler is bound.
    virtual void Resize();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchParent();
    void ApplyAlign();
    void PaintCaption();

    win::TColor startColor_ = win::clBlue;
    win::TColor endColor_ = win::clBlack;
    std::string caption_ = "TGradientPanel";
    win::TColor fontColor_ = win::clWhite;
    TAlign align_ = alClient;
    QImage canvas_;
    QPointer<QWidget> watched_;  // the parent whose resizes we follow
};
