// A DDE client conversation with Program Manager ("progman"/"progman"), done
// with freedesktop menu entries. ExecuteMacro takes the Program Manager
// commands the installer sends, "[CreateGroup("name")]" and
// "[AddItem("path",name)]" (several in one text, arguments quoted or not),
// and writes:
//   $XDG_DATA_HOME/desktop-directories/<group>.directory   the group
//   $XDG_DATA_HOME/applications/<group>-<item>.desktop     one per item
//   $XDG_CONFIG_HOME/menus/applications-merged/<group>.menu
// so the group shows as a sub-menu of the desktop's application menu. Item
// paths are Windows-style ("C:\Brambix\wendlow.exe") and go through the drive
// layer. Nothing is written before ExecuteMacro; a text it refuses writes
// nothing at all. Command texts are 8-bit ANSI; the files are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace win {

// The Exec value of a desktop entry that runs `program` (a Linux path) with no
// arguments: quoted where needed, '%' doubled, then escaped as a string value.
std::string DesktopExecValue(const std::string& program);
// The file-name form of a group or item name ("Brambix V1.7" -> "brambix-v1-7").
std::string MenuId(const std::string& name);

class TDdeClientConv {
public:
    // maxMacroLength: the sender's command buffer less its terminating zero;
    // a longer text would arrive cut, so it is refused.
    explicit TDdeClientConv(std::size_t maxMacroLength = 255) : maxMacroLength_(maxMacroLength) {}

    // Only Program Manager's service and topic answer.
    bool SetLink(const std::string& service, const std::string& topic);
    bool OpenLink();
    void CloseLink() { open_ = false; }
    bool Connected() const { return open_; }

    // False when no conversation is open, the text is longer than the limit,
    // a command cannot be parsed or carried out (an item before any group, a
    // path with a double quote or without a known drive), or a file cannot be
    // written. waitFlg is accepted for the caller's sake: the work is done at once.
    bool ExecuteMacro(const std::string& command, bool waitFlg = false);

    std::size_t MaxMacroLength() const { return maxMacroLength_; }
    // The group the next item goes into (the one created last), "" before any.
    const std::string& CurrentGroup() const { return group_; }

private:
    std::size_t maxMacroLength_;
    std::string service_, topic_;
    bool open_ = false;
    std::string group_;  // UTF-8
};

}  // namespace win
