/*
 * Reads and edits INI-style settings files through one parsed form, TProfileText. A read resolves
 * the name with ProfilePath, takes a shared parsed copy from LoadForRead and looks the value up
 * there; the cache behind it is process-wide and guarded by g_cacheMutex. A write forgets the
 * cached copy, follows symbolic links, takes a FolderLock, reads the file afresh, applies the
 * edits in memory and hands the bytes to ReplaceFile. The lock has to span everything from that
 * read to the final rename, or two writers could lose each other's edits. Readers take no folder
 * lock: the rename shows them either the old file or the new one.
 */
#include "platform/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win {

namespace {

// ---------------------------------------------------------------------------
// Names: ASCII only, bytes above 0x7F are compared as they are (ANSI text).

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, so the result does not depend on the locale. Comparing the sizes first
// keeps b[i] in range.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// A carriage return is not a blank: one left inside a line stays part of the name or value.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text of blanks only ends with b == e and gives an empty string; the second loop stops at b, so e
// - b cannot wrap.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// ---------------------------------------------------------------------------
// One settings file as its lines (without line ends). Lines the writer does
// not touch are written back byte for byte.

enum class LineKind { Other, Section, Key };

struct LineInfo {
    LineKind kind = LineKind::Other;
    std::string name;  // section or key name, trimmed
};

// Decides by the first character that is not a blank, then by the presence of '='. "  [ Net ] x"
// is section "Net", "a = b = c" is key "a", and "hello" is Other.
LineInfo Classify(const std::string& line) {
    LineInfo info;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Tested before the search for '=', so a commented-out "; port=1" is not taken for a key.
    if (i >= line.size() || line[i] == ';') return info;
    if (line[i] == '[') {
        size_t close = line.find(']', i + 1);
        // A header without its closing bracket takes the rest of the line as its name: "[Net" is
        // section "Net".
        if (close == std::string::npos) close = line.size();
        info.kind = LineKind::Section;
        info.name = Trim(line.substr(i + 1, close - i - 1));
        return info;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return info;
    info.kind = LineKind::Key;
    info.name = Trim(line.substr(0, eq));
    return info;
}

// Splits at the first '=', as Classify does, so a later '=' belongs to the value.
std::string ValueOf(const std::string& line) {
    std::string v = Trim(line.substr(line.find('=') + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // Blanks inside the quotes survive, because trimming came first.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

// A line end closes a line and does not start another: "a\r\nb\n" and "a\r\nb" both give the two
// lines "a" and "b". At most one CR is dropped per line, so files with bare LF ends are read as
// well.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return lines;
}

// The last line gets its CR LF too, so SplitLines gives the same lines back as long as none of
// them holds a line feed.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// Range [header, end) of the first section with that name; header == npos when absent.
struct SectionRange {
    size_t header = std::string::npos;
    size_t end = 0;
};

// The range ends at the next header whatever its name, so a second section of the same name is not
// merged into the first. The from argument lets ApplyEdit go on searching after it has erased a
// copy.
SectionRange FindSection(const std::vector<std::string>& lines, const std::string& section, size_t from = 0) {
    SectionRange r;
    for (size_t i = from; i < lines.size(); ++i) {
        LineInfo info = Classify(lines[i]);
        if (info.kind != LineKind::Section) continue;
        if (r.header != std::string::npos) {
            r.end = i;
            return r;
        }
        if (EqualNoCase(info.name, section)) r.header = i;
    }
    if (r.header != std::string::npos) r.end = lines.size();
    return r;
}

// The first matching line wins when a key is repeated.
std::optional<size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& r, const std::string& key) {
    if (r.header == std::string::npos) return std::nullopt;
    for (size_t i = r.header + 1; i < r.end; ++i) {
        LineInfo info = Classify(lines[i]);
        if (info.kind == LineKind::Key && EqualNoCase(info.name, key)) return i;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// File access.

// Reads the whole file; ENOENT gives an empty optional with errno ENOENT.
std::optional<std::string> ReadAll(const std::string& path, struct stat* st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    // The status comes from the open descriptor, so it describes the file being read even if
    // another is renamed over the path meanwhile. It is taken before the first read, so a later
    // change shows up as a difference from the cached times.
    bool statOk = ::fstat(fd, st) == 0;
    // A folder can be opened read-only without an error, so it has to be turned away here.
    if (!statOk || S_ISDIR(st->st_mode)) {
        // errno is put aside because close may overwrite it; callers tell a missing file from
        // other failures by it.
        int e = statOk ? EISDIR : errno;
        ::close(fd);
        errno = e;
        return std::nullopt;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// The settings are read a key at a time. A parsed copy is reused while the
// file is provably unchanged: same inode, size, mtime and ctime, and those
// times lie clearly before the moment it was read. A file touched in the
// same clock tick as our read (file times are coarse) is always read again.
struct CacheEntry {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    std::shared_ptr<const TProfileText> text;
};

// Guards g_cache, whose keys are paths as ProfilePath returns them. The texts are const and
// shared, so a reader can go on using one after its entry has been erased.
std::mutex g_cacheMutex;
std::map<std::string, CacheEntry> g_cache;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Compares whole seconds, with a margin: at now = 100 a file last changed at 97 is settled (99 <
// 100), one changed at 98 is not.
bool Settled(const struct stat& st, time_t now) { return st.st_mtim.tv_sec + 2 < now && st.st_ctim.tv_sec + 2 < now; }

// The file for reading; a missing or unreadable file is empty.
std::shared_ptr<const TProfileText> LoadForRead(const std::string& path) {
    struct stat st {};
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end()) {
            const CacheEntry& c = it->second;
            // One stat call replaces reading and parsing when all five values agree.
            if (::stat(path.c_str(), &st) == 0 && st.st_dev == c.dev && st.st_ino == c.ino && st.st_size == c.size &&
                SameTime(st.st_mtim, c.mtime) && SameTime(st.st_ctim, c.ctime))
                return c.text;
            // The entry goes both when the file differs and when stat fails, so a deleted file
            // does not live on in the cache.
            g_cache.erase(it);
        }
    }
    // Taken before the file is read: a change made during the read then has a time too close to
    // now to count as settled.
    time_t now = std::time(nullptr);
    // A failed read is not reported to the reader, who gets an empty text; errno is put back so
    // that ReadAll's error does not show through.
    int savedErrno = errno;
    auto data = ReadAll(path, &st);
    errno = savedErrno;
    if (!data) return std::make_shared<const TProfileText>();
    auto text = std::make_shared<const TProfileText>(*data);
    if (Settled(st, now)) {
        // The lock is not held while reading and parsing, so two threads may load the same file at
        // once. Whichever entry is stored last is still checked against the disk at its next use.
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        CacheEntry& c = g_cache[path];
        c.dev = st.st_dev;
        c.ino = st.st_ino;
        c.size = st.st_size;
        c.mtime = st.st_mtim;
        c.ctime = st.st_ctim;
        c.text = text;
    }
    return text;
}

void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.erase(path);
}

// Creates missing parents first by calling itself on the part before the last slash: for "/a/b" it
// makes "/a", then "/a/b". A slash at position 0 ends the recursion. New folders are open to their
// owner only.
bool MakeDirs(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return true;
}

// "server.ini" gives ".", "/server.ini" gives "/" and "/a/b.ini" gives "/a", so the result can
// always be opened as a folder name and is never empty.
std::string DirOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may take fewer bytes than offered, so the loop goes on from what is done. On false, errno
// is that of the failed write.
bool WriteFully(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file by a new one with these bytes: a temporary file in the
// same folder, synced, then renamed over the target. On any failure the old
// file is untouched and the temporary file is removed.
// Temporary files of this file that a killed writer left: ".<name>.tmp<pid>-<n>"
// of a process that is gone. Called under the folder lock, so no writer that
// is alive is between creating and renaming one.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const std::string prefix = "." + base + ".tmp";
    // Names are collected first and unlinked after closedir, so the folder is not changed while it
    // is being listed.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = n.substr(prefix.size());
        size_t dash = rest.find('-');
        // The rest must be "<pid>-<n>" with both parts present. For base "server.ini", the name
        // ".server.ini.tmp812-3" leaves "812-3"; "812", "812-" and "-3" are passed over, and the
        // next test also refuses letters and a second dash.
        if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) continue;
        if (rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
            continue;
        // Nine digits stay below 2^31, so the number converts without overflow.
        if (dash > 9) continue;  // no process number is that long
        const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        // Zero must not reach kill, where it means the caller's whole process group. Files with
        // our own number are left alone.
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves it
        // gone; EPERM means that it runs under another user, so its file stays.
        if (::kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(dir + "/" + n);
    }
    ::closedir(d);
    for (const auto& f : stale) ::unlink(f.c_str());
}

// With old given, the new file takes over its permission bits; with null, the mode is 0666 less
// the umask. On false, errno tells which step failed.
bool ReplaceFile(const std::string& path, const std::string& data, const struct stat* old) {
    // Together with the process number this gives each attempt its own name, also between threads.
    static std::atomic<unsigned> counter{0};
    std::string dir = DirOf(path);
    std::string base = path.substr(path.find_last_of('/') + 1);
    RemoveStaleTemporaries(dir, base);
    std::string tmp;
    int fd = -1;
    // O_EXCL refuses a name that is already taken, and the next counter value is tried then. Any
    // other error ends the attempt at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The error is passed as an argument, so it is read before close and unlink can change errno.
    // Valid only once the temporary file exists.
    auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        errno = e;
        return false;
    };
    // Set on the descriptor, so the umask has no say and the bits are in place before the file
    // gets its final name. Failure is ignored: the contents matter more than the mode.
    if (old) (void)::fchmod(fd, old->st_mode & 07777);
    if (!WriteFully(fd, data)) return fail(errno);
    // The data must reach the disk before the rename; otherwise a power loss could leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) return fail(errno);
    // close can still report a write error, so its result counts. fd is cleared first, which keeps
    // fail from closing the same number again.
    int c = ::close(fd);
    fd = -1;
    if (c != 0) return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    // Syncing the folder makes the rename itself durable. The new file is already in place here,
    // so a failure no longer changes the result.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Holds an advisory lock on the settings folder, so that two programs sharing
// one file do not interleave their read-modify-write passes.
class FolderLock {
public:
    // The lock is on the folder and not on the settings file, because ReplaceFile puts a new inode
    // under the file's name: a writer waiting on the old inode would not exclude one that opens
    // the new file.
    explicit FolderLock(const std::string& dir) {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            // Waits until the other holder is done; a signal arriving meanwhile only restarts the
            // wait.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
        }
    }
    // No explicit unlock is needed, since the lock goes with the descriptor.
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Stops at one character, so "/" stays "/" and does not become empty.
std::string StripTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string BaseFolder(const char* variable, const char* underHome) {
    // Relative values are ignored, as if the variable were not set.
    if (const char* v = std::getenv(variable); v && *v == '/') return StripTrailingSlashes(v);
    const std::string home = HomeFolder();
    // With home "/" the plain sum would start with two slashes.
    return (home == "/" ? "" : home) + underHome;
}

}  // namespace

// An empty HOME counts as not set. The password database is asked for the real user, not the
// effective one.
std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return StripTrailingSlashes(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return StripTrailingSlashes(pw->pw_dir);
    return "/tmp";
}

std::string XdgConfigHome() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

std::string GetWindowsDirectory() {
    // Unlike the XDG variables, this one is accepted when it is relative too.
    if (const char* d = std::getenv("BRAMBIX_WINDIR"); d && *d) return StripTrailingSlashes(d);
    return XdgConfigHome() + "/brambix";
}

// An exact match gets no preference: with both "Server.ini" and "server.ini" present, either
// spelling gives "Server.ini", since 'S' sorts before 's'. Without a match, or without the folder,
// the name comes back as given, and that is how a new file gets its spelling.
std::string ProfilePath(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) return fileName;
    std::string dir = GetWindowsDirectory();
    std::string chosen;
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> matches;
        while (dirent* e = ::readdir(d)) {
            // Every spelling of the name must reach the same file, also when
            // several case variants lie in the folder: the first in byte order.
            std::string n = e->d_name;
            if (EqualNoCase(n, fileName)) matches.push_back(n);
        }
        ::closedir(d);
        if (!matches.empty()) chosen = *std::min_element(matches.begin(), matches.end());
    }
    return dir + "/" + (chosen.empty() ? fileName : chosen);
}

std::string ProfileReadString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& def, bool* found) {
    std::optional<std::string> v = LoadForRead(ProfilePath(fileName))->Value(section, key);
    if (found) *found = v.has_value();
    return v ? *v : def;
}

std::vector<std::pair<std::string, std::string>> ProfileSectionValues(const std::string& fileName,
                                                                      const std::string& section) {
    return LoadForRead(ProfilePath(fileName))->SectionValues(section);
}

std::vector<std::string> ProfileSectionKeys(const std::string& fileName, const std::string& section) {
    std::vector<std::string> keys;
    for (auto& kv : ProfileSectionValues(fileName, section)) keys.push_back(std::move(kv.first));
    return keys;
}

std::vector<std::string> ProfileSectionNames(const std::string& fileName) {
    return LoadForRead(ProfilePath(fileName))->SectionNames();
}

bool ProfileSectionExists(const std::string& fileName, const std::string& section) {
    return LoadForRead(ProfilePath(fileName))->HasSection(section);
}

// Lists (key == nullptr: the section's keys; section == nullptr: the
// sections) come back NUL-separated with a final extra NUL.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, DWORD size,
                              const char* fileName) {
    // A size of 0 must end here, since size - 1 would wrap around below.
    if (!buffer || size == 0) return 0;
    std::string file = fileName ? fileName : "win.ini";
    if (!section || !key) {
        // With section null the key is not looked at and the section names are listed.
        std::vector<std::string> names = section ? ProfileSectionKeys(file, section) : ProfileSectionNames(file);
        DWORD n = 0;
        for (const auto& name : names) {
            // The 2 stands for the name's own NUL and the final one. With size 8 and the keys ab,
            // cd, ef, the first two fit (0+2+2 = 4, then 3+2+2 = 7), the third would need 10; the
            // buffer holds "ab\0cd\0\0" and 6 is returned. Names are not cut, and the list ends at
            // the first that does not fit.
            if (n + name.size() + 2 > size) break;
            std::memcpy(buffer + n, name.data(), name.size());
            n += static_cast<DWORD>(name.size());
            buffer[n++] = '\0';
        }
        buffer[n] = '\0';
        return n;
    }
    bool found = false;
    std::string v = ProfileReadString(file, section, key, std::string(), &found);
    if (!found) v = def ? def : "";
    // One byte is kept for the NUL: size 4 and the value "abcdef" give "abc" and 3.
    size_t n = std::min<size_t>(v.size(), size - 1);
    std::memcpy(buffer, v.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

namespace {

// Applies one edit to the lines, as WritePrivateProfileString describes it.
// False when it changes nothing.
bool ApplyEdit(std::vector<std::string>& lines, const std::string& section, const std::string* key,
               const std::string* value) {
    SectionRange r = FindSection(lines, section);
    if (!key) {
        if (r.header == std::string::npos) return false;
        // Every copy of the section goes, so no older duplicate resurfaces.
        while (r.header != std::string::npos) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                        lines.begin() + static_cast<std::ptrdiff_t>(r.end));
            // After the erase, r.header is the index of whatever followed the section, so the
            // search goes on there without skipping a header.
            r = FindSection(lines, section, r.header);
        }
        return true;
    }
    if (!value) {
        bool changed = false;
        // Each copy of the key in this section goes. The range shrinks by one with each erased
        // line, or it would reach into the next section.
        while (auto k = FindKey(lines, r, *key)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*k));
            --r.end;
            changed = true;
        }
        return changed;
    }
    // A line break in a value would split the file's structure: cut it there.
    const std::string v = value->substr(0, value->find_first_of("\r\n"));
    if (r.header == std::string::npos) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(*key + "=" + v);
    } else if (auto k = FindKey(lines, r, *key)) {
        // The key keeps the spelling the file has: writing PORT over "port = 1" gives "port=2".
        lines[*k] = Classify(lines[*k]).name + "=" + v;
    } else {
        // The new line goes after the last key, so blank lines and comments before the next header
        // stay below it. With the header at 0, a key at 1 and a blank line at 2, it lands at 2. A
        // section without keys gets it right under the header.
        size_t at = r.header + 1;
        for (size_t i = r.header + 1; i < r.end; ++i)
            if (Classify(lines[i]).kind == LineKind::Key) at = i + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), *key + "=" + v);
    }
    return true;
}

