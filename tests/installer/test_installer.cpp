// The installer's wizard and install sequence driven by a scripted user on
// the offscreen platform: real pages and message boxes, the real archive,
// real files in a temporary home folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "installer/install_directory.h"
#include "installer/install_language.h"
#include "installer/install_mainframe.h"
#include "installer/install_readme.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/unrar.h"
#include "tests/common/craftedrar.h"
#include "tests/common/files.h"
#include "tests/common/rawclient.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

namespace {

using testing_support::BinDir;
using testing_support::ModeOf;
using testing_support::Octal;
using testing_support::PumpUntil;
using testing_support::Slurp;
using testing_support::Spit;
namespace craft = testing_support::craftedrar;

// True only when stat succeeds, so a missing parent folder, an unreadable path and a link with no
// target all count as not there.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Every file and folder below root, relative, with the file contents.
std::map<std::string, std::string> Tree(const std::string& root) {
    // The map is keyed by relative path, so two trees compare equal whatever order the iterator
    // walks the disk in. The cancel test relies on this when it compares a snapshot with the state
    // after each run.
    std::map<std::string, std::string> out;
    // Hidden entries are asked for because the menu and uninstall files go below .config and
    // .local. Without that flag a run that wrote them would look as if it had written nothing.
    QDirIterator it(QString::fromStdString(root), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const std::string rel = QDir(QString::fromStdString(root)).relativeFilePath(p).toStdString();
        // A folder is recorded with a marker instead of contents, so an empty folder left behind
        // also makes two trees differ.
        out[rel] = it.fileInfo().isDir() ? "<dir>" : Slurp(p.toStdString());
    }
    return out;
}

// One scripted step: what the user does with the window that just opened.
using Action = std::function<void(QWidget*)>;

// Labels are compared as ANSI bytes, the encoding of the expected strings below. The first match
// wins, a disabled button is found as well, and null means that no button has this text.
QAbstractButton* ButtonNamed(QWidget* w, const std::string& text) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (win::QStringToAnsi(b->text()) == text) return b;
    return nullptr;
}

// The text is captured by value because the action runs long after the script was built, when its
// window opens.
Action Click(const std::string& text) {
    return [text](QWidget* w) {
        QAbstractButton* b = ButtonNamed(w, text);
        if (!b) {
            ADD_FAILURE() << "no button \"" << text << "\" on " << w->objectName().toStdString();
            // A step that does not fit its window reports the failure and rejects the dialog, so
            // the dialog does not stay open waiting for an answer that will not come.
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            return;
        }
        b->click();
    };
}

// A user who answers each page and box as it opens, and writes down what it
// saw: the page with its heading, buttons and folder, or the box's caption
// and text.
class ScriptedUser : public QObject {
public:
    // A filter on the application object sees the events of its widgets, so pages and message
    // boxes are noticed without the installer knowing of the test. It works from construction on,
    // so the user has to exist before the first window is shown.
    explicit ScriptedUser(std::vector<Action> script) : script_(std::move(script)) { qApp->installEventFilter(this); }
    ~ScriptedUser() override { qApp->removeEventFilter(this); }

    // One entry for each time a dialog is shown: a page reached again with the back button appears
    // a second time.
    std::vector<std::string> seen;

protected:
    // Records a dialog at its Show event and schedules the next scripted step for it. It returns
    // false on each path, so the event still reaches the window and the installer behaves as
    // without a watcher.
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* w = qobject_cast<QDialog*>(obj);
        // Only dialogs that are windows of their own use up a step; other widgets also get Show
        // events and must not advance the script.
        if (!w || !w->isWindow()) return false;
        // Described now and not in the timer, so the entry holds the state in which the window
        // opened, before the step changes it.
        seen.push_back(Describe(w));
        // The Show event arrives while the window is still being opened, before a modal dialog's
        // own event loop runs. The short timer moves the answer into that loop. With w as its
        // context, the timer is dropped if the window is destroyed first.
        QTimer::singleShot(10, w, [this, w] {
            if (next_ < script_.size()) {
                // The index moves on before the action's body runs. That order matters because a
                // click can open the next window inside a nested event loop, and that window's
                // timer must already find the following step.
                script_[next_++](w);
            } else {
                // More windows than steps: the extra entry spoils the expected list, and rejecting
                // the window lets the run come to an end.
                seen.push_back("(unexpected, closed)");
                w->reject();
            }
        });
        return false;
    }

private:
    // Turns a window into one ANSI line that tests compare as a whole. A message box is handled
    // first, because it is a dialog too and would otherwise be described like a page.
    static std::string Describe(QDialog* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            return "box " + win::QStringToAnsi(box->windowTitle()) + ": " + win::QStringToAnsi(box->text());
        std::string d = w->objectName().toStdString();
        if (auto* page = dynamic_cast<TWizardPage*>(w)) d += " \"" + win::QStringToAnsi(page->Label1->text()) + "\"";
        QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
        // Sorted by horizontal position, so the line lists the buttons from left to right as the
        // user sees them, not in the order in which they were created.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (QPushButton* b : buttons) d += " [" + win::QStringToAnsi(b->text()) + (b->isEnabled() ? "" : " off") + "]";
        if (auto* dir = dynamic_cast<Tdirfrm*>(w)) d += " " + win::QStringToAnsi(dir->dir->text());
        if (auto* readme = dynamic_cast<Treadmefrm*>(w)) {
            // Only the number of lines and the first one are kept, for example " (14 lines:
            // Licence Notice)". The layout of the text has a test of its own.
            const QStringList lines = readme->Memo1->toPlainText().split('\n');
            d += " (" + std::to_string(lines.size()) + " lines: " + win::QStringToAnsi(lines.value(0)) + ")";
        }
        return d;
    }

    std::vector<Action> script_;
    // Index of the next step, counted over all the windows of a run and not per window.
    std::size_t next_ = 0;
};

