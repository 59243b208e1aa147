#include "installer/install_mainframe.h"

#include <QCloseEvent>
#include <QEvent>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "installer/install_directory.h"
#include "installer/install_language.h"
#include "installer/install_readme.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/unrar.h"

namespace {

constexpr const char* kProduct = "Brambix V1.7";
constexpr const char* kUninstallKey = "\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\BRAMBIX";
// Program Manager's command buffer: 255 characters and the terminating zero.
constexpr std::size_t kCommandBuffer = 256;

// The working folder, Windows-style ("C:\Downloads") in the ANSI code page;
// Z: holds every folder. Empty when its name has no ANSI spelling.
std::string CurrentDir() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return {};
    return win::LinuxToAnsiWindowsPath(buf).value_or(std::string());
}

// The Linux path of a Windows-style ANSI name; empty when it names no drive.
std::string Native(const std::string& windowsPath) {
    return win::AnsiWindowsToLinuxPath(windowsPath).value_or(std::string());
}

// A plain file itself, not a folder, a link or a device.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TMainfrm::TMainfrm(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("Mainfrm");
    setWindowTitle(QString::fromLatin1(kProduct));
    GradientPanel1 = new TGradientPanel(this);
    GradientPanel1->SetstartColor(12615680);
    GradientPanel1->SetendColor(win::clBlack);
    QFont f("MS Sans Serif");
    f.setPixelSize(32);
    f.setBold(true);
    f.setItalic(true);
    GradientPanel1->SetFont(f, win::clLime);
    GradientPanel1->Setcaption(kProduct);
    Rar = new TRAR(this);
    Rar->OnError = [this](TRAR* sender, std::int32_t error) { RarError(sender, error); };
    // Tells the install sequence that the entry it asked for was there, and
    // under which stored name: the list matches names without regard to
    // case, so the file written may be "CLIENT.ENG" for "client.eng".
    Rar->OnExtract = [this](TRAR*, const win::RARHeaderData& header, bool result) {
        if (!result) return;
        extracted_ = true;
        extractedName_.assign(header.FileName, strnlen(header.FileName, sizeof header.FileName));
    };
    FormCreate();
}

TMainfrm::~TMainfrm() = default;

void TMainfrm::FormCreate() {
    std::string name = CurrentDir();
    // A working folder that ANSI text cannot name is still the current
    // folder: the bare name finds the archive there, not in another one.
    if (!name.empty() && name.back() != '\\') name += '\\';
    Rar->ArchiveName = name + "brambix.pkd";
    setGeometry(0, 0, win::ScreenWidth(), win::ScreenHeight());
    // The conversation is opened as the window is loaded; it writes nothing
    // until a command is sent.
    ddeClient.SetLink("progman", "progman");
    ddeClient.OpenLink();
}

void TMainfrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    activateWindow();
    // A desktop that refuses to hand the focus to a new window would leave
    // the wizard unstarted: start it anyway a moment later.
    QTimer::singleShot(1000, this, [this] { FormActivate(); });
}

void TMainfrm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainfrm::closeEvent(QCloseEvent* event) {
    event->accept();
    Finish();
}

void TMainfrm::FormActivate() {
    // Once: the pages and boxes hand the activation back without a restart.
    if (activated_ || closed_) return;
    activated_ = true;
    Step step = ShowLanguagePage();
    for (;;) {
        switch (step) {
        case Step::Language: step = ShowLanguagePage(); break;
        case Step::Directory: step = ShowDirectoryPage(); break;
        case Step::Licence: step = ShowLicencePage(); break;
        case Step::Confirm: ConfirmInstallation(); return;
        case Step::Abort: AbortInstallation(); return;
        case Step::Done: return;
        }
    }
}

std::string TMainfrm::LanguageWord() const { return langfrm && langfrm->Deutsch->isChecked() ? "deutsch" : "englisch"; }

std::string TMainfrm::Suffix() const { return LanguageWord() == "deutsch" ? "ger" : "eng"; }

TMainfrm::Step TMainfrm::ShowLanguagePage() {
    switch (langfrm->ShowModal()) {
    case mrOk:
        // Qt's own texts (buttons of the boxes, captions of their kinds)
        // follow the language chosen.
        win::UseQtTranslations(LanguageWord() == "deutsch");
        return Step::Directory;
    default: return Step::Abort;
    }
}

TMainfrm::Step TMainfrm::ShowDirectoryPage() {
    dirfrm->Sprache(LanguageWord());
    switch (dirfrm->ShowModal()) {
    case mrOk: return Step::Licence;
    case mrRetry: return Step::Language;
    default: return Step::Abort;
    }
}

TMainfrm::Step TMainfrm::ShowLicencePage() {
    readmefrm->Sprache(LanguageWord());
    switch (readmefrm->ShowModal()) {
    case mrOk: return Step::Confirm;
    case mrRetry: return Step::Directory;
    default: return Step::Abort;
    }
}

void TMainfrm::ConfirmInstallation() {
    const char* text =
        LanguageWord() == "deutsch" ? "Brambix kann jeztt installiert werden." : "Brambix is now ready for install.";
    if (win::MessageBox(text, kProduct, win::MB_OKCANCEL) == win::IDOK) RunInstallation();
    else AbortInstallation();
}