// Makes the lookup names for byName_ and keys. It folds as EqualNoCase does, so two names share an
// entry exactly when EqualNoCase calls them equal.
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = LowerAscii(c);
    return out;
}

}  // namespace

TProfileText::TProfileText(const std::string& bytes) { Parse(bytes); }

// The line is classified before its text is moved away; the name is a copy of its own.
TProfileText::Line TProfileText::MakeLine(std::string text) {
    LineInfo info = Classify(text);
    Line line;
    line.kind = info.kind == LineKind::Section ? Kind::Section : info.kind == LineKind::Key ? Kind::Key : Kind::Other;
    line.name = std::move(info.name);
    line.text = std::move(text);
    return line;
}

// Needed after lines are removed from the body, because the positions behind them shift. emplace
// ignores a name that is already there, so a repeated key stays indexed at its first line, while
// keyEnd still moves past the later ones.
void TProfileText::Index(Section& s) {
    s.keys.clear();
    s.keyEnd = 0;
    for (std::size_t i = 0; i < s.body.size(); ++i) {
        if (s.body[i].kind != Kind::Key) continue;
        s.keys.emplace(Lower(s.body[i].name), i);
        s.keyEnd = i + 1;
    }
}

void TProfileText::Parse(const std::string& bytes) {
    // Everything is cleared first because ApplyInOrder parses into an object already in use.
    preamble_.clear();
    sections_.clear();
    byName_.clear();
    for (std::string& l : SplitLines(bytes)) Add(MakeLine(std::move(l)));
}

