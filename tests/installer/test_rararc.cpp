// TRAR over real archives: archives packed by packpkd in a temporary folder,
// and the RAR tool's own test archives beside the project (skipped when absent).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "installer/RARArc.h"
#include "tests/common/files.h"

namespace {

using testing_support::PackPkdPath;
using testing_support::Slurp;
using testing_support::Spit;

// Every regular file below `root`: relative name -> content.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
    std::map<std::string, std::string> out;
    QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        std::string p = it.next().toStdString();
        out[p.substr(root.size() + 1)] = Slurp(p);
    }
    return out;
}

std::string Windows(std::string linuxPath) {
    std::replace(linuxPath.begin(), linuxPath.end(), '/', '\\');
    return "Z:" + linuxPath;
}

using Entries = std::vector<std::pair<std::string, std::string>>;  // stored name, content

// An archive in a temporary folder, with an empty "out" folder beside it.
struct Archive {
    QTemporaryDir dir;
    std::string path, out;

    explicit Archive(const Entries& entries) {
        const std::string root = dir.path().toStdString();
        path = root + "/brambix.pkd";
        out = root + "/out";
        QDir().mkpath(QString::fromStdString(out));
        QStringList args{QString::fromStdString(path)};
        int i = 0;
        for (auto& [name, data] : entries) {
            const std::string src = root + "/src" + std::to_string(i++);
            Spit(src, data);
            args << QString::fromStdString(name) << QString::fromStdString(src);
        }
        QProcess p;
        p.start(QString::fromStdString(PackPkdPath()), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // What extraction left in "out".
    std::map<std::string, std::string> Out() const { return FilesBelow(out); }
};

std::string Name(const RARHeaderData& h) { return std::string(h.FileName, strnlen(h.FileName, sizeof h.FileName)); }

// A component whose events write one line each into `log`.
struct Logged {
    TRAR rar;
    std::vector<std::string> log;
    std::vector<int> errors;

    Logged() {
        rar.OnExtracting = [this](TRAR* s, const RARHeaderData& h) {
            EXPECT_EQ(s, &rar);
            log.push_back("extracting " + Name(h));
        };
        rar.OnExtract = [this](TRAR* s, const RARHeaderData& h, bool ok) {
            EXPECT_EQ(s, &rar);
            log.push_back("extract " + Name(h) + (ok ? " ok" : " failed"));
        };
        rar.OnError = [this](TRAR* s, int code) {
            EXPECT_EQ(s, &rar);
            log.push_back("error " + std::to_string(code));
            errors.push_back(code);
        };
        rar.OnComment = [this](TRAR*, const TComment&) { log.push_back("comment"); };
    }
};

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
}

const std::string kProgram = [] {
    std::string s = "#!/bin/sh\n";
    for (int i = 0; i < 150000; ++i) s += static_cast<char>(i * 7 + i / 251);
    return s;
}();

const Entries kInstallSet = {{"client.eng", kProgram},
                             {"pager.wav", std::string("RIFF\0\0\0\0WAVE", 12)},
                             {"REMOVE.EXE", "MZ uninstaller"},
                             {"server.eng", "server build"}};

// ---------------------------------------------------------------------------

TEST(TStringListTest, SortedCaseInsensitiveWithoutDuplicates) {
    TStringList l{"pager.wav", "Client.ENG", "\xC4rger.txt", "client.eng", "b"};
    EXPECT_EQ(l.Add("PAGER.WAV"), 2);
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Strings(0), "b");
    EXPECT_EQ(l.Strings(1), "Client.ENG");  // the first of the two spellings stays
    EXPECT_EQ(l.Strings(2), "pager.wav");
    EXPECT_EQ(l.IndexOf("CLIENT.eng"), 1);
    EXPECT_EQ(l.IndexOf("\xE4RGER.TXT"), 3);  // Latin-1 letters of code page 1252 too
    EXPECT_EQ(l.IndexOf("client"), -1);
    int at = -1;
    EXPECT_FALSE(l.Find("c", at));
    EXPECT_EQ(at, 1);

    // The component's lists are its own: setting one copies the strings.
    TRAR rar;
    rar.SetFilesToExtract(l);
    l.Clear();
    EXPECT_EQ(rar.FilesToExtract().Count(), 4);
    rar.FilesToExtract().Add("b");
    EXPECT_EQ(rar.FilesToExtract().Count(), 4);
    rar.SetFilesToTest(TStringList{"x"});
    EXPECT_EQ(rar.FilesToTest().Strings(0), "x");
}

