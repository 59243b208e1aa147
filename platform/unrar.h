// The RAR extraction library's calls, as the installer's RAR component uses
// them, over libarchive (rar and rar5 readers only, no filters).
//
// RAR 4 archives are walked block by block by our own reader: it checks every
// header CRC and the data CRC of each entry (libarchive does not check the data
// of stored entries) and supplies the header fields. Stored entries are copied
// by the walk itself, including entries split over several volumes; compressed
// entries are unpacked by libarchive. RAR 5 archives are read by libarchive
// alone.
//
// Extraction never writes outside the destination folder: names that are
// absolute, carry a drive letter or a ".." component, and link or device
// entries, are refused with ERAR_ECREATE (the walk can go on). Files are
// written to a temporary name in their folder and renamed when complete and
// their CRC is right, so a failed entry leaves nothing behind. "\" in stored
// names is the path separator. A file gets the read, write and execute bits
// a Unix host stored (0644, or 0444 for a read-only DOS attribute, from other
// hosts), never set-user-ID, set-group-ID or sticky, and nothing the umask
// takes away.
//
// Encrypted entries cannot be unpacked (libarchive has no RAR decryption):
// testing or extracting one gives ERAR_MISSING_PASSWORD, with or without a
// password; skipping it works. An archive whose headers are encrypted fails to
// open with that code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win {

// Result codes.
enum : int {
    ERAR_SUCCESS = 0,
    ERAR_END_ARCHIVE = 10,  // no more entries
    ERAR_NO_MEMORY = 11,
    ERAR_BAD_DATA = 12,        // CRC error, damaged or truncated data
    ERAR_BAD_ARCHIVE = 13,     // not a RAR archive / damaged archive header
    ERAR_UNKNOWN_FORMAT = 14,  // a packing method or feature we cannot read
    ERAR_EOPEN = 15,           // archive or next volume cannot be opened
    ERAR_ECREATE = 16,         // output cannot be created (or entry refused)
    ERAR_ECLOSE = 17,
    ERAR_EREAD = 18,
    ERAR_EWRITE = 19,  // writing the output failed
    ERAR_SMALL_BUF = 20,
    ERAR_UNKNOWN = 21,           // bad handle or argument, cancelled by a callback
    ERAR_MISSING_PASSWORD = 22,  // encrypted entry or encrypted headers
};

// Open modes.
enum : int { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };

// RARProcessFile operations.
enum : int { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };

// Modes of the volume-change callback.
enum : int {
    RAR_VOL_ASK = 0,    // the next volume is missing: the callback may write a new
                        // name into the buffer (RAR_VOLNAME_SIZE bytes) and return
                        // anything but -1 to have it tried
    RAR_VOL_NOTIFY = 1  // the next volume was found and is about to be read
};
constexpr int RAR_VOLNAME_SIZE = 1024;

// Header flags (RARHeaderData::Flags).
enum : unsigned {
    RHDF_SPLITBEFORE = 0x01,
    RHDF_SPLITAFTER = 0x02,
    RHDF_ENCRYPTED = 0x04,
    RHDF_SOLID = 0x10,
    RHDF_DIRECTORY = 0xE0,
};

// Host systems (RARHeaderData::HostOS).
enum : unsigned { RAR_HOST_MSDOS = 0, RAR_HOST_OS2 = 1, RAR_HOST_WIN32 = 2, RAR_HOST_UNIX = 3 };

// A return of -1 cancels: the volume change fails (ERAR_EOPEN), the entry being
// unpacked fails (ERAR_UNKNOWN) and leaves no file.
using CHANGEVOLPROC = int (*)(char* arcName, int mode);
using PROCESSDATAPROC = int (*)(unsigned char* addr, int size);

using RARHANDLE = void*;

struct RAROpenArchiveData {
    const char* ArcName = nullptr;
    unsigned OpenMode = RAR_OM_EXTRACT;
    unsigned OpenResult = 0;  // out: ERAR_SUCCESS or the failure
    char* CmtBuf = nullptr;   // archive comment (RAR 4 comments are not read:
    unsigned CmtBufSize = 0;  //   CmtState is always 0)
    unsigned CmtSize = 0;     // out
    unsigned CmtState = 0;    // out: 0 no comment, 1 read completely
};

struct RARHeaderData {
    char ArcName[260] = {};   // the volume the entry starts in (cut to 259)
    char FileName[260] = {};  // stored name, "\" separators, 8-bit as stored;
                              // zero-terminated only when shorter than 260
    unsigned Flags = 0;       // RHDF_*
    unsigned PackSize = 0;    // packed size (all parts of a split entry)
    unsigned UnpSize = 0;
    unsigned HostOS = 0;
    unsigned FileCRC = 0;   // CRC32 of the unpacked data (0 for RAR 5)
    unsigned FileTime = 0;  // MS-DOS date and time
    unsigned UnpVer = 0;    // 20 = 2.0, 29 = 2.9, 50 = RAR 5
    unsigned Method = 0;    // 0x30 stored ... 0x35 best
    unsigned FileAttr = 0;  // DOS attributes, or the Unix mode for Unix hosts
    // Our additions, from the block itself (0 for RAR 5).
    unsigned HeadCRC = 0;    // the header's stored CRC (low 16 bits of CRC32)
    unsigned HeadType = 0;   // 0x74
    unsigned HeadFlags = 0;  // the block flags as stored
    std::uint64_t PackSize64 = 0;
    std::uint64_t UnpSize64 = 0;
    char* CmtBuf = nullptr;  // entry comments are not read: CmtState stays 0
    unsigned CmtBufSize = 0;
    unsigned CmtSize = 0;
    unsigned CmtState = 0;
};

// Opens the archive; always returns a handle unless memory runs out, with
// OpenResult telling whether it can be read. Close it with RARCloseArchive.
RARHANDLE RAROpenArchive(RAROpenArchiveData* data);
int RARCloseArchive(RARHANDLE h);
// Reads the next entry's header (skipping the one before when it was not
// processed). ERAR_END_ARCHIVE at the end; ERAR_BAD_DATA for a damaged header or
// an archive cut short.
int RARReadHeader(RARHANDLE h, RARHeaderData* header);
// Skips, tests or extracts the entry RARReadHeader last returned. destPath is the
// folder the stored path is created under (null or empty: the current folder);
// destName, when given, is the full output name instead.
int RARProcessFile(RARHANDLE h, int operation, const char* destPath, const char* destName);
void RARSetChangeVolProc(RARHANDLE h, CHANGEVOLPROC proc);
void RARSetProcessDataProc(RARHANDLE h, PROCESSDATAPROC proc);
void RARSetPassword(RARHANDLE h, const char* password);

// CRC32 (the one RAR, zip and PNG use), for our packer and the tests.
std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace win