// Presses the button through the page's member and not by its label, so the step does not depend
// on what the button reads once German is checked. On a wrong page the assertion leaves only this
// lambda, not the test.
Action PickGerman() {
    return [](QWidget* w) {
        auto* lang = dynamic_cast<Tlangfrm*>(w);
        ASSERT_NE(lang, nullptr);
        lang->Deutsch->setChecked(true);
        lang->next->click();
    };
}
// Opens the sub-folder `name` of the list's directory, as a double-click does.
Action OpenFolderThenNext(const std::string& name) {
    return [name](QWidget* w) {
        auto* page = dynamic_cast<Tdirfrm*>(w);
        ASSERT_NE(page, nullptr);
        win::TDirectoryListBox* list = page->Dirbox;
        bool found = false;
        for (int i = 0; i < list->count(); ++i) {
            // Folder names in the list are compared in ANSI, so a caller passes code page 1252
            // bytes for a name with umlauts.
            if (win::QStringToAnsi(list->item(i)->text()) == name) {
                list->setCurrentRow(i);
                // The search stops right after this call, so no further row is looked up in a list
                // that may now show another folder.
                list->OpenRow(i);  // what a double-click does
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << "no folder " << name << " in the list";
        page->vor->click();
    };
}
Action PressEscape() {
    return [](QWidget* w) {
        // The key goes to the focused control only if that control belongs to the window of this
        // step; otherwise the window itself gets it, so that a focus left elsewhere does not
        // swallow the Escape.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(testing_support::UserKey(focus && focus->window() == w->window() ? focus : w, Qt::Key_Escape));
    };
}

// Enter on the control a click would focus (picked from the page shown);
// nullptr picks the control that has the focus.
Action EnterOn(std::function<QWidget*(QWidget*)> control) {
    // The control is looked up when the step runs, since the page need not exist while the script
    // is being written. A lookup that returns null, as the callers' do when the cast to their page
    // fails, is reported and closes the dialog.
    return [control](QWidget* w) {
        QWidget* target = control ? control(w) : QApplication::focusWidget();
        if (!target) {
            ADD_FAILURE() << "not the page expected: " << w->objectName().toStdString();
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            return;
        }
        EXPECT_TRUE(testing_support::UserKey(target, Qt::Key_Return));
    };
}
// Tab n times from the control with the focus, then Enter.
Action TabsThenEnter(int n) {
    // The focus is read again before each key because every Tab can move it. Enter then goes to
    // whichever control the last Tab reached, with no check of which one that is.
    return [n](QWidget* w) {
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(
                testing_support::UserKey(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Tab));
        EXPECT_TRUE(testing_support::UserKey(QApplication::focusWidget(), Qt::Key_Return));
    };
}

// The expected texts below are compared byte for byte with what Describe builds, so a change to
// its format has to be made in them too.
const std::string kAborted = "box Setup: The Installation was aborted.";
// Two lines: the CR LF between them is shown as one line break.
const std::string kRarError = "box Setup: An Error has ocured.\ncancelling Setup!";
const std::string kConfirmEnglish = "box Brambix V1.7: Brambix is now ready for install.";
const std::string kConfirmGerman = "box Brambix V1.7: Brambix kann jeztt installiert werden.";
// Umlauts are written as single code page 1252 bytes (E4 is "ä"), because Describe converts the Qt
// texts to ANSI before comparing.
const std::string kLangPage = "langfrm \"Select Language / Sprache W\xE4hlen\" [<< Prev off] [Cancel] [Next >>]";
std::string DirPageEnglish(const std::string& folder) {
    return "dirfrm \"Select destination directory:\" [<< Prev] [Cancel] [Next >>] " + folder;
}
std::string DirPageGerman(const std::string& folder) {
    // The literal is split after \xFC because "c" is a hex digit: in one piece the compiler would
    // read \xFCc as the escape and not "ü" followed by "ck".
    return "dirfrm \"Zielverzeichnis w\xE4hlen:\" [<< Zur\xFC"
           "ck] [Abbruch] [Weiter >>] " +
           folder;
}
const std::string kReadmeEnglish = "readmefrm \"Please read:\" [<< Prev] [Cancel] [Next >>] (14 lines: Licence Notice)";
const std::string kReadmeGerman =
    "readmefrm \"Bitte lesen:\" [<< Zur\xFC"
    "ck] [Abbruch] [Weiter >>] (14 lines: Lizenzregeln)";

// The menu entry an item gets: the layer's file names and contents.
struct MenuFiles {
    std::string directory, menu;
    std::map<std::string, std::string> items;  // file name -> content
};

// Gives each test a home, a working folder and a drives folder of its own below one temporary
// root. A test puts an archive into the working folder, lets Run drive the windows with a script,
// then compares the windows seen and the files on disk. The environment and the current directory
// belong to the whole process, so SetUp saves them and TearDown puts them back.
class Installer : public ::testing::Test {
protected:
    // A setup that stopped leaves no menu entry and no uninstall entry.
    void ExpectNoMenuOrUninstallEntry() const {
        // These are the default places below home. The check therefore means something only while
        // no variable sends the registry or the menu elsewhere, which SetUp ensures.
        EXPECT_FALSE(Exists(home + "/.config/brambix/registry.ini"));
        EXPECT_FALSE(Exists(home + "/.local/share/applications"));
        EXPECT_FALSE(Exists(home + "/.config/menus"));
    }
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        home = root.path().toStdString() + "/home";
        work = root.path().toStdString() + "/work";
        media = root.path().toStdString() + "/media";
        for (const std::string& d : {home, work, media}) QDir().mkpath(QString::fromStdString(d));
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "BRAMBIX_REGISTRY_DIR", "BRAMBIX_DRIVES"}) {
            const char* v = std::getenv(name);
            // The optional keeps "not set" apart from "set to nothing", so TearDown can remove a
            // variable that did not exist before.
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("BRAMBIX_REGISTRY_DIR");
        ::setenv("BRAMBIX_DRIVES", media.c_str(), 1);
        char buf[4096];
        // Kept for TearDown, which must leave the temporary tree again; the root folder stands in
        // if the current directory cannot be read.
        oldCwd = ::getcwd(buf, sizeof buf) ? buf : "/";
        // The tests put brambix.pkd into this folder and expect the installer to take the archive
        // from the current directory.
        ASSERT_EQ(::chdir(work.c_str()), 0);
        // The abort and error boxes are expected with this caption, as in "box Setup: ...".
        win::SetApplicationTitle("Setup");
    }
    void TearDown() override {
        // A run in German switches Qt's texts for the whole process; without this the next test
        // would find German button labels.
        win::UseQtTranslations(false);
        // Leaves the working folder before the fixture's temporary root is deleted, which happens
        // when the members are destroyed after TearDown.
        [[maybe_unused]] int rc = ::chdir(oldCwd.c_str());
        for (auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

public:
    // QFile::copy does not overwrite, so this works once per test and fails if an archive is
    // already there. The assertion ends only this helper; the calling test carries on.
    void UseBuiltArchive() {
        ASSERT_TRUE(QFile::copy(QString::fromStdString(BinDir() + "/brambix.pkd"),
                                QString::fromStdString(work + "/brambix.pkd")));
    }

    // An archive of small stand-ins, NAME/content pairs in order.
    void Pack(const std::vector<std::pair<std::string, std::string>>& entries, const std::string& to = "") {
        // The packer's arguments are the archive's path, then a name and a source file for each
        // entry. Without a second parameter the archive lands where the installer looks for it.
        QStringList args{QString::fromStdString(to.empty() ? work + "/brambix.pkd" : to)};
        int i = 0;
        const std::string in = root.path().toStdString() + "/in";
        QDir().mkpath(QString::fromStdString(in));
        for (auto& [name, data] : entries) {
            // The sources are numbered f0, f1 and so on, because an entry's name need not be
            // usable on disk: one test packs "..\\x". The number also keeps two entries of the
            // same name apart.
            const std::string src = in + "/f" + std::to_string(i++);
            Spit(src, data);
            ::chmod(src.c_str(), 0755);
            args << QString::fromStdString(name) << QString::fromStdString(src);
        }
        QProcess p;
        p.start(QString::fromStdString(testing_support::PackPkdPath()), args);
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // The order is part of the contract: tests replace entry 0 (the English client) and erase
    // entry 4 (the sound), and the failure tests deduce from it what had been extracted before the
    // error.
    static std::vector<std::pair<std::string, std::string>> SmallEntries() {
        return {{"client.eng", "#!/bin/sh\necho client eng\n"},
                {"client.ger", "#!/bin/sh\necho client ger\n"},
                {"server.eng", "#!/bin/sh\necho server eng\n"},
                {"server.ger", "#!/bin/sh\necho server ger\n"},
                {"pager.wav", "RIFF....WAVE"},
                {"remove.exe", "#!/bin/sh\necho remove\n"}};
    }

    // Runs the installer's windows as the program does until the backdrop
    // closes; the user follows the script.
    std::vector<std::string> Run(std::vector<Action> script) {
        // Declared before the backdrop, so it is already watching when the first page opens, and
        // it is destroyed after the windows it watches.
        ScriptedUser user(std::move(script));
        std::unique_ptr<TMainfrm> main(CreateInstallerWindows());
        bool ended = false;
        // Set before show, so that a close is not missed. The flag is what ends the pumping below;
        // 30 seconds is only the limit for a run that hangs.
        main->OnClosed = [&] { ended = true; };
        main->show();
        EXPECT_TRUE(PumpUntil([&] { return ended; }, 30000)) << "the installer did not end";
        EXPECT_FALSE(main->isVisible()) << "the backdrop stayed";
        return user.seen;
    }

protected:
    // Reads the default location, so it does not see a registry that a test has moved with
    // BRAMBIX_REGISTRY_DIR.
    std::string Registry() const { return Slurp(home + "/.config/brambix/registry.ini"); }
    std::string Menu(const std::string& rel) const { return Slurp(home + "/" + rel); }

    // Its destructor deletes everything the test made, the packed sources and the archive
    // included.
    QTemporaryDir root;
    std::string home, work, media, oldCwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// ---- installing ----

TEST_F(Installer, InstallsTheEnglishBuildIntoTheDefaultFolderAndItRuns) {
    UseBuiltArchive();
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK")});
    EXPECT_EQ(seen,
              (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish, kConfirmEnglish}));
    const std::string folder = home + "/Brambix";
    EXPECT_EQ(Slurp(folder + "/wendlow.exe"), Slurp(BinDir() + "/wendlow-eng"));
    EXPECT_EQ(Slurp(folder + "/harbeck.exe"), Slurp(BinDir() + "/harbeck-eng"));
    for (const char* name : {"pager.wav", "remove.exe"}) EXPECT_TRUE(Exists(folder + "/" + name)) << name;
    std::map<std::string, std::string> files = Tree(folder);
    // Four files: two programs, the sound and the uninstaller. Leftovers such as client.eng or the
    // German builds would raise the number.
    EXPECT_EQ(files.size(), 4u) << "nothing else, no archive names left behind";
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/harbeck.exe").c_str(), &st), 0);
    // The mask drops the file type and any set-ID bits from st_mode and leaves the nine permission
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The whole file is compared, CR LF line ends included. It holds the Windows form of the path,
    // while the menu entries checked below hold the path on disk.
    EXPECT_EQ(Registry(),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX]\r\n"
              "DisplayName=\"Brambix V1.7\"\r\n"
              "UninstallString=\"C:\\Brambix\\remove.exe\"\r\n");
    const std::string apps = ".local/share/applications/";
    EXPECT_NE(Menu(".local/share/desktop-directories/brambix-v1-7.directory").find("Name=Brambix V1.7"),
              std::string::npos);
    EXPECT_NE(Menu(".config/menus/applications-merged/brambix-v1-7.menu").find("brambix-v1-7.directory"),
              std::string::npos);
    for (auto [item, program] : std::vector<std::pair<std::string, std::string>>{{"wendlow", "wendlow.exe"},
                                                                                 {"harbeck", "harbeck.exe"},
                                                                                 {"uninstall", "remove.exe"}}) {
        const std::string entry = Menu(apps + "brambix-v1-7-" + item + ".desktop");
        EXPECT_NE(entry.find("Exec=" + folder + "/" + program + "\n"), std::string::npos) << entry;
    }

    // The installed server is a working server.
    testing_support::ServerProcess server;
    // The helper is given the program's path relative to the build folder, so the path of the
    // installed copy is rewritten to lead out from there.
    const std::string relative = QDir(QString::fromStdString(BinDir()))
                                     .relativeFilePath(QString::fromStdString(folder + "/harbeck.exe"))
                                     .toStdString();
    ASSERT_TRUE(server.StartListening(relative, testing_support::FreePort())) << server.StdErr();
    // And the installed client logs in to it.
    testing_support::RawClient watcher;
    // The watcher has to be logged in before the client starts, because it learns of the newcomer
    // only from the message sent at that login.
    ASSERT_TRUE(testing_support::Login(watcher, server.Port(), "watcher"));
    QTemporaryDir clientDir;
    // The settings let the client connect without anyone at its windows: host, the server's free
    // port, nick and connecting at start. The nick is what the watcher waits for.
    Spit(clientDir.filePath("client.ini").toStdString(),
         "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
             "\r\nNick=installed\r\nOnstartconnect=1\r\n");
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the client at the folder with the client.ini just written, so it does not depend on
    // the settings of the user who runs the tests.
    env.insert("BRAMBIX_WINDIR", clientDir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    client.setProcessEnvironment(env);
    client.start(QString::fromStdString(folder + "/wendlow.exe"), {});
    ASSERT_TRUE(client.waitForStarted(10000));
    EXPECT_TRUE(watcher.WaitFor("cmd_newuser|installed", 15000)) << watcher.Received();
    client.terminate();
    EXPECT_TRUE(client.waitForFinished(10000));
    EXPECT_TRUE(server.Terminate());
}

TEST_F(Installer, GoingBackAndSwitchingToGermanKeepsTheFolderAndInstallsTheGermanBuild) {
    UseBuiltArchive();
    // The folder must exist before the run, as the next step picks it from the directory list.
    QDir().mkpath(QString::fromStdString(home + "/Programs"));
    // Eight steps for eight windows: forward to the licence by way of "Programs", back twice to
    // the language page, then forward again in German. The chosen folder must survive both the way
    // back and the change of language.
    auto seen = Run({Click("Next >>"), OpenFolderThenNext("Programs"), Click("<< Prev"), Click("<< Prev"), PickGerman(),
                     Click("Weiter >>"), Click("Weiter >>"), Click("OK")});
    EXPECT_EQ(seen, (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish,
                                              DirPageEnglish("C:\\Programs\\Brambix"), kLangPage,
                                              DirPageGerman("C:\\Programs\\Brambix"), kReadmeGerman, kConfirmGerman}));
    const std::string folder = home + "/Programs/Brambix";
    EXPECT_EQ(Slurp(folder + "/wendlow.exe"), Slurp(BinDir() + "/wendlow-ger"));
    EXPECT_EQ(Slurp(folder + "/harbeck.exe"), Slurp(BinDir() + "/harbeck-ger"));
    EXPECT_NE(Registry().find("UninstallString=\"C:\\Programs\\Brambix\\remove.exe\""), std::string::npos);
    EXPECT_NE(Menu(".local/share/applications/brambix-v1-7-wendlow.desktop").find(folder + "/wendlow.exe"),
              std::string::npos);
    // The default folder was shown first but left again, so nothing may have been created there.
    EXPECT_FALSE(Exists(home + "/Brambix"));
}

// Chosen German, Qt's own buttons and the warning's caption are German too;
// back in English they are English again.
TEST_F(Installer, TheBoxesSpeakTheLanguageChosen) {
    Pack(SmallEntries());
    // The folder exists already, which brings up the warning box whose caption and button are
    // under test.
    QDir().mkpath(QString::fromStdString(home + "/Brambix"));
    std::vector<std::string> buttons;
    auto record = [&](const std::string& click) {
        // Notes the labels of the window's buttons before clicking, because the click closes the
        // box. The list is captured by reference and gathers the labels of both boxes in turn.
        return [&buttons, click](QWidget* w) {
            for (QPushButton* b : w->findChildren<QPushButton*>()) buttons.push_back(win::QStringToAnsi(b->text()));
            Click(click)(w);
        };
    };
    auto seen = Run({PickGerman(), Click("Weiter >>"), Click("Weiter >>"), record("OK"), record("OK")});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3], kConfirmGerman);
    // Only the caption follows the language; the message itself is expected in English even in a
    // German run.
    EXPECT_EQ(seen[4], "box Warnung: Cannot create directory");
    // The first two labels come from the confirmation box, the last from the warning.
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Abbrechen", "OK"})) << "Qt's German texts are loaded";

    EXPECT_EQ(win::MsgDlgCaption(win::mtInformation), "Information");
    win::UseQtTranslations(false);
    EXPECT_EQ(win::MsgDlgCaption(win::mtWarning), "Warning");
    EXPECT_EQ(QMessageBox().addButton(QMessageBox::Cancel)->text(), "Cancel");
}

