// The RAR library calls over real archives: the RAR tool's own test archives
// (beside the project, skipped when absent) and archives made by packpkd.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/unrar.h"
#include "tests/common/craftedrar.h"
#include "tests/common/files.h"
#include "tests/common/testing.h"

using namespace win;

namespace {

using testing_support::ModeOf;
using testing_support::Octal;
using testing_support::PackPkdPath;
using testing_support::Slurp;
using testing_support::Spit;
using testing_support::Watchdog;

// Takes pointer and length, so zero bytes inside the content count too.
unsigned CrcOf(const std::string& s) { return Crc32(s.data(), s.size()); }

// Every regular file below `root`, relative name -> CRC32 of its content.
std::map<std::string, unsigned> FilesBelow(const std::string& root) {
    std::map<std::string, unsigned> out;
    // Hidden and System bring in dot files and special files, so a leftover temporary file shows
    // up. Folders are not listed, hence an empty one goes unnoticed by the callers' comparisons.
    QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        std::string p = it.next().toStdString();
        // Cuts the root and the slash after it: below /tmp/a, the path /tmp/a/dest/ok.txt gives
        // dest/ok.txt. `root` must therefore come without a trailing slash, or the first letter of
        // the name is lost.
        out[p.substr(root.size() + 1)] = CrcOf(Slurp(p));
    }
    return out;
}

// One entry of a walk: the name as its header gave it and the code RARProcessFile returned.
struct Step {
    std::string name;
    int code;
};

// Result of one pass over an archive. If openResult is not 0, the other members keep their
// defaults; otherwise headers and steps grow together, so the same index means the same entry in
// both.
struct Walk {
    unsigned openResult = 0;
    std::vector<Step> steps;
    std::vector<RARHeaderData> headers;
    // Stays 0 when the archive did not open or when the guard of 1000 entries ran out, so a test
    // that expects ERAR_END_ARCHIVE also catches a walk without end.
    int end = 0;  // the code that ended the walk
};

// Reads every header and processes each entry with `op`.
Walk WalkArchive(const std::string& archive, int op, const std::string& dest = {}, CHANGEVOLPROC vol = nullptr,
                 PROCESSDATAPROC data = nullptr) {
    // Some of these walks once went on for ever inside one call.
    Watchdog dog("the walk of " + archive + " (operation " + std::to_string(op) + ")");
    Walk w;
    RAROpenArchiveData od;
    od.ArcName = archive.c_str();
    od.OpenMode = RAR_OM_EXTRACT;
    RARHANDLE h = RAROpenArchive(&od);
    w.openResult = od.OpenResult;
    if (od.OpenResult != ERAR_SUCCESS) {
        // A failed open is closed as well, so RARCloseArchive has to cope with whatever handle
        // such an open returned.
        RARCloseArchive(h);
        return w;
    }
    // Both callbacks go in before the first header is read, so that no volume change and no block
    // of data passes them by.
    if (vol) RARSetChangeVolProc(h, vol);
    if (data) RARSetProcessDataProc(h, data);
    RARHeaderData hd;
    for (int guard = 0; guard < 1000; ++guard) {
        // Whatever is not success ends the walk, be it the normal end or damage. A code from
        // RARProcessFile does not end it and is merely recorded, which lets the tests see that
        // later entries still come out after a failed one.
        int r = RARReadHeader(h, &hd);
        if (r != ERAR_SUCCESS) {
            w.end = r;
            break;
        }
        w.headers.push_back(hd);
        // strnlen keeps the read inside the field even if a name fills it with no closing zero. An
        // empty `dest` is passed on as a null folder, as the test and skip walks do.
        w.steps.push_back({std::string(hd.FileName, strnlen(hd.FileName, sizeof hd.FileName)),
                           RARProcessFile(h, op, dest.empty() ? nullptr : dest.c_str(), nullptr)});
    }
    RARCloseArchive(h);
    return w;
}

// Puts a blank after every step, the last one too, which is why the expected strings end in one:
// two entries give "a.txt=0 b.txt=22 ". No steps give an empty string.
std::string Describe(const std::vector<Step>& steps) {
    std::string s;
    for (auto& st : steps) s += st.name + "=" + std::to_string(st.code) + " ";
    return s;
}

// ---------------------------------------------------------------------------
// The RAR tool's archives: what a walk reports and what extraction leaves.

struct FixtureCase {
    const char* file;
    std::string steps;                      // name=code of each entry, in order
    std::map<std::string, unsigned> files;  // what extraction leaves, with CRCs
};

// CRC32 values of contents that recur in the table. The test.txt of the Windows archive has other
// bytes, hence a value of its own.
const unsigned kTxt = 0xbec8a242, kHtml = 0x5e05a663, kWinTxt = 0x97d612f1;