// Appends a line at the end of the file.
void TProfileText::Add(Line line) {
    if (line.kind == Kind::Section) {
        // The size before push_back is the index of the new section. Indices are stored, not
        // pointers, so they stay valid when sections_ grows; sections of one name are listed in
        // file order.
        byName_[Lower(line.name)].push_back(sections_.size());
        Section s;
        s.header = std::move(line);
        sections_.push_back(std::move(s));
        return;
    }
    if (sections_.empty()) {
        preamble_.push_back(std::move(line));
        return;
    }
    Section& s = sections_.back();
    if (line.kind == Kind::Key) {
        // The body's size before push_back is this line's position, and emplace keeps an earlier
        // line of the same name.
        s.keys.emplace(Lower(line.name), s.body.size());
        s.keyEnd = s.body.size() + 1;
    }
    s.body.push_back(std::move(line));
}

std::string TProfileText::Bytes() const {
    std::string out;
    auto put = [&](const Line& l) {
        out += l.text;
        out += "\r\n";
    };
    for (const Line& l : preamble_) put(l);
    for (const Section& s : sections_) {
        // Erased sections keep their place in sections_, so that the indices in byName_ stay true;
        // they are only left out here.
        if (s.erased) continue;
        put(s.header);
        for (const Line& l : s.body) put(l);
    }
    return out;
}