// Enter means Next on every page wherever the focus went (a click on the
// language choice, the drive box, the licence text; Tab across Cancel), and
// OK in the confirmation box: it installs and never aborts.
TEST_F(Installer, EnterIsNextWhereverTheFocusIsAndOkInTheLastBox) {
    UseBuiltArchive();
    auto seen = Run({EnterOn([](QWidget* w) -> QWidget* {
                         auto* p = dynamic_cast<Tlangfrm*>(w);
                         return p ? p->English : nullptr;
                     }),
                     EnterOn([](QWidget* w) -> QWidget* {
                         auto* p = dynamic_cast<Tdirfrm*>(w);
                         return p ? p->driveBox : nullptr;
                     }),
                     EnterOn([](QWidget* w) -> QWidget* {
                         auto* p = dynamic_cast<Treadmefrm*>(w);
                         return p ? p->Memo1 : nullptr;
                     }),
                     EnterOn(nullptr)});
    EXPECT_EQ(seen,
              (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish, kConfirmEnglish}));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole program files.
    EXPECT_TRUE(Slurp(home + "/Brambix/wendlow.exe") == Slurp(BinDir() + "/wendlow-eng")) << "the English client";

    // Without this the second run would meet an existing folder and show a warning box for which
    // the script has no step.
    QDir(QString::fromStdString(home + "/Brambix")).removeRecursively();
    seen = Run({TabsThenEnter(2), TabsThenEnter(3), TabsThenEnter(3), EnterOn(nullptr)});
    EXPECT_EQ(seen,
              (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish, kConfirmEnglish}));
    EXPECT_TRUE(Slurp(home + "/Brambix/wendlow.exe") == Slurp(BinDir() + "/wendlow-eng")) << "the English client";
}