// In the steps 16 is a refused link, 22 an encrypted entry without a password and 12 bad data.
// Step names keep the stored backslash, while the names under files use the slash of the disk.
// Folders appear as steps but not as files, because FilesBelow lists no folders.
const FixtureCase kFixtures[] = {
    {"test_read_format_rar.rar",
     "test.txt=0 testlink=16 testdir\\test.txt=0 testdir=0 testemptydir=0 ",
     {{"test.txt", kTxt}, {"testdir/test.txt", kTxt}}},
    {"test_read_format_rar_compress_normal.rar",
     "LibarchiveAddingTest.html=0 testlink=16 testdir\\test.txt=0 testdir\\LibarchiveAddingTest.html=0 "
     "testdir=0 testemptydir=0 ",
     {{"LibarchiveAddingTest.html", kHtml}, {"testdir/test.txt", kTxt}, {"testdir/LibarchiveAddingTest.html", kHtml}}},
    {"test_read_format_rar_compress_best.rar",
     "LibarchiveAddingTest.html=0 testlink=16 testdir\\test.txt=0 testdir\\LibarchiveAddingTest.html=0 "
     "testdir=0 testemptydir=0 ",
     {{"LibarchiveAddingTest.html", kHtml}, {"testdir/test.txt", kTxt}, {"testdir/LibarchiveAddingTest.html", kHtml}}},
    {"test_read_format_rar_windows.rar",
     "testdir\\test.txt=0 test.txt=0 testshortcut.lnk=0 testdir=0 testemptydir=0 ",
     {{"testdir/test.txt", kWinTxt}, {"test.txt", kWinTxt}, {"testshortcut.lnk", 0x5b5cd737}}},
    {"test_read_format_rar_noeof.rar", "test.txt=0 ", {{"test.txt", kTxt}}},
    {"test_read_format_rar5_stored.rar", "helloworld.txt=0 ", {{"helloworld.txt", 0x95a043b4}}},
    {"test_read_format_rar5_compressed.rar", "test.bin=0 ", {{"test.bin", 0x7cca70cd}}},
    {"test_read_format_rar5_multiple_files_solid.rar",
     "test1.bin=0 test2.bin=0 test3.bin=0 test4.bin=0 ",
     {{"test1.bin", 0x7e13b2c6}, {"test2.bin", 0xf166afcb}, {"test3.bin", 0x9fb123d9}, {"test4.bin", 0x10c43ed4}}},
    // Encrypted entries fail, the plain ones beside them are extracted.
    {"test_read_format_rar4_encrypted.rar",
     "a.txt=0 b.txt=22 c.txt=0 d.txt=22 ",
     {{"a.txt", 0xee5a6e55}, {"c.txt", 0x949a3d35}}},
    {"test_read_format_rar4_solid_encrypted.rar", "a.txt=22 b.txt=22 c.txt=22 d.txt=22 ", {}},
    // Compressed data cut short: bad data, no file, and the archive ends damaged.
    {"test_read_format_rar_invalid1.rar", "test=12 ", {}},
};

TEST(UnrarFixtures, ExtractTestAndSkipEveryEntry) {
    NEED_FIXTURES(dir);
    for (const auto& c : kFixtures) {
        SCOPED_TRACE(c.file);
        const std::string arc = dir + "/" + c.file;
        // A fresh folder for each archive, since the comparison below takes in everything found
        // there.
        QTemporaryDir tmp;
        const std::string dest = tmp.path().toStdString();
        Walk w = WalkArchive(arc, RAR_EXTRACT, dest);
        ASSERT_EQ(w.openResult, 0u);
        EXPECT_EQ(Describe(w.steps), c.steps);
        // The file name decides which end is expected: a new row with "invalid" in its name has to
        // end in ERAR_BAD_DATA.
        const bool damaged = std::string(c.file).find("invalid") != std::string::npos;
        EXPECT_EQ(w.end, damaged ? ERAR_BAD_DATA : ERAR_END_ARCHIVE);
        EXPECT_EQ(FilesBelow(dest), c.files);  // also: no temporary file left

        // Testing gives the same codes, except that nothing is refused for being
        // a link, and writes nothing.
        Walk t = WalkArchive(arc, RAR_TEST);
        std::string expected = c.steps;
        // Turns "testlink=16 " into "testlink=0 ". The loop ends because the replacement does not
        // contain the searched text. Codes 12 and 22 stay, since testing has to read the data just
        // as extraction does.
        for (size_t p; (p = expected.find("=16")) != std::string::npos;) expected.replace(p, 3, "=0");
        EXPECT_EQ(Describe(t.steps), expected);

        // Skipping passes over encrypted entries; data cut short is bad data.
        Walk s = WalkArchive(arc, RAR_SKIP);
        for (auto& st : s.steps) EXPECT_EQ(st.code, damaged ? ERAR_BAD_DATA : 0) << st.name;
        // Skipping must find the same number of entries, so passing over data may not lose the
        // place of the next header.
        EXPECT_EQ(s.steps.size(), w.steps.size());
    }
}

TEST(UnrarFixtures, HeaderFieldsOfStoredAndCompressedEntries) {
    NEED_FIXTURES(dir);
    Walk w = WalkArchive(dir + "/test_read_format_rar_compress_best.rar", RAR_SKIP);
    // The order is that of the fixture table: the HTML file comes first and testdir fifth, hence
    // index 4 for the folder check below.
    ASSERT_EQ(w.headers.size(), 6u);
    const RARHeaderData& html = w.headers[0];
    EXPECT_EQ(html.UnpSize, 20111u);
    EXPECT_EQ(html.PackSize, 5874u);
    EXPECT_EQ(html.FileCRC, kHtml);
    EXPECT_EQ(html.Method, 0x35u);
    EXPECT_EQ(html.UnpVer, 29u);
    EXPECT_EQ(html.HostOS, unsigned(RAR_HOST_UNIX));
    // With a Unix host the attributes are a file mode: 0100644 is a regular file with rw-r--r--.
    EXPECT_EQ(html.FileAttr, 0100644u);
    EXPECT_EQ(html.HeadType, 0x74u);
    EXPECT_NE(html.FileTime, 0u);
    // Compared with the whole mask rather than with zero, so that every bit of it has to be set.
    EXPECT_EQ(w.headers[4].Flags & RHDF_DIRECTORY, unsigned(RHDF_DIRECTORY));

    Walk e = WalkArchive(dir + "/test_read_format_rar4_encrypted.rar", RAR_SKIP);
    ASSERT_EQ(e.headers.size(), 4u);
    // a.txt is plain and b.txt encrypted, matching codes 0 and 22 in the fixture table. The
    // headers stay readable either way, as only the data is encrypted.
    EXPECT_EQ(e.headers[0].Flags & RHDF_ENCRYPTED, 0u);
    EXPECT_EQ(e.headers[1].Flags & RHDF_ENCRYPTED, unsigned(RHDF_ENCRYPTED));
}

