#include "components/digit.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/sysutils.h"

// What the display draws beyond the ten digit glyphs:
// - A character the integer syntax lets through but that has no glyph (a
//   leading blank, "+", "-", "$", a hexadecimal letter) takes a cell of its
//   own that shows every segment dark: black from "LETTERS", the faint grid
//   from "LETTERS256". The text itself is stored as given.
// - A text longer than 255 characters (only possible with many leading blanks
//   or zeros) shows its last 255 characters, where the value's own digits are;
//   Wert still returns the whole text.

namespace {

constexpr int kDigits = 10;

// A strip as RGB, or a black strip when the resource is missing or short, so
// that painting never reads outside the image.
QImage LoadStrip(const char* name) {
    QImage img = win::LoadBitmapResource(name);
    const QSize size(TDigit::kCellWidth * kDigits, TDigit::kCellHeight);
    if (img.width() < size.width() || img.height() < size.height()) {
        QImage black(size, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    return img.convertToFormat(QImage::Format_RGB32);
}

// The cell with every segment dark, made from the strip itself: at each
// pixel the darkest the ten digits show there. Every segment is unlit in
// some digit, so this is the unlit grid (or plain black without one).
QImage DarkCell(const QImage& strip) {
    QImage cell(TDigit::kCellWidth, TDigit::kCellHeight, QImage::Format_RGB32);
    for (int y = 0; y < TDigit::kCellHeight; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < TDigit::kCellWidth; ++x) {
            QRgb darkest = src[x];
            for (int d = 1; d < kDigits; ++d) {
                const QRgb c = src[d * TDigit::kCellWidth + x];
                if (qRed(c) + qGreen(c) + qBlue(c) < qRed(darkest) + qGreen(darkest) + qBlue(darkest)) darkest = c;
            }
            dst[x] = darkest;
        }
    }
    return cell;
}

}  // namespace

TDigit::TDigit(QWidget* owner) : QWidget(owner) {
    letters_ = LoadStrip("letters");
    letters256_ = LoadStrip("letters256");
    resize(kCellWidth, kCellHeight);
}

TDigit::~TDigit() = default;

void TDigit::SetWert(const std::string& text) {
    std::int32_t value = 0;
    wert_ = win::TryStrToInt(text, value) ? text : "0";
    Paint();
}

void TDigit::SetLetterfarbe(win::TColor colour) {
    letterfarbe_ = colour;
    Paint();
}

void TDigit::SetGitter(bool grid) {
    gitter_ = grid;
    Paint();
}

void TDigit::SetZoomfaktor(std::uint8_t percent) {
    zoomfaktor_ = percent;
    Paint();
}

int TDigit::Cells() const { return std::min(static_cast<int>(wert_.size()), kMaxCells); }

QSize TDigit::WantedSize() const {
    return QSize(Cells() * kCellWidth * zoomfaktor_ / 100, kCellHeight * zoomfaktor_ / 100);
}

QImage TDigit::Bitmap() const {
    const QImage& strip = gitter_ ? letters256_ : letters_;
    const int cells = Cells();
    const std::string shown = wert_.substr(wert_.size() - static_cast<size_t>(cells));
    const QRgb lime = qRgb(0, 255, 0);
    const QRgb brush = win::ToQColor(letterfarbe_).rgb();
    QImage dark;

    QImage out(cells * kCellWidth, kCellHeight, QImage::Format_RGB32);
    for (int i = 0; i < cells; ++i) {
        const char ch = shown[static_cast<size_t>(i)];
        const QImage* src = &strip;
        int srcX = 0;
        if (ch >= '0' && ch <= '9') {
            srcX = (ch - '0') * kCellWidth;
        } else {
            if (dark.isNull()) dark = DarkCell(strip);
            src = &dark;
        }
        // Brush copy: exactly-lime pixels take the brush colour, all others
        // are copied as they are.
        for (int y = 0; y < kCellHeight; ++y) {
            const QRgb* s = reinterpret_cast<const QRgb*>(src->constScanLine(y)) + srcX;
            QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y)) + i * kCellWidth;
            for (int x = 0; x < kCellWidth; ++x) {
                const QRgb c = s[x] | 0xFF000000u;
                d[x] = c == lime ? brush : c;
            }
        }
    }
    return out;
}

void TDigit::Paint() {
    // The size follows from the text and the zoom alone, so it is set at once,
    // also while the control is hidden; a visible control is drawn now.
    resize(WantedSize());
    repaint();
}

void TDigit::paintEvent(QPaintEvent*) {
    const QSize size = WantedSize();
    if (this->size() != size) resize(size);
    if (size.isEmpty()) return;
    QPainter p(this);
    // Nearest-pixel stretch keeps the glyph colours exact at every zoom.
    p.drawImage(QRect(QPoint(0, 0), size), Bitmap());
}

void TDigit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QWidget::mousePressEvent(event);
}

void TDigit::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && pressed_ && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressed_ = false;
    if (click && OnClick) OnClick();
    QWidget::mouseReleaseEvent(event);
}
