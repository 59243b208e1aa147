// TIniFile: the class library's settings-file object over the private
// profile functions, with the value rules the programs' settings rely on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"

namespace win {

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    // Up to 1023 characters; present-but-empty is the empty text.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    // Decimal with optional sign, "$" hexadecimal, or "0x"/"0X" hexadecimal in
    // a value longer than two characters; anything else gives def.
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    // Read as an integer: 0 false, any other number true, unreadable def.
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    bool SectionExists(const std::string& section) const;
    // The keys of the section with their values (each as ReadString gives
    // it), in file order, each key once: a list of thousands of keys is
    // read in one pass.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;

    // Each raises EIniFileException("Unable to write to <file>") on failure.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    void WriteBool(const std::string& section, const std::string& ident, bool value);  // "0"/"1"
    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);

    // From BeginUpdate on, writes, erasures and deletions are only gathered;
    // UpdateFile makes them all in one replacement of the file (or none of
    // them: it raises EIniFileException then) and ends the gathering. Reads
    // in between see the file as it is on disk.
    void BeginUpdate();
    void UpdateFile();

private:
    void Edit(const std::string& section, const std::string* ident, const std::string* value);

    std::string fileName_;
    bool gathering_ = false;
    std::vector<TProfileEdit> edits_;
};

}  // namespace win