// The pointer is good until sections_ next changes, as when Add appends a header.
const TProfileText::Section* TProfileText::First(const std::string& section) const {
    auto it = byName_.find(Lower(section));
    return it == byName_.end() || it->second.empty() ? nullptr : &sections_[it->second.front()];
}

TProfileText::Section* TProfileText::First(const std::string& section) {
    return const_cast<Section*>(std::as_const(*this).First(section));
}

std::optional<std::string> TProfileText::Value(const std::string& section, const std::string& key) const {
    const Section* s = First(section);
    if (!s) return std::nullopt;
    auto k = s->keys.find(Lower(key));
    if (k == s->keys.end()) return std::nullopt;
    // The value is cut out of the text on each call and not stored, so an edit has only the text
    // to replace.
    return ValueOf(s->body[k->second].text);
}

bool TProfileText::HasSection(const std::string& section) const { return First(section) != nullptr; }

std::vector<std::pair<std::string, std::string>> TProfileText::SectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    const Section* s = First(section);
    if (!s) return out;
    for (const Line& l : s->body) {
        if (l.kind != Kind::Key) continue;
        auto k = s->keys.find(Lower(l.name));
        // Comparing addresses asks whether this is the line that the index holds for the name. Of
        // "a=1" and a later "A=2", only the pair a, 1 is listed.
        if (k != s->keys.end() && &s->body[k->second] == &l) out.emplace_back(l.name, ValueOf(l.text));
    }
    return out;
}

