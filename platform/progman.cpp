/*
 * Takes a text of bracketed commands through three stages: Parse splits it into names and
 * arguments, ExecuteMacro works out the menu files in memory, and WriteAtomically puts them on
 * disk. The link must be opened first, because ExecuteMacro refuses while open_ is false. MenuId
 * ties the files of a group together: the same id names its .directory and .menu files, starts the
 * file names of its items and ends the category by which the menu finds them. The current group
 * outlives a call, so an item may come in a later text than its group.
 */
#include "platform/progman.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cstdlib>
#include <optional>

#include "platform/ansi.h"
#include "platform/drives.h"
#include "platform/profile.h"

namespace win {
namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// A string value of a desktop entry or .directory file.
std::string EscapeString(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Makes one pass over the input, so the ampersands written here are not escaped a second time.
std::string EscapeXml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

struct Command {
    std::string name;
    std::vector<std::string> args;
};

// Parses "[Name(a,"b")][Name2]..." with blanks and line breaks between commands.
std::optional<std::vector<Command>> Parse(const std::string& text) {
    std::vector<Command> cmds;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    };
    // Blank text gives an empty list rather than nullopt; ExecuteMacro refuses that case itself.
    skipBlanks();
    while (i < text.size()) {
        if (text[i] != '[') return std::nullopt;
        ++i;
        Command c;
        while (i < text.size() && text[i] != '(' && text[i] != ']') c.name += text[i++];
        while (!c.name.empty() && c.name.back() == ' ') c.name.pop_back();
        if (c.name.empty() || i >= text.size()) return std::nullopt;
        if (text[i] == '(') {
            ++i;
            // Reads one argument per turn. Empty places count: "()" gives one empty argument and
            // "(a,)" gives "a" and an empty one, so ExecuteMacro tests for empty text as well as
            // for the number of arguments.
            for (;;) {
                while (i < text.size() && text[i] == ' ') ++i;
                std::string arg;
                if (i < text.size() && text[i] == '"') {
                    // There is no escape character within quotes: the next quote ends the
                    // argument, and commas, parentheses and line breaks are taken as they stand.
                    size_t end = text.find('"', i + 1);
                    if (end == std::string::npos) return std::nullopt;
                    arg = text.substr(i + 1, end - i - 1);
                    i = end + 1;
                    while (i < text.size() && text[i] == ' ') ++i;
                } else {
                    while (i < text.size() && text[i] != ',' && text[i] != ')') {
                        if (text[i] == '"' || text[i] == '\r' || text[i] == '\n') return std::nullopt;
                        arg += text[i++];
                    }
                    while (!arg.empty() && arg.back() == ' ') arg.pop_back();
                }
                c.args.push_back(arg);
                if (i >= text.size()) return std::nullopt;
                if (text[i] == ',') {
                    ++i;
                    continue;
                }
                if (text[i] == ')') {
                    ++i;
                    break;
                }
                return std::nullopt;  // text after a closing quote, such as "a"b"
            }
        }
        // For a command without parentheses, the name loop has already stopped on this bracket.
        if (i >= text.size() || text[i] != ']') return std::nullopt;
        ++i;
        cmds.push_back(std::move(c));
        skipBlanks();
    }
    return cmds;
}

struct PendingFile {
    std::string path;
    std::string content;
};

// Missing folders are made first. QSaveFile fills a temporary file that replaces the target on
// commit, so a failed write leaves an existing file as it was.
bool WriteAtomically(const PendingFile& f) {
    QString path = QString::fromStdString(f.path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes = QByteArray::fromStdString(f.content);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

std::string Utf8(const std::string& ansi) { return AnsiToQString(ansi).toUtf8().toStdString(); }

// The base name without ".exe", for an item sent without a name.
std::string DefaultItemName(const std::string& windowsPath) {
    size_t slash = windowsPath.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? windowsPath : windowsPath.substr(slash + 1);
    size_t dot = base.rfind('.');
    // Cuts at the last dot whatever follows it, so "C:\Tools\setup.v2.exe" gives "setup.v2". A dot
    // in first place stays, or ".profile" would give an empty name.
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return base;
}

}  // namespace

// A run of characters other than ASCII letters and digits becomes one hyphen, with none at either
// end; a name with nothing left gives "item". Names that differ only in case or punctuation share
// an id.
std::string MenuId(const std::string& name) {
    std::string out;
    for (char c : name) {
        char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
        if (keep) out += l;
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "item" : out;
}

std::string DesktopExecValue(const std::string& program) {
    // Characters that make the desktop's Exec parser want the argument quoted.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string arg;
    bool quote = program.empty() || program.find_first_of(reserved) != std::string::npos;
    if (quote) arg += '"';
    for (char c : program) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
        arg += c;
        // A single % would start a field code such as %f in an Exec line.
        if (c == '%') arg += '%';
    }
    if (quote) arg += '"';
    // The reader undoes two layers, first the entry's string escapes and then the Exec quoting, so
    // they are applied here in the opposite order. For /opt/a$b the quoting gives "/opt/a\$b", and
    // this last step doubles the backslash.
    return EscapeString(arg);
}

bool TDdeClientConv::SetLink(const std::string& service, const std::string& topic) {
    service_ = service;
    topic_ = topic;
    // New names end an open conversation; OpenLink has to be called again, even for the same
    // names.
    open_ = false;
    return EqualNoCase(service, "progman") && EqualNoCase(topic, "progman");
}

bool TDdeClientConv::OpenLink() {
    open_ = EqualNoCase(service_, "progman") && EqualNoCase(topic_, "progman");
    return open_;
}

bool TDdeClientConv::ExecuteMacro(const std::string& command, bool /*waitFlg*/) {
    // The limit itself is allowed: with the default, 255 bytes pass and 256 are refused.
    if (!open_ || command.size() > maxMacroLength_) return false;
    auto cmds = Parse(command);
    if (!cmds || cmds->empty()) return false;

    const std::string data = XdgDataHome();
    const std::string config = XdgConfigHome();
    // Commands work on a copy of the group; group_ changes only after all files are written, so a
    // refused text leaves the earlier group current.
    std::string group = group_;
    std::vector<PendingFile> files;
    // Everything is worked out first, so a refused command leaves no file behind.
    for (const Command& c : *cmds) {
        if (EqualNoCase(c.name, "CreateGroup")) {
            if (c.args.empty() || c.args[0].empty()) return false;
            group = Utf8(c.args[0]);
            std::string id = MenuId(group);
            files.push_back({data + "/desktop-directories/" + id + ".directory",
                             "[Desktop Entry]\nType=Directory\nName=" + EscapeString(group) + "\n"});
            // The outer Applications menu is merged into the desktop's own, and the inner one
            // collects the entries whose category holds this group's id, which AddItem writes.
            files.push_back({config + "/menus/applications-merged/" + id + ".menu",
                             "<!DOCTYPE Menu>\n"
                             "<Menu>\n"
                             "  <Name>Applications</Name>\n"
                             "  <Menu>\n"
                             "    <Name>" +
                                 EscapeXml(group) +
                                 "</Name>\n"
                                 "    <Directory>" +
                                 id +
                                 ".directory</Directory>\n"
                                 "    <Include>\n"
                                 "      <Category>X-Brambix-" +
                                 id +
                                 "</Category>\n"
                                 "    </Include>\n"
                                 "  </Menu>\n"
                                 "</Menu>\n"});
        } else if (EqualNoCase(c.name, "AddItem")) {
            if (group.empty() || c.args.empty() || c.args[0].empty()) return false;
            const std::string& winPath = c.args[0];
            if (winPath.find('"') != std::string::npos) return false;
            auto linuxPath = WindowsToLinuxPath(Utf8(winPath));
            if (!linuxPath) return false;
            std::string name = Utf8(c.args.size() > 1 && !c.args[1].empty() ? c.args[1] : DefaultItemName(winPath));
            std::string gid = MenuId(group);
            std::string folder = QFileInfo(QString::fromStdString(*linuxPath)).absolutePath().toStdString();
            // The group id in the file name keeps equally named items of groups with different ids
            // apart, while the same item sent again replaces its entry.
            files.push_back({data + "/applications/" + gid + "-" + MenuId(name) + ".desktop",
                             "[Desktop Entry]\nType=Application\nName=" + EscapeString(name) +
                                 "\nExec=" + DesktopExecValue(*linuxPath) + "\nPath=" + EscapeString(folder) +
                                 "\nTerminal=false\nCategories=X-Brambix-" + gid + ";\n"});
        } else {
            return false;
        }
    }
    // Files go out in command order, so where two commands name the same path the later content
    // stays.
    for (const PendingFile& f : files)
        if (!WriteAtomically(f)) return false;
    group_ = group;
    return true;
}

}  // namespace win
