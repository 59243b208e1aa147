// The installer's share of the platform layer: the registry store, Program Manager over
// freedesktop menu files, and drive letters. Each test runs in a temporary
// home with the XDG folders and the registry store pointed into it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/progman.h"
#include "platform/registry.h"

namespace {

// Sets a variable for the life of the object, then restores the old value or removes the variable
// if there was none.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            // Copied before setenv runs, because the pointer from getenv may not stay valid after
            // the environment changes.
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Not copied, so the name has to outlive the object; the tests pass literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Binary mode keeps line ends as they are, which the exact comparisons need. A file that can't be
// opened reads as an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file when this
// returns.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every file below a folder, as paths relative to it.
void Walk(const std::string& root, const std::string& rel, std::set<std::string>& out) {
    DIR* d = ::opendir((root + rel).c_str());
    // A folder that can't be opened adds nothing, so an absent root gives an empty set.
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // Each path starts with a slash: from an empty rel, the folder reg and its file give
        // "/reg/registry.ini".
        std::string r = rel + "/" + n;
        // Zeroed so that an entry whose stat fails has no folder bit and is recorded as a file.
        struct stat st {};
        ::stat((root + r).c_str(), &st);
        // Folders are entered but not recorded, so an empty folder leaves no trace in the result.
        if (S_ISDIR(st.st_mode)) Walk(root, r, out);
        else out.insert(r);
    }
    ::closedir(d);
}

class InstallerLayer : public ::testing::Test {
protected:
    // The order of these members matters: the paths are built from tmp and the variables from the
    // paths. On the way out the variables are restored before the folder is removed.
    QTemporaryDir tmp;
    std::string home = tmp.path().toStdString() + "/home";
    std::string media = tmp.path().toStdString() + "/stick";
    ScopedEnv h{"HOME", home};
    ScopedEnv data{"XDG_DATA_HOME", home + "/.local/share"};
    ScopedEnv config{"XDG_CONFIG_HOME", home + "/.config"};
    ScopedEnv reg{"BRAMBIX_REGISTRY_DIR", home + "/reg"};
    // The stick folder becomes drive D:, next to the home folder as C:.
    ScopedEnv drives{"BRAMBIX_DRIVES", media};

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ::mkdir(home.c_str(), 0700);
        ::mkdir(media.c_str(), 0700);
    }
    // Covers the home folder only; anything written below the stick would not show up here.
    std::set<std::string> Files() const {
        std::set<std::string> out;
        Walk(home, "", out);
        return out;
    }
};

// ---- registry ----

TEST_F(InstallerLayer, RegistryWritesTheUninstallEntryAndReadsItBackWithoutCase) {
    {
        win::TRegistry r;
        r.RootKey = win::HKEY_LOCAL_MACHINE;
        // With false as second argument a missing key is not created, so this fails before
        // CreateKey has run.
        ASSERT_FALSE(r.OpenKey("\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX", false));
        ASSERT_TRUE(r.CreateKey("\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX"));
        ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX", true));
        r.WriteString("DisplayName", "Brambix V1.7");
        r.WriteString("UninstallString", "C:\\Brambix\\remove.exe");
        r.CloseKey();
    }
    // The store keeps the case and order in which things were written; ignoring case is left to
    // the lookup.
    EXPECT_EQ(Read(home + "/reg/registry.ini"),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX]\r\n"
              "DisplayName=\"Brambix V1.7\"\r\n"
              "UninstallString=\"C:\\Brambix\\remove.exe\"\r\n");

    // A fresh object, so the values below must come from the store and not from the writer's
    // memory.
    win::TRegistry r;
    r.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(r.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brambix", false));
    EXPECT_EQ(r.ReadString("displayname"), "Brambix V1.7");
    EXPECT_EQ(r.ReadString("UNINSTALLSTRING"), "C:\\Brambix\\remove.exe");
    EXPECT_TRUE(r.ValueExists("uninstallstring"));
    EXPECT_FALSE(r.ValueExists("Publisher"));
    // A parent key exists through its sub-key; a relative path goes on from the open key.
    EXPECT_TRUE(r.KeyExists("\\SOFTWARE\\MICROSOFT"));
    // Key names match by whole parts: MICRO is only the start of MICROSOFT and does not count.
    EXPECT_FALSE(r.KeyExists("\\SOFTWARE\\MICRO"));
    r.RootKey = win::HKEY_CURRENT_USER;
    // The same path under another root key is a different key.
    EXPECT_FALSE(r.KeyExists("\\SOFTWARE\\MICROSOFT"));
}