// Which entries the list selects, in Linux and Windows-style folder names.
TEST(TRARExtract, ListSelectsEntriesIgnoringCase) {
    const struct {
        TStringList list;
        bool windowsNames;
        std::string log;
        std::vector<std::string> files;
    } cases[] = {
        {{},
         false,
         "extracting client.eng | extract client.eng ok | extracting pager.wav | extract pager.wav ok | "
         "extracting REMOVE.EXE | extract REMOVE.EXE ok | extracting server.eng | extract server.eng ok",
         {"REMOVE.EXE", "client.eng", "pager.wav", "server.eng"}},
        {{"remove.exe"}, false, "extracting REMOVE.EXE | extract REMOVE.EXE ok", {"REMOVE.EXE"}},
        {{"PAGER.WAV"}, true, "extracting pager.wav | extract pager.wav ok", {"pager.wav"}},
        {{"server.eng", "Client.Eng"},
         true,
         "extracting client.eng | extract client.eng ok | extracting server.eng | extract server.eng ok",
         {"client.eng", "server.eng"}},
        {{"client.ger"}, false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Archive a(kInstallSet);
        Logged l;
        l.rar.ArchiveName = c.windowsNames ? Windows(a.path) : a.path;
        l.rar.TargetDir = c.windowsNames ? Windows(a.out) : a.out;
        l.rar.SetFilesToExtract(c.list);
        EXPECT_TRUE(l.rar.Extract());
        EXPECT_EQ(Joined(l.log), c.log);  // no comment event: the archive has none
        EXPECT_EQ(ActiveRAR, &l.rar);
        std::map<std::string, std::string> expected;
        for (auto& [name, data] : kInstallSet)
            if (std::find(c.files.begin(), c.files.end(), name) != c.files.end()) expected[name] = data;
        EXPECT_EQ(a.Out(), expected);
    }
}

TEST(TRARExtract, EmptyTargetDirExtractsIntoTheCurrentFolder) {
    Archive a(Entries{{"pager.wav", "wave"}});
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(a.out)));
    TRAR rar;
    rar.ArchiveName = a.path;
    const bool ok = rar.Extract();
    QDir::setCurrent(old);
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.Out(), (std::map<std::string, std::string>{{"pager.wav", "wave"}}));
}

TEST(TRARExtract, OpenFailuresAreReported) {
    QTemporaryDir tmp;
    const std::string notRar = tmp.path().toStdString() + "/plain.pkd";
    Spit(notRar, "this is not an archive at all");
    const struct {
        std::string archive;
        int code;
    } cases[] = {
        {tmp.path().toStdString() + "/brambix.pkd", 15},  // missing
        {Windows(tmp.path().toStdString()) + "\\brambix.pkd", 15},
        {notRar, 13},
        {"", 13},  // no archive name at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TRAR before;
        before.ArchiveName = notRar;
        before.Extract();
        ASSERT_EQ(ActiveRAR, &before);

        Logged l;
        l.rar.ArchiveName = c.archive;
        l.rar.Stop = true;
        EXPECT_FALSE(l.rar.Extract());
        EXPECT_EQ(Joined(l.log), "error " + std::to_string(c.code));
        EXPECT_FALSE(l.rar.Stop);
        // Only an Extract with an archive name takes the reference.
        EXPECT_EQ(ActiveRAR, c.archive.empty() ? &before : &l.rar);

        TRAR silent;  // no handler: the failure is silent
        silent.ArchiveName = c.archive;
        EXPECT_FALSE(silent.Extract());
    }
    EXPECT_EQ(FilesBelow(tmp.path().toStdString()).size(), 1u);
}

// A damaged entry and a refused name fail alone; the walk goes on.
TEST(TRARExtract, BadDataAndRefusedNamesGoOn) {
    const Entries entries = {{"a.txt", "first"},
                             {"b.txt", std::string(300, 'b')},
                             {"..\\x", "escape"},
                             {"sub\\c.txt", "third"}};
    Archive a(entries);
    std::string bytes = Slurp(a.path);
    const size_t at = bytes.find(std::string(300, 'b'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'X';
    Spit(a.path, bytes);

    Logged l;
    l.rar.ArchiveName = a.path;
    l.rar.TargetDir = a.out;
    EXPECT_FALSE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log),
              "extracting a.txt | extract a.txt ok | extracting b.txt | extract b.txt failed | error 12 | "
              "extracting ..\\x | extract ..\\x failed | error 16 | extracting sub\\c.txt | extract sub\\c.txt ok");
    EXPECT_EQ(a.Out(), (std::map<std::string, std::string>{{"a.txt", "first"}, {"sub/c.txt", "third"}}));
    EXPECT_FALSE(QFile::exists(a.dir.path() + "/x"));
}