TEST(UnrarFixtures, OpenFailures) {
    NEED_FIXTURES(dir);
    QTemporaryDir tmp;
    const std::string notRar = tmp.path().toStdString() + "/plain.pkd";
    Spit(notRar, "this is not an archive at all");
    const struct {
        std::string path;
        unsigned code;
    } cases[] = {
        {dir + "/test_read_format_rar_encryption_header.rar", ERAR_MISSING_PASSWORD},
        {tmp.path().toStdString() + "/missing.pkd", ERAR_EOPEN},
        {notRar, ERAR_BAD_ARCHIVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WalkArchive(c.path, RAR_EXTRACT, tmp.path().toStdString()).openResult, c.code);
    }
    // The folder serves as destination as well, and plain.pkd is the one file in it: no failed
    // open may create anything, not even missing.pkd.
    EXPECT_EQ(FilesBelow(tmp.path().toStdString()).size(), 1u);
}

// Volume callbacks see every volume change.
std::vector<std::pair<std::string, int>> gVolumeCalls;
// Path that RecordVolume gives when asked for a volume; empty means it gives up. A test sets it
// before the walk.
std::string gVolumeAnswer;
// `name` carries data both ways: it brings the volume the library wants, and on RAR_VOL_ASK the
// path to use instead is written back into it. The result is -1 to give up and 1 to go on.
int RecordVolume(char* name, int mode) {
    // Recorded before the answer overwrites `name`, so the list shows what the library asked for
    // and not what it was told.
    gVolumeCalls.push_back({name, mode});
    if (mode == RAR_VOL_ASK) {
        if (gVolumeAnswer.empty()) return -1;
        // Bounded by the size of the library's buffer, so a longer answer is cut and still ends in
        // a zero.
        std::snprintf(name, RAR_VOLNAME_SIZE, "%s", gVolumeAnswer.c_str());
    }
    return 1;
}

TEST(UnrarFixtures, MultivolumeThroughTheVolumeCallback) {
    NEED_FIXTURES(dir);
    const std::string base = "test_rar_multivolume_single_file.part";
    const std::map<std::string, unsigned> whole{{"LibarchiveAddingTest.html", kHtml}};
    {
        gVolumeCalls.clear();
        QTemporaryDir tmp;
        Walk w = WalkArchive(dir + "/" + base + "1.rar", RAR_EXTRACT, tmp.path().toStdString(), RecordVolume);
        EXPECT_EQ(Describe(w.steps), "LibarchiveAddingTest.html=0 ");
        EXPECT_EQ(w.end, ERAR_END_ARCHIVE);
        EXPECT_EQ(FilesBelow(tmp.path().toStdString()), whole);
        // Three volumes mean two changes: part 1 is opened by its own name and not announced.
        ASSERT_EQ(gVolumeCalls.size(), 2u);
        EXPECT_EQ(gVolumeCalls[0], std::make_pair(dir + "/" + base + "2.rar", int(RAR_VOL_NOTIFY)));
        EXPECT_EQ(gVolumeCalls[1], std::make_pair(dir + "/" + base + "3.rar", int(RAR_VOL_NOTIFY)));
    }
    // Volume 2 missing beside volume 1: the callback is asked, and its answer is used;
    // without an answer (or a callback) the entry fails and leaves no file.
    QTemporaryDir vols;
    const std::string v = vols.path().toStdString();
    // Part 2 is left out on purpose, so that the search beside part 1 fails.
    for (int i : {1, 3}) {
        const std::string name = base + std::to_string(i) + ".rar";
        Spit(v + "/" + name, Slurp(dir + "/" + name));
    }
    const struct {
        std::string answer;
        bool callback;
        int code;
    } cases[] = {
        {dir + "/" + base + "2.rar", true, ERAR_SUCCESS},
        {"", true, ERAR_EOPEN},
        {"", false, ERAR_EOPEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer + (c.callback ? " callback" : " none"));
        gVolumeCalls.clear();
        // The callback has no parameter for user data, so the answer travels through a global.
        gVolumeAnswer = c.answer;
        QTemporaryDir out;
        Walk w = WalkArchive(v + "/" + base + "1.rar", RAR_EXTRACT, out.path().toStdString(),
                             c.callback ? RecordVolume : nullptr);
        ASSERT_EQ(w.steps.size(), 1u);
        EXPECT_EQ(w.steps[0].code, c.code);
        const std::map<std::string, unsigned> none;
        EXPECT_EQ(FilesBelow(out.path().toStdString()), c.code == 0 ? whole : none);
        if (c.callback) {
            // The first call has to ask for part 2 beside part 1, even in the row whose answer
            // lies in another folder. Calls after it are not compared here.
            ASSERT_FALSE(gVolumeCalls.empty());
            EXPECT_EQ(gVolumeCalls[0], std::make_pair(v + "/" + base + "2.rar", int(RAR_VOL_ASK)));
        }
    }
    // Later tests must not inherit an answer.
    gVolumeAnswer.clear();
}

