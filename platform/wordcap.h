// The gradient caption bar: a band across the top of a form that shows the
// application's name, the form's caption and a company part, each in its
// own font and colour, over a gradient of the bar's colour. It takes the
// window manager's plain title's place as what the form shows of itself;
// a press on it moves the window where the window manager allows.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <string>

#include "platform/graphics.h"

namespace win {

enum TFontKind { fkSystem, fkSystemB, fkSystemI, fkSystemBI };
enum TGradientEnabled { geAlways, geWhenActive, geNever };

// One part of the bar's text (8-bit ANSI).
struct TCaptionPart {
    bool Visible = true;
    std::string Caption;
    TColor ColorActive = clBlack;
    TColor ColorInactive = RGB(128, 128, 128);
    TFontKind Font = fkSystem;
};

class TMSOfficeCaption : public QWidget {
public:
    // The bar's height in pixels; the form's controls start below it.
    static constexpr int kHeight = 20;

    // Sits across the top of form, as wide as it, and follows its width.
    explicit TMSOfficeCaption(QWidget* form);

    TCaptionPart AppNameText{true, {}, clBlack, RGB(128, 128, 128), fkSystemB};
    // Its text is the form's caption (CaptionText.Caption is not used).
    TCaptionPart CaptionText{true, {}, clBlack, RGB(128, 128, 128), fkSystem};
    TCaptionPart CompanyText{true, {}, clBlack, RGB(128, 128, 128), fkSystemBI};
    TColor Color = clAqua;
    TGradientEnabled Enabled = geAlways;

    // The form's caption as the bar shows it (8-bit ANSI).
    void SetFormCaption(const std::string& caption);

    // The text the caption part shows: the form's caption without a leading
    // copy of the application's name, so the bar never names it twice.
    std::string CaptionPartText() const;
    // Everything the bar reads, left to right.
    QString Text() const;
    // Whether the bar draws its text in the active colours.
    bool Active() const;
    QFont PartFont(TFontKind kind) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string FFormCaption;
};

}  // namespace win
