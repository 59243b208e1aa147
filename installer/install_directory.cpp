/*
 * Turns the directory picked by the user into the install folder's path. Drive box, directory list
 * and read-only field form a chain: a new directory rewrites the field. The main window takes the
 * folder from that field's text, so what it shows is the install target.
 */
#include "installer/install_directory.h"

#include "platform/ansi.h"

namespace {

constexpr const char* kInfoEnglish = "Select destination directory:";
constexpr const char* kInfoGerman = "Zielverzeichnis w\xE4hlen:";

}  // namespace

Tdirfrm::Tdirfrm(QWidget* owner) : TWizardPage(owner, true) {
    setObjectName("dirfrm");
    infotext = Label1;
    vor = MakeButton(356, mrOk, "Next >>");
    zurueck = MakeButton(140, mrRetry, "<< Prev");
    abbruch = MakeButton(248, mrCancel, "Cancel");

    dir = new QLineEdit(Panel1);
    dir->setGeometry(148, 48, 293, 21);
    dir->setReadOnly(true);
    dir->setFocusPolicy(Qt::ClickFocus);  // outside the tab order
    Dirbox = new win::TDirectoryListBox(Panel1);
    Dirbox->setGeometry(148, 72, 293, 97);
    Dirbox->setFocusPolicy(Qt::ClickFocus);
    // The handler writes to dir, which therefore has to exist already.
    Dirbox->OnChange = [this](QObject* sender) { DirboxChange(sender); };
    driveBox = new win::TDriveComboBox(Panel1);
    driveBox->setGeometry(148, 172, 293, 19);
    driveBox->SetDirList(Dirbox);
    setTabOrder(vor, abbruch);
    setTabOrder(abbruch, zurueck);
    setTabOrder(zurueck, driveBox);
    Sprache("englisch");
    FormCreate();
}

void Tdirfrm::FormCreate() {
    driveBox->SetDrive('C');
    Dirbox->SetDirectory("C:\\");
    // Fills the field even if the calls above raised no OnChange.
    Verzeichnis_einrichten();
    Image1->setPixmap(langfrm() ? langfrm()->Image1->pixmap() : Tlangfrm::SidePicture());
}

void Tdirfrm::DirboxChange(QObject*) { Verzeichnis_einrichten(); }

void Tdirfrm::Verzeichnis_einrichten() {
    std::string folder = Dirbox->Directory();
    // A root already ends in a backslash: "C:\" gives "C:\Brambix", while "C:\Games" gives
    // "C:\Games\Brambix".
    folder += (!folder.empty() && folder.back() == '\\') ? "Brambix" : "\\Brambix";
    dir->setText(win::AnsiToQString(folder));
}

void Tdirfrm::Sprache(const std::string& language) {
    infotext->setText(win::AnsiToQString(language == "deutsch" ? kInfoGerman : kInfoEnglish));
    infotext->adjustSize();
    SetButtonCaptions(language, zurueck, abbruch, vor);
}
