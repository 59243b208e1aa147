// Small RAR archives made byte by byte, for the damage the RAR tool never
// writes: sizes that wrap, volume chains that lead back, RAR 5 data that fails
// its check. Each is a complete file's bytes.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support::craftedrar {

// RAR 4 blocks.
constexpr unsigned kMainVolume = 0x01, kNewNumbering = 0x10;
constexpr unsigned kSplitBefore = 0x01, kSplitAfter = 0x02;
constexpr unsigned kLongBlock = 0x8000, kLarge = 0x100;
constexpr unsigned kEndNextVolume = 0x01;

std::string Marker4();
std::string MainHead4(unsigned flags);
// Host systems and what their attribute field holds.
constexpr unsigned kHostWin32 = 2, kHostUnix = 3;  // DOS attributes / the Unix mode

// A file (0x74) or sub-block (0x7A) header of a stored entry, by default a
// Unix host's file of mode 0644. `packSize` is the 64-bit data size (written
// in two halves when `flags` holds kLarge); `crc` the data's CRC32.
std::string FileHead4(unsigned type, unsigned flags, const std::string& name, std::uint64_t packSize,
                      std::uint64_t unpSize, std::uint32_t crc, unsigned host = kHostUnix,
                      std::uint32_t attr = 0100644);
std::string EndHead4(unsigned flags);

// A stored entry whose data is `data`: header and data.
std::string StoredEntry4(const std::string& name, const std::string& data, unsigned flags = 0,
                         unsigned host = kHostUnix, std::uint32_t attr = 0100644);
// A whole archive of stored entries (main header, the entries, end block).
std::string Archive4(const std::string& entries);

// A block whose data size wraps the walk's position back to the block itself.
std::string WrappingSubBlock4();
std::string WrappingFileEntry4();
// One volume of a volume set, with new numbering, ending with "next volume".
// `entryFlags` of its one entry "a.txt" (kSplitBefore: a part the walk passes over).
std::string SelfVolume4(unsigned entryFlags);

// RAR 5: an archive of these two stored entries; with `damage` the first
// one's bytes are said to be packed, so unpacking it fails.
std::string Rar5(const std::string& name1, const std::string& data1, const std::string& name2, const std::string& data2,
                 bool damage);

}  // namespace testing_support::craftedrar
