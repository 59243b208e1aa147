#include "client/wraplistbox.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <algorithm>

#include "platform/ansi.h"
#include "platform/keyfocus.h"

namespace wraptext {

namespace {

struct Row {
    qsizetype start = 0;
    qsizetype length = 0;
};

struct Layout {
    QString text;                  // what is drawn: mnemonic markers taken out
    std::vector<bool> underlined;  // by index into text
    std::vector<Row> rows;
};

// Takes the "&" markers out; breaks stay in the text as '\n'.
void Strip(const QString& in, Layout& out) {
    out.text.reserve(in.size());
    out.underlined.reserve(static_cast<size_t>(in.size()));
    for (qsizetype i = 0; i < in.size(); ++i) {
        QChar c = in[i];
        bool mark = false;
        if (c == u'&') {
            if (i + 1 >= in.size()) break;  // a marker with nothing after it
            c = in[++i];
            mark = c != u'&';
        }
        if (c == u'\r') {
            if (i + 1 < in.size() && in[i + 1] == u'\n') ++i;
            c = u'\n';
            mark = false;
        }
        out.text.append(c);
        out.underlined.push_back(mark && c != u'\n');
    }
}

// Greedy rows of one paragraph [from, to) of layout.text.
void WrapParagraph(const QFontMetrics& fm, Layout& l, qsizetype from, qsizetype to, int width) {
    const QString& t = l.text;
    qsizetype rowStart = from;
    qsizetype rowEnd = from;  // end of the last word that fits (trailing blanks excluded)
    int rowWidth = 0;         // width of [rowStart, rowEnd)
    qsizetype i = from;
    // Leading blanks of the paragraph belong to its first row.
    while (i < to && t[i] == u' ') ++i;
    int lead = i > from ? fm.horizontalAdvance(t.mid(from, i - from)) : 0;
    rowWidth = lead;
    rowEnd = i;
    bool rowHasWord = false;
    while (i < to) {
        qsizetype ws = i;  // blanks before the word start at rowEnd
        qsizetype w0 = i;
        while (w0 < to && t[w0] == u' ') ++w0;
        if (w0 >= to) break;
        qsizetype w1 = w0;
        while (w1 < to && t[w1] != u' ') ++w1;
        int gap = w0 > ws ? fm.horizontalAdvance(t.mid(ws, w0 - ws)) : 0;
        int word = fm.horizontalAdvance(t.mid(w0, w1 - w0));
        if (rowHasWord && rowWidth + gap + word > width) {
            l.rows.push_back({rowStart, rowEnd - rowStart});
            rowStart = w0;
            rowWidth = word;
        } else {
            rowWidth += gap + word;
        }
        rowEnd = w1;
        rowHasWord = true;
        i = w1;
    }
    l.rows.push_back({rowStart, rowEnd - rowStart});
}

Layout Make(const QFont& font, const std::string& ansiText, int width) {
    Layout l;
    Strip(win::AnsiToQString(ansiText), l);
    QFontMetrics fm(font);
    qsizetype from = 0;
    for (;;) {
        qsizetype nl = l.text.indexOf(u'\n', from);
        qsizetype to = nl < 0 ? l.text.size() : nl;
        WrapParagraph(fm, l, from, to, width);
        if (nl < 0) break;
        from = nl + 1;
    }
    return l;
}

}  // namespace

int Height(const QFont& font, const std::string& ansiText, int width) {
    Layout l = Make(font, ansiText, width);
    return static_cast<int>(l.rows.size()) * QFontMetrics(font).height();
}

void Draw(QPainter& painter, const QRect& rect, const std::string& ansiText) {
    if (ansiText.empty()) return;
    const QFont font = painter.font();
    Layout l = Make(font, ansiText, rect.width());
    QFontMetrics fm(font);
    const int h = fm.height();
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const QRect clip = painter.clipBoundingRect().toAlignedRect();
    for (size_t r = 0; r < l.rows.size(); ++r) {
        const int top = rect.top() + static_cast<int>(r) * h;
        if (top > clip.bottom()) break;
        if (top + h < clip.top()) continue;
        const Row& row = l.rows[r];
        const QString s = l.text.mid(row.start, row.length);
        const int base = top + fm.ascent();
        painter.drawText(rect.left(), base, s);
        for (qsizetype k = 0; k < row.length; ++k) {
            if (!l.underlined[static_cast<size_t>(row.start + k)]) continue;
            const int x0 = rect.left() + fm.horizontalAdvance(s.left(k));
            const int x1 = x0 + fm.horizontalAdvance(s[k]);
            const int y = base + std::max(1, fm.underlinePos());
            painter.drawLine(x0, y, x1 - 1, y);
        }
    }
    painter.restore();
}

}  // namespace wraptext

TWrapListbox::TWrapListbox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);  // no tab stop
    // A left click takes the focus, a right one leaves it.
    win::FocusOnLeftClickOnly(this);
    viewport()->setAutoFillBackground(false);
}

// From the control's own width, not the viewport's: a hidden control's
// viewport keeps its first size until it is shown, and lines added before
// then must be measured at the width they will be drawn at.
int TWrapListbox::ItemWidth() const {
    int w = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
    return std::max(1, w);
}

int TWrapListbox::Measure(int Index) {
    int h = DefaultItemHeight;
    if (OnMeasureItem) OnMeasureItem(this, Index, h);
    return std::max(1, h);
}

