// The registry as the installer uses it, over a small file store of our own:
// "registry.ini" in $BRAMBIX_REGISTRY_DIR, else $XDG_CONFIG_HOME/brambix,
// else ~/.config/brambix. The store is a profile file (one section per full
// key path such as "HKEY_LOCAL_MACHINE\SOFTWARE\X", one line per value), so
// key and value names are compared without case and every write replaces the
// file atomically.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sysutils.h"

namespace win {

using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

// A value that cannot be written ("Failed to set data for 'Name'").
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Full path of the store file.
std::string RegistryStorePath();

class TRegistry {
public:
    TRegistry() = default;
    ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey = HKEY_CURRENT_USER;

    // A path with a leading "\" starts at the root key, otherwise at the key
    // open now. False when the key is missing (and create is false), the path
    // is not a valid key name, or the store cannot be written.
    bool OpenKey(const std::string& key, bool canCreate);
    bool CreateKey(const std::string& key);
    bool KeyExists(const std::string& key) const;
    // Removes the key with its values and sub-keys.
    bool DeleteKey(const std::string& key);
    void CloseKey() { current_.clear(); }

    // On the open key. An empty name is the key's default value.
    // WriteString raises ERegistryException when the value cannot be stored.
    void WriteString(const std::string& name, const std::string& value);
    std::string ReadString(const std::string& name) const;  // "" when missing
    bool ValueExists(const std::string& name) const;

private:
    // Full section name of a key path, "" when the path is not valid.
    std::string Resolve(const std::string& key) const;

    std::string current_;  // full section name of the open key
};

}  // namespace win
