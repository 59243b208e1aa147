#include "platform/unrar.h"

#include "platform/drives.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace win {

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

constexpr unsigned char kMarker4[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char kMarker5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
constexpr std::size_t kChunk = 64 * 1024;

// Block types and flags of the RAR 4 block chain.
enum : unsigned { kMainHead = 0x73, kFileHead = 0x74, kNewSub = 0x7A, kEndArc = 0x7B };
enum : unsigned {
    kMainVolume = 0x01,
    kMainEncryptedHeaders = 0x80,
    kLongBlock = 0x8000,
    kFileLarge = 0x100,
    kFileUnicode = 0x200,
    kEndNextVolume = 0x01,
};

std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Block {
    unsigned crc = 0, type = 0, flags = 0, size = 0;
    std::uint64_t offset = 0;          // of the block in its volume
    std::uint64_t dataSize = 0;        // bytes following the header
    std::vector<unsigned char> bytes;  // the whole header
};

struct Entry {
    RARHeaderData h;
    std::string name;  // stored name, "\" separators
    std::uint64_t dataOffset = 0, partPack = 0;
    unsigned partCrc = 0, blockFlags = 0;
    bool isDir = false, isLink = false, isDevice = false, encrypted = false;
    int index = -1;  // position among the archive's entries
};

// A file as the system knows it, whatever name leads to it.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

struct Archive {
    std::vector<std::string> volumes;  // opened so far, in order
    std::vector<FileId> volumeIds;     // the same volumes, by identity
    int fd = -1;
    std::uint64_t fileSize = 0, pos = 0;
    bool rar5 = false;
    unsigned mainFlags = 0;
    bool pending = false, ended = false;
    Entry cur;
    int entries = 0;
    archive* la = nullptr;
    int laIndex = -1;
    int laNext = 0;  // RAR 5: index of the entry the walk reads next
    archive_entry* laEntry = nullptr;
    CHANGEVOLPROC changeVol = nullptr;
    PROCESSDATAPROC processData = nullptr;
    std::string password;

    ~Archive() {
        if (fd >= 0) ::close(fd);
        if (la) archive_read_free(la);
    }
    void CloseLa() {
        if (la) archive_read_free(la);
        la = nullptr;
        laIndex = -1;
        laEntry = nullptr;
    }
};

bool ReadAt(int fd, std::uint64_t off, void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        off += static_cast<std::uint64_t>(r);
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name of the volume after `name`: "x.part1.rar" -> "x.part2.rar" with the new
// numbering, "x.rar" -> "x.r00" -> "x.r01" with the old.
std::string NextVolumeName(const std::string& name, bool newNumbering) {
    std::string s = name;
    size_t dot = s.rfind('.');
    size_t slash = s.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s + ".r00";
    if (newNumbering) {
        // The last run of digits before the extension.
        size_t end = dot;
        while (end > 0 && !(s[end - 1] >= '0' && s[end - 1] <= '9')) {
            if (end - 1 == slash || s[end - 1] == '/') return s;
            --end;
        }
        size_t i = end;
        while (i > 0 && s[i - 1] == '9') s[--i] = '0';
        if (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '8') ++s[i - 1];
        else s.insert(i, "1");
        return s;
    }
    std::string ext = s.substr(dot + 1);
    if (ext.size() == 3 && (ext[0] == 'r' || ext[0] == 'R') && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' &&
        ext[2] <= '9') {
        int n = (ext[1] - '0') * 10 + (ext[2] - '0') + 1;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%c%02d", ext[0], n % 100);
        return s.substr(0, dot + 1) + buf;
    }
    return s.substr(0, dot + 1) + "r00";
}

bool AlreadyOpen(const Archive& a, const FileId& id) {
    return std::find(a.volumeIds.begin(), a.volumeIds.end(), id) != a.volumeIds.end();
}

// Opens a RAR 4 volume and reads its marker and main header. `next`: it is to
// continue the volumes open so far, so it must be a RAR 4 volume that is not
// one of them (a name that leads back would walk the set for ever). The
// archive's state changes only when the volume is taken.
int OpenVolume(Archive& a, const std::string& name, bool next) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERAR_EOPEN;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return ERAR_EOPEN;
    }
    const FileId id{st.st_dev, st.st_ino};
    if (next && AlreadyOpen(a, id)) {
        ::close(fd);
        return ERAR_EOPEN;
    }
    unsigned char head[20];
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size < 7 || !ReadAt(fd, 0, head, 7)) {
        ::close(fd);
        return ERAR_BAD_ARCHIVE;
    }
    if (std::memcmp(head, kMarker5, 7) == 0 && size >= 8 && ReadAt(fd, 0, head, 8) &&
        std::memcmp(head, kMarker5, 8) == 0) {
        ::close(fd);
        if (next) return ERAR_BAD_ARCHIVE;
        a.rar5 = true;
        return ERAR_SUCCESS;
    }
    if (std::memcmp(head, kMarker4, 7) != 0) {
        ::close(fd);
        return ERAR_BAD_ARCHIVE;
    }
    if (size < 20 || !ReadAt(fd, 7, head, 13)) {
        ::close(fd);
        return ERAR_BAD_ARCHIVE;
    }
    unsigned crc = U16(head), type = head[2], flags = U16(head + 3), hsize = U16(head + 5);
    if (type != kMainHead || hsize < 13) {
        ::close(fd);
        return ERAR_BAD_ARCHIVE;
    }
    std::vector<unsigned char> hdr(hsize);
    if (!ReadAt(fd, 7, hdr.data(), hsize) || (Crc32(hdr.data() + 2, hsize - 2) & 0xFFFF) != crc) {
        ::close(fd);
        return ERAR_BAD_ARCHIVE;
    }
    if (flags & kMainEncryptedHeaders) {
        ::close(fd);
        return ERAR_MISSING_PASSWORD;
    }
    if (next && !(flags & kMainVolume)) {
        ::close(fd);
        return ERAR_BAD_ARCHIVE;
    }
    if (a.fd >= 0) ::close(a.fd);
    a.fd = fd;
    a.fileSize = size;
    a.pos = 7 + hsize;
    a.mainFlags = flags;
    a.volumes.push_back(name);
    a.volumeIds.push_back(id);
    return ERAR_SUCCESS;
}