TEST(UnrarFixtures, TruncatedArchivesLeaveNoWrongFile) {
    NEED_FIXTURES(dir);
    const std::string full = Slurp(dir + "/test_read_format_rar_compress_normal.rar");
    QTemporaryDir tmp;
    const std::string arc = tmp.path().toStdString() + "/cut.rar";
    // The positions run from within the 7-byte marker to three bytes before the end. The casts
    // give the list a single element type, which a braced list in a range-for needs; full.size() -
    // 3 already has it.
    for (size_t cut : {size_t(5), size_t(15), size_t(40), size_t(90), size_t(3000), size_t(7200), size_t(7300),
                       size_t(10000), full.size() - 3}) {
        SCOPED_TRACE(cut);
        Spit(arc, full.substr(0, cut));
        QTemporaryDir out;
        Walk w = WalkArchive(arc, RAR_EXTRACT, out.path().toStdString());
        // A cut may already spoil the opening, and then the file must count as no archive. If it
        // opens, the walk has to end in bad data and never as if the archive were complete.
        if (w.openResult != 0) {
            EXPECT_EQ(w.openResult, unsigned(ERAR_BAD_ARCHIVE));
            continue;
        }
        EXPECT_EQ(w.end, ERAR_BAD_DATA) << Describe(w.steps);
        // Entries finished before the cut may stay on disk, but whole: a name with "html" in it
        // must have the CRC of the HTML page, any other that of test.txt.
        for (auto& [name, crc] : FilesBelow(out.path().toStdString()))
            EXPECT_EQ(crc, name.find("html") != std::string::npos ? kHtml : kTxt) << name;
    }
}

// ---------------------------------------------------------------------------
// Damage that once made the walk go on for ever: every walk moves forward or
// ends. (WalkArchive gives up after 1000 entries; a walk that never leaves
// RARReadHeader ends the test program through WalkArchive's watchdog.)

namespace craft = testing_support::craftedrar;

