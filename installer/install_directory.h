// The wizard's folder page: the install folder is the chosen existing
// directory's sub-folder "Brambix", shown Windows-style ("C:\Brambix").
#pragma once

#include <QLineEdit>
#include <string>

#include "installer/install_language.h"
#include "platform/filectrl.h"

class Tdirfrm : public TWizardPage {
public:
    explicit Tdirfrm(QWidget* owner = nullptr);

    // Drive C:, its root, the side picture (run by the constructor).
    void FormCreate();
    void DirboxChange(QObject* Sender);
    // The folder field from the list's current directory.
    void Verzeichnis_einrichten();
    // Heading and button captions in the language ("deutsch" or "englisch").
    void Sprache(const std::string& language);

    QLabel* infotext;  // the heading
    QLineEdit* dir;
    win::TDirectoryListBox* Dirbox;
    win::TDriveComboBox* driveBox;
    QPushButton* zurueck;
    QPushButton* abbruch;
    QPushButton* vor;
};
