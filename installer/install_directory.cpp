#include "installer/install_directory.h"

#include "platform/ansi.h"

namespace {

struct PageTexts {
    const char* infotext;
    const char* zurueck;
    const char* abbruch;
    const char* vor;
};
constexpr PageTexts kEnglish{"Select destination directory:", "<< Prev", "Cancel", "Next >>"};
constexpr PageTexts kGerman{"Zielverzeichnis w\xE4hlen:", "<< Zur\xFC" "ck", "Abbruch", "Weiter >>"};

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
    Verzeichnis_einrichten();
    Image1->setPixmap(langfrm() ? langfrm()->Image1->pixmap() : Tlangfrm::SidePicture());
}

void Tdirfrm::DirboxChange(QObject*) { Verzeichnis_einrichten(); }

void Tdirfrm::Verzeichnis_einrichten() {
    std::string folder = Dirbox->Directory();
    folder += (!folder.empty() && folder.back() == '\\') ? "Brambix" : "\\Brambix";
    dir->setText(win::AnsiToQString(folder));
}

void Tdirfrm::Sprache(const std::string& language) {
    const PageTexts& t = language == "deutsch" ? kGerman : kEnglish;
    infotext->setText(win::AnsiToQString(t.infotext));
    infotext->adjustSize();
    zurueck->setText(win::AnsiToQString(t.zurueck));
    abbruch->setText(win::AnsiToQString(t.abbruch));
    vor->setText(win::AnsiToQString(t.vor));
}