TEST_F(InstallerLayer, RegistryValuesRoundTripExactlyAndBadNamesAreRefused) {
    win::TRegistry r;
    r.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\Test", true));
    // Values that could upset a quoted line in a text store: blanks, quotes, separators, a
    // backslash right before the closing quote, and bytes above 7F.
    const std::vector<std::string> values = {"", "  blanks around  ", "\"quoted\"", "a=b;c", "C:\\x\\", "\xE4\xF6\xFC"};
    for (const std::string& v : values) {
        // The same name is used on each pass, so every value after the first also tests
        // overwriting.
        r.WriteString("Value", v);
        EXPECT_EQ(r.ReadString("value"), v);
    }
    r.WriteString("", "default");
    EXPECT_EQ(r.ReadString(""), "default");
    // In the store an equals sign ends the name and a line end ends the value, so neither can be
    // written there.
    EXPECT_THROW(r.WriteString("a=b", "x"), win::ERegistryException);
    EXPECT_THROW(r.WriteString("Line", "two\nlines"), win::ERegistryException);
    // Square brackets enclose the key lines of the store, so a key name may not contain them, even
    // when creation is asked for.
    EXPECT_FALSE(r.OpenKey("\\SOFTWARE\\[bad]", true));
    r.CloseKey();
    EXPECT_THROW(r.WriteString("Value", "no key open"), win::ERegistryException);
}

TEST_F(InstallerLayer, RegistryDeleteKeyTakesItsSubKeysAndKeepsOthers) {
    win::TRegistry r;
    r.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\A\\B", true));
    r.WriteString("x", "1");
    // The leading backslash starts again from the root key, so Other is made beside A, not below
    // the open key.
    ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\Other", true));
    r.WriteString("y", "2");
    EXPECT_TRUE(r.DeleteKey("\\software\\a"));
    EXPECT_FALSE(r.KeyExists("\\SOFTWARE\\A\\B"));
    EXPECT_TRUE(r.OpenKey("\\SOFTWARE\\Other", false));
    EXPECT_EQ(r.ReadString("y"), "2");
    // The key is gone by now, and deleting a missing key reports false.
    EXPECT_FALSE(r.DeleteKey("\\SOFTWARE\\A"));
}

TEST_F(InstallerLayer, RegistryWriteReplacesTheStoreAndFailsCleanlyWhenItCannot) {
    win::TRegistry r;
    r.RootKey = win::HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\A", true));
    r.WriteString("x", "1");
    std::string store = home + "/reg/registry.ini";
    struct stat before {};
    ASSERT_EQ(::stat(store.c_str(), &before), 0);
    r.WriteString("x", "2");
    struct stat after {};
    ASSERT_EQ(::stat(store.c_str(), &after), 0);
    // While the old file still exists, a new one beside it must have another inode number. An
    // equal number would mean the old file was overwritten in place.
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place, not replaced";

    // A store that cannot be written raises the error and leaves the old store whole.
    {
        // A folder can't be made below a regular file, so the write must fail. The object was
        // built earlier, so this works only if it looks up the variable again when writing.
        ScopedEnv blocked{"BRAMBIX_REGISTRY_DIR", store + "/below-a-file"};
        EXPECT_THROW(r.WriteString("x", "3"), win::ERegistryException);
    }
    // The blocked write is forgotten too: with the variable restored, the last stored value is
    // read.
    EXPECT_EQ(r.ReadString("x"), "2");
    std::set<std::string> left;
    Walk(home + "/reg", "", left);
    EXPECT_EQ(left, std::set<std::string>{"/registry.ini"}) << "no temporary file left behind";
}

