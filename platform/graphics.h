// The class library's colour type and bitmap resources for the programs.
#pragma once

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace win {

// A colour as the class library stores it: 0x00BBGGRR (red in the low byte).
// A value with the high bit set names a system colour (ColorToRGB looks it
// up); ToQColor takes plain colours only.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

inline QColor ToQColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

inline TColor FromQColor(const QColor& c) {
    return RGB(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

// System colours: the high bit set (negative as a signed 32-bit value), the
// system colour index in the low byte. Their RGB value is the desktop's
// current one, so it is looked up whenever a colour is used, never stored.
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

inline constexpr bool IsSystemColor(TColor c) { return (c & clSystemColor) != 0; }

// The plain 0x00BBGGRR value of a colour: a system colour becomes the
// matching colour of the application's palette at the time of the call (a
// palette change shows at the next use); a plain colour comes back as it is.
// An index with no meaning gives black, as the desktop does. Needs the
// application object for system colours.
inline TColor ColorToRGB(TColor c) {
    if (!IsSystemColor(c)) return c;
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    static constexpr Entry kTable[] = {
        {QPalette::Active, QPalette::Button},             // 0 scroll bar
        {QPalette::Active, QPalette::Dark},               // 1 desktop
        {QPalette::Active, QPalette::Highlight},          // 2 active caption
        {QPalette::Inactive, QPalette::Mid},              // 3 inactive caption
        {QPalette::Active, QPalette::Window},             // 4 menu
        {QPalette::Active, QPalette::Base},               // 5 window
        {QPalette::Active, QPalette::Shadow},             // 6 window frame
        {QPalette::Active, QPalette::WindowText},         // 7 menu text
        {QPalette::Active, QPalette::Text},               // 8 window text
        {QPalette::Active, QPalette::HighlightedText},    // 9 caption text
        {QPalette::Active, QPalette::Window},             // 10 active border
        {QPalette::Inactive, QPalette::Window},           // 11 inactive border
        {QPalette::Active, QPalette::Mid},                // 12 application work space
        {QPalette::Active, QPalette::Highlight},          // 13 highlight
        {QPalette::Active, QPalette::HighlightedText},    // 14 highlighted text
        {QPalette::Active, QPalette::Button},             // 15 button face
        {QPalette::Active, QPalette::Dark},               // 16 button shadow
        {QPalette::Disabled, QPalette::Text},             // 17 grey (disabled) text
        {QPalette::Active, QPalette::ButtonText},         // 18 button text
        {QPalette::Inactive, QPalette::HighlightedText},  // 19 inactive caption text
        {QPalette::Active, QPalette::Light},              // 20 button highlight
        {QPalette::Active, QPalette::Shadow},             // 21 3-D dark shadow
        {QPalette::Active, QPalette::Midlight},           // 22 3-D light
        {QPalette::Active, QPalette::ToolTipText},        // 23 tool tip text
        {QPalette::Active, QPalette::ToolTipBase},        // 24 tool tip background
    };
    const std::size_t index = c & 0xFF;
    if (index >= std::size(kTable)) return clBlack;
    const QPalette palette = QGuiApplication::palette();
    return FromQColor(palette.color(kTable[index].group, kTable[index].role));
}

// Where the programs' bitmap resources live in the Qt resource system.
inline const char* const kBitmapResourceFolder = ":/bitmaps";

// Loads the bitmap resource of that name, compared without case like the
// Windows resource names ("letters" finds "LETTERS"). A null image when
// there is none. The image keeps the file's palette (indexed formats).
inline QImage LoadBitmapResource(const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    const QFileInfoList entries = QDir(kBitmapResourceFolder).entryInfoList(QDir::Files);
    for (const QFileInfo& e : entries)
        if (e.fileName().compare(wanted, Qt::CaseInsensitive) == 0 ||
            e.completeBaseName().compare(wanted, Qt::CaseInsensitive) == 0)
            return QImage(e.filePath());
    return QImage();
}

}  // namespace win
