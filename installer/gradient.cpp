#include "installer/gradient.h"

#include <QEvent>
#include <QFontMetrics>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/ansi.h"

namespace gradient {

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const std::int64_t product = std::int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::uint64_t magnitude = product < 0 ? std::uint64_t(-product) : std::uint64_t(product);
    const std::uint64_t divisor =
        denominator < 0 ? std::uint64_t(-std::int64_t(denominator)) : std::uint64_t(denominator);
    const std::uint64_t rounded = (magnitude + divisor / 2) / divisor;
    const std::int64_t result = negative ? -std::int64_t(rounded) : std::int64_t(rounded);
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max()) return -1;
    return int(result);
}

}  // namespace gradient

namespace {

// Where the caption box starts on the panel.
constexpr int kCaptionLeft = 10;
constexpr int kCaptionTop = 10;

// One line of the caption as it is shown: the "&" marks taken out, with the
// positions of the characters they underline.
struct CaptionLine {
    QString text;
    std::vector<int> underlined;
};

CaptionLine StripPrefixes(const QString& raw) {
    CaptionLine line;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'&') {
            line.text += raw[i];
            continue;
        }
        if (i + 1 >= raw.size()) break;  // a lone "&" at the end shows nothing
        if (raw[i + 1] == u'&') {
            line.text += u'&';
        } else {
            line.underlined.push_back(int(line.text.size()));
            line.text += raw[i + 1];
        }
        ++i;
    }
    return line;
}

// The caption's lines: CR, LF and CR LF each end a line; no word breaking.
std::vector<CaptionLine> SplitCaption(const QString& text) {
    std::vector<CaptionLine> lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(StripPrefixes(current));
            current.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            current += c;
        }
    }
    lines.push_back(StripPrefixes(current));
    return lines;
}

}  // namespace

TGradientPanel::TGradientPanel(QWidget* owner) : QWidget(owner) {
    resize(20, 30);
    WatchParent();
    ApplyAlign();
}

TGradientPanel::~TGradientPanel() {
    if (watched_) watched_->removeEventFilter(this);
}

void TGradientPanel::SetAlign(TAlign align) {
    align_ = align;
    ApplyAlign();
}

void TGradientPanel::SetFont(const QFont& face, win::TColor colour) {
    fontColor_ = colour;
    setFont(face);
    update();
}

void TGradientPanel::SetFontColor(win::TColor colour) {
    fontColor_ = colour;
    update();
}

void TGradientPanel::SetstartColor(win::TColor colour) {
    startColor_ = colour;
    Paint();
    update();
}

void TGradientPanel::SetendColor(win::TColor colour) {
    endColor_ = colour;
    Paint();
    update();
}

void TGradientPanel::Setcaption(const std::string& caption) {
    caption_ = caption;
    Paint();
    update();
}

void TGradientPanel::Paint() {
    if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
    if (canvas_.isNull()) return;  // no area to paint

    const int w = width();
    const int h = height();
    const win::TColor start = win::ColorToRGB(startColor_);
    const win::TColor end = win::ColorToRGB(endColor_);
    const int s[3] = {int(start & 0xFF), int((start >> 8) & 0xFF), int((start >> 16) & 0xFF)};
    const int d[3] = {int(end & 0xFF) - s[0], int((end >> 8) & 0xFF) - s[1], int((end >> 16) & 0xFF) - s[2]};
    const int n = gradient::kBands;
    {
        QPainter canvas(&canvas_);
        for (int i = 0; i < n; ++i) {
            const int top = gradient::MulDiv(i, h, n);
            const int bottom = gradient::MulDiv(i + 1, h, n);
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = (s[k] + gradient::MulDiv(i, d[k], n - 1)) & 0xFF;
            canvas.fillRect(QRect(0, top, w, bottom - top), QColor(c[0], c[1], c[2]));
        }
    }
    PaintCaption();
}

void TGradientPanel::PaintCaption() {
    // The text is drawn aliased so that its pixels are the font colour itself.
    QFont captionFont = font();
    captionFont.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(captionFont);

    const std::vector<CaptionLine> lines = SplitCaption(win::AnsiToQString(caption_));
    int boxWidth = 0;
    for (const CaptionLine& line : lines) boxWidth = std::max(boxWidth, metrics.horizontalAdvance(line.text));
    const int lineHeight = metrics.height();
    const int boxHeight = lineHeight * int(lines.size());
    if (boxWidth <= 0 || boxHeight <= 0) return;

    // Only the part of the box inside the panel can change anything.
    const QRect box(kCaptionLeft, kCaptionTop, boxWidth, boxHeight);
    const QRect visible = box & canvas_.rect();
    if (visible.isEmpty()) return;

    QImage bitmap(boxWidth, boxHeight, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    {
        QPainter text(&bitmap);
        text.setRenderHint(QPainter::TextAntialiasing, false);
        text.setPen(win::ToQColor(fontColor_));
        text.setFont(captionFont);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const CaptionLine& line = lines[i];
            if (line.text.isEmpty()) continue;
            QTextLayout layout(line.text, captionFont, &bitmap);
            QList<QTextLayout::FormatRange> formats;
            for (int pos : line.underlined) {
                QTextLayout::FormatRange range;
                range.start = pos;
                range.length = 1;
                range.format.setFontUnderline(true);
                formats.append(range);
            }
            layout.setFormats(formats);
            layout.beginLayout();
            QTextLine textLine = layout.createLine();
            textLine.setLineWidth(1e6);
            textLine.setPosition(QPointF(0, 0));
            layout.endLayout();
            layout.draw(&text, QPointF(0, lineHeight * int(i)));
        }
        // Destination OR source: the gradient shows through the black and
        // mixes into the text's pixels.
        text.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        text.drawImage(visible.topLeft() - box.topLeft(), canvas_, visible);
    }
    QPainter canvas(&canvas_);
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    canvas.drawImage(visible.topLeft(), bitmap, visible.translated(-box.topLeft()));
}

void TGradientPanel::Resize() {
    if (OnResize) OnResize(this);
}

void TGradientPanel::paintEvent(QPaintEvent*) {
    Paint();
    QPainter screen(this);
    screen.drawImage(0, 0, canvas_);
}

void TGradientPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() != event->oldSize()) Resize();
}

bool TGradientPanel::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        WatchParent();
        ApplyAlign();
    }
    return QWidget::event(event);
}

bool TGradientPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::Resize) ApplyAlign();
    return QWidget::eventFilter(watched, event);
}

void TGradientPanel::WatchParent() {
    if (watched_ == parentWidget()) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = parentWidget();
    if (watched_) watched_->installEventFilter(this);
}

void TGradientPanel::ApplyAlign() {
    QWidget* parent = parentWidget();
    if (!parent || align_ == alNone) return;
    const QRect area = parent->contentsRect();
    switch (align_) {
    case alTop: setGeometry(area.left(), area.top(), area.width(), height()); break;
    case alBottom: setGeometry(area.left(), area.bottom() + 1 - height(), area.width(), height()); break;
    case alLeft: setGeometry(area.left(), area.top(), width(), area.height()); break;
    case alRight: setGeometry(area.right() + 1 - width(), area.top(), width(), area.height()); break;
    case alClient: setGeometry(area); break;
    case alNone: break;
    }
}
