// Reads a settings file the way a person checking it would: our own small
// reader, so a test of what the programs wrote does not go through the same
// profile code that wrote it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using IniKeys = std::vector<std::pair<std::string, std::string>>;

struct IniSection {
    std::string name;
    IniKeys keys;  // in file order
};

// Sections in file order; lines before the first section and lines without
// "=" are ignored. Line ends may be CR LF or LF.
inline std::vector<IniSection> ParseIni(const std::string& text) {
    std::vector<IniSection> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            out.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (out.empty() || eq == std::string::npos) continue;
        out.back().keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

// The keys of a section (exact name); empty when the section is missing.
inline IniKeys SectionKeys(const std::string& text, const std::string& section) {
    for (const IniSection& s : ParseIni(text))
        if (s.name == section) return s.keys;
    return {};
}

// The keys of a section as a map, for comparisons that ignore key order.
inline std::map<std::string, std::string> SectionMap(const std::string& text, const std::string& section) {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : SectionKeys(text, section)) m[k] = v;
    return m;
}

inline bool HasSection(const std::string& text, const std::string& section) {
    for (const IniSection& s : ParseIni(text))
        if (s.name == section) return true;
    return false;
}

// The value of one key, or "<missing>".
inline std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    for (const auto& [k, v] : SectionKeys(text, section))
        if (k == key) return v;
    return "<missing>";
}

// Every line ends in CR LF.
inline bool CrLfLines(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return text.empty() || text.back() == '\n';
}

}  // namespace testing_support
