/*
 * Builds a table of drive letters and folders, and translates paths in both directions with it.
 * The table is made anew from the environment and the disk on each call and nothing is cached, so
 * a letter can stand for another folder once a volume comes or goes. The path functions work on
 * the file system's UTF-8 bytes; the ANSI variants wrap them, converting before or after.
 * Translating a path does not check that it exists.
 */
#include "platform/drives.h"

#include "platform/ansi.h"
#include "platform/profile.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace win {
namespace {

// The size test keeps "/" itself: "/mnt/usb//" becomes "/mnt/usb", but "/" stays.
std::string StripSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool IsDir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessNoCase(const std::string& a, const std::string& b) {
    // As unsigned bytes, so letters of the upper half (accented ones) sort
    // after the plain ones.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Where char is signed, the byte C3 is -61 and would sort before 'a' (97); unsigned it is
        // 195.
        return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
    });
}

std::vector<std::string> Children(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // Leaves out "." and ".." along with the hidden names.
            if (n.empty() || n[0] == '.') continue;
            // IsDir uses stat, which follows links, so a link to a folder counts as a folder.
            if (IsDir(dir + "/" + n)) out.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end(), LessNoCase);
    return out;
}

// Letter -> folder, C: first.
std::vector<std::pair<char, std::string>> Drives() {
    std::vector<std::pair<char, std::string>> drives{{'C', HomeFolder()}};
    std::vector<std::string> extra;
    // Being set is enough: an empty list still replaces the scan of /media and /mnt and adds no
    // drives. The list's own order decides the letters.
    if (const char* list = std::getenv("BRAMBIX_DRIVES")) {
        std::string s = list;
        size_t at = 0;
        // In "/a:/b" the pieces start at 0 and 3, then at becomes 6, past the size of 5, and the
        // loop ends. A trailing ':' gives one more, empty piece, which is skipped.
        while (at <= s.size()) {
            size_t end = s.find(':', at);
            if (end == std::string::npos) end = s.size();
            std::string p = s.substr(at, end - at);
            if (!p.empty() && p[0] == '/' && IsDir(p)) extra.push_back(StripSlashes(p));
            at = end + 1;
        }
    } else {
        std::string user;
        if (const char* u = std::getenv("USER"); u && *u) user = u;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) user = pw->pw_name;
        for (const std::string& base : {std::string("/media/") + user, std::string("/mnt")}) {
            // Without a user name the base would be "/media/", whose sub-folders belong to users
            // and are not volumes.
            if (user.empty() && base != "/mnt") continue;
            for (const std::string& n : Children(base)) extra.push_back(base + "/" + n);
        }
    }
    char letter = 'D';
    for (const std::string& p : extra) {
        // D to Z are 23 letters. With 22 extra folders the last is Y: and Z: is left for the root;
        // a 23rd takes Z: itself.
        if (letter > 'Z') break;
        if (p == drives.front().second) continue;
        drives.emplace_back(letter++, p);
    }
    // Z: is the whole file system, as Wine has it, so every folder has a
    // Windows-style name (an archive in /tmp, a folder outside the home).
    if (drives.back().first < 'Z') drives.emplace_back('Z', "/");
    return drives;
}

}  // namespace

std::vector<std::string> DriveLetters() {
    std::vector<std::string> out;
    for (const auto& [letter, path] : Drives()) out.push_back(std::string(1, letter) + ":");
    return out;
}

std::string DriveRoot(char letter) {
    char up = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    for (const auto& [l, path] : Drives())
        if (l == up) return path;
    return {};
}

std::optional<std::string> WindowsToLinuxPath(const std::string& windowsPath) {
    if (windowsPath.size() < 2 || windowsPath[1] != ':') return std::nullopt;
    std::string root = DriveRoot(windowsPath[0]);
    if (root.empty()) return std::nullopt;
    // Each part brings its own leading '/', so the root drive starts out empty: "Z:\tmp" gives
    // "/tmp", not "//tmp". If no part follows, the result is put back to "/".
    std::string out = root == "/" ? "" : root;
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") out += "/" + part;
        part.clear();
        return true;
    };
    for (size_t i = 2; i < windowsPath.size(); ++i) {
        char c = windowsPath[i];
        if (c == '\\' || c == '/') {
            if (!flush()) return std::nullopt;
        } else {
            part += c;
        }
    }
    if (!flush()) return std::nullopt;
    return out.empty() ? "/" : out;
}

std::optional<std::string> LinuxToWindowsPath(const std::string& linuxPath) {
    std::string p = StripSlashes(linuxPath);
    std::optional<std::pair<char, std::string>> best;
    for (const auto& d : Drives()) {
        const std::string& r = d.second;
        // The character after the drive's folder must be '/', or "/mnt/usb2" would count as inside
        // "/mnt/usb".
        bool inside =
            p == r || r == "/" || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
        // "/mnt/usb/a" lies in both "/mnt/usb" and "/"; the longer folder wins, so the path gets
        // that volume's letter rather than Z:.
        if (inside && (!best || r.size() > best->second.size())) best = d;
    }
    if (!best) return std::nullopt;
    std::string rest =
        p.size() > best->second.size() ? p.substr(best->second == "/" ? 1 : best->second.size() + 1) : "";
    if (best->second == "/" && p == "/") rest.clear();
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, best->first) + ":\\" + rest;
}

std::string AnsiToFileSystem(const std::string& ansi) { return AnsiToQString(ansi).toUtf8().toStdString(); }

std::optional<std::string> AnsiWindowsToLinuxPath(const std::string& ansiWindowsPath) {
    return WindowsToLinuxPath(AnsiToFileSystem(ansiWindowsPath));
}

std::optional<std::string> LinuxToAnsiWindowsPath(const std::string& linuxPath) {
    auto windows = LinuxToWindowsPath(linuxPath);
    if (!windows) return std::nullopt;
    const QString text = QString::fromUtf8(windows->data(), static_cast<qsizetype>(windows->size()));
    std::string ansi = QStringToAnsi(text);
    // A character the code page lacks does not survive the round trip, and the ANSI name would
    // then lead to another file.
    if (AnsiToFileSystem(ansi) != *windows) return std::nullopt;
    return ansi;
}

std::vector<std::string> SubFolders(const std::string& windowsPath) {
    auto p = WindowsToLinuxPath(windowsPath);
    if (!p) return {};
    return Children(*p);
}

}  // namespace win
