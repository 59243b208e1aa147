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
#include <unordered_map>
#include <utility>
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

// A settings file as its sections, each with an index of its keys, so that
// finding a value or making an edit takes the same time whatever the size of
// the file (an address list of thousands of keys is read and rewritten in
// one pass). Lines that no edit touches are kept byte for byte.
class TProfileText {
public:
    explicit TProfileText(const std::string& bytes = {});
    // The file's bytes, every line ended with CR LF.
    std::string Bytes() const;
    // The value of the first key of that name in the first section of that
    // name (names without case), blanks and one pair of quotes removed.
    std::optional<std::string> Value(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;
    // The keys of the first section of that name, in file order, each once
    // with the value of its first line (as Value gives it).
    std::vector<std::pair<std::string, std::string>> SectionValues(const std::string& section) const;
    // The section names, in file order, each once.
    std::vector<std::string> SectionNames() const;
    // Makes one edit as WritePrivateProfileString describes it; false when
    // it changes nothing.
    bool Apply(const TProfileEdit& edit);

private:
    enum class Kind : unsigned char { Other, Section, Key };
    struct Line {
        std::string text;
        Kind kind = Kind::Other;
        std::string name;  // section or key name, trimmed
    };
    struct Section {
        Line header;
        std::vector<Line> body;
        std::unordered_map<std::string, std::size_t> keys;  // lower-case name: its first line in body
        std::size_t keyEnd = 0;                             // the place after the last key line in body
        bool erased = false;
    };
    static Line MakeLine(std::string text);
    static void Index(Section& s);
    void Parse(const std::string& bytes);
    void Add(Line line);
    const Section* First(const std::string& section) const;
    Section* First(const std::string& section);
    // An edit whose new line would read as a section header: made on the
    // file's lines in order, which are then parsed anew.
    bool ApplyInOrder(const TProfileEdit& edit);

    std::vector<Line> preamble_;  // lines before the first section
    std::vector<Section> sections_;
    // Lower-case name: the sections of that name that are not erased, in file order.
    std::unordered_map<std::string, std::vector<std::size_t>> byName_;
};

// Our own helpers for readers that want whole values or key lists.
// The value when present (found = true), else def.
std::string ProfileReadString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& def, bool* found = nullptr);
std::vector<std::string> ProfileSectionKeys(const std::string& fileName, const std::string& section);
// The keys of the section with their values, in file order, each key once.
std::vector<std::pair<std::string, std::string>> ProfileSectionValues(const std::string& fileName,
                                                                      const std::string& section);
// The section names of the file, in file order, each once.
std::vector<std::string> ProfileSectionNames(const std::string& fileName);
// True when the file has a "[section]" line (names compared without case).
bool ProfileSectionExists(const std::string& fileName, const std::string& section);

}  // namespace win
