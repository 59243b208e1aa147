// The installer's backdrop and main window: a borderless window over the
// whole screen with the gradient and the product's caption. Its first
// activation runs the wizard and the install sequence.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "installer/RARArc.h"
#include "installer/gradient.h"
#include "platform/progman.h"

class Tlangfrm;
class Tdirfrm;
class Treadmefrm;

class TMainfrm : public QWidget {
public:
    explicit TMainfrm(QWidget* owner = nullptr);
    ~TMainfrm() override;

    void FormCreate();
    void FormActivate();
    void RarError(QObject* Sender, int Error);

    // Each page step answers the step that follows it.
    enum class Step { Language, Directory, Licence, Confirm, Abort, Done };
    Step ShowLanguagePage();
    Step ShowDirectoryPage();
    Step ShowLicencePage();
    void ConfirmInstallation();
    void RunInstallation();
    void AbortInstallation();
    bool CreateInstallDirectory(const std::string& folder);
    // False when the setup was cancelled by an extraction error.
    bool ExtractEntry(const std::string& entry, const char* newName, const std::string& folder);
    void CreateProgramGroup(const std::string& group);
    void AddProgramItem(const std::string& item, const std::string& program);
    void WriteUninstallEntry(const std::string& folder);

    TGradientPanel* GradientPanel1;
    win::TDdeClientConv ddeClient;
    TRAR* Rar;

    // The pages, made by CreateInstallerWindows (or a test) after this window.
    Tlangfrm* langfrm = nullptr;
    Tdirfrm* dirfrm = nullptr;
    Treadmefrm* readmefrm = nullptr;

    // Whether the backdrop has been closed (the program's end).
    bool Closed() const { return closed_; }
    // How the wizard ended, for the program's exit status: Open while it
    // runs, and also when the backdrop was closed from outside.
    enum class Outcome { Open, Installed, Aborted, Failed };
    Outcome Result() const { return outcome_; }
    // Runs after the backdrop closed (the program ends the message loop).
    std::function<void()> OnClosed;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The language word and entry suffix of the choice on the language page.
    std::string LanguageWord() const;
    std::string Suffix() const;
    // Closes the backdrop, once.
    void Finish();
    // The error box of a failed extraction, then the end.
    void CancelSetup();

    bool activated_ = false;  // the wizard has been started
    bool closed_ = false;
    Outcome outcome_ = Outcome::Open;
    bool rarFailed_ = false;     // RarError ran during the current extraction
    bool extracted_ = false;     // the entry asked for was extracted
    std::string extractedName_;  // its name as stored in the archive
};

// Makes the installer's windows in their order, the backdrop first; the
// backdrop owns the pages.
TMainfrm* CreateInstallerWindows();
