// The installer's archive as the build writes it: its six entries, the page
// sound in it, and the uninstaller it carries, run after a fake installation
// made with the platform layer's own calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/progman.h"
#include "platform/registry.h"
#include "platform/unrar.h"

using namespace win;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
// The test's environment names the build's bin folder and the source tree;
// without it, the folder this test program lies in and the tree it was built from.
std::string Bin() {
    const std::string b = Env("BRAMBIX_BIN");
    return b.empty() ? QCoreApplication::applicationDirPath().toStdString() : b;
}
std::string Source() {
    const std::string s = Env("BRAMBIX_SOURCE");
    if (!s.empty()) return s;
    const std::string self = __FILE__;
    return self.substr(0, self.rfind("/tests/installer/"));
}
std::string Archive() { return Bin() + "/brambix.pkd"; }

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void Spit(const std::string& path, const std::string& data) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> out;
    for (const QString& n :
         QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out.insert(n.toStdString());
    return out;
}

// Sets or (nullopt) unsets a variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// What the archive must hold: entry name -> bytes, and whether it is a program.
struct Expected {
    std::string bytes;
    bool program;
};

// The page sound as the build computes it, written afresh by the tool.
std::string FreshPagerWav() {
    QTemporaryDir dir;
    const QString out = dir.filePath("pager.wav");
    QProcess p;
    p.start(QString::fromStdString(Bin() + "/mkwav"), {out});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    return Slurp(out.toStdString());
}

std::map<std::string, Expected> ExpectedEntries() {
    return {
        {"client.eng", {Slurp(Bin() + "/wendlow-eng"), true}},
        {"client.ger", {Slurp(Bin() + "/wendlow-ger"), true}},
        {"server.eng", {Slurp(Bin() + "/harbeck-eng"), true}},
        {"server.ger", {Slurp(Bin() + "/harbeck-ger"), true}},
        {"pager.wav", {FreshPagerWav(), false}},
        {"remove.exe", {Slurp(Source() + "/tools/remove.sh"), true}},
    };
}

struct Entry {
    unsigned host = 0, attr = 0;
    int result = -1;
};

// Walks the archive with the library calls. `as` maps entry names to the full
// output names to extract them under; with `dest` every entry goes there under
// its own name; with neither the archive is only listed.
std::map<std::string, Entry> Walk(const std::string& dest, const std::map<std::string, std::string>& as = {}) {
    std::map<std::string, Entry> seen;
    RAROpenArchiveData od;
    od.OpenMode = dest.empty() && as.empty() ? RAR_OM_LIST : RAR_OM_EXTRACT;
    std::string arc = Archive();
    od.ArcName = arc.c_str();
    RARHANDLE h = RAROpenArchive(&od);
    EXPECT_EQ(od.OpenResult, unsigned(ERAR_SUCCESS));
    RARHeaderData hd;
    int r;
    while ((r = RARReadHeader(h, &hd)) == ERAR_SUCCESS) {
        const std::string name(hd.FileName, strnlen(hd.FileName, sizeof hd.FileName));
        EXPECT_FALSE(seen.count(name)) << name;
        Entry& e = seen[name];
        e.host = hd.HostOS;
        e.attr = hd.FileAttr;
        if (auto it = as.find(name); it != as.end())
            e.result = RARProcessFile(h, RAR_EXTRACT, nullptr, it->second.c_str());
        else if (!dest.empty()) e.result = RARProcessFile(h, RAR_EXTRACT, dest.c_str(), nullptr);
        else e.result = RARProcessFile(h, RAR_SKIP, nullptr, nullptr);
    }
    EXPECT_EQ(r, ERAR_END_ARCHIVE);
    RARCloseArchive(h);
    return seen;
}