// Moves to the next volume. `ask`: a missing volume is asked for through the
// callback; otherwise it simply ends the archive (ERAR_END_ARCHIVE).
int NextVolume(Archive& a, bool ask) {
    char name[RAR_VOLNAME_SIZE] = {};
    std::string next = NextVolumeName(a.volumes.back(), a.mainFlags & 0x10);
    std::snprintf(name, sizeof name, "%s", next.c_str());
    for (int tries = 0; !FileExists(name); ++tries) {
        if (!ask) return ERAR_END_ARCHIVE;
        if (!a.changeVol || tries >= 100 || a.changeVol(name, RAR_VOL_ASK) == -1) return ERAR_EOPEN;
        name[RAR_VOLNAME_SIZE - 1] = 0;
    }
    // A name that leads back to a volume already open (an archive whose name
    // has no number to count on, a numbering that wraps) ends the walk.
    struct stat st {};
    if (::stat(name, &st) == 0 && AlreadyOpen(a, FileId{st.st_dev, st.st_ino})) return ERAR_EOPEN;
    if (a.changeVol && a.changeVol(name, RAR_VOL_NOTIFY) == -1) return ERAR_EOPEN;
    return OpenVolume(a, name, true);
}

// Reads the block at a.pos. ERAR_END_ARCHIVE when the volume ends cleanly there,
// ERAR_BAD_DATA when it is cut short or the header CRC is wrong.
int ReadBlock(Archive& a, Block& b) {
    if (a.pos == a.fileSize) return ERAR_END_ARCHIVE;
    if (a.pos > a.fileSize || a.fileSize - a.pos < 7) return ERAR_BAD_DATA;
    unsigned char base[7];
    if (!ReadAt(a.fd, a.pos, base, 7)) return ERAR_BAD_DATA;
    b.crc = U16(base);
    b.type = base[2];
    b.flags = U16(base + 3);
    b.size = U16(base + 5);
    b.offset = a.pos;
    if (b.size < 7 || a.fileSize - a.pos < b.size) return ERAR_BAD_DATA;
    b.bytes.resize(b.size);
    if (!ReadAt(a.fd, a.pos, b.bytes.data(), b.size)) return ERAR_BAD_DATA;
    if ((Crc32(b.bytes.data() + 2, b.size - 2) & 0xFFFF) != b.crc) return ERAR_BAD_DATA;
    b.dataSize = 0;
    const bool entry = b.type == kFileHead;
    if (entry || b.type == kNewSub) {
        if (b.size < 32) return ERAR_BAD_DATA;
        b.dataSize = U32(b.bytes.data() + 7);
        if (b.flags & kFileLarge) {
            if (b.size < 40) return ERAR_BAD_DATA;
            b.dataSize |= static_cast<std::uint64_t>(U32(b.bytes.data() + 32)) << 32;
        }
    } else if (b.flags & kLongBlock) {
        if (b.size < 11) return ERAR_BAD_DATA;
        b.dataSize = U32(b.bytes.data() + 7);
    }
    // The walk goes on after the block's data. A 64-bit size that wraps the
    // position round would lead it back onto this block, and data past the end
    // of the volume leaves nothing to walk on to: both are damage. An entry's
    // data cut short is found when the entry is processed.
    const std::uint64_t after = b.offset + b.size;
    if (b.dataSize > ~std::uint64_t{0} - after) return ERAR_BAD_DATA;
    if (!entry && b.dataSize > a.fileSize - after) return ERAR_BAD_DATA;
    return ERAR_SUCCESS;
}

