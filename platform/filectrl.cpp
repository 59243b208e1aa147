/*
 * Provides a list box that shows one directory as an indented tree, and a combo box of drives that
 * can steer it. Enter, double-click, OpenRow and SetDrive all end in SetDirectory, which
 * normalizes the path, checks the disk, stores the path, rebuilds the rows and then raises
 * OnChange. The link between the boxes runs one way: picking a drive moves the list, but moving
 * the list leaves the combo box as it is. Text stays ANSI until a folder is looked up on the disk.
 */
#include "platform/filectrl.h"

#include <sys/stat.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ansi.h"
#include "platform/drives.h"

namespace win {
namespace {

// Pixels each level of the tree is moved in.
constexpr int kIndent = 10;

// The drive layer and the disk speak UTF-8; the boxes hold ANSI.
std::string ToFileSystem(const std::string& ansi) { return AnsiToQString(ansi).toUtf8().toStdString(); }

// The ANSI spelling of a name read from the disk, when it has one that leads
// back to the same name; a folder without one could not be named in the
// folder field, so it is not offered.
std::optional<std::string> FromFileSystem(const std::string& name) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    std::string ansi = QStringToAnsi(text);
    // This also turns away names that are not valid UTF-8, since the converted text never gives
    // their bytes back.
    if (AnsiToQString(ansi).toUtf8().toStdString() != name) return std::nullopt;
    return ansi;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "c:/Programs//Tools\" -> "C:\Programs\Tools"; no value without a drive
// letter or with a ".." component.
std::optional<std::string> Normalize(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !IsLetter(path[0])) return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&]() -> bool {
        // A ".." is refused, not resolved, and the whole path with it.
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
        return true;
    };
    for (size_t i = 2; i < path.size(); ++i) {
        if (path[i] == '\\' || path[i] == '/') {
            if (!flush()) return std::nullopt;
        } else {
            part += path[i];
        }
    }
    if (!flush()) return std::nullopt;
    // Only a drive's root ends in a backslash; deeper paths have none at the end. BuildList relies
    // on this form when it cuts the path into rows.
    std::string out{Upper(path[0]), ':', '\\'};
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

bool DirectoryExists(const std::string& windowsPath) {
    auto linuxPath = WindowsToLinuxPath(ToFileSystem(windowsPath));
    struct stat st {};
    return linuxPath && ::stat(linuxPath->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Draws each row moved in by its level, at the box's item height.
class TreeDelegate : public QStyledItemDelegate {
public:
    // The box is the delegate's parent and deletes it, so box_ does not outlive the box.
    explicit TreeDelegate(TDirectoryListBox* box) : QStyledItemDelegate(box), box_(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem moved(option);
        // Only the left edge moves, so a row of level 3 starts 30 pixels further in and still ends
        // at the same right edge.
        moved.rect.setLeft(moved.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, moved, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + Indent(index), box_->ItemHeight()};
    }

private:
    static int Indent(const QModelIndex& index) { return index.data(TDirectoryListBox::LevelRole).toInt() * kIndent; }
    TDirectoryListBox* box_;
};

}  // namespace

// ---------------------------------------------------------------- TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(QWidget* owner) : QListWidget(owner) {
    setItemDelegate(new TreeDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setIconSize(QSize(14, 14));
    // Set directly, without the disk check, so the box has a valid root to show from the start.
    directory_ = "C:\\";
    BuildList();
}

TDirectoryListBox::~TDirectoryListBox() = default;

bool TDirectoryListBox::SetDirectory(const std::string& windowsPath) {
    auto path = Normalize(windowsPath);
    if (!path || !DirectoryExists(*path)) return false;
    // Compared before the assignment, and byte for byte: on the disk "Tools" and "tools" are two
    // folders.
    const bool changed = *path != directory_;
    directory_ = *path;
    // Done for an unchanged directory too, so a repeated call refreshes the listing. OnChange
    // follows it, so a handler finds the new rows in place.
    BuildList();
    if (changed && OnChange) OnChange(this);
    return true;
}

char TDirectoryListBox::Drive() const { return directory_.empty() ? 0 : directory_[0]; }

bool TDirectoryListBox::SetDrive(char letter) {
    if (!IsLetter(letter) || DriveRoot(letter).empty()) return false;
    return SetDirectory(std::string{Upper(letter), ':', '\\'});
}

// Raises no OnChange. If the directory has gone from the disk, the way down to it stays and the
// sub-folders are empty.
void TDirectoryListBox::Update() { BuildList(); }

std::string TDirectoryListBox::ItemDirectory(int row) const {
    const QListWidgetItem* it = item(row);
    return it ? it->data(PathRole).toByteArray().toStdString() : std::string();
}

void TDirectoryListBox::OpenRow(int row) {
    // A copy is needed: SetDirectory rebuilds the list, which deletes the item the path came from.
    const std::string path = ItemDirectory(row);
    if (!path.empty()) SetDirectory(path);
}

void TDirectoryListBox::BuildList() {
    const QIcon opened = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [&](const std::string& text, const std::string& path, int level, bool open) {
        auto* it = new QListWidgetItem(open ? opened : closed, AnsiToQString(text));
        // Kept as bytes, so the ANSI path comes back exactly as it was stored.
        it->setData(PathRole, QByteArray::fromStdString(path));
        it->setData(LevelRole, level);
        it->setData(OpenedRole, open);
        addItem(it);
    };

    clear();
    // The root, then one opened row for every folder on the way down.
    std::string path = directory_.substr(0, 3);  // "C:\"
    add(path, path, 0, true);
    int level = 0;
    size_t at = 3;
    // For "C:\Programs\Tools" the first pass finds the separator at 11 and adds "Programs" with
    // the path "C:\Programs" at level 1. The second starts at 12, runs to the end at 17 and adds
    // "Tools" at level 2. For "C:\" the loop does not run.
    while (at < directory_.size()) {
        size_t end = directory_.find('\\', at);
        if (end == std::string::npos) end = directory_.size();
        const std::string name = directory_.substr(at, end - at);
        path = directory_.substr(0, end);
        add(name, path, ++level, true);
        at = end + 1;
    }
    // Taken before the sub-folders are added, while the current directory is still the last row.
    directoryRow_ = count() - 1;
    const std::string prefix = directory_.back() == '\\' ? directory_ : directory_ + "\\";
    std::vector<std::string> names;
    for (const std::string& name : SubFolders(ToFileSystem(directory_)))
        if (auto ansi = FromFileSystem(name)) names.push_back(*ansi);
    // By letter without regard to case, accented letters after the plain
    // ones as in the code page, whatever order the disk gave.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // QString folds the case of accented letters too, which the byte order of SubFolders does
        // not. Names equal but for case keep the order they came in.
        return QString::compare(AnsiToQString(a), AnsiToQString(b), Qt::CaseInsensitive) < 0;
    });
    for (const std::string& name : names) add(name, prefix + name, level + 1, false);
    setCurrentRow(directoryRow_);
    scrollToItem(item(directoryRow_));
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Taken here, so that it does not press a dialog's default button too.
        OpenRow(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QListWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // Comes last, as the rebuild leaves index pointing at a row that is gone. The base class is
    // not called for the same event.
    OpenRow(index.row());
}

// ---------------------------------------------------------------- TDriveComboBox

TDriveComboBox::TDriveComboBox(QWidget* owner) : QComboBox(owner) {
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) { Changed(index); });
    BuildList();
}

