// The class library's directory list box and drive combo box, over the drive
// letters of platform/drives.h. Directories are held and shown Windows-style
// ("C:\", "C:\Programs") as 8-bit ANSI text; they become file-system names
// only where the disk is read.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <functional>
#include <string>

class QKeyEvent;
class QMouseEvent;

namespace win {

// The folder tree of one directory: the drive's root, each folder on the way
// down, the current directory (opened folders), then the current directory's
// sub-folders one step further in (closed folders). Double-click or Enter on
// a row changes to it; a single click only selects.
class TDirectoryListBox : public QListWidget {
public:
    explicit TDirectoryListBox(QWidget* owner = nullptr);
    ~TDirectoryListBox() override;

    // The current directory, "C:\" for a drive's root, "C:\Programs" below it.
    std::string Directory() const { return directory_; }
    // Changes to an existing directory ('/' counts as a separator too,
    // repeated and trailing separators are dropped, the letter is upper-cased)
    // and reads its listing afresh; OnChange is raised when the directory
    // differs from the one before. A missing folder, a file, an unknown drive
    // or a ".." component change nothing; the answer is false then.
    bool SetDirectory(const std::string& windowsPath);

    // The current drive's letter, upper case.
    char Drive() const;
    // Goes to the root of that drive (false for an unknown letter).
    bool SetDrive(char letter);

    int ItemHeight() const { return itemHeight_; }

    // Reads the listing of the current directory again.
    void Update();

    // Raised after every change of Directory, with this box as the sender.
    std::function<void(QObject* Sender)> OnChange;

    // What each row holds: its directory (Windows-style ANSI, a std::string
    // in a QByteArray), its depth (0 = the root) and whether it is drawn as
    // an opened folder (the root, the way down and the current directory).
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int LevelRole = Qt::UserRole + 1;
    static constexpr int OpenedRole = Qt::UserRole + 2;
    // The directory of a row; empty for a row that does not exist.
    std::string ItemDirectory(int row) const;
    // The row of the current directory.
    int DirectoryRow() const { return directoryRow_; }

    // Changes to the directory of a row, as double-click and Enter do.
    void OpenRow(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void BuildList();

    std::string directory_;
    int itemHeight_ = 16;
    int directoryRow_ = 0;
};

// The drives of DriveLetters(), shown as "c: [home]": the lower-case letter
// and the last part of the drive's folder ("z: [/]" for the file system's
// root). Picking a drive sends the linked directory list to its root.
class TDriveComboBox : public QComboBox {
public:
    explicit TDriveComboBox(QWidget* owner = nullptr);
    ~TDriveComboBox() override;

    // The chosen drive's letter, upper case; 0 while there is none.
    char Drive() const;
    // Chooses a drive, as picking it in the box does: the linked list goes to
    // its root and OnChange is raised. Choosing the chosen drive again, or an
    // unknown one, changes nothing (false for an unknown letter).
    bool SetDrive(char letter);

    TDirectoryListBox* DirList() const { return dirList_.data(); }
    // Links a list (nullptr to unlink); linking by itself moves nothing.
    void SetDirList(TDirectoryListBox* list);

    // Reads the drive letters again, keeping the chosen drive where it is
    // still there (else C:), without moving the linked list.
    void BuildList();

    // Raised after every change of Drive, with this box as the sender.
    std::function<void(QObject* Sender)> OnChange;

private:
    void Changed(int index);

    QPointer<TDirectoryListBox> dirList_;  // cleared when the list goes first
    bool building_ = false;
};

}  // namespace win
