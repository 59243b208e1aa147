/*
 * Keeps an incoming file apart from its target until it is complete. The calls run open, write as
 * often as needed, then commit or cancelWriting. FFd and FTemp carry the state between them: -1
 * means nothing is open for writing, an empty FTemp that no temporary file is left to remove. A
 * failing system call leaves its message in FError.
 */
#include "client/receivedfile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// "a.txt" gives ".", "/a.txt" gives "/" and "/home/a.txt" gives "/home".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TReceivedFile::TReceivedFile(const QString& path) : FPath(path) {}

TReceivedFile::~TReceivedFile() { cancelWriting(); }

void TReceivedFile::Fail(int error) { FError = QString::fromLocal8Bit(std::strerror(error)); }

// Lengths are counted in encoded bytes, not characters, because the file system's limits are in
// bytes.
bool TReceivedFile::NameFits(const QString& path) {
    const std::string native = Native(path);
    const std::string folder = FolderOf(native);
    const size_t slash = native.find_last_of('/');
    const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // pathconf gives -1 when the folder cannot be queried or sets no limit; the system constants
    // stand in then.
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    long pathMax = ::pathconf(folder.c_str(), _PC_PATH_MAX);
    if (pathMax <= 0) pathMax = PATH_MAX;
    // The path limit counts the closing NUL and the name limit does not, hence < beside <=: with a
    // limit of 4096, 4095 bytes is the longest path.
    return static_cast<long>(name.size()) <= nameMax && static_cast<long>(native.size()) < pathMax;
}

bool TReceivedFile::open() {
    const std::string target = Native(FPath);
    const std::string folder = FolderOf(target);
    // The mode an existing file has stays; a new one gets the usual mode.
    mode_t mode = 0666;
    struct stat st {};
    // lstat looks at a link itself, so a link's target never lends its mode. The mask drops the
    // file type bits: 0100640 becomes 0640.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "/.wendlow-%08x.part", static_cast<unsigned>(rng()));
        const std::string temp = (folder == "/" ? std::string() : folder) + name;
        // A new file of our own: nothing that is there, a link least of all.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name already taken is worth another draw; other errors end the attempt.
            if (errno == EEXIST) continue;
            Fail(errno);
            return false;
        }
        // Under the umask, as any new file would be.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, mode & ~mask);
        FFd = fd;
        FTemp = temp;
        return true;
    }
    Fail(EEXIST);
    return false;
}

// The system may take fewer bytes than offered: of 10 bytes, 6 may go first, then 4 from data + 6.
// An error gives -1 even after a partial write, and the temporary file stays until cancelWriting.
long long TReceivedFile::write(const char* data, long long count) {
    long long done = 0;
    while (FFd >= 0 && done < count) {
        const ssize_t n = ::write(FFd, data + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return -1;
        }
        done += n;
    }
    return done;
}

bool TReceivedFile::commit() {
    if (FFd < 0) return false;
    const int fd = FFd;
    FFd = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Fail(errno);
        ::unlink(FTemp.c_str());
        FTemp.clear();
        return false;
    }
    // rename replaces whatever has the name, a link itself included, and
    // never writes where a link points.
    if (::rename(FTemp.c_str(), Native(FPath).c_str()) != 0) {
        // The error is recorded before unlink, which may change errno.
        Fail(errno);
        ::unlink(FTemp.c_str());
        FTemp.clear();
        return false;
    }
    // The temporary name no longer exists, so the destructor must find nothing to unlink.
    FTemp.clear();
    return true;
}

// May be called repeatedly; after a successful commit it does nothing.
void TReceivedFile::cancelWriting() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FTemp.empty()) ::unlink(FTemp.c_str());
    FTemp.clear();
}
