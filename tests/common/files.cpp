/*
 * Reads and writes whole files, reports permission bits, locates fixture folders and counts
 * renames through inotify. The fixture lookups share one path rule: SharedFixturePlace builds a
 * path without checking it, and SharedFixtureDir turns it into an empty string when no such folder
 * exists. The environment is read anew on each call.
 */
#include "tests/common/files.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/common/serverprocess.h"

namespace testing_support {

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

std::string Octal(unsigned mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", mode);
    return buf;
}

std::string ModeOf(const std::string& path) {
    struct stat st {};
    // The mask drops the file type but keeps setuid, setgid and sticky: 0100644 gives "0644",
    // 0104755 gives "4755".
    return ::lstat(path.c_str(), &st) == 0 ? Octal(st.st_mode & 07777) : "none";
}

std::string SharedFixturePlace(const std::string& name) {
    if (const char* d = std::getenv("BRAMBIX_FIXTURES"); d && *d) return std::string(d) + "/" + name;
    const char* src = std::getenv("BRAMBIX_SOURCE");
    return std::string(src ? src : ".") + "/../shared/fixtures/" + name;
}

bool SharedFixturesRequired() {
    const char* r = std::getenv("BRAMBIX_REQUIRE_FIXTURES");
    return r && *r && std::string(r) != "0";
}

namespace {
std::string SharedFixtureDir(const char* name) {
    const std::string dir = SharedFixturePlace(name);
    return QDir(QString::fromStdString(dir)).exists() ? dir : std::string();
}
}  // namespace

std::string RarFixtureDir() { return SharedFixtureDir("rar"); }
std::string RarHangFixtureDir() { return SharedFixtureDir("rar-hangs"); }

int RenamesOnto(const std::string& dir, const std::string& name, const std::function<void()>& action) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    // Watching the creations and the moves away too keeps the kernel from
    // folding renames onto the same name into one event.
    if (inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE) < 0) {
        ::close(fd);
        action();
        return -1;
    }
    action();
    int count = 0;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        // The kernel queued the events while the action ran. The descriptor does not block, so
        // read fails once the queue is empty and the loop ends.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Moving a.tmp onto a inside the folder gives IN_MOVED_FROM for a.tmp and IN_MOVED_TO
            // for a; just the second counts.
            if ((e->mask & IN_MOVED_TO) && e->len > 0 && name == e->name) ++count;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return count;
}

std::string PackPkdPath() { return BinDir() + "/packpkd"; }

}  // namespace testing_support
