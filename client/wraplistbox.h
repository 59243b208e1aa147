// The chat list: a list of 8-bit ANSI lines of varying height, each measured
// by its owner when it is inserted and drawn by its owner when it shows.
// Also the word-wrapping text drawer both the measuring and the drawing use.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QRect>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics.h"

class QPainter;

// Text drawn like DrawTextA with DT_WORDBREAK: rows broken at blanks where the
// width needs it (a word wider than the width stays whole and is clipped), a
// CR, an LF or a CR LF starts a new row, "&" marks the next character as
// underlined and is not drawn ("&&" draws one "&"). Plain text, never markup.
namespace wraptext {

// The height of the text's rows at that width (DT_CALCRECT): the empty text
// has one empty row, as every row has the font's height.
int Height(const QFont& font, const std::string& ansiText, int width);
// Draws the text into rect from its top left, in the painter's pen colour and
// font, clipped to rect.
void Draw(QPainter& painter, const QRect& rect, const std::string& ansiText);

}  // namespace wraptext

class TWrapListbox : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Height: the measured height of line Index (preset to the default item height).
    using TMeasureItemEvent = std::function<void(TWrapListbox* Control, int Index, int& Height)>;
    // The painter's brush is the list's colour, or the selection colour for
    // the selected line; the handler fills Rect and draws the line into it.
    using TDrawItemEvent =
        std::function<void(TWrapListbox* Control, int Index, QPainter& Canvas, const QRect& Rect, bool Selected)>;

    explicit TWrapListbox(QWidget* parent = nullptr);

    int Count() const { return static_cast<int>(FLines.size()); }
    const std::string& Strings(int Index) const { return FLines[static_cast<size_t>(Index)]; }
    const std::vector<std::string>& Lines() const { return FLines; }
    // Appends a line (up to its first NUL: the list keeps C strings) and has
    // it measured; the index it got.
    int Add(const std::string& Line);
    void Delete(int Index);
    void Clear();

    // The width lines are measured and drawn at: the drawing area inside the
    // border, beside the scroll bar. The vertical scroll bar is always there,
    // so this width does not change with the number of lines, and a line
    // never draws taller than it was measured nor gets rows clipped off.
    int ItemWidth() const;
    int ItemHeight(int Index) const { return FHeights[static_cast<size_t>(Index)]; }
    int DefaultItemHeight = 16;

    // -1 when no line is selected.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Index);
    // The first line in view; it is shown from its top.
    int TopIndex() const;
    // Scrolls so the last line is wholly in view, with whole lines above it.
    void ScrollToEnd();
    // Measures every line again at the current width; the lines, the
    // selection and the first visible line stay.
    void Remeasure();

    win::TColor Color() const { return FColor; }
    void SetColor(win::TColor Color);
    // The rectangle line Index occupies in the view (may lie outside it).
    QRect ItemRect(int Index) const;

    TMeasureItemEvent OnMeasureItem;
    TDrawItemEvent OnDrawItem;
    std::function<void(QObject* Sender)> OnExit;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int Measure(int Index);
    int IndexAt(int y) const;      // view y to line index, -1 below the last
    long long ScrolledBy() const;  // content pixels above the first line in view
    void UpdateScrollBar();

    std::vector<std::string> FLines;
    std::vector<int> FHeights;
    std::vector<long long> FTops;  // running top of every line, content coordinates
    long long FTotal = 0;
    int FItemIndex = -1;
    win::TColor FColor = win::clWhite;
};
