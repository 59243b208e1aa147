// The wizard's licence-notice page.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "installer/install_language.h"

class Treadmefrm : public TWizardPage {
public:
    explicit Treadmefrm(QWidget* owner = nullptr);

    // The side picture (run by the constructor).
    void FormCreate();
    // The notice, heading and button captions in the language ("deutsch" or
    // "englisch").
    void Sprache(const std::string& language);

    QPlainTextEdit* Memo1;
    QPushButton* zurueck;
    QPushButton* abbruch;
    QPushButton* vor;
};
