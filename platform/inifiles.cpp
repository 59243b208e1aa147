/*
 * Gives typed reads and writes of one settings file through the private profile functions. Integer
 * and boolean reads build on ReadString, and their writes on WriteString. Writes, erasures and
 * deletions all end in Edit, which changes the file at once or, after BeginUpdate, queues the edit
 * in edits_ until UpdateFile hands over the whole list.
 */
#include "platform/inifiles.h"

#include <utility>

#include "platform/profile.h"
#include "platform/sysutils.h"

namespace win {

namespace {

// A value is read up to this many characters.
constexpr std::size_t kMaxValue = 1023;

[[noreturn]] void RaiseWriteError(const std::string& fileName) {
    throw EIniFileException("Unable to write to " + ProfilePath(fileName));
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident, const std::string& def) const {
    char buffer[kMaxValue + 1];
    DWORD n =
        GetPrivateProfileString(section.c_str(), ident.c_str(), def.c_str(), buffer, sizeof buffer, fileName_.c_str());
    return std::string(buffer, n);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
    std::string text = ReadString(section, ident, "");
    // "0x1A" is taken as "$1A"; "0x" alone stays no number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
    return StrToIntDef(text, def);
}

// The default travels as 1 or 0, so an unreadable value turns back into def.
bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& section) const { return ProfileSectionExists(fileName_, section); }

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> values = ProfileSectionValues(fileName_, section);
    // Cuts long values to the length ReadString allows, so both ways of reading agree.
    for (auto& kv : values)
        if (kv.second.size() > kMaxValue) kv.second.resize(kMaxValue);
    return values;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
    bool found = false;
    // The flag, not the text, tells a present but empty value from a missing key.
    ProfileReadString(fileName_, section, ident, std::string(), &found);
    return found;
}

// The null pointers choose the kind of edit: both given writes a value, no value deletes the key,
// and no ident erases the section.
void TIniFile::Edit(const std::string& section, const std::string* ident, const std::string* value) {
    TProfileEdit e;
    e.section = section;
    if (ident) e.key = *ident;
    if (ident && value) e.value = *value;
    if (gathering_) {
        edits_.push_back(std::move(e));
        return;
    }
    if (!WritePrivateProfileEdits({e}, fileName_.c_str())) RaiseWriteError(fileName_);
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
    Edit(section, &ident, &value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& section) { Edit(section, nullptr, nullptr); }

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) { Edit(section, &ident, nullptr); }

void TIniFile::BeginUpdate() { gathering_ = true; }

void TIniFile::UpdateFile() {
    // The queue is emptied and gathering ended before the write, so when it raises, the failed
    // edits are gone and later writes go straight to the file.
    std::vector<TProfileEdit> edits = std::move(edits_);
    edits_.clear();
    gathering_ = false;
    if (!edits.empty() && !WritePrivateProfileEdits(edits, fileName_.c_str())) RaiseWriteError(fileName_);
}

}  // namespace win
