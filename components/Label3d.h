// TLabel3D: a label drawn with a three-dimensional look: the caption once in
// white shifted up-left, once in black shifted down-right, then normally on
// top (raised), or with the shifts swapped (lowered). It can also act as a
// push button that sinks while the left mouse button holds it.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics.h"

class QPainter;

enum TLabelStyle { lsRaised = 0, lsLowered = 1 };

class TLabel3D : public QWidget {
public:
    enum TAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
    enum TMouseButton { mbLeft, mbRight, mbMiddle };
    // The shift state of a mouse event: keys and buttons held, as bits.
    using TShiftState = unsigned;
    static constexpr TShiftState ssShift = 1u << 0;
    static constexpr TShiftState ssAlt = 1u << 1;
    static constexpr TShiftState ssCtrl = 1u << 2;
    static constexpr TShiftState ssLeft = 1u << 3;
    static constexpr TShiftState ssRight = 1u << 4;
    static constexpr TShiftState ssMiddle = 1u << 5;
    static constexpr TShiftState ssDouble = 1u << 6;

    using TMouseEvent = std::function<void(TMouseButton, TShiftState, int x, int y)>;
    using TMouseMoveEvent = std::function<void(TShiftState, int x, int y)>;

    explicit TLabel3D(QWidget* owner = nullptr);
    ~TLabel3D() override;

    // Shift in pixels of the highlight (by -Offset) and the shadow (by
    // +Offset); positive looks raised, negative lowered.
    int Offset() const { return offset_; }
    void SetOffset(int offset);

    // Every change of the style negates Offset.
    TLabelStyle LabelStyle() const { return style_; }
    void SetLabelStyle(TLabelStyle style);

    // Turning it on raises a lowered label first.
    bool AsButton() const { return asButton_; }
    void SetAsButton(bool on);

    // The caption in 8-bit ANSI, always shown as plain text.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    // Font and its colour (the colour is the class library's part of the font).
    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font);
    win::TColor FontColor() const { return fontColor_; }
    void SetFontColor(win::TColor colour);

    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    // True: the label takes the size of its caption whenever that changes.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    // True: "&" marks the next character as the accelerator ("&&" is "&").
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool on);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on) { setEnabled(on); }

    // The label's events; the mouse events fire only without AsButton, the
    // click events always.
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // Longest part of the caption the highlight and the shadow draw.
    static constexpr int kMaxShadowText = 255;

protected:
    virtual void Paint(QPainter& canvas);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The label base's handling of the mouse: fire the events.
    void BaseMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void BaseMouseMove(TShiftState shift, int x, int y);
    void BaseMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // The label base's own paint: the caption at its place with its settings.
    void BasePaint(QPainter& canvas);
    void DrawCaption(QPainter& canvas, const QRect& rect, const QString& text, int flags, win::TColor colour) const;
    int BaseFlags() const;
    bool Inside(int x, int y) const;
    void AdjustBounds();

    int offset_ = 1;
    TLabelStyle style_ = lsRaised;
    bool asButton_ = false;
    std::string caption_;
    QFont font_;
    win::TColor fontColor_ = win::clBlue;
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool showAccelChar_ = true;
    bool clicked_ = false;  // a left press started here: its release may click
};
