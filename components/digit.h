// TDigit: a small display of a decimal number in seven-segment digits, drawn
// from the glyph strips "LETTERS" (lit segments on black) and "LETTERS256"
// (with the unlit segments as a faint grid), recoloured and scaled.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics.h"

class TDigit : public QWidget {
public:
    explicit TDigit(QWidget* owner);
    ~TDigit() override;

    // Raised on a left click.
    std::function<void()> OnClick;

    // The text shown. Only a text that reads as a 32-bit integer is stored
    // (unchanged, leading zeros and all); anything else stores "0".
    std::string Wert() const { return wert_; }
    void SetWert(const std::string& text);

    // Colour that replaces the pure lime of the lit segments.
    win::TColor Letterfarbe() const { return letterfarbe_; }
    void SetLetterfarbe(win::TColor colour);

    // True: draw from "LETTERS256" (unlit segments visible), else "LETTERS".
    bool Gitter() const { return gitter_; }
    void SetGitter(bool grid);

    // Size of a digit in percent of the 20 x 30 glyph.
    std::uint8_t Zoomfaktor() const { return zoomfaktor_; }
    void SetZoomfaktor(std::uint8_t percent);

    // The digits at their own size (20 x 30 a character), before the stretch.
    QImage Bitmap() const;

    static constexpr int kCellWidth = 20;
    static constexpr int kCellHeight = 30;
    // Longest text drawn: the display counts its characters in 8 bits.
    static constexpr int kMaxCells = 255;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The paint the setters run: size the control, then draw it now.
    void Paint();
    QSize WantedSize() const;
    int Cells() const;

    QImage letters_;     // "LETTERS", as RGB
    QImage letters256_;  // "LETTERS256", as RGB
    std::string wert_ = "0";
    win::TColor letterfarbe_ = win::clLime;
    bool gitter_ = true;
    std::uint8_t zoomfaktor_ = 100;
    bool pressed_ = false;
};