// ---- Program Manager ----

TEST_F(InstallerLayer, ProgmanInstallCommandsWriteExactlyTheMenuFiles) {
    win::TDdeClientConv dde;
    // The calls go in this order: choose the partner, open the link, then send commands.
    ASSERT_TRUE(dde.SetLink("progman", "progman"));
    ASSERT_TRUE(dde.OpenLink());
    EXPECT_TRUE(Files().empty()) << "nothing before the first command";

    EXPECT_TRUE(dde.ExecuteMacro("[CreateGroup(\"Brambix V1.7\")]\r\n"));
    EXPECT_TRUE(dde.ExecuteMacro("[AddItem(\"C:\\Brambix\\wendlow.exe\",Wendlow)]\r\n"));
    EXPECT_TRUE(dde.ExecuteMacro("[AddItem(\"C:\\Brambix\\harbeck.exe\",Harbeck)]\r\n"));
    EXPECT_TRUE(dde.ExecuteMacro("[AddItem(\"C:\\Brambix\\remove.exe\",Uninstall)]\r\n"));

    // File names come from the titles in lower case, with a hyphen for the blank and the dot:
    // "Brambix V1.7" becomes "brambix-v1-7". Item names carry the group's name in front, so equal
    // items in two groups stay apart.
    EXPECT_EQ(Files(), (std::set<std::string>{
                           "/.local/share/desktop-directories/brambix-v1-7.directory",
                           "/.local/share/applications/brambix-v1-7-wendlow.desktop",
                           "/.local/share/applications/brambix-v1-7-harbeck.desktop",
                           "/.local/share/applications/brambix-v1-7-uninstall.desktop",
                           "/.config/menus/applications-merged/brambix-v1-7.menu",
                       }));
    EXPECT_EQ(Read(home + "/.local/share/desktop-directories/brambix-v1-7.directory"),
              "[Desktop Entry]\nType=Directory\nName=Brambix V1.7\n");
    EXPECT_EQ(Read(home + "/.local/share/applications/brambix-v1-7-wendlow.desktop"),
              "[Desktop Entry]\nType=Application\nName=Wendlow\nExec=" + home +
                  "/Brambix/wendlow.exe\n"
                  "Path=" +
                  home + "/Brambix\nTerminal=false\nCategories=X-Brambix-brambix-v1-7;\n");
    EXPECT_NE(Read(home + "/.local/share/applications/brambix-v1-7-uninstall.desktop")
                  .find("\nName=Uninstall\nExec=" + home + "/Brambix/remove.exe\n"),
              std::string::npos);
    // The menu names no program; it includes whatever carries the category written into the
    // desktop files above.
    EXPECT_EQ(Read(home + "/.config/menus/applications-merged/brambix-v1-7.menu"),
              "<!DOCTYPE Menu>\n"
              "<Menu>\n"
              "  <Name>Applications</Name>\n"
              "  <Menu>\n"
              "    <Name>Brambix V1.7</Name>\n"
              "    <Directory>brambix-v1-7.directory</Directory>\n"
              "    <Include>\n"
              "      <Category>X-Brambix-brambix-v1-7</Category>\n"
              "    </Include>\n"
              "  </Menu>\n"
              "</Menu>\n");
}

TEST_F(InstallerLayer, ProgmanTakesSeveralCommandsAndUnquotedArguments) {
    win::TDdeClientConv dde;
    // The link names are matched without regard to case.
    dde.SetLink("PROGMAN", "ProgMan");
    ASSERT_TRUE(dde.OpenLink());
    // Blanks and line ends between commands are skipped, and so is the blank before Tool A, while
    // the one inside the name stays.
    EXPECT_TRUE(dde.ExecuteMacro("[CreateGroup(Tools)] [AddItem(C:\\bin\\a.exe, Tool A)]\r\n[AddItem(\"D:\\b.exe\")]"));
    EXPECT_EQ(dde.CurrentGroup(), "Tools");
    EXPECT_NE(Read(home + "/.local/share/applications/tools-tool-a.desktop")
                  .find("\nName=Tool A\nExec=" + home + "/bin/a.exe\n"),
              std::string::npos);
    // No name: the program's base name.
    EXPECT_NE(Read(home + "/.local/share/applications/tools-b.desktop").find("\nName=b\nExec=" + media + "/b.exe\n"),
              std::string::npos);
}