int ParseFileHeader(const Block& b, Entry& e) {
    const unsigned char* p = b.bytes.data();
    unsigned nameSize = U16(p + 26);
    unsigned nameAt = (b.flags & kFileLarge) ? 40 : 32;
    if (nameAt + nameSize > b.size) return ERAR_BAD_DATA;
    std::string raw(reinterpret_cast<const char*>(p + nameAt), nameSize);
    // With a Unicode form appended, the 8-bit name ends at the zero byte.
    if (b.flags & kFileUnicode) raw = raw.substr(0, raw.find('\0'));
    // The record is reused from entry to entry: nothing of the one before
    // (its link or device mark, say) may stay.
    e = Entry{};
    std::memcpy(e.h.FileName, raw.data(), std::min<std::size_t>(raw.size(), sizeof e.h.FileName));
    e.name = raw;
    e.h.Flags = b.flags & 0xFF;
    e.h.HeadCRC = b.crc;
    e.h.HeadType = b.type;
    e.h.HeadFlags = b.flags;
    e.h.PackSize64 = b.dataSize;
    e.h.UnpSize64 = U32(p + 11);
    if (b.flags & kFileLarge) e.h.UnpSize64 |= static_cast<std::uint64_t>(U32(p + 36)) << 32;
    e.h.HostOS = p[15];
    e.h.FileCRC = U32(p + 16);
    e.h.FileTime = U32(p + 20);
    e.h.UnpVer = p[24];
    e.h.Method = p[25];
    e.h.FileAttr = U32(p + 28);
    e.dataOffset = b.offset + b.size;
    e.partPack = b.dataSize;
    e.partCrc = e.h.FileCRC;
    e.blockFlags = b.flags;
    e.encrypted = b.flags & RHDF_ENCRYPTED;
    e.isDir = (b.flags & RHDF_DIRECTORY) == RHDF_DIRECTORY;
    if (e.h.HostOS == RAR_HOST_UNIX) {
        unsigned type = e.h.FileAttr & S_IFMT;
        if (type == S_IFDIR) e.isDir = true;
        e.isLink = type == S_IFLNK;
        e.isDevice = type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK;
    } else if (e.h.FileAttr & 0x10) {
        e.isDir = true;
    }
    return ERAR_SUCCESS;
}

void FinishHeader(Archive& a, RARHeaderData* out) {
    a.cur.h.PackSize = static_cast<unsigned>(a.cur.h.PackSize64);
    a.cur.h.UnpSize = static_cast<unsigned>(a.cur.h.UnpSize64);
    std::snprintf(a.cur.h.ArcName, sizeof a.cur.h.ArcName, "%s", a.volumes.empty() ? "" : a.volumes.back().c_str());
    if (out) {
        char* cmt = out->CmtBuf;
        unsigned cmtSize = out->CmtBufSize;
        *out = a.cur.h;
        out->CmtBuf = cmt;
        out->CmtBufSize = cmtSize;
        out->CmtSize = 0;
        out->CmtState = 0;
    }
}

