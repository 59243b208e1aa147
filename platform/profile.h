// Private profile files ("Server.ini", "client.ini") in the "Windows
// directory": $BRAMBIX_WINDIR, else $XDG_CONFIG_HOME/brambix, else
// ~/.config/brambix. Bare file names are matched there without regard to case.
// Section and key names are compared without case. Every write replaces the
// file atomically (a temporary file renamed over it), so a crash or a full
// disk never leaves half a file; lines the writer did not touch are kept. The
// temporary files a killed writer left are removed by the file's next write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace win {

std::string GetWindowsDirectory();
// The user's home folder ($HOME, else the password database's, else /tmp),
// and the freedesktop base folders: $XDG_CONFIG_HOME and $XDG_DATA_HOME when
// they are absolute paths, else ~/.config and ~/.local/share. None ends in "/".
std::string HomeFolder();
std::string XdgConfigHome();
std::string XdgDataHome();
// Full path for a settings file name. A bare name is looked up in the Windows
// directory without regard to case (an existing "server.ini" serves "Server.ini");
// a name with a "/" is taken as it is.
std::string ProfilePath(const std::string& fileName);

// Reads section/key; a missing file, section or key gives `def`. A key present
// with an empty value gives the empty text. Blanks around the value and one
// pair of enclosing double quotes are removed. At most size-1 characters are
// copied (the value is read up to 1023 characters with a 1024 buffer).
// Returns the number of characters copied.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, DWORD size,
                              const char* fileName);
// Writes section/key := value. key == nullptr erases the whole section;
// value == nullptr deletes the key. False when the file cannot be written
// (errno tells why).
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// One edit of a settings file: no key erases the section, a key without a
// value deletes that key, both write it.
struct TProfileEdit {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};
// Makes the edits in order, with the result that as many calls of
// WritePrivateProfileString would have, but replaces the file once: a crash
// leaves the file as it was or with every edit, never a part of them.
bool WritePrivateProfileEdits(const std::vector<TProfileEdit>& edits, const char* fileName);

// Our own helpers for readers that want whole values or key lists.
// The value when present (found = true), else def.
std::string ProfileReadString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& def, bool* found = nullptr);
std::vector<std::string> ProfileSectionKeys(const std::string& fileName, const std::string& section);
// The section names of the file, in file order, each once.
std::vector<std::string> ProfileSectionNames(const std::string& fileName);
// True when the file has a "[section]" line (names compared without case).
bool ProfileSectionExists(const std::string& fileName, const std::string& section);

}  // namespace win