TEST_F(Installer, TheLicenceNoticeKeepsItsLayoutInBothLanguages) {
    // The page is used on its own, without Run: Sprache fills the text and no window has to be
    // shown.
    Treadmefrm page;
    for (const char* language : {"englisch", "deutsch"}) {
        page.Sprache(language);
        const QStringList lines = page.Memo1->toPlainText().split('\n');
        ASSERT_EQ(lines.size(), 14) << language;
        // The underline must be as long as the heading: 14 tildes for "Licence Notice", 12 for
        // "Lizenzregeln".
        EXPECT_EQ(lines[1], QString(lines[0].size(), '~')) << "line 2 underlines line 1";
        for (int empty : {3, 8, 12}) EXPECT_TRUE(lines[empty].isEmpty()) << language << " line " << empty + 1;
        for (int quoted : {10, 13}) EXPECT_EQ(lines[quoted].count('"'), 2) << language << " line " << quoted + 1;
    }
    // The loop ended with German, hence 12. Going back to English must give 14 again, which shows
    // that the new text replaces the old one and is not added to it.
    EXPECT_EQ(page.Memo1->toPlainText().split('\n')[1], QString(12, '~'));
    page.Sprache("englisch");
    EXPECT_EQ(page.Memo1->toPlainText().split('\n')[1], QString(14, '~')) << "the old notice is emptied first";
}