// A failure other than bad data or a refused output ends the walk.
TEST(TRARExtract, OtherExtractionFailuresEndTheWalk) {
    Archive a(Entries{{"a.txt", "first"}, {"b.txt", "second"}});
    Logged l;
    l.rar.ArchiveName = a.path;
    l.rar.TargetDir = a.out;
    l.rar.OnProcessData = [](TRAR*, unsigned char*, int, int) { return -1; };  // cancels the entry
    EXPECT_FALSE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log), "extracting a.txt | extract a.txt failed | error 21");
    EXPECT_TRUE(a.Out().empty());
}

TEST(TRARExtract, FailedSkipEndsTheWalk) {
    Archive a(Entries{{"client.eng", kProgram}, {"pager.wav", "wave"}});
    const std::string bytes = Slurp(a.path);
    Spit(a.path, bytes.substr(0, bytes.find("#!/bin/sh") + 1000));  // cut inside client.eng
    Logged l;
    l.rar.ArchiveName = a.path;
    l.rar.TargetDir = a.out;
    l.rar.SetFilesToExtract({"pager.wav"});
    EXPECT_FALSE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log), "error 12");
    EXPECT_TRUE(a.Out().empty());
}

// A damaged header ends the walk with the result unchanged, reported as 12.
TEST(TRARExtract, DamagedHeaderEndsTheWalkWithTheResultAsItWas) {
    Archive a(Entries{{"a.txt", "first"}, {"b.txt", "second"}});
    std::string bytes = Slurp(a.path);
    const size_t at = bytes.find("b.txt");
    bytes[at] = 'c';
    Spit(a.path, bytes);
    Logged l;
    l.rar.ArchiveName = a.path;
    l.rar.TargetDir = a.out;
    EXPECT_TRUE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log), "extracting a.txt | extract a.txt ok | error 12");
}

// Stop ends the walk at the next header, keeps the result, and never outlives
// the Extract it was set in.
TEST(TRARExtract, StopEndsTheWalkAndIsClearedOnReturn) {
    const Entries entries = {{"a.txt", "first"}, {"b.txt", std::string(300, 'b')}, {"c.txt", "third"}};
    const struct {
        const char* what;
        bool before;         // set before Extract starts
        std::string stopAt;  // OnExtracting of this entry sets Stop
        bool stopOnError;
        bool damageB;
        bool result;
        std::string log;
    } cases[] = {
        {"before the walk", true, "", false, false, true, ""},
        {"first entry", false, "a.txt", false, false, true, "extracting a.txt | extract a.txt ok"},
        {"last entry", false, "c.txt", false, false, true,
         "extracting a.txt | extract a.txt ok | extracting b.txt | extract b.txt ok | extracting c.txt | "
         "extract c.txt ok"},
        {"on an error", false, "", true, true, false,
         "extracting a.txt | extract a.txt ok | extracting b.txt | extract b.txt failed | error 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Archive a(entries);
        if (c.damageB) {
            std::string bytes = Slurp(a.path);
            bytes[bytes.find(std::string(300, 'b')) + 7] = 'X';
            Spit(a.path, bytes);
        }
        Logged l;
        l.rar.ArchiveName = a.path;
        l.rar.TargetDir = a.out;
        l.rar.Stop = c.before;
        auto extracting = l.rar.OnExtracting;
        l.rar.OnExtracting = [&, stopAt = c.stopAt](TRAR* s, const RARHeaderData& h) {
            extracting(s, h);
            if (Name(h) == stopAt) s->Stop = true;
        };
        if (c.stopOnError) {
            // The handler outlives this block: it keeps its own copy of the one before.
            l.rar.OnError = [error = l.rar.OnError](TRAR* s, int code) {
                error(s, code);
                s->Stop = true;
            };
        }
        EXPECT_EQ(l.rar.Extract(), c.result);
        EXPECT_EQ(Joined(l.log), c.log);
        EXPECT_FALSE(l.rar.Stop);

        // The next walk is not cut short by the one before.
        l.log.clear();
        l.rar.OnExtracting = extracting;
        l.rar.OnError = nullptr;
        l.rar.SetFilesToExtract({"c.txt"});
        EXPECT_TRUE(l.rar.Extract());
        EXPECT_EQ(Joined(l.log), "extracting c.txt | extract c.txt ok");
    }
}

// The data callback reaches the component: Position counts the bytes of the
// entry being extracted, from 0 for each entry.
TEST(TRARExtract, ProcessDataCountsPerEntry) {
    const Entries entries = {{"client.eng", kProgram}, {"empty", ""}, {"pager.wav", std::string(70000, 'w')}};
    Archive a(entries);
    TRAR rar;
    rar.ArchiveName = a.path;
    rar.TargetDir = a.out;
    std::map<std::string, std::string> seen;
    std::map<std::string, int> blocks;
    std::string current;
    rar.OnExtracting = [&](TRAR*, const RARHeaderData& h) { current = Name(h); };
    rar.OnProcessData = [&](TRAR* s, unsigned char* addr, int size, int position) {
        EXPECT_EQ(s, &rar);
        std::string& got = seen[current];
        got.append(reinterpret_cast<const char*>(addr), static_cast<size_t>(size));
        EXPECT_EQ(position, static_cast<int>(got.size())) << current;
        ++blocks[current];
        return 1;
    };
    EXPECT_TRUE(rar.Extract());
    EXPECT_EQ(seen["client.eng"], kProgram);
    EXPECT_EQ(seen["pager.wav"], std::string(70000, 'w'));
    EXPECT_GT(blocks["client.eng"], 1);
    EXPECT_GT(blocks["pager.wav"], 1);
    EXPECT_EQ(seen["empty"], "");
    EXPECT_EQ(a.Out().size(), 3u);
}

// A stored name that fills the whole name field, with no zero byte after it,
// is matched whole.
TEST(TRARExtract, FullLengthNameIsTakenWhole) {
    std::string name;
    while (name.size() < 240) name += std::string(59, 'd') + "\\";
    name += std::string(260 - name.size() - 4, 'f') + ".txt";
    ASSERT_EQ(name.size(), 260u);
    Archive a(Entries{{name, "long"}, {"short.txt", "short"}});
    Logged l;
    l.rar.ArchiveName = a.path;
    l.rar.TargetDir = a.out;
    l.rar.SetFilesToExtract({name});
    EXPECT_TRUE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log), "extracting " + name + " | extract " + name + " ok");
    std::string linuxName = name;
    std::replace(linuxName.begin(), linuxName.end(), '\\', '/');
    EXPECT_EQ(a.Out(), (std::map<std::string, std::string>{{linuxName, "long"}}));
}