// Goes through the packed data of the current entry, part by part across the
// volumes. With a sink every byte is read and handed to it, and the CRC of each
// part that continues in the next volume is checked; without, the data is
// passed over.
int WalkData(Archive& a, const std::function<int(const unsigned char*, std::size_t)>& sink) {
    std::vector<unsigned char> buf(sink ? kChunk : 0);
    for (;;) {
        Entry& e = a.cur;
        std::uint64_t end = e.dataOffset + e.partPack;
        a.pos = end;
        if (sink) {
            std::uint64_t off = e.dataOffset;
            std::uint32_t crc = 0;
            while (off < end) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - off));
                if (!ReadAt(a.fd, off, buf.data(), n)) return ERAR_BAD_DATA;
                crc = Crc32(buf.data(), n, crc);
                if (int r = sink(buf.data(), n)) return r;
                off += n;
            }
            if ((e.blockFlags & RHDF_SPLITAFTER) && crc != e.partCrc) return ERAR_BAD_DATA;
        } else if (end > a.fileSize) {
            return ERAR_BAD_DATA;
        }
        if (!(e.blockFlags & RHDF_SPLITAFTER)) return ERAR_SUCCESS;
        if (int r = NextVolume(a, true)) return r;
        Block b;
        for (;;) {
            int r = ReadBlock(a, b);
            if (r == ERAR_END_ARCHIVE) return ERAR_BAD_DATA;
            if (r) return r;
            if (b.type == kFileHead) break;
            a.pos += b.size + b.dataSize;
        }
        Entry part;
        if (int r = ParseFileHeader(b, part)) return r;
        if (!(b.flags & RHDF_SPLITBEFORE) || part.name != e.name) return ERAR_BAD_DATA;
        e.dataOffset = part.dataOffset;
        e.partPack = part.partPack;
        e.partCrc = part.h.FileCRC;
        e.blockFlags = b.flags;
        e.h.FileCRC = part.h.FileCRC;  // the last part carries the whole file's CRC
    }
}

// ---------------------------------------------------------------------------
// libarchive: RAR 5 archives, and the compressed entries of RAR 4 ones.

int OpenLa(Archive& a) {
    a.CloseLa();
    std::vector<std::string> names{a.volumes.front()};
    if (!a.rar5 && (a.mainFlags & kMainVolume)) {
        std::vector<FileId> ids;
        struct stat st {};
        if (::stat(names.back().c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
        for (int i = 0; i < 999; ++i) {
            std::string next = NextVolumeName(names.back(), a.mainFlags & 0x10);
            if (!FileExists(next) || ::stat(next.c_str(), &st) != 0) break;
            const FileId id{st.st_dev, st.st_ino};
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) break;
            ids.push_back(id);
            names.push_back(next);
        }
    }
    std::vector<const char*> ptrs;
    for (auto& n : names) ptrs.push_back(n.c_str());
    ptrs.push_back(nullptr);
    a.la = archive_read_new();
    if (!a.la) return ERAR_NO_MEMORY;
    archive_read_support_format_rar(a.la);
    archive_read_support_format_rar5(a.la);
    if (archive_read_open_filenames(a.la, ptrs.data(), kChunk) != ARCHIVE_OK) {
        a.CloseLa();
        return ERAR_EOPEN;
    }
    return ERAR_SUCCESS;
}

// Positions libarchive on entry `index` (libarchive only walks forwards).
int SeekLa(Archive& a, int index) {
    if (a.la && a.laIndex > index) a.CloseLa();
    if (!a.la)
        if (int r = OpenLa(a)) return r;
    while (a.laIndex < index) {
        int r = archive_read_next_header(a.la, &a.laEntry);
        if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
            a.CloseLa();
            return ERAR_BAD_DATA;
        }
        ++a.laIndex;
    }
    return ERAR_SUCCESS;
}

int UnpackLa(Archive& a, const std::function<int(const unsigned char*, std::size_t)>& sink) {
    std::vector<unsigned char> buf(kChunk);
    for (;;) {
        la_ssize_t n = archive_read_data(a.la, buf.data(), buf.size());
        if (n == 0) return ERAR_SUCCESS;
        if (n < 0) {
            a.CloseLa();  // libarchive's state is fatal now; reopen for later entries
            return ERAR_BAD_DATA;
        }
        if (int r = sink(buf.data(), static_cast<std::size_t>(n))) return r;
    }
}