std::vector<std::string> TProfileText::SectionNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        // Only the first section of a name passes the front() test. The erased test must come
        // first: an erased section's name may be gone from byName_, and at() would throw.
        if (!s.erased && byName_.at(Lower(s.header.name)).front() == i) names.push_back(s.header.name);
    }
    return names;
}

// A line that reads as a header splits the section it lands in, so the index cannot be patched.
// The edit is made on plain lines by ApplyEdit, and all sections are rebuilt from the result.
bool TProfileText::ApplyInOrder(const TProfileEdit& edit) {
    std::vector<std::string> lines = SplitLines(Bytes());
    const bool changed = ApplyEdit(lines, edit.section, edit.key ? &*edit.key : nullptr,
                                   edit.key && edit.value ? &*edit.value : nullptr);
    Parse(JoinLines(lines));
    return changed;
}

bool TProfileText::Apply(const TProfileEdit& edit) {
    if (!edit.key) {
        // Every copy of the section goes, so no older duplicate resurfaces.
        auto it = byName_.find(Lower(edit.section));
        if (it == byName_.end() || it->second.empty()) return false;
        // The sections are only marked and emptied, not removed, which would shift the indices of
        // the others. The swap also gives the body's memory back.
        for (std::size_t i : it->second) {
            Section& s = sections_[i];
            s.erased = true;
            std::vector<Line>().swap(s.body);
            s.keys.clear();
        }
        byName_.erase(it);
        return true;
    }
    Section* s = First(edit.section);
    if (!edit.value) {
        const std::string key = Lower(*edit.key);
        if (!s || !s->keys.count(key)) return false;
        // Removes each copy of the key from this section, so no second line takes the first one's
        // place. Later sections of the same name are not touched.
        std::erase_if(s->body, [&](const Line& l) { return l.kind == Kind::Key && Lower(l.name) == key; });
        Index(*s);
        return true;
    }
    // A line break in a value would split the file's structure: cut it there.
    const std::string v = edit.value->substr(0, edit.value->find_first_of("\r\n"));
    if (s) {
        // The stored name is kept, so the line remains a key of the same name at the same position
        // and the index needs no change.
        if (auto k = s->keys.find(Lower(*edit.key)); k != s->keys.end()) {
            Line& l = s->body[k->second];
            l.text = l.name + "=" + v;
            return true;
        }
    }
    Line line = MakeLine(*edit.key + "=" + v);
    // A key such as "[x]" gives the line "[x]=1", which Classify reads as a header.
    if (line.kind == Kind::Section) return ApplyInOrder(edit);
    if (s) {
        // After the section's last key; only lines that are no keys follow
        // it, so the index of the keys stays true.
        const std::size_t at = s->keyEnd;
        // A key starting with ';' gives a line of kind Other, which is inserted but not indexed.
        // The indexed name is the one parsed from the line, as it would be after reading the file
        // again.
        if (line.kind == Kind::Key) {
            s->keys.emplace(Lower(line.name), at);
            s->keyEnd = at + 1;
        }
        s->body.insert(s->body.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        return true;
    }
    // A new section at the end of the file, after an empty line.
    std::vector<Line>* holder = &preamble_;
    const Line* last = preamble_.empty() ? nullptr : &preamble_.back();
    // Goes backwards to the last section that is still written out, since the empty line must
    // follow what will be the last line of the file. With none left, the preamble is that place.
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
        if (it->erased) continue;
        holder = &it->body;
        last = it->body.empty() ? &it->header : &it->body.back();
        break;
    }
    if (last && !Trim(last->text).empty()) holder->push_back(MakeLine(std::string()));
    // The header must be added first, because Add puts other lines into the last section. It may
    // move sections_ in memory, so holder and last are not used after this.
    Add(MakeLine("[" + edit.section + "]"));
    Add(std::move(line));
    return true;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName) {
    if (!section || !fileName) {
        errno = EINVAL;
        return false;
    }
    TProfileEdit edit;
    edit.section = section;
    if (key) edit.key = key;
    // A value without a key is dropped, so such a call erases the section.
    if (key && value) edit.value = value;
    return WritePrivateProfileEdits({edit}, fileName);
}