TEST_F(Installer, AnotherDriveGivesItsRootsBrambixFolder) {
    Tdirfrm page;
    EXPECT_EQ(win::QStringToAnsi(page.dir->text()), "C:\\Brambix");
    // The folder field is expected to follow the drive box at once, without a page change or a
    // click in the list.
    page.driveBox->SetDrive('D');
    EXPECT_EQ(win::QStringToAnsi(page.dir->text()), "D:\\Brambix");
}

// An update over an earlier installation: the folder exists (one warning)
// and the old programs are replaced by the new builds.
TEST_F(Installer, AnExistingFolderWarnsOnceAndTheOldProgramsAreReplaced) {
    Pack(SmallEntries());
    const std::string folder = home + "/Brambix";
    QDir().mkpath(QString::fromStdString(folder));
    Spit(folder + "/wendlow.exe", "old client");
    Spit(folder + "/harbeck.exe", "old server");
    // A settings file that is not in the archive: an update has to leave it as it was.
    Spit(folder + "/Server.ini", "[Config0]\r\nPort=2000\r\n");
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK"), Click("OK")});
    EXPECT_EQ(seen, (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish, kConfirmEnglish,
                                              "box Warning: Cannot create directory"}));
    EXPECT_EQ(Tree(folder), (std::map<std::string, std::string>{{"Server.ini", "[Config0]\r\nPort=2000\r\n"},
                                                                {"harbeck.exe", "#!/bin/sh\necho server eng\n"},
                                                                {"pager.wav", "RIFF....WAVE"},
                                                                {"remove.exe", "#!/bin/sh\necho remove\n"},
                                                                {"wendlow.exe", "#!/bin/sh\necho client eng\n"}}));
    EXPECT_NE(Registry().find("DisplayName"), std::string::npos);
}

// ---- nothing before the confirmation ----

TEST_F(Installer, CancelAnywhereWritesNothing) {
    Pack(SmallEntries());
    struct Case {
        std::string name;
        std::vector<Action> script;
        // Counts the confirmation box as well, so a run is expected to show exactly one window
        // more than this, the abort box.
        std::size_t pagesSeen;  // before the abort box
    };
    // The last OK of each script answers the abort box. Escape has to lead to the same end as the
    // Cancel button, both on a page and in the confirmation box.
    const std::vector<Case> cases = {
        {"language page", {Click("Cancel"), Click("OK")}, 1},
        {"language page, Escape", {PressEscape(), Click("OK")}, 1},
        {"folder page", {Click("Next >>"), Click("Cancel"), Click("OK")}, 2},
        {"licence page, German", {PickGerman(), Click("Weiter >>"), Click("Abbruch"), Click("OK")}, 3},
        {"confirmation box", {Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("Cancel"), Click("OK")}, 4},
        {"confirmation box, Escape",
         {Click("Next >>"), Click("Next >>"), Click("Next >>"), PressEscape(), Click("OK")},
         4},
    };
    // Taken after packing and over the whole temporary root, so a file written to the working
    // folder is noticed as well as one in home. The cases can share one snapshot because each must
    // leave the tree unchanged.
    const auto before = Tree(root.path().toStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = Run(c.script);
        ASSERT_EQ(seen.size(), c.pagesSeen + 1);
        EXPECT_EQ(seen.back(), kAborted);
        EXPECT_EQ(Tree(root.path().toStdString()), before);
    }
}

// ---- archive failures ----