// ---------------------------------------------------------------------------
// The RAR tool's archives.

TEST(TRARFixtures, EncryptedEntryAsksForThePasswordAndFails) {
    NEED_FIXTURES(dir);
    QTemporaryDir out;
    Logged l;
    l.rar.ArchiveName = dir + "/test_read_format_rar4_encrypted.rar";
    l.rar.TargetDir = out.path().toStdString();
    l.rar.OnReqPassword = [&](TRAR*, const RARHeaderData& h, std::string& password) {
        l.log.push_back("password " + Name(h) + " [" + password + "]");
        password = "secret";
    };
    EXPECT_FALSE(l.rar.Extract());
    // The library cannot unpack encrypted data: that failure ends the walk.
    EXPECT_EQ(Joined(l.log),
              "extracting a.txt | extract a.txt ok | extracting b.txt | password b.txt [] | "
              "extract b.txt failed | error 22");
    EXPECT_EQ(FilesBelow(out.path().toStdString()).size(), 1u);

    // Encrypted entries that are not chosen are skipped.
    l.log.clear();
    l.rar.SetFilesToExtract({"C.TXT"});
    EXPECT_TRUE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log), "extracting c.txt | extract c.txt ok");
}

TEST(TRARFixtures, VolumeChangeReachesTheComponent) {
    NEED_FIXTURES(dir);
    const std::string base = "test_rar_multivolume_single_file.part";
    QTemporaryDir vols;
    const std::string v = vols.path().toStdString();
    for (int i : {1, 2, 3})
        Spit(v + "/" + base + std::to_string(i) + ".rar", Slurp(dir + "/" + base + std::to_string(i) + ".rar"));
    {
        QTemporaryDir out;
        TRAR rar;
        rar.ArchiveName = v + "/" + base + "1.rar";
        rar.TargetDir = out.path().toStdString();
        std::vector<std::string> calls;
        rar.OnVolumeChange = [&](TRAR* s, char* name, int mode) {
            EXPECT_EQ(s, &rar);
            calls.push_back(std::string(name) + " " + std::to_string(mode));
            return 1;
        };
        EXPECT_TRUE(rar.Extract());
        EXPECT_EQ(Joined(calls), v + "/" + base + "2.rar 1 | " + v + "/" + base + "3.rar 1");
        EXPECT_EQ(FilesBelow(out.path().toStdString()).begin()->second.size(), 20111u);
    }
    // Without the middle volume, skipping the entry fails and ends the walk.
    QFile::remove(QString::fromStdString(v + "/" + base + "2.rar"));
    Logged l;
    l.rar.ArchiveName = v + "/" + base + "1.rar";
    l.rar.SetFilesToExtract({"other"});
    EXPECT_FALSE(l.rar.Extract());
    EXPECT_EQ(Joined(l.log), "error 15");
}

}  // namespace
