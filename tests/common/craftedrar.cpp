#include "tests/common/craftedrar.h"

#include "platform/unrar.h"

namespace testing_support::craftedrar {

namespace {

void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// type, flags, size and the rest, behind the CRC of all of it.
std::string Block4(unsigned type, unsigned flags, const std::string& body) {
    std::string h;
    h += static_cast<char>(type);
    Put16(h, flags);
    Put16(h, static_cast<unsigned>(7 + body.size()));
    h += body;
    std::string out;
    Put16(out, win::Crc32(h.data(), h.size()) & 0xFFFF);
    return out + h;
}

void PutVint(std::string& s, std::uint64_t v) {
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        s += static_cast<char>(b);
    } while (v);
}

// CRC32, header size, then the header (type, flags, fields).
std::string Block5(const std::string& header) {
    std::string sized;
    PutVint(sized, header.size());
    sized += header;
    std::string out;
    Put32(out, win::Crc32(sized.data(), sized.size()));
    return out + sized;
}

std::string FileBlock5(const std::string& name, const std::string& data, unsigned method = 0) {
    std::string h;
    PutVint(h, 2);     // file header
    PutVint(h, 0x02);  // a data area follows
    PutVint(h, data.size());
    PutVint(h, 0x04);  // the data's CRC32 is given
    PutVint(h, data.size());
    PutVint(h, 0644);  // attributes
    Put32(h, win::Crc32(data.data(), data.size()));
    PutVint(h, method << 7);  // 0 stored, 1 to 5 compressed
    PutVint(h, 1);            // Unix
    PutVint(h, name.size());
    h += name;
    return Block5(h);
}

}  // namespace

std::string Marker4() { return std::string("Rar!\x1A\x07\x00", 7); }

std::string MainHead4(unsigned flags) { return Block4(0x73, flags, std::string(6, '\0')); }

std::string FileHead4(unsigned type, unsigned flags, const std::string& name, std::uint64_t packSize,
                      std::uint64_t unpSize, std::uint32_t crc, unsigned host, std::uint32_t attr) {
    std::string b;
    Put32(b, static_cast<std::uint32_t>(packSize));
    Put32(b, static_cast<std::uint32_t>(unpSize));
    b += static_cast<char>(host);
    Put32(b, crc);
    Put32(b, 0x5A210000);  // a date in 2025
    b += '\x14';           // version 2.0
    b += '\x30';           // stored
    Put16(b, static_cast<unsigned>(name.size()));
    Put32(b, attr);
    if (flags & kLarge) {
        Put32(b, static_cast<std::uint32_t>(packSize >> 32));
        Put32(b, static_cast<std::uint32_t>(unpSize >> 32));
    }
    b += name;
    return Block4(type, flags | kLongBlock, b);
}

std::string EndHead4(unsigned flags) { return Block4(0x7B, flags, ""); }

std::string StoredEntry4(const std::string& name, const std::string& data, unsigned flags, unsigned host,
                         std::uint32_t attr) {
    return FileHead4(0x74, flags, name, data.size(), data.size(), win::Crc32(data.data(), data.size()), host, attr) +
           data;
}

std::string Archive4(const std::string& entries) { return Marker4() + MainHead4(0) + entries + EndHead4(0); }

std::string WrappingSubBlock4() {
    // The header is 7 + 25 + 8 + 3 bytes; a data size of minus that brings the
    // position back to the block's start.
    const std::string name = "CMT";
    const std::uint64_t headSize = 7 + 25 + 8 + name.size();
    return Marker4() + MainHead4(0) + FileHead4(0x7A, kLarge, name, 0 - headSize, 0, 0) + EndHead4(0);
}

std::string WrappingFileEntry4() {
    const std::string name = "a.txt";
    const std::uint64_t headSize = 7 + 25 + 8 + name.size();
    return Marker4() + MainHead4(0) + FileHead4(0x74, kLarge, name, 0 - headSize, 5, 0) + "hello" + EndHead4(0);
}

std::string SelfVolume4(unsigned entryFlags) {
    return Marker4() + MainHead4(kMainVolume | kNewNumbering) + StoredEntry4("a.txt", "hello", entryFlags) +
           EndHead4(kEndNextVolume);
}

std::string Rar5(const std::string& name1, const std::string& data1, const std::string& name2, const std::string& data2,
                 bool damage) {
    std::string main;
    PutVint(main, 1);  // main archive header
    PutVint(main, 0);
    PutVint(main, 0);  // no archive flags
    std::string end;
    PutVint(end, 5);  // end of archive
    PutVint(end, 0);
    PutVint(end, 0);
    // Bytes that are no packed data at all, said to be packed: the unpacking fails.
    return std::string("Rar!\x1A\x07\x01\x00", 8) + Block5(main) + FileBlock5(name1, data1, damage ? 3 : 0) + data1 +
           FileBlock5(name2, data2) + data2 + Block5(end);
}

}  // namespace testing_support::craftedrar
