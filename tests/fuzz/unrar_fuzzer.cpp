// libFuzzer harness over the RAR library calls the installer makes: open,
// read every header, and test, skip or extract each entry. Every walk must
// end: one that reads more headers than the input has bytes, or changes
// volume more often than that, is a hang and stops the run.
//
// Built and run by scripts/fuzz.sh; tests/fuzz/corpus holds small archives of
// our own making that once made the walk go on for ever.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/unrar.h"

using namespace win;

namespace {

std::string g_dir;
std::size_t g_limit = 0;
std::size_t g_volumeChanges = 0;

void Hang(const char* what) {
    std::fprintf(stderr, "unrar_fuzzer: the walk does not end (%s)\n", what);
    __builtin_trap();
}

int VolumeChange(char*, int mode) {
    if (++g_volumeChanges > g_limit) Hang("volume changes");
    return mode == RAR_VOL_ASK ? -1 : 1;  // nobody to ask for a missing volume
}

int ProcessData(unsigned char*, int size) {
    if (size < 0) Hang("negative block");
    return 1;
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemoveTree(const std::string& path) { ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

void Walk(const std::string& archive, int op, const char* dest) {
    RAROpenArchiveData od;
    od.ArcName = archive.c_str();
    od.OpenMode = RAR_OM_EXTRACT;
    char comment[1024];
    od.CmtBuf = comment;
    od.CmtBufSize = sizeof comment;
    RARHANDLE h = RAROpenArchive(&od);
    if (!h) return;
    if (od.OpenResult == ERAR_SUCCESS) {
        RARSetChangeVolProc(h, VolumeChange);
        RARSetProcessDataProc(h, ProcessData);
        RARHeaderData hd;
        hd.CmtBuf = comment;
        hd.CmtBufSize = sizeof comment;
        g_volumeChanges = 0;
        for (std::size_t n = 0;; ++n) {
            if (n > g_limit) Hang("headers");
            if (RARReadHeader(h, &hd) != ERAR_SUCCESS) break;
            if (hd.Flags & RHDF_ENCRYPTED) RARSetPassword(h, "secret");
            int r = RARProcessFile(h, op, dest, nullptr);
            // As the installer does: a bad entry or one that cannot be
            // created is passed over, anything else ends the walk.
            if (r != ERAR_SUCCESS && r != ERAR_BAD_DATA && r != ERAR_ECREATE && r != ERAR_MISSING_PASSWORD &&
                r != ERAR_UNKNOWN_FORMAT)
                break;
        }
    }
    RARCloseArchive(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/unrar_fuzzer.XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_dir = templ;
    std::atexit([] { RemoveTree(g_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every header takes at least 7 bytes: more headers or volume changes
    // than bytes can only be a walk that has turned round.
    g_limit = size + 16;
    // The last byte picks the name, so the volume naming is fuzzed too: a
    // name without a number, with the new numbering, with the old one.
    static const char* const names[] = {"setup.rar", "setup.part1.rar", "setup.r00"};
    const std::string archive = g_dir + "/" + names[size ? data[size - 1] % 3 : 0];
    const std::string out = g_dir + "/out";
    if (FILE* f = std::fopen(archive.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    Walk(archive, RAR_TEST, nullptr);
    Walk(archive, RAR_SKIP, nullptr);
    ::mkdir(out.c_str(), 0700);
    Walk(archive, RAR_EXTRACT, out.c_str());
    RemoveTree(out);
    ::unlink(archive.c_str());
    return 0;
}