int TWrapListbox::Add(const std::string& Line) {
    size_t nul = Line.find('\0');
    FLines.push_back(nul == std::string::npos ? Line : Line.substr(0, nul));
    FHeights.push_back(DefaultItemHeight);
    const int index = Count() - 1;
    FHeights.back() = Measure(index);
    UpdateScrollBar();
    viewport()->update();
    return index;
}

void TWrapListbox::Delete(int Index) {
    if (Index < 0 || Index >= Count()) return;
    FLines.erase(FLines.begin() + Index);
    FHeights.erase(FHeights.begin() + Index);
    if (FItemIndex == Index) FItemIndex = -1;
    else if (FItemIndex > Index) --FItemIndex;
    UpdateScrollBar();
    viewport()->update();
}

void TWrapListbox::Clear() {
    FLines.clear();
    FHeights.clear();
    FItemIndex = -1;
    UpdateScrollBar();
    viewport()->update();
}

void TWrapListbox::SetItemIndex(int Index) {
    FItemIndex = (Index >= 0 && Index < Count()) ? Index : -1;
    viewport()->update();
}

// The list scrolls by whole lines, as a list box does: the scroll bar's
// value is the first line in view, which is always shown from its top, and
// at the end the last line is wholly in view with no line cut above it.
void TWrapListbox::UpdateScrollBar() {
    FTops.resize(FHeights.size());
    long long top = 0;
    for (size_t i = 0; i < FHeights.size(); ++i) {
        FTops[i] = top;
        top += FHeights[i];
    }
    FTotal = top;
    const long long view = viewport()->height();
    // The first line from which the rest fits; a last line taller than the
    // view is the last first line all the same.
    int last = 0;
    while (last + 1 < Count() && FTotal - FTops[static_cast<size_t>(last)] > view) ++last;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, last);
    bar->setSingleStep(1);
    // A page is the lines that fit in the view from the first one, at least one.
    const int first = std::min(bar->value(), std::max(0, Count() - 1));
    const long long from = Count() ? FTops[static_cast<size_t>(first)] : 0;
    int end = first;
    while (end < Count() && FTops[static_cast<size_t>(end)] + FHeights[static_cast<size_t>(end)] - from <= view) ++end;
    bar->setPageStep(std::max(1, end - first));
}

long long TWrapListbox::ScrolledBy() const {
    const int top = verticalScrollBar()->value();
    return top > 0 && top < Count() ? FTops[static_cast<size_t>(top)] : 0;
}

int TWrapListbox::IndexAt(int y) const {
    const long long cy = y + ScrolledBy();
    auto it = std::upper_bound(FTops.begin(), FTops.end(), cy);
    if (it == FTops.begin()) return -1;
    const int i = static_cast<int>(it - FTops.begin()) - 1;
    return cy < FTops[static_cast<size_t>(i)] + FHeights[static_cast<size_t>(i)] ? i : -1;
}

int TWrapListbox::TopIndex() const { return Count() == 0 ? 0 : std::min(verticalScrollBar()->value(), Count() - 1); }

QRect TWrapListbox::ItemRect(int Index) const {
    const long long top = FTops[static_cast<size_t>(Index)] - ScrolledBy();
    return QRect(0, static_cast<int>(top), ItemWidth(), FHeights[static_cast<size_t>(Index)]);
}

void TWrapListbox::ScrollToEnd() {
    UpdateScrollBar();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TWrapListbox::Remeasure() {
    const int top = TopIndex();
    for (int i = 0; i < Count(); ++i) FHeights[static_cast<size_t>(i)] = Measure(i);
    UpdateScrollBar();
    verticalScrollBar()->setValue(top);
    viewport()->update();
}

void TWrapListbox::SetColor(win::TColor Color) {
    FColor = Color;
    QPalette p = palette();
    p.setColor(QPalette::Base, win::ToQColor(Color));
    p.setColor(QPalette::Window, win::ToQColor(Color));
    setPalette(p);
    viewport()->update();
}

void TWrapListbox::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, win::ToQColor(FColor));
    if (Count() == 0) return;
    int first = IndexAt(area.top());
    if (first < 0) first = IndexAt(0) < 0 ? 0 : IndexAt(0);
    for (int i = std::max(0, first); i < Count(); ++i) {
        const QRect r = ItemRect(i);
        if (r.top() > area.bottom()) break;
        if (r.bottom() < area.top()) continue;
        const bool selected = i == FItemIndex;
        painter.save();
        painter.setBrush(selected ? palette().color(QPalette::Highlight) : win::ToQColor(FColor));
        painter.setPen(Qt::NoPen);
        painter.setFont(font());
        if (OnDrawItem) OnDrawItem(this, i, painter, r, selected);
        else painter.fillRect(r, painter.brush());
        painter.restore();
        if (selected && hasFocus()) {
            painter.save();
            painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(0, 0, -1, -1));
            painter.restore();
        }
    }
}

void TWrapListbox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void TWrapListbox::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects; the right one opens the menu over the
    // selection as it stands.
    const int i = event->button() == Qt::LeftButton ? IndexAt(static_cast<int>(event->position().y())) : -1;
    if (i >= 0) SetItemIndex(i);
    QAbstractScrollArea::mousePressEvent(event);
}

void TWrapListbox::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // A popup menu opened over the list does not take the focus from it.
    if (event->reason() != Qt::PopupFocusReason && OnExit) OnExit(this);
}

void TWrapListbox::scrollContentsBy(int, int) { viewport()->update(); }
