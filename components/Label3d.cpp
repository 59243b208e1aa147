/*
 * Draws a caption three times to give it depth and, in button mode, turns mouse input into a
 * raised or lowered look. Setters store a value and then remeasure, repaint or both, depending on
 * what the value affects. The sign of the offset alone decides the look on screen, and changes of
 * style flip it. Qt mouse events are translated into the label's own button and shift values and
 * passed to MouseDown, MouseMove and MouseUp, which either drive the button look or fire the
 * matching events. Clicks are detected separately, in the Qt handlers, so they work in both modes.
 */
#include "components/Label3d.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ansi.h"

namespace {

// The greys the label base draws a disabled caption with.
constexpr win::TColor kBtnHighlight = win::clWhite;
constexpr win::TColor kBtnShadow = win::clGray;

int AlignFlag(TLabel3D::TAlignment a) {
    switch (a) {
    case TLabel3D::taRightJustify: return Qt::AlignRight;
    case TLabel3D::taCenter: return Qt::AlignHCenter;
    case TLabel3D::taLeftJustify: break;
    }
    return Qt::AlignLeft;
}

// Qt's buttons() is the state after the event: a Shift+left press gives ssShift | ssLeft (1 | 8 =
// 9), while releasing that button gives ssShift alone.
TLabel3D::TShiftState ShiftOf(const QMouseEvent* e) {
    TLabel3D::TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= TLabel3D::ssShift;
    if (m & Qt::AltModifier) s |= TLabel3D::ssAlt;
    if (m & Qt::ControlModifier) s |= TLabel3D::ssCtrl;
    const Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) s |= TLabel3D::ssLeft;
    if (b & Qt::RightButton) s |= TLabel3D::ssRight;
    if (b & Qt::MiddleButton) s |= TLabel3D::ssMiddle;
    return s;
}

// False means a button the label has no value for; `out` is then left unset, so callers return
// before reading it.
bool ButtonOf(const QMouseEvent* e, TLabel3D::TMouseButton& out) {
    switch (e->button()) {
    case Qt::LeftButton: out = TLabel3D::mbLeft; return true;
    case Qt::RightButton: out = TLabel3D::mbRight; return true;
    case Qt::MiddleButton: out = TLabel3D::mbMiddle; return true;
    default: return false;
    }
}

}  // namespace

TLabel3D::TLabel3D(QWidget* owner) : QWidget(owner) {
    font_ = QFont("Arial");
    font_.setPixelSize(16);  // 12 points on the 96 dpi screen the forms were laid out on
    font_.setBold(true);
    // Moves are reported without a button held too, as on Windows.
    setMouseTracking(true);
    // The caption is still empty here, so the label starts one space wide and one line high.
    AdjustBounds();
}

TLabel3D::~TLabel3D() = default;

void TLabel3D::SetOffset(int offset) {
    if (offset == offset_) return;
    offset_ = offset;
    update();
}

// The early return keeps style and offset in step, since a second negation would undo the first.
// Lowering a raised label with offset 1 gives -1, and raising it again gives 1. The repaint comes
// from SetOffset.
void TLabel3D::SetLabelStyle(TLabelStyle style) {
    if (style == style_) return;
    SetOffset(-offset_);
    style_ = style;
}

// Raising goes through SetLabelStyle so that the offset is flipped along with the style. Turning
// button mode off leaves the current style as it is.
void TLabel3D::SetAsButton(bool on) {
    if (on == asButton_) return;
    if (on && style_ != lsRaised) SetLabelStyle(lsRaised);
    asButton_ = on;
}

void TLabel3D::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    AdjustBounds();
    update();
}

void TLabel3D::SetFont(const QFont& font) {
    font_ = font;
    AdjustBounds();
    update();
}

void TLabel3D::SetFontColor(win::TColor colour) {
    if (colour == fontColor_) return;
    fontColor_ = colour;
    update();
}

void TLabel3D::SetAlignment(TAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    update();
}

// Turning it on resizes at once; turning it off keeps the present bounds, because AdjustBounds
// then returns early.
void TLabel3D::SetAutoSize(bool on) {
    if (on == autoSize_) return;
    autoSize_ = on;
    AdjustBounds();
}

void TLabel3D::SetWordWrap(bool on) {
    if (on == wordWrap_) return;
    wordWrap_ = on;
    AdjustBounds();
    update();
}

void TLabel3D::SetShowAccelChar(bool on) {
    if (on == showAccelChar_) return;
    showAccelChar_ = on;
    AdjustBounds();
    update();
}

int TLabel3D::BaseFlags() const {
    int flags = Qt::AlignTop | Qt::TextExpandTabs | AlignFlag(alignment_);
    if (wordWrap_) flags |= Qt::TextWordWrap;
    if (showAccelChar_) flags |= Qt::TextShowMnemonic;
    return flags;
}

// Every setter that affects the measured text calls this. Only the size of the measured rectangle
// is used, so the horizontal alignment is masked out.
void TLabel3D::AdjustBounds() {
    if (!autoSize_) return;
    QString text = win::AnsiToQString(caption_);
    // An empty caption (or a lone accelerator mark) still measures a line.
    if (text.isEmpty() || (showAccelChar_ && text == "&")) text += ' ';
    const QFontMetrics fm(font_);
    const int flags = BaseFlags() & ~(Qt::AlignRight | Qt::AlignHCenter);
    // Wrapped text is measured within the label's present width and grows downwards; unwrapped
    // text gets practically unlimited room both ways.
    const QRect room = wordWrap_ ? QRect(0, 0, width(), 1 << 20) : QRect(0, 0, 1 << 20, 1 << 20);
    const QRect r = fm.boundingRect(room, flags, text);
    const int w = r.width();
    const int h = r.height();
    // With x 100 and width 80, a new width of 50 moves x to 130, so the right edge stays at 180.
    int x = this->x();
    // A right-justified label keeps its right edge.
    if (alignment_ == taRightJustify) x += width() - w;
    setGeometry(x, y(), w, h);
}

