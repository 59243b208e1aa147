// The class library's colour type and bitmap resources for the programs.
#pragma once

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

namespace win {

// A colour as the class library stores it: 0x00BBGGRR (red in the low byte).
// The high byte selects system colours there; the programs use none, so it
// is ignored here.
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

inline QColor ToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

inline TColor FromQColor(const QColor& c) {
    return RGB(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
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