// Sets the encrypted flag of the entry's header (and its CRC to match).
void MarkEncrypted(const std::string& archive, const std::string& entry) {
    std::string a = Slurp(archive);
    std::size_t at = 7 + 13;  // marker and main header of our packer
    // A file header has 32 fixed bytes before its name. The walk ends when fewer than that are
    // left, and the failure below then reports that the entry was not found.
    while (at + 32 <= a.size()) {
        auto u16 = [&](std::size_t p) {
            // The casts keep a byte from 0x80 up from being sign-extended where char is signed.
            // The low byte comes first.
            return unsigned(static_cast<unsigned char>(a[p])) | unsigned(static_cast<unsigned char>(a[p + 1])) << 8;
        };
        auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
        const unsigned headSize = u16(at + 5);
        const unsigned nameSize = u16(at + 26);
        const std::string name = a.substr(at + 32, nameSize);
        if (static_cast<unsigned char>(a[at + 2]) == 0x74 && name == entry) {
            // Bit 0x04 lies in the low byte of the two flag bytes, so the high byte can stay as it
            // is. Only the header changes; the data is not really encrypted.
            a[at + 3] = static_cast<char>(static_cast<unsigned char>(a[at + 3]) | 0x04);
            // The checksum covers the header from its type byte on, not its own two bytes, and
            // only the low 16 bits of the CRC-32 are stored. With the old value the test would
            // show a damaged header and not an encrypted entry.
            const unsigned crc = win::Crc32(a.data() + at + 2, headSize - 2) & 0xFFFF;
            a[at] = static_cast<char>(crc & 0xFF);
            a[at + 1] = static_cast<char>(crc >> 8);
            Spit(archive, a);
            return;
        }
        // A file block is followed by its packed data, whose size stands at offset 7; other blocks
        // are stepped over by header size alone. A header of 42 bytes with 26 bytes of data at
        // offset 20 leads to the next block at 88.
        at += headSize + (static_cast<unsigned char>(a[at + 2]) == 0x74 ? u32(at + 7) : 0);
    }
    ADD_FAILURE() << "no entry " << entry;
}

TEST_F(Installer, ArchiveFailuresStopTheSetupAndLeaveNoPartialProgram) {
    struct Case {
        std::string name;
        std::function<void(Installer&)> make;
        std::set<std::string> left;  // what the folder holds afterwards
    };
    auto damageEntry = [](const std::string& archive, const std::string& marker) {
        std::string a = Slurp(archive);
        std::size_t at = a.find(marker);
        ASSERT_NE(at, std::string::npos);
        // Flipping one bit turns the "e" of "echo" into "E". The length stays the same, so the
        // headers still fit and only the entry's data no longer matches its checksum. The search
        // works because the text stands uncompressed in the archive.
        a[at] ^= 0x20;
        Spit(archive, a);
    };
    const std::string pkd = work + "/brambix.pkd";
    const std::vector<Case> cases = {
        {"missing archive", [](Installer&) {}, {}},
        {"damaged server entry",
         [&](Installer& t) {
             t.Pack(SmallEntries());
             // The client comes before the server and is intact, so it is already installed under
             // its final name when the error occurs.
             damageEntry(pkd, "echo server eng");
         },
         {"wendlow.exe"}},
        {"truncated in the client entry",
         [&](Installer& t) {
             t.Pack(SmallEntries());
             std::string a = Slurp(pkd);
             // Keeps the data up to and including the word "echo", so the archive ends in the
             // middle of the first entry and no program can be completed.
             Spit(pkd, a.substr(0, a.find("echo client eng") + 4));
         },
         {}},
        {"encrypted client entry",
         [&](Installer& t) {
             t.Pack(SmallEntries());
             MarkEncrypted(pkd, "client.eng");
         },
         {}},
        {"no pager sound in the archive",
         [&](Installer& t) {
             auto entries = SmallEntries();
             // Index 4 is pager.wav. The entries around it are intact, so both programs are
             // installed before the missing sound stops the setup.
             entries.erase(entries.begin() + 4);
             t.Pack(entries);
         },
         {"wendlow.exe", "harbeck.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an archive and with an empty home. A leftover archive would
        // spoil the "missing archive" case, and a leftover folder would add a warning box and
        // upset the count of windows.
        QFile::remove(QString::fromStdString(pkd));
        QDir(QString::fromStdString(home)).removeRecursively();
        QDir().mkpath(QString::fromStdString(home));
        c.make(*this);
        // The fourth step confirms the installation, the fifth answers the error box.
        auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK"), Click("OK")});
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen.back(), kRarError);
        // The folder made in the first step stays with what was extracted
        // before the failure, and nothing half-written.
        std::set<std::string> left;
        for (auto& [name, content] : Tree(home + "/Brambix")) left.insert(name);
        EXPECT_EQ(left, c.left);
        ExpectNoMenuOrUninstallEntry();
    }
}

// The archive's stored modes, whatever they ask for, give no set-ID
// programs and nothing others may change: executable bits are kept, the
// rest is what the user's umask allows.
TEST_F(Installer, InstalledFilesGetWhatTheUmaskAllowsNeverSetIdOrWritableByOthers) {
    std::string body;
    for (auto& [name, data] : SmallEntries())
        body += craft::StoredEntry4(name, data, 0, craft::kHostUnix, S_IFREG | (name == "pager.wav" ? 07666 : 06777));
    // Programs get 0777 and the sound 0666, less the umask: 022 gives 0755 and 0644, 077 gives
    // 0700 and 0600, 002 gives 0775 and 0664. The folder starts from 0755, so under 002 it stays
    // 0755.
    const struct {
        mode_t umask, folder, program, sound;
    } cases[] = {{022, 0755, 0755, 0644}, {077, 0700, 0700, 0600}, {002, 0755, 0775, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE("umask " + Octal(c.umask));
        QDir(QString::fromStdString(home)).removeRecursively();
        QDir().mkpath(QString::fromStdString(home));
        Spit(work + "/brambix.pkd", craft::Archive4(body));
        // The umask belongs to the whole process, so it is changed only around the run and put
        // back before the checks. Home and the archive are made earlier, under the usual one.
        const mode_t old = ::umask(c.umask);
        auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK")});
        ::umask(old);
        EXPECT_EQ(seen.back(), kConfirmEnglish);
        const std::string folder = home + "/Brambix";
        EXPECT_EQ(ModeOf(folder), Octal(c.folder));
        for (const char* program : {"wendlow.exe", "harbeck.exe", "remove.exe"})
            EXPECT_EQ(ModeOf(folder + "/" + program), Octal(c.program)) << program;
        EXPECT_EQ(ModeOf(folder + "/pager.wav"), Octal(c.sound));
        EXPECT_NE(Registry().find("UninstallString"), std::string::npos);
    }
}

// An entry the sequence installs that is a folder in the archive (by its
// Unix mode or by the directory flags) is no program: the error, and no
// menu or uninstall entry pointing at it.
TEST_F(Installer, AnEntryThatIsAFolderCancelsTheSetup) {
    // A refused entry stays behind as a folder under its archive name, so the sets hold
    // "client.eng" or "server.eng" beside the final names of the programs done before it.
    const struct {
        std::string entry;
        bool byFlags;                // the directory flags rather than the mode
        std::set<std::string> left;  // what the folder holds afterwards
    } cases[] = {
        {"client.eng", false, {"client.eng"}},
        {"server.eng", true, {"wendlow.exe", "server.eng"}},
        {"PAGER.WAV", false, {"wendlow.exe", "harbeck.exe", "PAGER.WAV"}},
        {"remove.exe", true, {"wendlow.exe", "harbeck.exe", "pager.wav", "remove.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string body;
        for (auto [name, data] : SmallEntries()) {
            // The sound has the same name in the archive and on disk. Storing it in upper case
            // shows that the folder was left under its archive name and not renamed.
            if (name == "pager.wav" && c.entry == "PAGER.WAV") name = c.entry;
            if (name != c.entry) body += craft::StoredEntry4(name, data);
            else if (c.byFlags) body += craft::StoredEntry4(name, "", 0xE0, craft::kHostUnix, S_IFREG | 0644);
            else body += craft::StoredEntry4(name, "", 0, craft::kHostUnix, S_IFDIR | 0755);
        }
        QDir(QString::fromStdString(home)).removeRecursively();
        QDir().mkpath(QString::fromStdString(home));
        Spit(work + "/brambix.pkd", craft::Archive4(body));
        auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK"), Click("OK")});
        EXPECT_EQ(seen, (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish,
                                                  kConfirmEnglish, kRarError}));
        std::set<std::string> left;
        for (auto& [name, content] : Tree(home + "/Brambix")) left.insert(name);
        EXPECT_EQ(left, c.left);
        ExpectNoMenuOrUninstallEntry();
    }
}

TEST_F(Installer, AnEntryNamedToLeaveTheFolderIsNeverWritten) {
    auto entries = SmallEntries();
    // One such entry stands before the wanted ones and one after them. The second ends in the name
    // of a wanted entry, so it would also show if only the last part of a name were compared.
    entries.insert(entries.begin(), {"..\\x", "outside"});
    entries.push_back({"..\\client.eng", "outside"});
    Pack(entries);
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK")});
    EXPECT_EQ(seen.back(), kConfirmEnglish);
    EXPECT_EQ(Slurp(home + "/Brambix/wendlow.exe"), "#!/bin/sh\necho client eng\n");
    EXPECT_FALSE(Exists(home + "/x"));
    EXPECT_FALSE(Exists(home + "/client.eng"));
    EXPECT_EQ(Tree(home + "/Brambix").size(), 4u);
}

// ---- menu and registry failures ----

TEST_F(Installer, WithoutAMenuEachCommandIsReportedAndTheEntryIsStillWritten) {
    Pack(SmallEntries());
    // A data folder that cannot be made: its parent is a file.
    Spit(root.path().toStdString() + "/blocker", "");
    ::setenv("XDG_DATA_HOME", (root.path().toStdString() + "/blocker/share").c_str(), 1);
    // Three pages, the confirmation, then four boxes: one for the group and one for each of the
    // three items. A failed menu command must not stop the remaining ones.
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK"), Click("OK"), Click("OK"),
                     Click("OK"), Click("OK")});
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 4, seen.end()),
              (std::vector<std::string>{"box Information: Unable to create group.",
                                        "box Information: Unable to create item.",
                                        "box Information: Unable to create item.",
                                        "box Information: Unable to create item."}));
    EXPECT_NE(Registry().find("UninstallString"), std::string::npos);
}

