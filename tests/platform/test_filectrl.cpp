/*
 * Drives the directory list and the drive combo box against real temporary folders. A fixture
 * points HOME and BRAMBIX_DRIVES at two of them, so they appear as C: and D:, and the tests build
 * their widgets only after that. Small helpers turn the list into comparable rows, send raw mouse
 * and key events and count OnChange calls. Paths go in and out as ANSI strings, while the text on
 * screen is compared as UTF-8.
 */
#include "platform/filectrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the list as the user sees it.
struct Row {
    std::string text;  // UTF-8
    std::string path;  // ANSI
    int level;
    bool opened;
    // Lets EXPECT_EQ compare whole row vectors, so one check covers text, path, level, open state
    // and order.
    bool operator==(const Row&) const = default;
};

std::vector<Row> Rows(const win::TDirectoryListBox& box) {
    std::vector<Row> rows;
    for (int i = 0; i < box.count(); ++i) {
        const QListWidgetItem* it = box.item(i);
        rows.push_back({it->text().toStdString(), box.ItemDirectory(i),
                        it->data(win::TDirectoryListBox::LevelRole).toInt(),
                        it->data(win::TDirectoryListBox::OpenedRole).toBool()});
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints readable rows when a comparison
// fails.
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.text << ", " << r.path << ", " << r.level << (r.opened ? ", open}" : ", closed}");
}

// Remembers a variable when built and puts it back when destroyed. It changes nothing in between;
// SetUp does that.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~SavedEnv() {
        // The optional tells an unset variable from one set to an empty value, so the former is
        // removed again.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the fixture passes literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A home folder as C: and one more drive as D:, with real folders in them.
class FileCtrl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid() && second_.isValid());
        setenv("HOME", home_.path().toUtf8().constData(), 1);
        setenv("BRAMBIX_DRIVES", second_.path().toUtf8().constData(), 1);
        // The dotted folders, and the plain file made below, must stay out of the list.
        for (const char* d : {"Programs/Tools/b", "Programs/Tools/A", "Programs/Tools/.x", "docs", ".cache"})
            ASSERT_TRUE(QDir(home_.path()).mkpath(d));
        QFile file(home_.path() + "/notes.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir(second_.path()).mkpath("data"));
    }

    QString HomeName() const { return QFileInfo(home_.path()).fileName(); }
    QString SecondName() const { return QFileInfo(second_.path()).fileName(); }

    // Declared before the folders: the old values are read before SetUp changes them, and put back
    // after the folders are removed.
    SavedEnv savedHome_{"HOME"};
    SavedEnv savedDrives_{"BRAMBIX_DRIVES"};
    QTemporaryDir home_;
    QTemporaryDir second_;
};

// Counts OnChange calls and checks the sender.
struct ChangeCounter {
    explicit ChangeCounter(win::TDirectoryListBox& box) {
        // The handler holds this, so the counter must stay in place while the box can still
        // change.
        box.OnChange = [this, &box](QObject* sender) {
            ++count;
            // Once a wrong sender is seen this stays false, so one check at the end of a test is
            // enough.
            senderOk = senderOk && sender == &box;
        };
    }
    int count = 0;
    bool senderOk = true;
};

void DoubleClick(win::TDirectoryListBox& box, int row) {
    // The rectangle is in viewport coordinates, which is why the events go to the viewport and not
    // to the box.
    const QPoint at = box.visualItemRect(box.item(row)).center();
    QWidget* vp = box.viewport();
    const QPointF global = vp->mapToGlobal(QPointF(at));
    // Qt reports the second press of a double click as MouseButtonDblClick, so the sequence holds
    // only one plain press.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The button state describes the moment after the event, so a release no longer includes
        // the left button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent ev(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &ev);
    }
}

void Click(win::TDirectoryListBox& box, int row) {
    const QPoint at = box.visualItemRect(box.item(row)).center();
    QWidget* vp = box.viewport();
    const QPointF global = vp->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
}