unsigned DosTime(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) return 0;
    return static_cast<unsigned>(((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) |
                                 (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t FromDosTime(unsigned d) {
    struct tm tm {};
    tm.tm_year = static_cast<int>((d >> 25) & 0x7F) + 80;
    tm.tm_mon = static_cast<int>((d >> 21) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>((d >> 16) & 0x1F);
    tm.tm_hour = static_cast<int>((d >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((d >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>((d & 0x1F) * 2);
    tm.tm_isdst = -1;
    return mktime(&tm);
}

int ReadHeader5(Archive& a, RARHeaderData* out) {
    if (!a.la) {
        // Reopened after a data error: go on after the entries already read,
        // never from the first one again.
        if (int r = OpenLa(a)) return r;
        while (a.laIndex + 1 < a.laNext) {
            if (archive_read_next_header(a.la, &a.laEntry) < ARCHIVE_WARN) {
                a.CloseLa();
                return ERAR_BAD_DATA;
            }
            ++a.laIndex;
        }
    }
    int r = archive_read_next_header(a.la, &a.laEntry);
    if (r == ARCHIVE_EOF) return ERAR_END_ARCHIVE;
    if (r < ARCHIVE_WARN) {
        if (a.laEntry && archive_entry_is_metadata_encrypted(a.laEntry)) return ERAR_MISSING_PASSWORD;
        return ERAR_BAD_DATA;
    }
    ++a.laIndex;
    a.laNext = a.laIndex + 1;
    archive_entry* e = a.laEntry;
    Entry& c = a.cur;
    c = Entry{};
    const char* path = archive_entry_pathname(e);
    if (!path) path = archive_entry_pathname_utf8(e);
    c.name = path ? path : "";
    for (char& ch : c.name)
        if (ch == '/') ch = '\\';
    while (!c.name.empty() && c.name.back() == '\\') c.name.pop_back();
    std::memcpy(c.h.FileName, c.name.data(), std::min<std::size_t>(c.name.size(), sizeof c.h.FileName));
    unsigned type = archive_entry_filetype(e);
    c.isDir = type == AE_IFDIR;
    c.isLink = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr;
    c.isDevice = type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK;
    c.encrypted = archive_entry_is_data_encrypted(e);
    c.h.Flags = (c.isDir ? unsigned(RHDF_DIRECTORY) : 0u) | (c.encrypted ? unsigned(RHDF_ENCRYPTED) : 0u);
    c.h.UnpSize64 = archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
    c.h.HostOS = RAR_HOST_UNIX;
    c.h.FileTime = DosTime(archive_entry_mtime(e));
    c.h.UnpVer = 50;
    c.h.FileAttr = archive_entry_mode(e);
    c.index = a.laIndex;
    FinishHeader(a, out);
    return ERAR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Output.

// The stored name as a relative path below the destination, or false when it
// must not be created (absolute, drive letter, "..").
bool SafeRelativePath(const std::string& stored, std::string& out) {
    std::string s = stored;
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.empty() || s[0] == '/') return false;
    if (s.size() >= 2 && s[1] == ':') return false;
    out.clear();
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        i = j + 1;
    }
    return !out.empty();
}

bool MakeDirs(const std::string& path) {
    if (path.empty()) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Names come as 8-bit ANSI text, maybe Windows-style ("C:\\Brambix"): they are
// turned into Linux paths in the file system's UTF-8 here, once. Empty when
// a drive-letter name names no known drive.
std::string NativeName(const char* name) {
    std::string s = name ? name : "";
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        return AnsiWindowsToLinuxPath(s).value_or(std::string());
    return AnsiToFileSystem(s);
}

// The creation mask of this process. umask() can only be read by setting
// it, which would change it for a moment under every other thread, so the
// kernel's report is asked first.
mode_t CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The permissions of an extracted file, as an archiver run by an ordinary
// user gives them: the read, write and execute bits a Unix host stored (a
// read-only DOS attribute otherwise), never set-user-ID, set-group-ID or
// sticky, and no more than the umask lets a new file have. The archive's
// maker does not decide who else may change the programs installed.
mode_t FileMode(const RARHeaderData& h) {
    mode_t mode = 0644;
    if (h.HostOS == RAR_HOST_UNIX) mode = h.FileAttr & 0777;
    else if (h.FileAttr & 0x01) mode = 0444;
    return mode & ~CurrentUmask();
}

int ProcessEntry(Archive& a, int op, const char* destPathIn, const char* destNameIn) {
    Entry& e = a.cur;
    const std::string destPathText = NativeName(destPathIn);
    const std::string destNameText = NativeName(destNameIn);
    const char* destPath = destPathText.c_str();
    const char* destName = destNameText.c_str();
    auto passOver = [&](int code) {
        int r = a.rar5 ? ERAR_SUCCESS : WalkData(a, nullptr);
        return code != ERAR_SUCCESS ? code : r;
    };
    if (op == RAR_SKIP) return passOver(ERAR_SUCCESS);
    if (op == RAR_EXTRACT &&
        ((destPathIn && *destPathIn && destPathText.empty()) || (destNameIn && *destNameIn && destNameText.empty())))
        return passOver(ERAR_ECREATE);
    if (e.encrypted) return passOver(ERAR_MISSING_PASSWORD);

    std::string target;
    if (op == RAR_EXTRACT) {
        if (destName && *destName) {
            target = destName;
        } else {
            std::string rel;
            // A name stored by a Windows host is ANSI text, as the caller
            // reads it; a Unix host stores the file system's own bytes.
            const std::string stored = !a.rar5 && e.h.HostOS != RAR_HOST_UNIX ? AnsiToFileSystem(e.name) : e.name;
            if (!SafeRelativePath(stored, rel)) return passOver(ERAR_ECREATE);
            std::string base = destPath && *destPath ? destPath : ".";
            while (base.size() > 1 && base.back() == '/') base.pop_back();
            target = base + "/" + rel;
        }
        if (e.isLink || e.isDevice) return passOver(ERAR_ECREATE);
        if (e.isDir) return passOver(MakeDirs(target) ? ERAR_SUCCESS : ERAR_ECREATE);
    } else if (e.isDir || e.isLink || e.isDevice) {
        return passOver(ERAR_SUCCESS);
    }

    int fd = -1;
    std::string temp;
    if (op == RAR_EXTRACT) {
        size_t slash = target.rfind('/');
        std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
        std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!MakeDirs(dir)) return passOver(ERAR_ECREATE);
        temp = dir + "/." + file + ".XXXXXX";
        fd = ::mkstemp(temp.data());
        if (fd < 0) return passOver(ERAR_ECREATE);
    }
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    auto sink = [&](const unsigned char* p, std::size_t n) -> int {
        crc = Crc32(p, n, crc);
        size += n;
        if (fd >= 0 && !WriteAll(fd, p, n)) return ERAR_EWRITE;
        if (a.processData && a.processData(const_cast<unsigned char*>(p), static_cast<int>(n)) == -1)
            return ERAR_UNKNOWN;
        return ERAR_SUCCESS;
    };

    int r;
    if (a.rar5) {
        r = UnpackLa(a, sink);
        if (r == ERAR_SUCCESS && size != e.h.UnpSize64) r = ERAR_BAD_DATA;
    } else if (e.h.Method == 0x30) {
        r = WalkData(a, sink);
        if (r == ERAR_SUCCESS && (size != e.h.UnpSize64 || crc != e.h.FileCRC)) r = ERAR_BAD_DATA;
    } else {
        r = SeekLa(a, e.index);
        if (r == ERAR_SUCCESS) r = UnpackLa(a, sink);
        int w = WalkData(a, nullptr);  // keep our walk in step
        if (r == ERAR_SUCCESS && (size != e.h.UnpSize64 || crc != e.h.FileCRC)) r = ERAR_BAD_DATA;
        if (r == ERAR_SUCCESS) r = w;
    }
    if (r != ERAR_SUCCESS && !a.rar5) {
        // Leave the walk at the end of the part we were in; a continuation in the
        // next volume is passed over by the next header read.
        a.pos = e.dataOffset + e.partPack;
    }
    if (fd < 0) return r;

    if (r == ERAR_SUCCESS && (::fchmod(fd, FileMode(e.h)) != 0 || ::fsync(fd) != 0)) r = ERAR_EWRITE;
    if (::close(fd) != 0 && r == ERAR_SUCCESS) r = ERAR_EWRITE;
    if (r == ERAR_SUCCESS) {
        time_t t = a.rar5 ? archive_entry_mtime(a.laEntry) : FromDosTime(e.h.FileTime);
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        ::utimensat(AT_FDCWD, temp.c_str(), ts, 0);
        if (::rename(temp.c_str(), target.c_str()) != 0) r = ERAR_ECREATE;
    }
    if (r != ERAR_SUCCESS) ::unlink(temp.c_str());
    return r;
}

}  // namespace

RARHANDLE RAROpenArchive(RAROpenArchiveData* data) {
    if (!data) return nullptr;
    auto* a = new (std::nothrow) Archive;
    if (!a) {
        data->OpenResult = ERAR_NO_MEMORY;
        return nullptr;
    }
    data->CmtSize = 0;
    data->CmtState = 0;
    if (!data->ArcName || !*data->ArcName) {
        data->OpenResult = ERAR_EOPEN;
        return a;
    }
    const std::string name = NativeName(data->ArcName);
    if (name.empty()) {
        data->OpenResult = ERAR_EOPEN;
        return a;
    }
    int r = OpenVolume(*a, name, false);
    if (r == ERAR_SUCCESS && a->rar5) {
        a->volumes = {name};
        r = OpenLa(*a);
    }
    a->ended = r != ERAR_SUCCESS;
    data->OpenResult = static_cast<unsigned>(r);
    return a;
}

int RARCloseArchive(RARHANDLE h) {
    delete static_cast<Archive*>(h);
    return ERAR_SUCCESS;
}

int RARReadHeader(RARHANDLE h, RARHeaderData* header) {
    auto* a = static_cast<Archive*>(h);
    if (!a) return ERAR_UNKNOWN;
    if (a->ended) return ERAR_END_ARCHIVE;
    if (a->pending) {
        a->pending = false;
        if (int r = ProcessEntry(*a, RAR_SKIP, nullptr, nullptr)) return r;
    }
    if (a->rar5) {
        int r = ReadHeader5(*a, header);
        if (r == ERAR_SUCCESS) a->pending = true;
        return r;
    }
    for (;;) {
        Block b;
        int r = ReadBlock(*a, b);
        if (r == ERAR_END_ARCHIVE) return r;  // no end block: accepted
        if (r) return r;
        if (b.type == kEndArc) {
            if ((b.flags & kEndNextVolume) && (a->mainFlags & kMainVolume)) {
                r = NextVolume(*a, false);
                if (r == ERAR_SUCCESS) continue;
            }
            a->ended = true;
            return r == ERAR_SUCCESS || r == ERAR_END_ARCHIVE ? ERAR_END_ARCHIVE : r;
        }
        if (b.type == kFileHead) {
            if (int p = ParseFileHeader(b, a->cur)) return p;
            if (b.flags & RHDF_SPLITBEFORE) {  // the rest of an entry we did not start
                a->pos = b.offset + b.size + b.dataSize;
                continue;
            }
            a->cur.index = a->entries++;
            a->pos = a->cur.dataOffset;  // WalkData moves on from here
            a->pending = true;
            FinishHeader(*a, header);
            return ERAR_SUCCESS;
        }
        a->pos = b.offset + b.size + b.dataSize;
    }
}

int RARProcessFile(RARHANDLE h, int operation, const char* destPath, const char* destName) {
    auto* a = static_cast<Archive*>(h);
    if (!a || !a->pending) return ERAR_UNKNOWN;
    if (operation != RAR_SKIP && operation != RAR_TEST && operation != RAR_EXTRACT) return ERAR_UNKNOWN;
    a->pending = false;
    return ProcessEntry(*a, operation, destPath, destName);
}

void RARSetChangeVolProc(RARHANDLE h, CHANGEVOLPROC proc) {
    if (h) static_cast<Archive*>(h)->changeVol = proc;
}

void RARSetProcessDataProc(RARHANDLE h, PROCESSDATAPROC proc) {
    if (h) static_cast<Archive*>(h)->processData = proc;
}

void RARSetPassword(RARHANDLE h, const char* password) {
    // Kept, though libarchive cannot decrypt RAR data with it.
    if (h) static_cast<Archive*>(h)->password = password ? password : "";
}

}  // namespace win