TEST(UnrarDamage, WalksThatWouldLeadBackEnd) {
    const std::string hello(5000, 'h');
    const struct {
        const char* what;
        // The name on disk matters for the volume rows: they need setup.rar, so that the next
        // volume's name leads back to the same file.
        const char* file;
        std::string bytes;
        // The two differ for damaged data: extraction checks it and reports test.bin=12, while
        // skipping passes over it and reports 0.
        std::string extractSteps, skipSteps;
        int end;
    } cases[] = {
        {"a sub-block whose size wraps round", "x.rar", craft::WrappingSubBlock4(), "", "", ERAR_BAD_DATA},
        {"an entry whose size wraps round", "x.rar", craft::WrappingFileEntry4(), "", "", ERAR_BAD_DATA},
        {"a volume whose next name is its own", "setup.rar", craft::SelfVolume4(0), "a.txt=0 ", "a.txt=0 ", ERAR_EOPEN},
        {"the same, with a part to pass over", "setup.rar", craft::SelfVolume4(craft::kSplitBefore), "", "",
         ERAR_EOPEN},
        {"the same, with an entry to continue", "setup.rar", craft::SelfVolume4(craft::kSplitAfter), "a.txt=15 ",
         "a.txt=15 ", ERAR_EOPEN},
        // RAR 5: after the data error the walk goes on with the next entry.
        {"RAR 5 data that fails its check", "x.rar", craft::Rar5("test.bin", hello, "next.bin", "second", true),
         "test.bin=12 next.bin=0 ", "test.bin=0 next.bin=0 ", ERAR_END_ARCHIVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const std::string arc = tmp.path().toStdString() + "/" + c.file;
        Spit(arc, c.bytes);
        // A folder below the temporary one keeps the archive itself out of what FilesBelow finds.
        const std::string dest = tmp.path().toStdString() + "/out";
        QDir().mkpath(QString::fromStdString(dest));
        Walk w = WalkArchive(arc, RAR_EXTRACT, dest);
        ASSERT_EQ(w.openResult, 0u);
        EXPECT_EQ(Describe(w.steps), c.extractSteps);
        EXPECT_EQ(w.end, c.end);
        // A file may remain only if its step ended in 0: next.bin=0 allows next.bin, whereas
        // test.bin=12 means that no test.bin may be there.
        for (auto& file : FilesBelow(dest))
            EXPECT_NE(c.extractSteps.find(file.first + "=0"), std::string::npos) << file.first << " left behind";
        Walk s = WalkArchive(arc, RAR_SKIP);
        EXPECT_EQ(Describe(s.steps), c.skipSteps);
        EXPECT_EQ(s.end, c.end);
    }
}

// The shared archives that showed these faults, when they are there.
TEST(UnrarDamage, SharedArchivesThatOnceHung) {
    NEED_HANG_FIXTURES(dir);
    for (const char* file : {"loop_subblock.rar", "loop_fileentry.rar"}) {
        SCOPED_TRACE(file);
        // In every mode the walk must stop at the bad header before it hands out an entry, so
        // there are no steps and no files.
        for (int op : {RAR_EXTRACT, RAR_TEST, RAR_SKIP}) {
            QTemporaryDir out;
            Walk w = WalkArchive(dir + "/" + file, op, out.path().toStdString());
            EXPECT_EQ(w.end, ERAR_BAD_DATA);
            EXPECT_TRUE(w.steps.empty()) << Describe(w.steps);
            EXPECT_TRUE(FilesBelow(out.path().toStdString()).empty());
        }
    }
    QTemporaryDir out;
    Walk w = WalkArchive(dir + "/rar5_damaged_data.rar", RAR_EXTRACT, out.path().toStdString());
    EXPECT_EQ(Describe(w.steps), "test.bin=12 ");
    // Whether anything readable follows the damaged entry is left open, so a normal end and bad
    // data both pass; what counts is that the walk ends and leaves no file.
    EXPECT_TRUE(w.end == ERAR_END_ARCHIVE || w.end == ERAR_BAD_DATA) << w.end;
    EXPECT_TRUE(FilesBelow(out.path().toStdString()).empty());
}

// ---------------------------------------------------------------------------
// Permissions: what an archiver run by an ordinary user gives, whatever the
// archive asks for.

// Sets the process's umask for one scope.
class Umask {
public:
    // umask() installs the new mask and returns the one before it, which the destructor puts back.
    // The mask belongs to the whole process, so other threads would feel it too.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(UnrarPermissions, ExecutableBitsKeptNoSetIdNoStickyNothingTheUmaskForbids) {
    // Example: setid.exe asks for 06777; the set-id bits go, leaving 0777, and umask 022 makes
    // that 0755, 077 makes it 0700. The folder and win.txt get no write permission for group and
    // others even under umask 0. Windows attributes are flags, not modes: 0x21 includes read-only,
    // hence 0444.
    const struct {
        const char* name;
        unsigned host;
        std::uint32_t attr;
        mode_t want022, want077, want000;  // under these umasks
    } entries[] = {
        {"setid.exe", craft::kHostUnix, S_IFREG | 06777, 0755, 0700, 0777},
        {"sticky.wav", craft::kHostUnix, S_IFREG | 01666, 0644, 0600, 0666},
        {"owner.sh", craft::kHostUnix, S_IFREG | 0700, 0700, 0700, 0700},
        {"win.txt", craft::kHostWin32, 0x20, 0644, 0600, 0644},
        {"readonly.txt", craft::kHostWin32, 0x21, 0444, 0400, 0444},
        {"dir", craft::kHostUnix, S_IFDIR | 07777, 0755, 0700, 0755},
    };
    std::string body;
    // Entries of folder type get no data. The Windows attributes 0x20 and 0x21 have none of the
    // S_IFMT bits, so they count as files here.
    for (const auto& e : entries)
        body += craft::StoredEntry4(e.name, (e.attr & S_IFMT) == S_IFDIR ? "" : "data", 0, e.host, e.attr);
    QTemporaryDir tmp;
    const std::string arc = tmp.path().toStdString() + "/modes.rar";
    Spit(arc, craft::Archive4(body));
    for (mode_t mask : {022, 077, 0}) {
        SCOPED_TRACE("umask " + Octal(mask));
        // to_string writes decimal, so umask 022 extracts into out18, 077 into out63 and 0 into
        // out0. What matters is that the three folders differ.
        const std::string dest = tmp.path().toStdString() + "/out" + std::to_string(mask);
        QDir().mkpath(QString::fromStdString(dest));
        // Set after the destination is made, so the folder itself does not depend on the mask
        // under test. The old mask returns at the end of each round.
        Umask scope(mask);
        Walk w = WalkArchive(arc, RAR_EXTRACT, dest);
        EXPECT_EQ(Describe(w.steps), "setid.exe=0 sticky.wav=0 owner.sh=0 win.txt=0 readonly.txt=0 dir=0 ");
        for (const auto& e : entries) {
            const mode_t want = mask == 022 ? e.want022 : mask == 077 ? e.want077 : e.want000;
            EXPECT_EQ(ModeOf(dest + "/" + e.name), Octal(want)) << e.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Archives of our own packer.

int RunPack(const std::string& out, const std::vector<std::string>& pairs) {
    // The packer's arguments are the archive, then stored name and source path in turn, so `pairs`
    // needs an even count.
    QStringList args{QString::fromStdString(out)};
    for (auto& p : pairs) args << QString::fromStdString(p);
    QProcess p;
    p.start(QString::fromStdString(PackPkdPath()), args);
    // False when the program did not start or took longer than 20 seconds. Like a crash, that
    // gives -1, so 0 means that the packer ran and succeeded.
    if (!p.waitForFinished(20000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Owns the temporary folder: the sources and the archive vanish with it, so a Packed has to
// outlive every walk over its archive.
struct Packed {
    QTemporaryDir dir;
    std::string in, archive;
    std::map<std::string, std::string> content;  // extracted relative name -> content
};

// client.eng (a program), pager.wav, a file in a folder, and an empty file.
void MakePack(Packed& p) {
    p.in = p.dir.path().toStdString() + "/in";
    p.archive = p.dir.path().toStdString() + "/brambix.pkd";
    QDir().mkpath(QString::fromStdString(p.in));
    std::string program = "#!/bin/sh\necho hello\n";
    // Multiples of 7 cut to a byte run through all 256 values before repeating, so the program
    // holds zero bytes and bytes above 0x7F, which text handling would spoil.
    for (int i = 0; i < 5000; ++i) program += static_cast<char>(i * 7);
    // The map sorts by name, so the archive order is client.eng, docs/read me.txt, empty,
    // pager.wav, as the expected steps have it. The WAV text needs its explicit length of 12, or
    // it would stop at the first zero byte.
    p.content = {{"client.eng", program},
                 {"pager.wav", std::string("RIFF\0\0\0\0WAVE", 12)},
                 {"docs/read me.txt", "line\r\n"},
                 {"empty", ""}};
    std::vector<std::string> pairs;
    int i = 0;
    for (auto& [name, data] : p.content) {
        // The source names f0, f1 and so on have nothing in common with the stored names, so a
        // name in the archive can come only from the pairs.
        std::string src = p.in + "/f" + std::to_string(i++);
        // The sources get narrower modes than the round trip expects: 0700 turns into 0755 and
        // 0600 into 0644, so extracted modes are no plain copy of the source's.
        Spit(src, data);
        ::chmod(src.c_str(), name == "client.eng" ? 0700 : 0600);
        pairs.push_back(name);
        pairs.push_back(src);
    }
    // ASSERT needs a function without a result, and a failure leaves MakePack, not the test that
    // called it.
    ASSERT_EQ(RunPack(p.archive, pairs), 0);
}

// Brings the contents into the form FilesBelow returns, so the two maps can be compared directly.
std::map<std::string, unsigned> Crcs(const std::map<std::string, std::string>& m) {
    std::map<std::string, unsigned> out;
    for (auto& [k, v] : m) out[k] = CrcOf(v);
    return out;
}

// Written so that the last byte of each block is really read, which shows that the pointer and
// size belong together.
unsigned char gLastByte;
// Sum over all entries of a walk; a test sets it to 0 beforehand.
long gDelivered;
// Negative means never cancel. Otherwise the callback cancels once more bytes than this have been
// delivered.
int gCancelAfter = -1;
// Data callback: 1 goes on, -1 cancels. With gCancelAfter at 0 the first block that has any bytes
// is refused, while an entry without data passes.
int CountData(unsigned char* addr, int size) {
    gDelivered += size;
    if (size > 0) gLastByte = addr[size - 1];
    return (gCancelAfter >= 0 && gDelivered > gCancelAfter) ? -1 : 1;
}

TEST(PackPkd, RoundTripsThroughOurReader) {
    Packed p;
    MakePack(p);
    gDelivered = 0;
    gCancelAfter = -1;
    QTemporaryDir out;
    const std::string dest = out.path().toStdString();
    Walk w = WalkArchive(p.archive, RAR_EXTRACT, dest, nullptr, CountData);
    EXPECT_EQ(Describe(w.steps), "client.eng=0 docs\\read me.txt=0 empty=0 pager.wav=0 ");
    EXPECT_EQ(w.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(FilesBelow(dest), Crcs(p.content));
    long total = 0;
    for (auto& [k, v] : p.content) total += static_cast<long>(v.size());
    // Holds only if every byte of every entry is delivered exactly once, the empty file adding
    // nothing.
    EXPECT_EQ(gDelivered, total);
    for (auto& h : w.headers) {
        EXPECT_EQ(h.HostOS, unsigned(RAR_HOST_UNIX));
        EXPECT_EQ(h.Method, 0x30u);
        // The packer stores data as it is, which is also why DamageIsAnErrorAndLeavesNoFile can
        // find the program text in the archive.
        EXPECT_EQ(h.PackSize, h.UnpSize);
        // The header has the name with a backslash, the map with a slash. Without the translation,
        // operator[] would quietly add an empty entry and compare with its CRC.
        EXPECT_EQ(h.FileCRC,
                  CrcOf(p.content[std::string(h.FileName) == "docs\\read me.txt" ? "docs/read me.txt" : h.FileName]));
    }
    struct stat st {};
    ASSERT_EQ(::stat((dest + "/client.eng").c_str(), &st), 0);
    // Supposes a umask of 022, as the reader takes away whatever the umask forbids.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((dest + "/pager.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // An existing file is replaced; an explicit output name is used as given.
    Spit(dest + "/pager.wav", "old");
    RAROpenArchiveData od;
    od.ArcName = p.archive.c_str();
    RARHANDLE h = RAROpenArchive(&od);
    RARHeaderData hd;
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    // No folder, but a full output path: client.eng, the first entry, lands under another name.
    // The loop after it extracts the rest into `dest`, where pager.wav already exists.
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, nullptr, (dest + "/wendlow.exe").c_str()), 0);
    while (RARReadHeader(h, &hd) == 0) EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr), 0);
    RARCloseArchive(h);
    EXPECT_EQ(Slurp(dest + "/wendlow.exe"), p.content["client.eng"]);
    EXPECT_EQ(Slurp(dest + "/pager.wav"), p.content["pager.wav"]);
}

// The installer names its archive and folder Windows-style; Z: is the root.
TEST(PackPkd, DriveLetterNamesAreLinuxPaths) {
    Packed p;
    MakePack(p);
    QTemporaryDir out;
    // Makes Z:\tmp\a of /tmp/a. The parameter is a copy because it is changed in place.
    auto windows = [](std::string linux) {
        std::replace(linux.begin(), linux.end(), '/', '\\');
        return "Z:" + linux;
    };
    const std::string dest = out.path().toStdString();
    Walk w = WalkArchive(windows(p.archive), RAR_EXTRACT, windows(dest), nullptr, nullptr);
    EXPECT_EQ(w.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(FilesBelow(dest), Crcs(p.content));

    // A letter that names no drive: the archive cannot be opened, nothing is written.
    RAROpenArchiveData od;
    od.ArcName = "Q:\\brambix.pkd";
    RARHANDLE h = RAROpenArchive(&od);
    EXPECT_EQ(od.OpenResult, unsigned(ERAR_EOPEN));
    RARCloseArchive(h);
    // The archive opens by its Linux path and only the destination is bad, so the failure shows up
    // per entry: each gets 16, the empty one included, and the walk goes on.
    Walk bad = WalkArchive(p.archive, RAR_EXTRACT, "Q:\\Brambix", nullptr, nullptr);
    EXPECT_EQ(Describe(bad.steps), "client.eng=16 docs\\read me.txt=16 empty=16 pager.wav=16 ");
}

TEST(PackPkd, CancelFromTheDataCallbackLeavesNoFile) {
    Packed p;
    MakePack(p);
    gDelivered = 0;
    // Cancels at the first byte of each entry.
    gCancelAfter = 0;
    QTemporaryDir out;
    Walk w = WalkArchive(p.archive, RAR_EXTRACT, out.path().toStdString(), nullptr, CountData);
    // Put back at once, since the next test that uses CountData would otherwise be cancelled as
    // well.
    gCancelAfter = -1;
    // 21 marks the cancelled entries. The empty one delivers no data, so there is nothing to
    // cancel and its file is the one that remains.
    EXPECT_EQ(Describe(w.steps), "client.eng=21 docs\\read me.txt=21 empty=0 pager.wav=21 ");
    EXPECT_EQ(FilesBelow(out.path().toStdString()), (std::map<std::string, unsigned>{{"empty", CrcOf("")}}));
}

TEST(PackPkd, ReadsWithBsdtarAndUnar) {
    Packed p;
    MakePack(p);
    const struct {
        const char* tool;
        QStringList args;  // %A archive, %D folder
    } tools[] = {
        {"bsdtar", {"-x", "-f", "%A", "-C", "%D"}},
        {"unar", {"-q", "-f", "-D", "-o", "%D", "%A"}},
    };
    // Counts the tools found: one is enough for a result, and with none the test is skipped
    // instead of passing unseen.
    int ran = 0;
    for (const auto& t : tools) {
        const QString exe = QStandardPaths::findExecutable(t.tool);
        if (exe.isEmpty()) continue;
        SCOPED_TRACE(t.tool);
        ++ran;
        QTemporaryDir out;
        QStringList args;
        // Works on a copy, as replace() changes the string itself. No shell is involved, so paths
        // with blanks need no quotes.
        for (QString a : t.args) args << a.replace("%A", QString::fromStdString(p.archive)).replace("%D", out.path());
        QProcess proc;
        proc.start(exe, args);
        ASSERT_TRUE(proc.waitForFinished(20000));
        EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
        EXPECT_EQ(FilesBelow(out.path().toStdString()), Crcs(p.content));
        struct stat st {};
        ASSERT_EQ(::stat((out.path().toStdString() + "/client.eng").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0111u);
    }
    if (ran == 0) GTEST_SKIP() << "neither bsdtar nor unar is installed";
}

TEST(PackPkd, DamageIsAnErrorAndLeavesNoFile) {
    Packed p;
    MakePack(p);
    const std::string good = Slurp(p.archive);
    // The data is stored uncompressed, so its first line shows where the content of client.eng
    // begins.
    const size_t program = good.find("#!/bin/sh");
    ASSERT_NE(program, std::string::npos);
    // The first place where the name occurs is the name field of its file header.
    const size_t header = good.find("client.eng");
    const struct {
        const char* what;
        size_t at;
        std::string steps;
        int end;
    } cases[] = {
        // A data byte: the CRC check fails, the walk goes on to the next entry.
        {"data", program + 100, "client.eng=12 docs\\read me.txt=0 empty=0 pager.wav=0 ", ERAR_END_ARCHIVE},
        // A header byte: the header CRC fails and the walk ends there.
        {"header", header + 3, "", ERAR_BAD_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        // Flips a single bit. In the header row the 'e' of client.eng becomes 'E', still a
        // well-formed name, so nothing but the header CRC can tell. Each round starts from the
        // good bytes, so the damage does not add up.
        bad[c.at] = static_cast<char>(bad[c.at] ^ 0x20);
        Spit(p.archive, bad);
        QTemporaryDir out;
        Walk w = WalkArchive(p.archive, RAR_EXTRACT, out.path().toStdString());
        EXPECT_EQ(Describe(w.steps), c.steps);
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(FilesBelow(out.path().toStdString()).count("client.eng"), 0u);
        // Entries that did come out must be right: damage to one may not spill over into the next.
        for (auto& [name, crc] : FilesBelow(out.path().toStdString())) EXPECT_EQ(crc, CrcOf(p.content[name])) << name;
    }
}

TEST(PackPkd, UnsafeNamesAreRefusedAndTheWalkGoesOn) {
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    const std::string src = root + "/src";
    Spit(src, "payload");
    QDir().mkpath(QString::fromStdString(root + "/dest"));
    // Steps up with either separator, rooted paths, and drive letters with and without a
    // backslash. a/../b is refused although it would end up inside the folder: a step up is
    // enough. ok.txt comes last to show that the walk gets past the refusals.
    const char* names[] = {"..\\x", "/etc/x", "\\x", "C:\\x", "c:x", "a\\..\\..\\x", "a/../b", "ok.txt"};
    std::vector<std::string> pairs;
    std::string expected;
    for (const char* n : names) {
        pairs.push_back(n);
        pairs.push_back(src);
        // The packer stores slashes as backslashes, so /etc/x is reported as \etc\x.
        std::string stored = n;
        for (char& ch : stored)
            if (ch == '/') ch = '\\';
        expected += stored + (std::string(n) == "ok.txt" ? "=0 " : "=16 ");
    }
    ASSERT_EQ(RunPack(root + "/evil.pkd", pairs), 0);
    Walk w = WalkArchive(root + "/evil.pkd", RAR_EXTRACT, root + "/dest");
    EXPECT_EQ(Describe(w.steps), expected);
    EXPECT_EQ(w.end, ERAR_END_ARCHIVE);
    // Searched from the root and not from dest, so that a file written one level up would be seen.
    // The source and the archive are the test's own and are taken out first.
    auto all = FilesBelow(root);
    all.erase("src");
    all.erase("evil.pkd");
    EXPECT_EQ(all, (std::map<std::string, unsigned>{{"dest/ok.txt", CrcOf("payload")}}));
}

// Rewrites the file headers of one of our archives in place: `edit` gets each
// header's bytes (name at offset 32) and may change host, attributes or the
// name's bytes (not its length); the header CRC is set to match.
void EditHeaders(const std::string& archive, const std::function<void(std::string& header)>& edit) {
    std::string a = Slurp(archive);
    // Reads two bytes, low one first: 34 12 gives 0x1234. The casts to unsigned char matter,
    // because a negative char would set all the higher bits as well.
    auto u16 = [&](std::size_t p) {
        return unsigned(static_cast<unsigned char>(a[p])) | unsigned(static_cast<unsigned char>(a[p + 1])) << 8;
    };
    std::size_t at = 7 + 13;  // marker and main header of our packer
    // Byte 2 holds the block type. The loop ends at the first block that is no file header, or
    // when fewer than 7 bytes are left.
    while (at + 7 <= a.size() && static_cast<unsigned char>(a[at + 2]) == 0x74) {
        const unsigned size = u16(at + 5);
        // The size of the packed data is four bytes, read as two halves: for "payload" the low
        // half is 7 and the high half 0.
        const std::size_t data = u16(at + 7) | std::size_t(u16(at + 9)) << 16;
        std::string h = a.substr(at, size);
        edit(h);
        // The CRC covers the header from byte 2 on, that is without its own two bytes, and keeps
        // the low 16 bits. It has to be worked out after `edit`, or the reader would take the
        // entry for damaged.
        const unsigned crc = Crc32(h.data() + 2, h.size() - 2) & 0xFFFF;
        h[0] = static_cast<char>(crc & 0xFF);
        h[1] = static_cast<char>(crc >> 8);
        a.replace(at, size, h);
        // Goes past header and data to the next header: win1.txt has 32 + 8 bytes of header and 7
        // of data, so 47. This is why `edit` must keep the length.
        at += size + data;
    }
    Spit(archive, a);
}

// Puts the host at offset 15 and the attributes at 28 to 31, low byte first, so 0x20 becomes 20 00
// 00 00. Leaves the CRC stale; EditHeaders renews it after the edit.
void SetHost(std::string& h, unsigned host, std::uint32_t attr) {
    h[15] = static_cast<char>(host);
    for (int i = 0; i < 4; ++i) h[28 + i] = static_cast<char>((attr >> (8 * i)) & 0xFF);
}

// A link or device entry of a Unix host is refused; the entries after it,
// from a Windows host, are files like any other.
TEST(PackPkd, AfterALinkOrDeviceEntryWindowsEntriesAreFiles) {
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    Spit(root + "/src", "payload");
    QDir().mkpath(QString::fromStdString(root + "/dest"));
    ASSERT_EQ(RunPack(root + "/mixed.pkd", {"link", root + "/src", "win1.txt", root + "/src", "fifo", root + "/src",
                                            "win2.txt", root + "/src"}),
              0);
    // All four entries were packed from one plain file; the edit alone makes a link and a FIFO of
    // two of them. They alternate with the Windows entries so that anything carried over from a
    // refused entry would show in the next.
    EditHeaders(root + "/mixed.pkd", [](std::string& h) {
        // The name is the last part of these headers, so everything from offset 32 on belongs to
        // it.
        const std::string name = h.substr(32);
        if (name == "link") SetHost(h, RAR_HOST_UNIX, S_IFLNK | 0777);
        else if (name == "fifo") SetHost(h, RAR_HOST_UNIX, S_IFIFO | 0644);
        else SetHost(h, RAR_HOST_WIN32, 0x20);  // an archived file
    });
    Walk w = WalkArchive(root + "/mixed.pkd", RAR_EXTRACT, root + "/dest");
    EXPECT_EQ(Describe(w.steps), "link=16 win1.txt=0 fifo=16 win2.txt=0 ");
    EXPECT_EQ(FilesBelow(root + "/dest"),
              (std::map<std::string, unsigned>{{"win1.txt", CrcOf("payload")}, {"win2.txt", CrcOf("payload")}}));
}

// Names come as ANSI text (code page 1252): the destination folder and a
// name stored by a Windows host reach the disk in UTF-8; a Unix host's name
// is the file system's own already.
TEST(PackPkd, AnsiNamesAreWrittenInTheFileSystemsEncoding) {
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    Spit(root + "/src", "payload");
    // The folder's name in UTF-8. The walk below gives the same name in code page 1252, where the
    // three special characters are the single bytes FC, DF and 80.
    const std::string folderUtf8 = root + "/M\xC3\xBCll \xC3\x9F \xE2\x82\xAC";
    QDir().mkpath(QString::fromStdString(folderUtf8));
    ASSERT_EQ(RunPack(root + "/names.pkd", {"Gruesse_X.txt", root + "/src", "unix-\xC3\xA4.txt", root + "/src"}), 0);
    EditHeaders(root + "/names.pkd", [](std::string& h) {
        // The other entry keeps the Unix host the packer gave it, so its UTF-8 name must reach the
        // disk unchanged.
        if (h.substr(32) != "Gruesse_X.txt") return;
        SetHost(h, RAR_HOST_WIN32, 0x20);
        // Both names have 13 bytes; the two underscores fill up the new one. The literal is split
        // before the 'e', which would otherwise be read as another digit of the hex escape.
        h.replace(32, 13,
                  "Gr\xFC\xDF"
                  "e \x80.txt__");  // same length
    });
    Walk w = WalkArchive(root + "/names.pkd", RAR_EXTRACT, root + "/M\xFCll \xDF \x80");
    // The header still reports the stored bytes; the conversion shows in the names on disk alone.
    EXPECT_EQ(Describe(w.steps),
              "Gr\xFC\xDF"
              "e \x80.txt__=0 unix-\xC3\xA4.txt=0 ");
    EXPECT_EQ(FilesBelow(folderUtf8), (std::map<std::string, unsigned>{{"Gr\xC3\xBC\xC3\x9F"
                                                                        "e \xE2\x82\xAC.txt__",
                                                                        CrcOf("payload")},
                                                                       {"unix-\xC3\xA4.txt", CrcOf("payload")}}));
    // Counted from the root, so that extra files in a second folder, named with the raw 1252
    // bytes, would not go unnoticed.
    auto all = FilesBelow(root);
    EXPECT_EQ(all.size(), 4u) << "the source, the archive and the two files in the UTF-8 folder";
}

}  // namespace
