// mkseeds FOLDER: writes the archives the RAR layer's tests make byte by byte
// into FOLDER, as starting points for the fuzz run (scripts/fuzz.sh). They
// reach every kind of entry the walk tells apart (files of Unix and Windows
// hosts, folders, links, devices, names it refuses, encrypted, split, large,
// Unicode names, sub-blocks, RAR 5), so the fuzzer starts past the first
// headers even where neither the built archive nor the RAR tool's archives
// are at hand.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/unrar.h"
#include "tests/common/craftedrar.h"

namespace craft = testing_support::craftedrar;

namespace {

// The fuzz harness names the archive it writes by the input's last byte
// (modulo 3: "setup.rar", "setup.part1.rar", "setup.r00"), so that the
// names of the next volumes are walked too. A byte after the end block is
// not read as archive.
std::string NamedBy(const std::string& archive, int which) { return archive + static_cast<char>(which); }

// The first volume of a set (the others are missing), with one entry split
// after it.
std::string FirstVolume(unsigned mainFlags) {
    return craft::Marker4() + craft::MainHead4(craft::kMainVolume | mainFlags) +
           craft::StoredEntry4("whole.txt", "first half", craft::kSplitAfter) + craft::EndHead4(craft::kEndNextVolume);
}

std::string Entries(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string body;
    for (auto& [name, data] : files) body += craft::StoredEntry4(name, data, 0, craft::kHostUnix, S_IFREG | 0755);
    return body;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string program = "#!/bin/sh\necho brambix\n";
    const std::string sound = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    const std::vector<std::pair<std::string, std::string>> installer = {
        {"client.eng", program}, {"client.ger", program}, {"server.eng", program},
        {"server.ger", program}, {"pager.wav", sound},    {"remove.exe", program}};

    // "\xE4.txt" with its Unicode form: the 8-bit name, a zero byte, then
    // RAR's packed form (high byte 0, then per four characters a flag byte,
    // type 0 each: the low byte alone).
    const std::string unicodeName = std::string("a.txt\0\x00\x00\xE4.tx\x00t", 14);
    std::string large = craft::FileHead4(0x74, craft::kLarge, "big.bin", 5, 5, win::Crc32("hello", 5)) + "hello";
    std::string badCrc = craft::FileHead4(0x74, 0, "bad.txt", 5, 5, 0) + "hello";
    std::string subBlock = craft::FileHead4(0x7A, 0, "CMT", 4, 4, win::Crc32("note", 4)) + "note";

    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"installer.rar", craft::Archive4(Entries(installer))},
        {"tree.rar", craft::Archive4(craft::StoredEntry4("docs", "", 0, craft::kHostUnix, S_IFDIR | 0755) +
                                     craft::StoredEntry4("docs\\read me.txt", "read me\r\n") +
                                     craft::StoredEntry4("win.txt", "windows\r\n", 0, craft::kHostWin32, 0x21) +
                                     craft::StoredEntry4("windir", "", 0xE0, craft::kHostWin32, 0x10) +
                                     craft::StoredEntry4("link", "win.txt", 0, craft::kHostUnix, S_IFLNK | 0777) +
                                     craft::StoredEntry4("fifo", "", 0, craft::kHostUnix, S_IFIFO | 0644) +
                                     craft::StoredEntry4("empty", ""))},
        {"names.rar",
         craft::Archive4(craft::StoredEntry4("..\\up.txt", "x") + craft::StoredEntry4("\\abs.txt", "x") +
                         craft::StoredEntry4("C:\\drive.txt", "x") + craft::StoredEntry4(".\\dot\\.\\ok.txt", "x") +
                         craft::StoredEntry4(std::string(300, 'n'), "x"))},
        {"modes.rar", craft::Archive4(craft::StoredEntry4("setid.exe", program, 0, craft::kHostUnix, S_IFREG | 06777) +
                                      craft::StoredEntry4("sticky", "x", 0, craft::kHostUnix, S_IFREG | 01666))},
        {"encrypted.rar", craft::Archive4(craft::StoredEntry4("secret.txt", "hidden", win::RHDF_ENCRYPTED) +
                                          craft::StoredEntry4("plain.txt", "shown"))},
        {"unicode.rar", craft::Archive4(craft::StoredEntry4(unicodeName, "u", 0x200))},
        {"large_badcrc_subblock.rar", craft::Archive4(subBlock + large + badCrc)},
        {"no_end.rar", craft::Marker4() + craft::MainHead4(0) + craft::StoredEntry4("test.txt", "no end block")},
        {"split.part1.rar", NamedBy(FirstVolume(craft::kNewNumbering), 1)},
        {"split.r00", NamedBy(FirstVolume(0), 2)},
        {"split.rar", NamedBy(FirstVolume(0), 0)},
        {"encrypted_headers.rar", craft::Marker4() + craft::MainHead4(0x80) + craft::EndHead4(0)},
        {"rar5.rar", craft::Rar5("one.txt", "first entry", "two.txt", "second entry", false)},
        {"rar5_damaged.rar", craft::Rar5("test.bin", std::string(600, 'h'), "next.bin", "second", true)},
    };
    for (auto& [name, bytes] : seeds) {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "mkseeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