// Decides only the button look. The click test uses rect().contains, which leaves the bottom edge
// out: in a label 20 high, a release at y 20 raises the button but fires no click.
bool TLabel3D::Inside(int x, int y) const {
    // The bottom edge counts as inside, the right edge does not.
    return x >= 0 && x < width() && y >= 0 && y <= height();
}

void TLabel3D::DrawCaption(QPainter& canvas, const QRect& rect, const QString& text, int flags,
                           win::TColor colour) const {
    canvas.setPen(win::ToQColor(colour));
    canvas.drawText(rect, flags, text);
}

void TLabel3D::Paint(QPainter& canvas) {
    // No background: the label is always transparent.
    canvas.setBrush(Qt::NoBrush);
    canvas.setFont(font_);
    // The cut is made in ANSI bytes, before conversion. BasePaint draws the whole caption, so of
    // 300 bytes the last 45 appear without highlight or shadow.
    const std::string head = caption_.substr(0, kMaxShadowText);
    const QString text = win::AnsiToQString(head);
    // The highlight and the shadow always break words and always take "&" as
    // the accelerator mark, whatever the label's own settings say.
    const int flags =
        AlignFlag(alignment_) | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextWordWrap | Qt::TextShowMnemonic;
    const QRect client = rect();
    // At offset 1 white lands at (-1, -1) and black at (1, 1); at -1 they change places. The
    // caption itself must come last to lie on top of both.
    DrawCaption(canvas, client.translated(-offset_, -offset_), text, flags, win::clWhite);
    DrawCaption(canvas, client.translated(offset_, offset_), text, flags, win::clBlack);
    BasePaint(canvas);
}

void TLabel3D::BasePaint(QPainter& canvas) {
    const QString text = win::AnsiToQString(caption_);
    const int flags = BaseFlags();
    canvas.setFont(font_);
    if (isEnabled()) {
        DrawCaption(canvas, rect(), text, flags, fontColor_);
    } else {
        // A disabled label ignores its font colour: the white copy goes first, one pixel down and
        // right, so that the grey one covers it except at the edges.
        DrawCaption(canvas, rect().translated(1, 1), text, flags, kBtnHighlight);
        DrawCaption(canvas, rect(), text, flags, kBtnShadow);
    }
}

void TLabel3D::paintEvent(QPaintEvent*) {
    QPainter p(this);  // clipped to the label's bounds
    Paint(p);
}

void TLabel3D::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

// In button mode the press is used up here and OnMouseDown does not fire. The second press of a
// double click arrives here too and sinks the button again.
void TLabel3D::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (!asButton_) {
        BaseMouseDown(button, shift, x, y);
        return;
    }
    if (button == mbLeft && style_ != lsLowered && isEnabled()) SetLabelStyle(lsLowered);
}

void TLabel3D::MouseMove(TShiftState shift, int x, int y) {
    if (!asButton_) {
        BaseMouseMove(shift, x, y);
        return;
    }
    // An exact comparison: with Ctrl or another button also held the look stays as it is.
    // Otherwise dragging out raises the button and dragging back in lowers it.
    if (shift != ssLeft) return;
    const TLabelStyle wanted = Inside(x, y) ? lsLowered : lsRaised;
    if (wanted != style_) SetLabelStyle(wanted);
}

void TLabel3D::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (!asButton_) {
        BaseMouseUp(button, shift, x, y);
        return;
    }
    // A release outside needs no change here, as MouseMove raises the button when the pointer is
    // dragged out.
    if (Inside(x, y)) SetLabelStyle(lsRaised);
}

void TLabel3D::BaseMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(button, shift, x, y);
}

void TLabel3D::BaseMouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(shift, x, y);
}

void TLabel3D::BaseMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(button, shift, x, y);
}

// The label takes its mouse events itself: a press on it never reaches the
// form below (which may close on a click).

void TLabel3D::mousePressEvent(QMouseEvent* event) {
    event->accept();
    TMouseButton b;
    if (!ButtonOf(event, b)) return;
    // Armed in both modes; the release that follows decides whether this becomes a click.
    if (b == mbLeft) clicked_ = true;
    const QPoint p = event->position().toPoint();
    MouseDown(b, ShiftOf(event), p.x(), p.y());
}

void TLabel3D::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the double-click event, then a
    // mouse-down marked double; it starts no click of its own.
    event->accept();
    TMouseButton b;
    if (!ButtonOf(event, b)) return;
    if (b == mbLeft && OnDblClick) OnDblClick();
    const QPoint p = event->position().toPoint();
    MouseDown(b, ShiftOf(event) | ssDouble, p.x(), p.y());
}

void TLabel3D::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint p = event->position().toPoint();
    MouseMove(ShiftOf(event), p.x(), p.y());
}

void TLabel3D::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    TMouseButton b;
    if (!ButtonOf(event, b)) return;
    const QPoint p = event->position().toPoint();
    if (b == mbLeft && clicked_) {
        // Cleared even when the release is outside, and before OnClick runs, so one press yields
        // at most one click. OnClick comes before MouseUp, so in button mode its handler runs
        // while the button is still drawn lowered.
        clicked_ = false;
        if (rect().contains(p) && OnClick) OnClick();
    }
    MouseUp(b, ShiftOf(event), p.x(), p.y());
}
