// The Windows ANSI code page (1252). The wire, the settings files and saved
// chat text are 8-bit ANSI bytes kept in std::string; widgets take QString.
#pragma once

#include <QString>
#include <string>

namespace win {

QString AnsiToQString(const std::string& bytes);
// Characters with no place in the code page become "?".
std::string QStringToAnsi(const QString& text);

}  // namespace win