bool WritePrivateProfileEdits(const std::vector<TProfileEdit>& edits, const char* fileName) {
    if (!fileName) {
        errno = EINVAL;
        return false;
    }
    std::string path = ProfilePath(fileName);
    // Readers cache under this path, not under the resolved one, so it has to be forgotten before
    // a link is followed.
    Forget(path);
    // Write through a symbolic link to the file it names.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // Taken from the resolved path: the lock and the temporary file then lie beside the real file,
    // and the rename stays within one folder.
    std::string dir = DirOf(path);
    // Erasing from a file that does not exist leaves nothing to do.
    const bool onlyErasing =
        std::none_of(edits.begin(), edits.end(), [](const TProfileEdit& e) { return e.key && e.value; });
    struct stat dst {};
    // Without this, a pure erase would create the settings folder for nothing.
    if (onlyErasing && ::stat(dir.c_str(), &dst) != 0 && errno == ENOENT) return true;
    if (!MakeDirs(dir)) return false;
    // Comes after MakeDirs because the folder must exist to be opened, and is held until the
    // function returns, after the rename.
    FolderLock lock(dir);

    struct stat st {};
    bool exists = true;
    std::optional<std::string> data = ReadAll(path, &st);
    if (!data) {
        // Only a missing file may start out empty. Going on after another read error would replace
        // the existing settings with nothing but the new edits.
        if (errno != ENOENT) return false;
        exists = false;
        data.emplace();
    }
    TProfileText text(*data);
    bool changed = false;
    // The operator |= does not short-circuit, so later edits are made even when an earlier one has
    // already changed something.
    for (const TProfileEdit& e : edits) changed |= text.Apply(e);
    // Nothing is written when no edit took effect, so the file keeps its inode and times.
    if (!changed) return true;

    Forget(path);
    return ReplaceFile(path, text.Bytes(), exists ? &st : nullptr);
}

}  // namespace win