TEST(BrambixPkd, HoldsTheSixEntriesAsBuilt) {
    const auto expected = ExpectedEntries();
    for (const auto& [name, e] : expected) ASSERT_FALSE(e.bytes.empty()) << name << " was not built";
    QTemporaryDir out;
    const std::string dest = out.path().toStdString();
    const auto seen = Walk(dest);
    std::set<std::string> names;
    for (const auto& [name, e] : seen) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"client.eng", "client.ger", "server.eng", "server.ger", "pager.wav",
                                            "remove.exe"}));
    EXPECT_EQ(Names(dest), names);
    for (const auto& [name, e] : seen) {
        SCOPED_TRACE(name);
        const auto& want = expected.at(name);
        EXPECT_EQ(e.result, ERAR_SUCCESS);
        EXPECT_EQ(e.host, unsigned(RAR_HOST_UNIX));
        EXPECT_EQ(e.attr & 07777, want.program ? 0755u : 0644u);
        EXPECT_TRUE(Slurp(dest + "/" + name) == want.bytes);
        EXPECT_EQ(ModeOf(dest + "/" + name) & 0111, want.program ? 0111u : 0u);
    }
}

TEST(BrambixPkd, ListsAndExtractsWithBsdtarAndUnar) {
    const auto expected = ExpectedEntries();
    std::set<std::string> names;
    for (const auto& [name, e] : expected) names.insert(name);
    const struct {
        const char* lister;
        QStringList listArgs;
        const char* extractor;
        QStringList extractArgs;  // %A archive, %D folder
    } tools[] = {
        {"bsdtar", {"-t", "-f", "%A"}, "bsdtar", {"-x", "-f", "%A", "-C", "%D"}},
        {"lsar", {"%A"}, "unar", {"-q", "-f", "-D", "-o", "%D", "%A"}},
    };
    int ran = 0;
    for (const auto& t : tools) {
        const QString lister = QStandardPaths::findExecutable(t.lister);
        const QString extractor = QStandardPaths::findExecutable(t.extractor);
        if (lister.isEmpty() || extractor.isEmpty()) continue;
        SCOPED_TRACE(t.extractor);
        ++ran;
        QTemporaryDir out;
        auto run = [&](const QString& exe, QStringList args) {
            for (QString& a : args) a.replace("%A", QString::fromStdString(Archive())).replace("%D", out.path());
            QProcess p;
            p.start(exe, args);
            EXPECT_TRUE(p.waitForFinished(20000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            return QString::fromLocal8Bit(p.readAllStandardOutput());
        };
        // lsar starts with a line naming the archive; every other line is an entry.
        std::set<std::string> listed;
        for (const QString& line : run(lister, t.listArgs).split('\n', Qt::SkipEmptyParts))
            if (!line.contains("brambix.pkd")) listed.insert(line.trimmed().toStdString());
        EXPECT_EQ(listed, names);
        run(extractor, t.extractArgs);
        const std::string dest = out.path().toStdString();
        EXPECT_EQ(Names(dest), names);
        for (const auto& [name, e] : expected) {
            EXPECT_TRUE(Slurp(dest + "/" + name) == e.bytes) << name;
            EXPECT_EQ(ModeOf(dest + "/" + name) & 0111, e.program ? 0111u : 0u) << name;
        }
    }
    if (ran == 0) GTEST_SKIP() << "neither bsdtar nor unar is installed";
}

std::uint32_t Le(const std::string& s, size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

TEST(BrambixPkd, PagerWavIsAShortPlainPcmWave) {
    QTemporaryDir out;
    const std::string path = out.path().toStdString() + "/pager.wav";
    ASSERT_EQ(Walk("", {{"pager.wav", path}}).at("pager.wav").result, ERAR_SUCCESS);
    const std::string w = Slurp(path);
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    EXPECT_EQ(Le(w, 4, 4), w.size() - 8);
    EXPECT_EQ(w.substr(8, 4), "WAVE");
    ASSERT_EQ(w.substr(12, 4), "fmt ");
    ASSERT_EQ(Le(w, 16, 4), 16u);
    const unsigned tag = Le(w, 20, 2), channels = Le(w, 22, 2), rate = Le(w, 24, 4), byteRate = Le(w, 28, 4),
                   align = Le(w, 32, 2), bits = Le(w, 34, 2);
    EXPECT_EQ(tag, 1u);  // integer PCM
    EXPECT_EQ(channels, 1u);
    EXPECT_TRUE(rate == 11025 || rate == 22050) << rate;
    EXPECT_TRUE(bits == 8 || bits == 16) << bits;
    EXPECT_EQ(align, bits / 8);
    EXPECT_EQ(byteRate, rate * align);
    ASSERT_EQ(w.substr(36, 4), "data");
    const std::uint32_t dataBytes = Le(w, 40, 4);
    ASSERT_EQ(dataBytes, w.size() - 44);
    const double seconds = double(dataBytes) / byteRate;
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 1.0);
    // Audible, and starting and ending in silence (no click).
    auto sample = [&](size_t i) -> int {
        return bits == 16 ? static_cast<std::int16_t>(Le(w, 44 + 2 * i, 2)) : int(Le(w, 44 + i, 1)) - 128;
    };
    const size_t count = dataBytes / align;
    int peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(sample(i)));
    EXPECT_GT(peak, (bits == 16 ? 32767 : 127) / 4);
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(count - 1), 0);
}

