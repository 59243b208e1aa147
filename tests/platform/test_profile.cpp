/*
 * Exercises INI settings storage through the TIniFile class and the profile functions beneath it,
 * using real files in temporary folders. Most tests write raw bytes, read or edit them through the
 * store, then compare values, whole file contents or the folder listing, so line endings, order
 * and leftover files count as well. A bare name such as Server.ini resolves into the current
 * test's TempWinDir, while an absolute path is used as it stands. Environment variables,
 * permissions and the file-size limit outlive a single call, so the tests that change them put
 * them back.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "platform/inifiles.h"
#include "platform/profile.h"
#include "platform/sysutils.h"
#include "tests/common/files.h"
#include "tests/common/testing.h"

using testing_support::TempWinDir;

namespace {

// Names starting with a dot are kept, so a leftover temporary file shows up in the comparisons. A
// folder that cannot be opened gives the same empty set as an empty one.
std::set<std::string> FolderEntries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value removes the variable for the scope instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* o = std::getenv(name)) {
            // The text is copied because the pointer from getenv need not survive the setenv or
            // unsetenv below.
            old_ = o;
            had_ = true;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    // Tells a variable that was unset from one that was set to empty text, since old_ is empty in
    // both cases.
    bool had_ = false;
};

TEST(Profile, WindowsDirectoryComesFromTheEnvironment) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv w("BRAMBIX_WINDIR", nullptr);
        ScopedEnv x("XDG_CONFIG_HOME", nullptr);
        // With neither variable set, the folder falls back to .config under HOME.
        EXPECT_EQ(win::GetWindowsDirectory(), "/home/someone/.config/brambix");
    }
    {
        ScopedEnv w("BRAMBIX_WINDIR", nullptr);
        ScopedEnv x("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(win::GetWindowsDirectory(), "/xdg/brambix");
    }
    {
        ScopedEnv w("BRAMBIX_WINDIR", "/win");
        ScopedEnv x("XDG_CONFIG_HOME", "/xdg");
        // BRAMBIX_WINDIR wins over XDG_CONFIG_HOME and is taken whole, with no program folder
        // appended.
        EXPECT_EQ(win::GetWindowsDirectory(), "/win");
        EXPECT_EQ(win::ProfilePath("Server.ini"), "/win/Server.ini");
        EXPECT_EQ(win::ProfilePath("/elsewhere/x.ini"), "/elsewhere/x.ini");
    }
}

// What the programs' settings read back for the value in the file.
struct ValueCase {
    const char* stored;  // the text after "key=" in the file
    char kind;           // 'i' integer (default 415), 'b' Boolean, 's' text (default "dflt")
    bool boolDefault;
    const char* expected;  // integer in decimal, "1"/"0", or the text
};

TEST(Profile, ValueRules) {
    // The hexadecimal cases give 1*256 + 10*16 + 0 = 416, one off the default 415, so falling back
    // cannot pass for parsing. 4294967296 is 2^32, one more than 32 bits hold, and gives the
    // default rather than wrapping to 0. Booleans are read as integers: nonzero is true, and text
    // that is no number gives the default. Text loses its outer blanks and then one enclosing pair
    // of quotes, so blanks inside the quotes survive and a lone quote stays.
    const ValueCase cases[] = {
        {"416", 'i', false, "416"},
        {"0x1A0", 'i', false, "416"},
        {"0X1a0", 'i', false, "416"},
        {"$1A0", 'i', false, "416"},
        {"-5", 'i', false, "-5"},
        {"+7", 'i', false, "7"},
        {"  42  ", 'i', false, "42"},
        {"\"42\"", 'i', false, "42"},
        {"0x", 'i', false, "415"},
        {"0x-5", 'i', false, "415"},
        {"0x123456789", 'i', false, "415"},
        {"-0x10", 'i', false, "415"},
        {"word", 'i', false, "415"},
        {"", 'i', false, "415"},
        {"12a", 'i', false, "415"},
        {"4294967296", 'i', false, "415"},
        {"2", 'b', false, "1"},
        {"-1", 'b', false, "1"},
        {"0", 'b', true, "0"},
        {"$0", 'b', true, "0"},
        {"word", 'b', false, "0"},
        {"word", 'b', true, "1"},
        {"", 'b', true, "1"},
        {"", 's', false, ""},
        {"  spaced  out  ", 's', false, "spaced  out"},
        {"\" kept blanks \"", 's', false, " kept blanks "},
        {"\"a\"b\"", 's', false, "a\"b"},
        {"\"", 's', false, "\""},
        {"IP\xB4s m\xFC"
         "ssen",
         's', false,
         "IP\xB4s m\xFC"
         "ssen"},
        {"a=b", 's', false, "a=b"},
    };
    TempWinDir dir;
    for (const auto& c : cases) {
        dir.write("Server.ini", std::string("[Windows0]\r\nkey=") + c.stored + "\r\n");
        win::TIniFile ini("Server.ini");
        std::string got;
        switch (c.kind) {
        case 'i': got = std::to_string(ini.ReadInteger("Windows0", "key", 415)); break;
        case 'b': got = ini.ReadBool("Windows0", "key", c.boolDefault) ? "1" : "0"; break;
        default: got = ini.ReadString("Windows0", "key", "dflt"); break;
        }
        EXPECT_EQ(got, c.expected) << "stored \"" << c.stored << '"';
    }
}

TEST(Profile, MissingFileSectionOrKeyGiveTheDefault) {
    TempWinDir dir;
    // The object is made before its file exists, and the same object must find the file written
    // further down.
    win::TIniFile ini("Server.ini");
    EXPECT_EQ(ini.ReadString("Config0", "Port", "1007"), "1007");
    EXPECT_FALSE(ini.SectionExists("Config0"));
    dir.write("Server.ini", "[Config0]\r\nHost=x\r\n[Other]\r\nPort=5\r\n");
    // Port now exists, but only under [Other], so a search running past the end of [Config0] would
    // wrongly return 5.
    EXPECT_EQ(ini.ReadString("Config0", "Port", "1007"), "1007");
    EXPECT_EQ(ini.ReadInteger("Config1", "Port", 1007), 1007);
    EXPECT_TRUE(ini.ReadBool("About0", "Show", true));
    EXPECT_FALSE(ini.ValueExists("Config0", "Port"));
    EXPECT_TRUE(ini.ValueExists("Config0", "Host"));
}

TEST(Profile, LongValuesAreCutAt1023Characters) {
    TempWinDir dir;
    std::string longValue(2000, 'n');
    // Index 1022 holds the last of the 1023 characters kept, so a cut one character too early
    // would lose the L.
    longValue[1022] = 'L';
    dir.write("client.ini", "[Config0]\r\nNick=" + longValue + "\r\n");
    win::TIniFile ini("client.ini");
    EXPECT_EQ(ini.ReadString("Config0", "Nick", ""), longValue.substr(0, 1023));

    char small[5];
    // Five bytes hold four characters and the terminating null, and the returned length leaves out
    // the null.
    EXPECT_EQ(win::GetPrivateProfileString("Config0", "Nick", "", small, sizeof small, "client.ini"), 4u);
    EXPECT_STREQ(small, "nnnn");
    bool found = false;
    // The limit belongs to the two calls above: ProfileReadString returns all 2000 characters.
    EXPECT_EQ(win::ProfileReadString("client.ini", "Config0", "Nick", "", &found), longValue);
    EXPECT_TRUE(found);
}

TEST(Profile, ReadsLfFilesAndTakesTheFirstOfDuplicates) {
    TempWinDir dir;
    dir.write("Server.ini",
              "stray line before any section\n"
              "[Accept0]\n0=10.0.0.*\n1=first\n; 1=comment\n1=second\n"
              "[Accept0]\n2=in a second copy\n");
    win::TIniFile ini("Server.ini");
    EXPECT_EQ(ini.ReadString("Accept0", "0", ""), "10.0.0.*");
    EXPECT_EQ(ini.ReadString("Accept0", "1", ""), "first");
    // The key list names 1 once despite its duplicate, skips the commented line and stops at the
    // first [Accept0], so 2 is missing.
    EXPECT_EQ(win::ProfileSectionKeys("Server.ini", "accept0"), (std::vector<std::string>{"0", "1"}));
}

TEST(Profile, NamesAreComparedWithoutCase) {
    TempWinDir dir;
    dir.write("server.ini", "[WINDOWS0]\r\nWidth=500\r\n");
    win::TIniFile ini("Server.ini");
    // The path returned carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(win::ProfilePath("Server.ini"), dir.file("server.ini"));
    EXPECT_EQ(ini.ReadInteger("windows0", "WIDTH", 415), 500);
    EXPECT_TRUE(ini.SectionExists("Windows0"));
    EXPECT_TRUE(ini.ValueExists("windows0", "width"));

    ini.WriteInteger("Windows0", "WIDTH", 416);
    ini.WriteInteger("windows0", "Height", 180);
    EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"server.ini"}));
    // An existing section or key keeps the spelling it has in the file: WIDTH changes the Width
    // line. Height is new and takes the caller's spelling.
    EXPECT_EQ(dir.read("server.ini"), "[WINDOWS0]\r\nWidth=416\r\nHeight=180\r\n");

    // The client reads "Client.ini" and writes "client.ini": one file.
    win::TIniFile("client.ini").WriteString("Config0", "Nick", "wendy");
    EXPECT_EQ(win::TIniFile("Client.ini").ReadString("Config0", "Nick", "??"), "wendy");
    EXPECT_EQ(win::ProfilePath("CLIENT.INI"), dir.file("client.ini"));
}

TEST(Profile, ChoosesOneCaseVariantDeterministically) {
    TempWinDir dir;
    dir.write("sErver.ini", "[a]\r\nk=sErver\r\n");
    dir.write("serveR.ini", "[a]\r\nk=serveR\r\n");
    // The names first differ at their second byte, where E (0x45) sorts before e (0x65).
    EXPECT_EQ(win::ProfilePath("Server.ini"), dir.file("sErver.ini"));  // first in byte order
    // A capital S (0x53) sorts before s (0x73), so this third file comes ahead of both others and
    // becomes the choice for every spelling.
    dir.write("Server.ini", "[a]\r\nk=Server\r\n");
    // Every spelling, the exact one included, reaches the same file.
    for (const char* name : {"Server.ini", "server.ini", "sErver.ini", "SERVER.INI"})
        EXPECT_EQ(win::ProfilePath(name), dir.file("Server.ini")) << name;
}

TEST(Profile, AValueWrittenUnderOneSpellingReadsBackUnderTheOtherWithBothFilesPresent) {
    TempWinDir dir;
    dir.write("Client.ini", "[Config0]\r\nNick=old\r\n");
    dir.write("client.ini", "[Config0]\r\nNick=old\r\n");
    // Both files start with the same old value, so if the two spellings reached different files,
    // the read below would still return it.
    win::TIniFile("client.ini").WriteString("Config0", "Nick", "new");
    EXPECT_EQ(win::TIniFile("Client.ini").ReadString("Config0", "Nick", "??"), "new");
    win::TIniFile("Client.ini").WriteString("Config0", "Nick", "newer");
    EXPECT_EQ(win::TIniFile("client.ini").ReadString("Config0", "Nick", "??"), "newer");
}

TEST(Profile, RewriteKeepsWhatItDidNotTouch) {
    TempWinDir dir;
    dir.write("Server.ini",
              "; written by hand\n"
              "[Windows0]\n"
              "width = 500\n"
              "note without equals sign\n"
              "height=180\n"
              "\n"
              "; the port\n"
              "[Config0]\r\n"
              "Port=1007\r\n"
              "[Accept0]\r\n"
              "0=\xB4odd\xFF bytes\r\n");
    win::TIniFile ini("Server.ini");
    ini.WriteInteger("Windows0", "width", -20);  // replaced in place
    ini.WriteInteger("Windows0", "xpos", 7);     // appended after the section's last key
    ini.WriteBool("About0", "Show", false);      // new section at the end
    // One edit rewrites every line ending as CRLF, while the other bytes of untouched lines stay,
    // including those that are not valid UTF-8. The replaced line loses the blanks around its
    // equals sign. The key xpos goes in before the blank line that closes its section, and a new
    // section gets a blank line in front of it.
    EXPECT_EQ(dir.read("Server.ini"),
              "; written by hand\r\n"
              "[Windows0]\r\n"
              "width=-20\r\n"
              "note without equals sign\r\n"
              "height=180\r\n"
              "xpos=7\r\n"
              "\r\n"
              "; the port\r\n"
              "[Config0]\r\n"
              "Port=1007\r\n"
              "[Accept0]\r\n"
              "0=\xB4odd\xFF bytes\r\n"
              "\r\n"
              "[About0]\r\n"
              "Show=0\r\n");
    // No temporary file may stay behind after three separate writes.
    EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"Server.ini"}));
}

TEST(Profile, EraseSectionAndDeleteKey) {
    TempWinDir dir;
    dir.write("Server.ini",
              "[Accept0]\r\n0=1.2.3.4\r\n1=5.6.7.8\r\n"
              "[Deny0]\r\n0=9.9.9.9\r\n0=dup\r\n1=keep\r\n"
              "[accept0]\r\n3=old copy\r\n");
    win::TIniFile ini("Server.ini");
    ini.EraseSection("ACCEPT0");
    EXPECT_FALSE(ini.SectionExists("Accept0"));
    ini.DeleteKey("Deny0", "0");
    EXPECT_FALSE(ini.ValueExists("Deny0", "0"));
    // Erasing took both copies of the section whatever their case, and deleting took both 0 lines,
    // the duplicate included.
    EXPECT_EQ(dir.read("Server.ini"), "[Deny0]\r\n1=keep\r\n");

    // Nothing to erase or delete is no error, with or without a file.
    ini.EraseSection("Accept0");
    ini.DeleteKey("Deny0", "7");
    win::TIniFile("Nothing.ini").EraseSection("Accept0");
    win::TIniFile("Nothing.ini").DeleteKey("Accept0", "0");
    // Nothing.ini is absent here: an edit with nothing to remove must not create the file.
    EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"Server.ini"}));

    // The list sections are erased, then written whole.
    ini.EraseSection("Deny0");
    ini.WriteString("Deny0", "0", "");
    EXPECT_TRUE(ini.ValueExists("Deny0", "0"));
    // A key with empty text counts as present, so the read gives the empty text and not the
    // default.
    EXPECT_EQ(ini.ReadString("Deny0", "0", "** ENDE **"), "");
    EXPECT_EQ(dir.read("Server.ini"), "[Deny0]\r\n0=\r\n");
}

TEST(Profile, WriteCreatesTheSettingsFolder) {
    TempWinDir dir;
    std::string nested = dir.path() + "/a/b/brambix";
    // Declared after dir and so destroyed before it, which puts the variable back while the
    // temporary folder still exists.
    ScopedEnv w("BRAMBIX_WINDIR", nested.c_str());
    // Three levels of folders are missing at this point, and the write has to make all of them.
    ASSERT_TRUE(win::WritePrivateProfileString("Config0", "Port", "2000", "Server.ini"));
    EXPECT_EQ(win::TIniFile("Server.ini").ReadString("Config0", "Port", ""), "2000");
    EXPECT_EQ(FolderEntries(nested), (std::set<std::string>{"Server.ini"}));
}

TEST(Profile, ValueWithALineBreakCannotInjectLines) {
    TempWinDir dir;
    win::TIniFile ini("client.ini");
    ini.WriteString("Config0", "Nick", "evil\r\n[Config0]\r\nHost=x");
    // The value ends at its first line break and the rest is dropped, so neither the second header
    // nor the Host line reaches the file.
    EXPECT_EQ(dir.read("client.ini"), "[Config0]\r\nNick=evil\r\n");
}

// A file changed in place right after a read, even to the same size and
// with its old modification time put back, must be read anew.
TEST(Profile, SeesFilesChangedBehindItsBack) {
    TempWinDir dir;
    win::TIniFile ini("Server.ini");
    auto backdate = [&] {
        // The array holds the access time and then the modification time, both set to one fixed
        // moment. With 1111 and 2222 equally long, neither size nor modification time tells the
        // two versions apart.
        timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimes(dir.file("Server.ini").c_str(), times), 0);
    };
    dir.write("Server.ini", "[Config0]\r\nPort=1111\r\n");
    backdate();
    EXPECT_EQ(ini.ReadString("Config0", "Port", ""), "1111");
    // Reading twice lets a remembered copy come into use before the file changes underneath it.
    EXPECT_EQ(ini.ReadString("Config0", "Port", ""), "1111");
    dir.write("Server.ini", "[Config0]\r\nPort=2222\r\n");
    backdate();
    EXPECT_EQ(ini.ReadString("Config0", "Port", ""), "2222");
    ini.WriteString("Config0", "Port", "3333");
    backdate();
    EXPECT_EQ(ini.ReadString("Config0", "Port", ""), "3333");
}

// Ways to make the next write fail. Each returns false when it cannot work
// here (permissions do not stop root), and undoes itself in `undo`.
struct FailureWay {
    const char* name;
    // The return value says whether the failure is in force. The caller runs undo in either case,
    // so a way that changes something must set undo even when it then returns false.
    std::function<bool(TempWinDir&, std::function<void()>& undo)> arm;
};

TEST(Profile, FailedWriteKeepsTheOldFileAndNamesIt) {
    const std::string original = "; keep me\r\n[Config0]\r\nPort=1007\r\n";
    const FailureWay ways[] = {
        {"read-only folder",
         [](TempWinDir& d, std::function<void()>& undo) {
             // Without write permission on the folder, no file can be created in it or renamed
             // within it.
             chmod(d.path().c_str(), 0500);
             // The path is copied into the lambda, so undo does not depend on the reference d.
             undo = [p = d.path()] { chmod(p.c_str(), 0700); };
             return access(d.path().c_str(), W_OK) != 0;  // root writes anyway
         }},
        {"full disk",
         [](TempWinDir&, std::function<void()>& undo) {
             rlimit old{};
             getrlimit(RLIMIT_FSIZE, &old);
             rlimit small = old;
             // Only the soft limit is lowered, which an ordinary process may raise again up to the
             // hard limit.
             small.rlim_cur = 16;
             // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is
             // ignored, the write fails with an error instead, so this has to come before
             // setrlimit.
             auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
                 std::signal(SIGXFSZ, oldHandler);
                 return false;
             }
             undo = [old, oldHandler] {
                 setrlimit(RLIMIT_FSIZE, &old);
                 std::signal(SIGXFSZ, oldHandler);
             };
             return true;
         }},
    };
    int ran = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TempWinDir dir;
        dir.write("Server.ini", original);
        // Starts as a function that does nothing, because a way may return false before it has set
        // undo.
        std::function<void()> undo = [] {};
        bool armed = way.arm(dir, undo);
        if (armed) {
            ++ran;
            errno = 0;
            // The hundred nines alone go past the 16-byte limit.
            bool ok = win::WritePrivateProfileString("Config0", "Port", std::string(100, '9').c_str(), "server.ini");
            // Saved at once, since the calls that follow may change errno.
            int err = errno;
            std::string message;
            try {
                win::TIniFile("server.ini").WriteString("Config0", "Port", std::string(100, '9'));
            } catch (const win::EIniFileException& e) {
                message = e.Message();
            }
            // Runs before the checks, so that reporting a failure and reading the folder happen
            // under normal limits and permissions.
            undo();
            EXPECT_FALSE(ok);
            EXPECT_NE(err, 0);
            // The calls said server.ini, but the message names the file as it is spelled on disk.
            EXPECT_EQ(message, "Unable to write to " + dir.file("Server.ini"));
        } else {
            undo();
        }
        EXPECT_EQ(dir.read("Server.ini"), original);
        EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"Server.ini"}));
    }
    // If neither way took effect, nothing was tested, and a skip says so where a pass would
    // mislead.
    if (ran == 0) GTEST_SKIP() << "no way to make a write fail here";
}

TEST(Profile, TargetThatIsAFolderFailsWithErrno) {
    TempWinDir dir;
    ASSERT_EQ(mkdir(dir.file("Server.ini").c_str(), 0700), 0);
    errno = 0;
    EXPECT_FALSE(win::WritePrivateProfileString("Config0", "Port", "1", "Server.ini"));
    EXPECT_EQ(errno, EISDIR);
    // Erasing from a missing file is no error, but a folder in the file's place is, even though
    // there is no section to erase. Reading from it still gives the default.
    EXPECT_THROW(win::TIniFile("Server.ini").EraseSection("Config0"), win::EIniFileException);
    EXPECT_EQ(win::TIniFile("Server.ini").ReadString("Config0", "Port", "1007"), "1007");
}

// Edits made together give the bytes the same edits give one call at a time,
// with one replacement of the file instead of one per edit.
TEST(Profile, EditsTogetherGiveTheSameFileInOneReplacement) {
    using E = win::TProfileEdit;
    // An edit without a key erases the section, and one with a key but no value deletes that key.
    // Order matters: each list section is erased before its new entries are written.
    const std::vector<E> shutdown = {
        {"Accept0", std::nullopt, std::nullopt},
        {"Accept0", "0", "10.0.0.*"},
        {"Deny0", std::nullopt, std::nullopt},
        {"Deny0", "0", "1.1.1.1"},
        {"Deny0", "1", "2.2.2.2"},
        {"Deny0", "2", "3.3.3.*"},
        {"Security0", "deny", "1"},
        {"Windows0", "width", "415"},
        {"Config0", "Port", "2000"},
        {"Config0", "Old", std::nullopt},
    };
    const struct {
        const char* what;
        const char* before;  // nullptr: no file
        std::vector<E> edits;
    } cases[] = {
        {"no file", nullptr, shutdown},
        {"a file with comments, other sections and duplicates",
         "; mine\r\n[Deny0]\r\n0=9.9.9.9\r\n1=8.8.8.8\r\n3=7.7.7.7\r\n[Other]\r\nx=1\n[deny0]\r\n0=6.6.6.6\r\n"
         "[Config0]\r\nOld=1\r\nPort=1007\r\n",
         shutdown},
        {"erasures only, nothing to erase",
         "[Config0]\r\nPort=1\r\n",
         {{"Accept0", std::nullopt, std::nullopt}, {"Config0", "None", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One folder takes the edits call by call and the other takes them together, each under an
        // absolute path, so neither result touches the other.
        QTemporaryDir one, all;
        const std::string single = one.path().toStdString() + "/Server.ini";
        const std::string together = all.path().toStdString() + "/Server.ini";
        if (c.before) {
            testing_support::Spit(single, c.before);
            testing_support::Spit(together, c.before);
        }
        for (const E& e : c.edits)
            ASSERT_TRUE(win::WritePrivateProfileString(e.section.c_str(), e.key ? e.key->c_str() : nullptr,
                                                       e.value ? e.value->c_str() : nullptr, single.c_str()));
        bool ok = false;
        int renames = testing_support::RenamesOnto(all.path().toStdString(), "Server.ini", [&] {
            ok = win::WritePrivateProfileEdits(c.edits, together.c_str());
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(testing_support::Slurp(together), testing_support::Slurp(single));
        // The expected count comes from the call-by-call result. The erasures that find nothing
        // leave the bytes equal, so not even one replacement is allowed.
        const bool changes = c.before == nullptr || testing_support::Slurp(single) != c.before;
        EXPECT_EQ(renames, changes ? 1 : 0);
        // One entry is the file itself, so a leftover temporary file would make it two.
        EXPECT_EQ(FolderEntries(all.path().toStdString()).size(), c.before || changes ? 1u : 0u);
    }
}

// A write killed between creating its temporary file and renaming it leaves
// the temporary file: the file's next write removes it, and only it.
TEST(Profile, TheNextWriteRemovesTemporaryFilesOfKilledWrites) {
    TempWinDir dir;
    dir.write("Server.ini", "[Config0]\r\nPort=1007\r\n");
    // The child exits at once and waitpid collects it, which yields a process number that no
    // longer belongs to a running or waiting process.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const std::string dead = std::to_string(gone);
    // The parent of the test is another process that is still running, so its number stands for a
    // live writer.
    const std::string alive = std::to_string(getppid());
    // A temporary name is a dot, the file's name, .tmp, the writer's process number, a dash and a
    // further number. Of the kept names, .Server.ini.tmpx-1 has no process number and so does not
    // match.
    const std::string stale[] = {".Server.ini.tmp" + dead + "-0", ".Server.ini.tmp" + dead + "-17"};
    const std::string kept[] = {".Server.ini.tmp" + alive + "-3",  // its writer may still be at it
                                ".client.ini.tmp" + dead + "-0",   // another file's
                                ".Server.ini.tmpx-1", "Server.ini.bak"};
    for (const auto& n : stale) dir.write(n, "[Config0]\r\nPort=half");
    for (const auto& n : kept) dir.write(n, "other");
    win::TIniFile("Server.ini").WriteString("Config0", "Port", "2000");
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert("Server.ini");
    EXPECT_EQ(FolderEntries(dir.path()), expected);
    EXPECT_EQ(dir.read("Server.ini"), "[Config0]\r\nPort=2000\r\n");
}

// Gathered writes reach the file only with UpdateFile, all at once; a failed
// UpdateFile names the file and leaves it as it was.
TEST(Profile, IniFileGathersWritesUntilUpdateFile) {
    TempWinDir dir;
    const std::string before = "[Deny0]\r\n0=1.1.1.1\r\n";
    dir.write("Server.ini", before);
    win::TIniFile ini("Server.ini");
    ini.BeginUpdate();
    ini.EraseSection("Deny0");
    ini.WriteString("Deny0", "0", "2.2.2.2");
    ini.WriteBool("Security0", "deny", true);
    EXPECT_EQ(dir.read("Server.ini"), before);
    // Reads during gathering still answer from the file and do not see the waiting edits.
    EXPECT_EQ(ini.ReadString("Deny0", "0", ""), "1.1.1.1");
    int renames = testing_support::RenamesOnto(dir.path(), "Server.ini", [&] { ini.UpdateFile(); });
    EXPECT_EQ(renames, 1);
    // The old [Deny0] entry is gone and the new one stands in its place, because the edits are
    // applied in the order they were made.
    EXPECT_EQ(dir.read("Server.ini"), "[Deny0]\r\n0=2.2.2.2\r\n\r\n[Security0]\r\ndeny=1\r\n");
    // Gathering has ended: the next write goes straight to the file.
    ini.WriteString("Config0", "Port", "1");
    EXPECT_NE(dir.read("Server.ini").find("Port=1"), std::string::npos);

    ASSERT_EQ(unlink(dir.file("Server.ini").c_str()), 0);
    // A folder under the file's name makes the write fail. The gathering calls go through, and the
    // error comes only from UpdateFile.
    ASSERT_EQ(mkdir(dir.file("Server.ini").c_str(), 0700), 0);
    ini.BeginUpdate();
    ini.WriteString("Config0", "Port", "2");
    EXPECT_THROW(ini.UpdateFile(), win::EIniFileException);
}

}  // namespace