// A folder too deep for Program Manager's command buffer: the items are not
// sent cut (which would point at a wrong path), they are refused.
TEST_F(Installer, AnItemCommandTooLongForItsBufferIsRefusedNotCut) {
    Pack(SmallEntries());
    std::string deep = home;
    std::string windows = "C:";
    // Each round adds 19 characters to the 2 of "C:". Twelve rounds give 230, so a thirteenth
    // follows and the path ends at 249, before "\\Brambix" and the program's name are added.
    while (windows.size() < 240) {
        deep += "/a-long-folder-name";
        windows += "\\a-long-folder-name";
    }
    QDir().mkpath(QString::fromStdString(deep));
    std::vector<Action> script{Click("Next >>"),
                               [&](QWidget* w) {
                                   auto* page = dynamic_cast<Tdirfrm*>(w);
                                   ASSERT_NE(page, nullptr);
                                   // Sets the folder directly and does not open thirteen levels
                                   // one by one. The path is captured by reference, which holds
                                   // because Run finishes within this test.
                                   page->Dirbox->SetDirectory(windows);
                                   page->vor->click();
                               },
                               Click("Next >>"),
                               Click("OK"),
                               Click("OK"),
                               Click("OK"),
                               Click("OK")};
    auto seen = Run(script);
    ASSERT_EQ(seen.size(), 7u);
    // Only the three items are refused; no box speaks of the group, whose command does not carry
    // the long path.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 4, seen.end()),
              (std::vector<std::string>{"box Information: Unable to create item.",
                                        "box Information: Unable to create item.",
                                        "box Information: Unable to create item."}));
    EXPECT_TRUE(Exists(deep + "/Brambix/wendlow.exe"));
    EXPECT_FALSE(Exists(home + "/.local/share/applications/brambix-v1-7-wendlow.desktop"));
}