// ---- the uninstaller

const std::string kKey = "\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX";

struct UninstallCase {
    const char* what;
    std::string folder;  // under C:, the home folder
    bool xdgSet;         // XDG_* and BRAMBIX_REGISTRY_DIR set, or all left to their defaults
    bool userFile;       // a settings file of the user's lies in the folder
};

TEST(BrambixPkd, RemoveExeTakesAwayExactlyWhatTheInstallerWrote) {
    const UninstallCase cases[] = {
        {"defaults, the user's file keeps the folder", "Bram'bix $HOME `id`", false, true},
        {"folders from the environment, the folder goes", "-n $(id) a  b;&", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const std::string root = tmp.path().toStdString();
        const std::string home = root + "/ho me";
        const std::string data = root + "/da ta $X", config = root + "/con'fig", reg = root + "/re g $Y";
        ScopedEnv h("HOME", home);
        ScopedEnv d("XDG_DATA_HOME", c.xdgSet ? std::optional(data + "//") : std::nullopt);
        ScopedEnv cf("XDG_CONFIG_HOME", c.xdgSet ? std::optional(config) : std::nullopt);
        ScopedEnv r("BRAMBIX_REGISTRY_DIR", c.xdgSet ? std::optional(reg + "/") : std::nullopt);
        QDir().mkpath(QString::fromStdString(home));
        const std::string dataHome = c.xdgSet ? data : home + "/.local/share";
        const std::string configHome = c.xdgSet ? config : home + "/.config";
        const std::string store = RegistryStorePath();
        ASSERT_EQ(store, (c.xdgSet ? reg : configHome + "/brambix") + "/registry.ini");

        // The installer's steps: the entries under their installed names (and
        // one left under its archive name), the menu group, the registry entry.
        const std::string winFolder = "C:\\" + c.folder;
        const std::string folder = home + "/" + c.folder;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        const auto got = Walk("", {{"client.eng", folder + "/wendlow.exe"},
                                   {"server.eng", folder + "/harbeck.exe"},
                                   {"pager.wav", folder + "/pager.wav"},
                                   {"remove.exe", folder + "/remove.exe"},
                                   {"client.ger", folder + "/client.ger"}});
        for (const char* e : {"client.eng", "server.eng", "pager.wav", "remove.exe", "client.ger"})
            ASSERT_EQ(got.at(e).result, ERAR_SUCCESS) << e;
        if (c.userFile) Spit(folder + "/Server.ini", "[Server]\r\nPort=23\r\n");

        TDdeClientConv dde;
        ASSERT_TRUE(dde.SetLink("progman", "progman"));
        ASSERT_TRUE(dde.OpenLink());
        ASSERT_TRUE(dde.ExecuteMacro("[CreateGroup(\"Brambix V1.7\")]\r\n"));
        for (const char* item : {"Wendlow", "Harbeck", "Uninstall"}) {
            const std::string program = item == std::string("Wendlow")   ? "wendlow.exe"
                                        : item == std::string("Harbeck") ? "harbeck.exe"
                                                                         : "remove.exe";
            ASSERT_TRUE(dde.ExecuteMacro("[AddItem(\"" + winFolder + "\\" + program + "\"," + item + ")]\r\n"));
        }
        const std::vector<std::string> menuFiles = {
            dataHome + "/desktop-directories/brambix-v1-7.directory",
            dataHome + "/applications/brambix-v1-7-wendlow.desktop",
            dataHome + "/applications/brambix-v1-7-harbeck.desktop",
            dataHome + "/applications/brambix-v1-7-uninstall.desktop",
            configHome + "/menus/applications-merged/brambix-v1-7.menu",
        };
        for (const auto& f : menuFiles) ASSERT_TRUE(Exists(f)) << f;
        const std::string otherMenu = dataHome + "/applications/other.desktop";
        Spit(otherMenu, "[Desktop Entry]\n");

        const std::string head = "[HKEY_CURRENT_USER\\Software\\Before]\r\nName=\"kept\"\r\n";
        Spit(store, head);
        {
            TRegistry reg;
            reg.RootKey = HKEY_LOCAL_MACHINE;
            ASSERT_TRUE(reg.CreateKey(kKey));
            ASSERT_TRUE(reg.OpenKey(kKey, true));
            reg.WriteString("DisplayName", "Brambix V1.7");
            reg.WriteString("UninstallString", winFolder + "\\remove.exe");
            reg.CloseKey();
        }
        // After it: a sub-key written in other case (goes with the key), then
        // a look-alike key, a line end of another kind and a last line
        // without one (all kept as they are).
        const std::string kept =
            "  [HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIXOTHER]\n"
            "keep=\"yes\"\n[Last]\r\nno line end=1";
        const std::string installed =
            Slurp(store) +
            "\r\n; "
            "note\r\n[hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\brambix\\Extra]\r\n"
            "v=1\r\n" +
            kept;
        Spit(store, installed);
        ::chmod(store.c_str(), 0640);
        const size_t section = installed.find("[HKEY_LOCAL_MACHINE");
        ASSERT_EQ(installed.compare(0, head.size(), head), 0);
        ASSERT_NE(section, std::string::npos);
        // With the store named by BRAMBIX_REGISTRY_DIR, the default one is not the uninstaller's.
        const std::string decoy = config + "/brambix/registry.ini";
        if (c.xdgSet) Spit(decoy, installed);

        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.setWorkingDirectory(QString::fromStdString(root));
        p.start(QString::fromStdString(folder + "/remove.exe"), {});
        ASSERT_TRUE(p.waitForFinished(20000));
        const std::string said = p.readAllStandardOutput().toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;

        if (c.userFile) {
            EXPECT_EQ(Names(folder), std::set<std::string>{"Server.ini"});
        } else {
            EXPECT_FALSE(Exists(folder));
        }
        for (const auto& f : menuFiles) EXPECT_FALSE(Exists(f)) << f;
        EXPECT_TRUE(Exists(otherMenu));
        EXPECT_EQ(Slurp(store), installed.substr(0, section) + kept);
        EXPECT_EQ(ModeOf(store), 0640u);
        EXPECT_EQ(Names(QFileInfo(QString::fromStdString(store)).absolutePath().toStdString()),
                  std::set<std::string>{"registry.ini"});
        if (c.xdgSet) {
            EXPECT_EQ(Slurp(decoy), installed);
        }
        TRegistry after;
        after.RootKey = HKEY_LOCAL_MACHINE;
        EXPECT_FALSE(after.KeyExists(kKey));
        EXPECT_TRUE(after.KeyExists(kKey + "OTHER"));
    }
}

}  // namespace