TEST_F(InstallerLayer, ProgmanRefusesAndWritesNothing) {
    std::string longFolder = "C:\\" + std::string(240, 'x');
    // The text around the path takes 17 characters, 10 before and 7 after, counting the line end.
    // With 238 characters of path that makes exactly 255.
    std::string fits = "[AddItem(\"" + longFolder.substr(0, 255 - 17) + "\",W)]\r\n";
    ASSERT_EQ(fits.size(), 255u);
    struct Case {
        const char* what;
        std::string macro;
        std::size_t limit;
    };
    // Many cases begin with a valid CreateGroup before the faulty part. They prove that a macro is
    // checked as a whole before its first command writes anything.
    const std::vector<Case> cases = {
        {"longer than the buffer", "[CreateGroup(\"G\")][AddItem(\"" + longFolder + "\\wendlow.exe\",Wendlow)]\r\n",
         255},
        {"one over a small limit", "[CreateGroup(\"Brambix V1.7\")]\r\n", 28},
        {"quote inside a quoted path", "[CreateGroup(\"G\")][AddItem(\"C:\\Bra\"mbix\\w.exe\",W)]", 255},
        {"quote in an unquoted path", "[CreateGroup(\"G\")][AddItem(C:\\Bra\"mbix\\w.exe,W)]", 255},
        {"unterminated quote", "[CreateGroup(\"G)]", 255},
        {"item before any group", "[AddItem(\"C:\\w.exe\",W)]", 255},
        {"unknown drive", "[CreateGroup(\"G\")][AddItem(\"Q:\\w.exe\",W)]", 255},
        {"path leaving the drive", "[CreateGroup(\"G\")][AddItem(\"C:\\..\\w.exe\",W)]", 255},
        {"unknown command", "[CreateGroup(\"G\")][ShowGroup(G,1)]", 255},
        {"no brackets", "CreateGroup(\"G\")", 255},
        {"empty", "", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new conversation for each case, so no group is left open from the case before.
        win::TDdeClientConv dde(c.limit);
        dde.SetLink("progman", "progman");
        ASSERT_TRUE(dde.OpenLink());
        EXPECT_FALSE(dde.ExecuteMacro(c.macro));
        EXPECT_TRUE(Files().empty());
    }
    // Exactly at the limit is still taken; without a conversation nothing is.
    win::TDdeClientConv dde;
    dde.SetLink("progman", "progman");
    dde.OpenLink();
    // An item needs a current group, so one is created before the macro of exactly 255 characters
    // is sent.
    ASSERT_TRUE(dde.ExecuteMacro("[CreateGroup(G)]"));
    EXPECT_TRUE(dde.ExecuteMacro(fits));
    win::TDdeClientConv other;
    EXPECT_FALSE(other.SetLink("shell", "progman"));
    EXPECT_FALSE(other.OpenLink());
    EXPECT_FALSE(other.ExecuteMacro("[CreateGroup(H)]"));
    // The accepted commands above did write files, so only the refused group is looked for here.
    EXPECT_EQ(Files().count("/.local/share/desktop-directories/h.directory"), 0u);
}

TEST(DesktopExec, NastyPathsAreQuotedAndEscaped) {
    struct Case {
        std::string program;
        std::string exec;  // as it stands in the file
    };
    // Two layers apply. Inside quotes a backslash, quote, dollar or backtick gets a backslash, and
    // then the file format doubles each backslash. So one backslash in a path ends up as four, and
    // a dollar as two backslashes and a dollar. A percent sign is doubled but needs no quotes of
    // its own.
    const std::vector<Case> cases = {
        {"/home/u/Brambix/wendlow.exe", "/home/u/Brambix/wendlow.exe"},
        {"/home/u/My Programs/w.exe", "\"/home/u/My Programs/w.exe\""},
        {"/home/u/100%/w.exe", "/home/u/100%%/w.exe"},
        {"/home/u/a\\b/w.exe", "\"/home/u/a\\\\\\\\b/w.exe\""},
        {"/home/u/say \"hi\"/w", "\"/home/u/say \\\\\"hi\\\\\"/w\""},
        {"/home/u/$HOME`x`/w", "\"/home/u/\\\\$HOME\\\\`x\\\\`/w\""},
        {"/home/u/it's/w", "\"/home/u/it's/w\""},
        {"/home/u/50% off & more/w", "\"/home/u/50%% off & more/w\""},
    };
    for (const Case& c : cases) EXPECT_EQ(win::DesktopExecValue(c.program), c.exec) << c.program;
}

// ---- drives ----

TEST_F(InstallerLayer, DrivePathsConvertBothWays) {
    ::mkdir((home + "/Brambix").c_str(), 0700);
    EXPECT_EQ(win::DriveLetters(), (std::vector<std::string>{"C:", "D:", "Z:"}));
    struct Case {
        std::string windows;
        std::string linux;
    };
    // Programs\Brambix is never created, so conversion does not depend on the path existing. The
    // home folder also lies below Z:, yet the way back has to choose C:.
    const std::vector<Case> both = {
        {"C:\\", home},      {"C:\\Brambix", home + "/Brambix"},  {"C:\\Programs\\Brambix", home + "/Programs/Brambix"},
        {"D:\\", media},     {"D:\\Brambix", media + "/Brambix"}, {"Z:\\", "/"},
        {"Z:\\etc", "/etc"},
    };
    for (const Case& c : both) {
        EXPECT_EQ(win::WindowsToLinuxPath(c.windows), c.linux) << c.windows;
        EXPECT_EQ(win::LinuxToWindowsPath(c.linux), c.windows) << c.linux;
    }
    // Other spellings of the same places. The way back gives only one form, so these are checked
    // in one direction.
    const std::vector<Case> oneWay = {
        {"C:", home},
        {"c:\\Brambix\\", home + "/Brambix"},
        {"C:\\\\a//b\\.\\c", home + "/a/b/c"},
    };
    for (const Case& c : oneWay) EXPECT_EQ(win::WindowsToLinuxPath(c.windows), c.linux) << c.windows;
    // The last one enters a, leaves it and then climbs above the root, so counting the steps
    // matters and not just the first part.
    for (const std::string bad : {"", "Brambix", "\\Brambix", "Q:\\x", "C:\\..", "C:\\a\\..\\..\\etc"})
        EXPECT_EQ(win::WindowsToLinuxPath(bad), std::nullopt) << bad;
    EXPECT_EQ(
        win::LinuxToWindowsPath(home + "x"), "Z:" +
                                                 [&] {
                                                     // The path is outside both mapped folders, so it
                                                     // falls to Z: with its full length kept and the
                                                     // slashes turned round.
                                                     std::string w = home + "x";
                                                     std::replace(w.begin(), w.end(), '/', '\\');
                                                     return w;
                                                 }())
        << "a name that only starts like the home folder";
}

TEST_F(InstallerLayer, SubFoldersListsFoldersOnlySortedWithoutCase) {
    // Made out of order, so the sorted result can't come from the order of creation.
    for (const char* d : {"beta", "\xC3\x89t\xC3\xA9", "Alpha", "Gamma", ".hidden"})
        ::mkdir((home + "/" + d).c_str(), 0700);
    Write(home + "/afile", "x");
    // Both the hidden folder and the plain file are missing from the result. The accented name is
    // UTF-8 here.
    EXPECT_EQ(win::SubFolders("C:\\"), (std::vector<std::string>{"Alpha", "beta", "Gamma", "\xC3\x89t\xC3\xA9"}))
        << "accented names after the plain ones";
    // A missing folder and an existing empty one give the same answer, so an empty result does not
    // tell them apart.
    EXPECT_TRUE(win::SubFolders("C:\\missing").empty());
    EXPECT_TRUE(win::SubFolders("D:\\").empty());
}

}  // namespace