TEST_F(Installer, AFailedUninstallEntryIsShownAndTheInstallerEnds) {
    Pack(SmallEntries());
    // A plain file where a parent folder is needed, so the registry folder cannot be created below
    // it.
    Spit(root.path().toStdString() + "/blocker", "");
    ::setenv("BRAMBIX_REGISTRY_DIR", (root.path().toStdString() + "/blocker/reg").c_str(), 1);
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK"), Click("OK")});
    // Three pages, the confirmation and the error box: the failure ends the sequence with no
    // further window.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back(), "box Setup: Failed to set data for 'DisplayName'");
}

// ---- names ----

// The folder field holds ANSI text (code page 1252); the disk, the menu and
// the archive's folder are UTF-8. Umlauts, "ß" and "€" in the chosen folder
// and in the folder that holds the archive.
TEST_F(Installer, AFolderWithUmlautsEuroAndSharpSIsTheFolderOnDisk) {
    const std::string utf8 = "M\xC3\xBCll \xC3\x9F \xE2\x82\xAC";
    // The same name in code page 1252: "ü" is FC, "ß" is DF and "€" is 80, one byte each where
    // UTF-8 needs two or three.
    const std::string ansi = "M\xFCll \xDF \x80";
    const std::string archiveDir = work + "/\xC3\x84rger";  // "Ärger"
    QDir().mkpath(QString::fromStdString(archiveDir));
    QDir().mkpath(QString::fromStdString(home + "/" + utf8));
    Pack(SmallEntries(), archiveDir + "/brambix.pkd");
    // Replaces the working folder chosen by SetUp, so the path of the archive has a letter outside
    // ASCII too. TearDown still returns to the directory saved before.
    ASSERT_EQ(::chdir(archiveDir.c_str()), 0);
    auto seen = Run({Click("Next >>"), OpenFolderThenNext(ansi), Click("Next >>"), Click("OK")});
    EXPECT_EQ(seen,
              (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish, kConfirmEnglish}))
        << "no \"Cannot create directory\", no error";
    const std::string folder = home + "/" + utf8 + "/Brambix";
    EXPECT_EQ(Tree(folder), (std::map<std::string, std::string>{{"harbeck.exe", "#!/bin/sh\necho server eng\n"},
                                                                {"pager.wav", "RIFF....WAVE"},
                                                                {"remove.exe", "#!/bin/sh\necho remove\n"},
                                                                {"wendlow.exe", "#!/bin/sh\necho client eng\n"}}));
    std::set<std::string> homeNames;
    for (const QString& n : QDir(QString::fromStdString(home)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        homeNames.insert(n.toStdString());
    EXPECT_EQ(homeNames, (std::set<std::string>{utf8}));  // .config and .local are hidden
    // The command is in quotes here because the folder's name has spaces; in the default folder it
    // is expected without them.
    EXPECT_NE(
        Menu(".local/share/applications/brambix-v1-7-wendlow.desktop").find("Exec=\"" + folder + "/wendlow.exe\"\n"),
        std::string::npos);
    EXPECT_NE(Registry().find("UninstallString"), std::string::npos);
}

// A working folder whose name has no ANSI spelling (Greek letters) still
// holds the archive that is used, and no other one is.
TEST_F(Installer, TheArchiveInAFolderAnsiCannotNameIsStillTheOneUsed) {
    const std::string archiveDir = work + "/\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";  // "ελλάδα"
    QDir().mkpath(QString::fromStdString(archiveDir));
    Pack(SmallEntries(), archiveDir + "/brambix.pkd");
    auto other = SmallEntries();
    // The decoy differs only in its client, so the contents of wendlow.exe tell which of the two
    // archives was used.
    other[0].second = "#!/bin/sh\necho another client\n";
    Pack(other, home + "/brambix.pkd");  // what "C:\brambix.pkd" would name
    ASSERT_EQ(::chdir(archiveDir.c_str()), 0);
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK")});
    EXPECT_EQ(seen.back(), kConfirmEnglish);
    EXPECT_EQ(Slurp(home + "/Brambix/wendlow.exe"), "#!/bin/sh\necho client eng\n");
}

// Names are matched without regard to case: entries stored in upper case
// are installed under the names the system uses.
TEST_F(Installer, UpperCaseEntriesAreInstalledUnderTheirNames) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto [name, data] : SmallEntries()) {
        // The cast is needed because toupper is defined only for unsigned char values and EOF. The
        // names are copies, so the contents stay paired with them unchanged.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        entries.emplace_back(name, data);
    }
    Pack(entries);
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK")});
    EXPECT_EQ(seen.back(), kConfirmEnglish);
    EXPECT_EQ(Tree(home + "/Brambix"),
              (std::map<std::string, std::string>{{"harbeck.exe", "#!/bin/sh\necho server eng\n"},
                                                  {"pager.wav", "RIFF....WAVE"},
                                                  {"remove.exe", "#!/bin/sh\necho remove\n"},
                                                  {"wendlow.exe", "#!/bin/sh\necho client eng\n"}}));
    EXPECT_NE(Registry().find("UninstallString"), std::string::npos);
}

// A rename that fails (here the program's name is taken by a folder) is an
// error like any other: no menu, no uninstall entry.
TEST_F(Installer, AFailedRenameCancelsTheSetup) {
    Pack(SmallEntries());
    const std::string folder = home + "/Brambix";
    QDir().mkpath(QString::fromStdString(folder + "/harbeck.exe"));
    // The file inside keeps the folder from being empty, and a file cannot be renamed onto a
    // folder, so the step that gives the server its name must fail.
    Spit(folder + "/harbeck.exe/keep", "not empty");
    // Six steps, one more than in the other error runs: the folder exists, so its warning has to
    // be answered before the error box comes.
    auto seen = Run({Click("Next >>"), Click("Next >>"), Click("Next >>"), Click("OK"), Click("OK"), Click("OK")});
    EXPECT_EQ(seen, (std::vector<std::string>{kLangPage, DirPageEnglish("C:\\Brambix"), kReadmeEnglish, kConfirmEnglish,
                                              "box Warning: Cannot create directory", kRarError}));
    EXPECT_FALSE(Exists(folder + "/pager.wav")) << "nothing after the failed step";
    ExpectNoMenuOrUninstallEntry();
}

}  // namespace
