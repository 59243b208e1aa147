// Drive letters for the installer. "C:" is the user's home folder; further
// mounted volumes (folders under /media/$USER and /mnt, or the ':'-separated
// list in $BRAMBIX_DRIVES when set) become D:, E:, ... in name order, and Z:
// is the root of the file system. The
// wizard works with Windows-style paths ("C:\Brambix"); they are turned into
// Linux paths here, right at the file operations.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace win {

// The letters a drive combo box offers, "C:" first, upper case.
std::vector<std::string> DriveLetters();
// The Linux folder behind a drive letter ('C' or 'c'); empty when unknown.
std::string DriveRoot(char letter);

// "C:\Brambix" -> "$HOME/Brambix", "C:\" and "C:" -> "$HOME". '/' counts as a
// separator too, repeated separators collapse. No value for a path without a
// known drive letter or with a ".." component (it could leave the drive).
std::optional<std::string> WindowsToLinuxPath(const std::string& windowsPath);
// The reverse: the drive whose folder holds the path (the deepest one wins),
// "C:\" for the drive's own folder. No value when no drive holds it.
std::optional<std::string> LinuxToWindowsPath(const std::string& linuxPath);

// The same for names held as 8-bit ANSI text (the installer's folder field,
// the archive's names): the Windows code page is turned into the file
// system's UTF-8 on the way in, and back on the way out, where a name with
// no ANSI spelling has no value.
std::optional<std::string> AnsiWindowsToLinuxPath(const std::string& ansiWindowsPath);
std::optional<std::string> LinuxToAnsiWindowsPath(const std::string& linuxPath);
// One name (or a path without a drive letter) from ANSI to UTF-8.
std::string AnsiToFileSystem(const std::string& ansi);

// Names of the sub-folders of a Windows-style folder, as a directory list box
// shows them: hidden ("."-) folders left out, sorted without regard to case.
// Empty when the folder does not exist.
std::vector<std::string> SubFolders(const std::string& windowsPath);

}  // namespace win
