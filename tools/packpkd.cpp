// packpkd: writes a RAR 4 archive of stored entries, the installer's
// "brambix.pkd".
//
//   packpkd OUTPUT NAME FILE [NAME FILE]...
//
// Each FILE is stored under NAME ("/" in NAME is stored as "\"), with the Unix
// host mark: mode 0755 when the file is executable by its owner (programs),
// 0644 otherwise, and the file's modification time. Header and data CRCs are
// set; the archive is written to a temporary name and renamed when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/unrar.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// Fills in HEAD_SIZE and HEAD_CRC of a block whose bytes start with the
// 7-byte base header.
void Seal(Bytes& h) {
    h[5] = h.size() & 0xFF;
    h[6] = (h.size() >> 8) & 0xFF;
    std::uint32_t crc = win::Crc32(h.data() + 2, h.size() - 2) & 0xFFFF;
    h[0] = crc & 0xFF;
    h[1] = (crc >> 8) & 0xFF;
}

Bytes BlockStart(unsigned type, unsigned flags) {
    Bytes h{0, 0, static_cast<unsigned char>(type), 0, 0, 0, 0};
    h[3] = flags & 0xFF;
    h[4] = (flags >> 8) & 0xFF;
    return h;
}

std::uint32_t DosTime(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) return (1 << 21) | (1 << 16);  // 1980-01-01
    return static_cast<std::uint32_t>(((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) |
                                      (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 2) % 2 != 0) {
        std::fprintf(stderr, "usage: %s OUTPUT NAME FILE [NAME FILE]...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    Bytes out{0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    Bytes main = BlockStart(0x73, 0);
    Put16(main, 0);
    Put32(main, 0);
    Seal(main);
    out.insert(out.end(), main.begin(), main.end());

    for (int i = 2; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        const char* path = argv[i + 1];
        if (name.empty() || name.size() > 1000) {
            std::fprintf(stderr, "packpkd: bad entry name \"%s\"\n", argv[i]);
            return 1;
        }
        for (char& c : name)
            if (c == '/') c = '\\';
        std::ifstream in(path, std::ios::binary);
        struct stat st {};
        if (!in || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "packpkd: cannot read %s\n", path);
            return 1;
        }
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "packpkd: cannot read %s\n", path);
            return 1;
        }
        if (data.size() > 0xFFFFFFFFu) {
            std::fprintf(stderr, "packpkd: %s is too large\n", path);
            return 1;
        }
        const std::uint32_t mode = S_IFREG | ((st.st_mode & S_IXUSR) ? 0755 : 0644);
        Bytes h = BlockStart(0x74, 0x8000);
        Put32(h, static_cast<std::uint32_t>(data.size()));  // packed = unpacked: stored
        Put32(h, static_cast<std::uint32_t>(data.size()));
        h.push_back(win::RAR_HOST_UNIX);
        Put32(h, win::Crc32(data.data(), data.size()));
        Put32(h, DosTime(st.st_mtime));
        h.push_back(20);    // version needed: 2.0
        h.push_back(0x30);  // stored
        Put16(h, static_cast<unsigned>(name.size()));
        Put32(h, mode);
        h.insert(h.end(), name.begin(), name.end());
        Seal(h);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
    }
    Bytes end = BlockStart(0x7B, 0x4000);
    Seal(end);
    out.insert(out.end(), end.begin(), end.end());

    const std::string temp = output + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        f.flush();
        if (!f) {
            std::fprintf(stderr, "packpkd: cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "packpkd: cannot write %s\n", output.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
