/*
 * Stores a key tree as a flat list of profile sections named by full path, so sub-keys are found
 * by comparing prefixes. Resolve turns a caller's path into such a name, and an empty result makes
 * the key methods return false. Between calls the object holds only the root and current_, the
 * open key's full name; the keys and values stay in the file. OpenKey has to succeed before values
 * are used: without an open key, reads come back empty and WriteString throws.
 */
#include "platform/registry.h"

#include <cstdlib>

#include "platform/profile.h"

namespace win {
namespace {

std::string RootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    default: return {};
    }
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// This is a bare prefix test. Callers also check that the name ends there or goes on with a
// backslash, or "X\Ab" would count as a parent of "X\Abc".
bool StartsNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(s[i]) != Lower(prefix[i])) return false;
    return true;
}

// The store's line syntax cannot carry these in a name.
bool ValidName(const std::string& s) {
    // An empty name fails the last test, so WriteString lets the nameless default value through
    // before it asks.
    return s.find_first_of("[]=\r\n") == std::string::npos && (s.empty() || (s[0] != ';' && s[0] != '#')) &&
           s.find_first_not_of(" \t") != std::string::npos;
}

// The default value has no name; the store files it under "@".
std::string ValueKey(const std::string& name) { return name.empty() ? "@" : name; }

// Marker written and removed at once so an empty key keeps its section line.
constexpr const char* kCreatedMarker = "@created";

}  // namespace

std::string RegistryStorePath() {
    std::string dir;
    if (const char* d = std::getenv("BRAMBIX_REGISTRY_DIR"); d && *d) {
        dir = d;
    } else {
        dir = XdgConfigHome() + "/brambix";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/registry.ini";
}

std::string TRegistry::Resolve(const std::string& key) const {
    std::string base;
    std::string rest = key;
    if (!rest.empty() && rest[0] == '\\') {
        base = RootName(RootKey);
    } else {
        base = current_.empty() ? RootName(RootKey) : current_;
    }
    if (base.empty()) return {};
    std::string out = base;
    std::string part;
    for (size_t i = 0; i <= rest.size(); ++i) {
        // Runs one step past the end to take in the last part. Empty parts are skipped: under
        // HKEY_CURRENT_USER, "\Software\\X\" gives "HKEY_CURRENT_USER\Software\X".
        if (i == rest.size() || rest[i] == '\\') {
            if (!part.empty()) {
                if (!ValidName(part)) return {};
                out += "\\" + part;
            }
            part.clear();
        } else {
            part += rest[i];
        }
    }
    return out;
}

bool TRegistry::KeyExists(const std::string& key) const {
    std::string full = Resolve(key);
    if (full.empty()) return false;
    if (full == RootName(RootKey)) return true;
    // A key also exists when only a sub-key has a section: a lone section for "HKEY_USERS\A\B"
    // makes "HKEY_USERS\A" exist.
    for (const std::string& s : ProfileSectionNames(RegistryStorePath()))
        if (s.size() >= full.size() && StartsNoCase(s, full) && (s.size() == full.size() || s[full.size()] == '\\'))
            return true;
    return false;
}

bool TRegistry::CreateKey(const std::string& key) {
    std::string full = Resolve(key);
    if (full.empty()) return false;
    std::string store = RegistryStorePath();
    // Looks for the key's own section, so a key known only through its sub-keys still gets one.
    if (ProfileSectionExists(store, full)) return true;
    return WritePrivateProfileString(full.c_str(), kCreatedMarker, "", store.c_str()) &&
           WritePrivateProfileString(full.c_str(), kCreatedMarker, nullptr, store.c_str());
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string full = Resolve(key);
    if (full.empty()) return false;
    if (canCreate ? !CreateKey(key) : !KeyExists(key)) return false;
    // Set only on success, so a failed open leaves the former key open.
    current_ = full;
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string full = Resolve(key);
    if (full.empty() || full == RootName(RootKey)) return false;
    std::string store = RegistryStorePath();
    bool found = false;
    for (const std::string& s : ProfileSectionNames(store)) {
        if (!(StartsNoCase(s, full) && (s.size() == full.size() || s[full.size()] == '\\'))) continue;
        found = true;
        if (!WritePrivateProfileString(s.c_str(), nullptr, nullptr, store.c_str())) return false;
    }
    // A deleted key must not stay open, or the next WriteString would bring its section back.
    if (StartsNoCase(current_, full) && (current_.size() == full.size() || current_[full.size()] == '\\'))
        current_.clear();
    return found;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // Quoted, so blanks and quotes at the ends survive the reader's trimming.
    if (current_.empty() || (!name.empty() && !ValidName(name)) || value.find_first_of("\r\n") != std::string::npos ||
        !WritePrivateProfileString(current_.c_str(), ValueKey(name).c_str(), ("\"" + value + "\"").c_str(),
                                   RegistryStorePath().c_str()))
        throw ERegistryException("Failed to set data for '" + name + "'");
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (current_.empty()) return {};
    return ProfileReadString(RegistryStorePath(), current_, ValueKey(name), "");
}

bool TRegistry::ValueExists(const std::string& name) const {
    if (current_.empty()) return false;
    bool found = false;
    // The flag tells a value stored as empty text from a missing one; the returned text is the
    // same for both.
    ProfileReadString(RegistryStorePath(), current_, ValueKey(name), "", &found);
    return found;
}

}  // namespace win