TDriveComboBox::~TDriveComboBox() = default;

void TDriveComboBox::BuildList() {
    // Read before clear, which would leave no current drive to keep.
    const char chosen = Drive();
    // Clearing, filling and selecting all raise currentIndexChanged; the flag makes Changed ignore
    // them, so a rebuild moves no linked list.
    building_ = true;
    clear();
    for (const std::string& drive : DriveLetters()) {
        const char letter = Upper(drive[0]);
        const std::string root = DriveRoot(letter);
        // "/media/usb" gives "usb". For "/" nothing follows the last slash, so the name is empty
        // and is replaced below.
        QString name = QString::fromUtf8(root.substr(root.find_last_of('/') + 1));
        if (name.isEmpty()) name = QStringLiteral("/");
        const QString text = QStringLiteral("%1: [%2]").arg(QChar(letter).toLower(), name);
        // Stored as an int because findData is given an int to match, here and in SetDrive.
        addItem(text, QVariant(static_cast<int>(letter)));
    }
    const int keep = chosen ? findData(QVariant(static_cast<int>(chosen))) : -1;
    // Index 0 is C:, the first entry of DriveLetters.
    setCurrentIndex(keep >= 0 ? keep : (count() ? 0 : -1));
    building_ = false;
}

char TDriveComboBox::Drive() const {
    const QVariant data = currentData();
    return data.isValid() ? static_cast<char>(data.toInt()) : 0;
}

bool TDriveComboBox::SetDrive(char letter) {
    const int index = findData(QVariant(static_cast<int>(Upper(letter))));
    if (index < 0) return false;
    setCurrentIndex(index);  // a different drive arrives at Changed
    return true;
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list) { dirList_ = list; }

void TDriveComboBox::Changed(int index) {
    if (building_ || index < 0) return;
    // The list moves first, so a handler of this box's OnChange already finds it at the new
    // drive's root.
    if (dirList_) dirList_->SetDrive(Drive());
    if (OnChange) OnChange(this);
}

}  // namespace win