void TMainfrm::AbortInstallation() {
    win::ShowMessage("The Installation was aborted.");
    outcome_ = Outcome::Aborted;
    Finish();
}

void TMainfrm::RunInstallation() {
    const std::string folder = win::QStringToAnsi(dirfrm->dir->text());
    const std::string suffix = Suffix();
    CreateInstallDirectory(folder);
    if (!ExtractEntry("client." + suffix, "wendlow.exe", folder)) return;
    if (!ExtractEntry("server." + suffix, "harbeck.exe", folder)) return;
    if (!ExtractEntry("pager.wav", nullptr, folder)) return;
    if (!ExtractEntry("remove.exe", nullptr, folder)) return;
    CreateProgramGroup(kProduct);
    AddProgramItem("Wendlow", folder + "\\wendlow.exe");
    AddProgramItem("Harbeck", folder + "\\harbeck.exe");
    AddProgramItem("Uninstall", folder + "\\remove.exe");
    try {
        WriteUninstallEntry(folder);
        outcome_ = Outcome::Installed;
    } catch (const std::exception& e) {
        // Shown, and then the installer ends rather than leaving the
        // full-screen backdrop behind.
        win::HandleException(e);
        outcome_ = Outcome::Failed;
    }
    Finish();
}

bool TMainfrm::CreateInstallDirectory(const std::string& folder) {
    const std::string path = Native(folder);
    if (path.empty() || ::mkdir(path.c_str(), 0755) != 0) {
        win::MessageDlg("Cannot create directory", win::mtWarning);
        return false;
    }
    return true;
}

bool TMainfrm::ExtractEntry(const std::string& entry, const char* newName, const std::string& folder) {
    Rar->SetFilesToExtract({entry});
    Rar->TargetDir = folder;
    rarFailed_ = false;
    extracted_ = false;
    extractedName_.clear();
    Rar->Extract();
    // An entry the archive does not hold is a failure too, not a success
    // that leaves a program out.
    if (!rarFailed_ && !extracted_) RarError(Rar, win::ERAR_END_ARCHIVE);
    if (rarFailed_) return false;
    // The file the extraction wrote has its stored name, which the list
    // matched without regard to case ("CLIENT.ENG" for "client.eng"): it is
    // renamed to the name asked for, or to the new name. An earlier
    // installation's program is replaced by the new build; a rename that
    // fails leaves no file under its name, so the setup is cancelled as after
    // any other extraction error.
    const std::string wanted = newName ? newName : entry;
    const std::string from = Native(folder + "\\" + extractedName_);
    const std::string to = Native(folder + "\\" + wanted);
    // The menu items and the uninstall entry start what lies under these
    // names, and the client plays the sound: an entry that made a folder (or
    // anything but a plain file) is no program, so it is an error too.
    if (from.empty() || to.empty() || !IsRegularFile(from) ||
        (extractedName_ != wanted && std::rename(from.c_str(), to.c_str()) != 0)) {
        CancelSetup();
        return false;
    }
    return true;
}

void TMainfrm::RarError(QObject*, int) {
    if (rarFailed_) return;  // one report per extraction
    rarFailed_ = true;
    Rar->Stop = true;  // no need to walk the rest of the archive
    CancelSetup();
}

void TMainfrm::CancelSetup() {
    win::ShowMessage("An Error has ocured.\r\ncancelling Setup!");
    outcome_ = Outcome::Failed;
    Finish();
}

namespace {

// The command as Program Manager gets it, or none when it does not fit its
// buffer: a cut command could create an item with a wrong path.
std::optional<std::string> Command(const std::string& text) {
    std::string command = text + "\r\n";
    if (command.size() > kCommandBuffer - 1) return std::nullopt;
    return command;
}

}  // namespace

void TMainfrm::CreateProgramGroup(const std::string& group) {
    auto command = Command("[CreateGroup(\"" + group + "\")]");
    if (!command || !ddeClient.ExecuteMacro(*command, false))
        win::MessageDlg("Unable to create group.", win::mtInformation);
}

void TMainfrm::AddProgramItem(const std::string& item, const std::string& program) {
    auto command = Command("[AddItem(\"" + program + "\"," + item + ")]");
    if (!command || !ddeClient.ExecuteMacro(*command, false))
        win::MessageDlg("Unable to create item.", win::mtInformation);
}

void TMainfrm::WriteUninstallEntry(const std::string& folder) {
    win::TRegistry reg;
    reg.RootKey = win::HKEY_LOCAL_MACHINE;
    reg.CreateKey(kUninstallKey);
    reg.OpenKey(kUninstallKey, true);
    reg.WriteString("DisplayName", kProduct);
    reg.WriteString("UninstallString", folder + "\\remove.exe");
    reg.CloseKey();
}

void TMainfrm::Finish() {
    if (closed_) return;
    closed_ = true;
    hide();
    if (OnClosed) OnClosed();
}

TMainfrm* CreateInstallerWindows() {
    auto* main = new TMainfrm;
    main->langfrm = new Tlangfrm(main);
    main->dirfrm = new Tdirfrm(main);
    main->readmefrm = new Treadmefrm(main);
    return main;
}