// Enter on the selected row; true when the box took the key for itself.
bool PressEnter(win::TDirectoryListBox& box) {
    QKeyEvent ev(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // A new event starts out accepted; clearing that first means a true result can only come from
    // a handler that took the key.
    ev.ignore();
    QApplication::sendEvent(&box, &ev);
    return ev.isAccepted();
}

TEST_F(FileCtrl, ListsRootWayDownCurrentAndSortedSubFolders) {
    win::TDirectoryListBox box;
    EXPECT_EQ(box.Directory(), "C:\\");
    EXPECT_EQ(box.ItemHeight(), 16);
    // By byte value "Programs" would come before "docs"; this order shows that case is ignored.
    // Neither .cache nor notes.txt appears.
    EXPECT_EQ(Rows(box), (std::vector<Row>{{"C:\\", "C:\\", 0, true},
                                           {"docs", "C:\\docs", 1, false},
                                           {"Programs", "C:\\Programs", 1, false}}));
    EXPECT_EQ(box.currentRow(), 0);

    // Separators of either kind, doubled and trailing, a lower-case letter.
    ASSERT_TRUE(box.SetDirectory("c:/Programs//Tools\\"));
    EXPECT_EQ(box.Directory(), "C:\\Programs\\Tools");
    EXPECT_EQ(Rows(box), (std::vector<Row>{{"C:\\", "C:\\", 0, true},
                                           {"Programs", "C:\\Programs", 1, true},
                                           {"Tools", "C:\\Programs\\Tools", 2, true},
                                           {"A", "C:\\Programs\\Tools\\A", 3, false},
                                           {"b", "C:\\Programs\\Tools\\b", 3, false}}));
    EXPECT_EQ(box.DirectoryRow(), 2);
    EXPECT_EQ(box.currentRow(), 2);
    EXPECT_EQ(box.Drive(), 'C');
    EXPECT_EQ(box.sizeHintForRow(0), 16);

    // Setting it again reads the disk afresh.
    ASSERT_TRUE(QDir(home_.path()).mkpath("Programs/Tools/C"));
    ASSERT_TRUE(box.SetDirectory("C:\\Programs\\Tools"));
    // Rows 0 to 2 are the way down, then A, b and the new C, so C is row 5.
    EXPECT_EQ(box.ItemDirectory(5), "C:\\Programs\\Tools\\C");
}

TEST_F(FileCtrl, DoubleClickAndEnterOpenSubFoldersAndParents) {
    win::TDirectoryListBox box;
    box.resize(293, 200);
    box.show();
    ChangeCounter changes(box);

    // A single click only selects.
    Click(box, 2);  // Programs
    EXPECT_EQ(box.currentRow(), 2);
    EXPECT_EQ(box.Directory(), "C:\\");
    EXPECT_EQ(changes.count, 0);

    DoubleClick(box, 2);
    EXPECT_EQ(box.Directory(), "C:\\Programs");
    EXPECT_EQ(changes.count, 1);
    // Opening rebuilds the rows, and the selection must follow to the row of the opened folder.
    EXPECT_EQ(box.currentRow(), box.DirectoryRow());

    // The rows are now C:\, Programs and Tools, so index 2 no longer means Programs.
    box.setCurrentRow(2);  // Tools, a sub-folder
    EXPECT_TRUE(PressEnter(box));
    EXPECT_EQ(box.Directory(), "C:\\Programs\\Tools");
    EXPECT_EQ(changes.count, 2);

    DoubleClick(box, 0);  // the root, a parent two steps up
    EXPECT_EQ(box.Directory(), "C:\\");
    EXPECT_EQ(changes.count, 3);

    ASSERT_TRUE(box.SetDirectory("C:\\Programs\\Tools"));
    // SetDirectory reports a change as well, so the count starts again to measure the Enter key
    // alone.
    changes.count = 0;
    box.setCurrentRow(1);  // Programs, the parent
    EXPECT_TRUE(PressEnter(box));
    EXPECT_EQ(box.Directory(), "C:\\Programs");
    EXPECT_EQ(changes.count, 1);

    // Opening the current directory itself is no change.
    DoubleClick(box, box.DirectoryRow());
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(changes.senderOk);
}

TEST_F(FileCtrl, MissingOrInvalidDirectoryChangesNothing) {
    win::TDirectoryListBox box;
    ASSERT_TRUE(box.SetDirectory("C:\\Programs"));
    ChangeCounter changes(box);
    const std::vector<Row> before = Rows(box);
    // In turn: a missing folder, a file, a path climbing above the root, an unknown drive, and
    // paths without a proper drive part.
    for (const char* path : {"C:\\nope", "C:\\notes.txt", "C:\\Programs\\..\\..", "Q:\\", "Programs", "", "C"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(box.SetDirectory(path));
        EXPECT_EQ(box.Directory(), "C:\\Programs");
        EXPECT_EQ(Rows(box), before);
    }
    EXPECT_FALSE(box.SetDrive('Q'));
    EXPECT_EQ(box.Directory(), "C:\\Programs");
    EXPECT_EQ(changes.count, 0);
}

TEST_F(FileCtrl, PickingADriveMovesTheLinkedListToItsRoot) {
    win::TDirectoryListBox list;
    ASSERT_TRUE(list.SetDirectory("C:\\Programs"));
    ChangeCounter listChanges(list);
    win::TDriveComboBox drives;
    int driveChanges = 0;
    drives.OnChange = [&](QObject* sender) {
        ++driveChanges;
        EXPECT_EQ(sender, &drives);
    };
    drives.SetDirList(&list);

    // The home folder, the one folder from BRAMBIX_DRIVES and the file system root.
    ASSERT_EQ(drives.count(), 3);
    EXPECT_EQ(drives.itemText(0), "c: [" + HomeName() + "]");
    EXPECT_EQ(drives.itemText(1), "d: [" + SecondName() + "]");
    EXPECT_EQ(drives.itemText(2), "z: [/]");
    EXPECT_EQ(drives.Drive(), 'C');
    EXPECT_EQ(list.Directory(), "C:\\Programs");  // linking moves nothing

    drives.setCurrentIndex(1);  // as the user picks it
    EXPECT_EQ(drives.Drive(), 'D');
    EXPECT_EQ(list.Directory(), "D:\\");
    EXPECT_EQ(Rows(list), (std::vector<Row>{{"D:\\", "D:\\", 0, true}, {"data", "D:\\data", 1, false}}));
    // One pick gives one call from each control, not a second one echoed back through the link.
    EXPECT_EQ(listChanges.count, 1);
    EXPECT_EQ(driveChanges, 1);

    // The chosen drive again is no change; an unknown one is refused.
    EXPECT_TRUE(drives.SetDrive('d'));
    EXPECT_FALSE(drives.SetDrive('Q'));
    EXPECT_EQ(driveChanges, 1);
    EXPECT_EQ(listChanges.count, 1);

    EXPECT_TRUE(drives.SetDrive('c'));
    // The list goes to the root of C:, not back to C:\Programs where it stood before.
    EXPECT_EQ(list.Directory(), "C:\\");
    EXPECT_EQ(listChanges.count, 2);
    EXPECT_EQ(driveChanges, 2);

    // A list that goes first leaves no dangling link.
    auto* gone = new win::TDirectoryListBox;
    // Linking another list also releases the first one, which the later drive change no longer
    // concerns.
    drives.SetDirList(gone);
    delete gone;
    EXPECT_EQ(drives.DirList(), nullptr);
    // With the link cleared, the combo box still changes drive and reports it.
    EXPECT_TRUE(drives.SetDrive('D'));
    EXPECT_EQ(driveChanges, 3);
}

TEST_F(FileCtrl, Latin1FolderNamesRoundTripAsAnsi) {
    ASSERT_TRUE(QDir(home_.path()).mkdir(QString::fromUtf8("M\xC3\xBCller")));         // Müller
    ASSERT_TRUE(QDir(home_.path()).mkpath(QString::fromUtf8("\xC3\x89t\xC3\xA9/x")));  // Été
    ASSERT_TRUE(QDir(home_.path()).mkdir(QString::fromUtf8("\xE6\x97\xA5")));          // no ANSI spelling
    win::TDirectoryListBox box;
    ChangeCounter changes(box);
    std::vector<std::string> names;
    for (const Row& r : Rows(box)) names.push_back(r.text);
    // The folder without an ANSI spelling is left out, since no ANSI path could name it. The
    // accented name sorts after the plain ones.
    EXPECT_EQ(names, (std::vector<std::string>{"C:\\", "docs", "M\xC3\xBCller", "Programs", "\xC3\x89t\xC3\xA9"}));
    // The same letter is two bytes in the UTF-8 text above and the single byte FC in the path.
    EXPECT_EQ(box.ItemDirectory(2),
              "C:\\M\xFC"
              "ller");

    box.OpenRow(4);
    EXPECT_EQ(box.Directory(), "C:\\\xC9t\xE9");
    // After opening row 4 the rows are the root, the opened folder and its sub-folder x, so x is
    // row 2.
    EXPECT_EQ(box.ItemDirectory(2), "C:\\\xC9t\xE9\\x");
    EXPECT_TRUE(
        box.SetDirectory("C:\\M\xFC"
                         "ller"));
    EXPECT_EQ(box.item(1)->text(), QString::fromUtf8("M\xC3\xBCller"));
    // One change from OpenRow and one from SetDirectory.
    EXPECT_EQ(changes.count, 2);
}

}  // namespace
