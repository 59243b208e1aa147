/*
 * Shows the licence notice in a read-only text box and lets the user accept it with Next, go back
 * or cancel. The texts are constant tables, one per language, and Sprache copies the matching one
 * into the widgets. The constructor fills the page in English; the main window calls Sprache again
 * before each showing, so a changed language choice takes effect.
 */
#include "installer/install_readme.h"

#include <array>

#include "platform/ansi.h"

namespace {

using Notice = std::array<const char*, 14>;

// The notice in both languages (8-bit ANSI): line 2 underlines line 1, lines
// 4, 9 and 13 are empty.
constexpr Notice kEnglishNotice{
    "Licence Notice",
    "~~~~~~~~~~~~~~",
    "Brambix V1.7: chat server, chat client, pager.",
    "",
    "You may use Brambix free of charge at home, at",
    "school and at work, and give copies to others,",
    "unchanged and together with this notice.",
    "Brambix comes without any warranty.",
    "",
    "Changed copies must not be passed on under the",
    "name \"Brambix\" without the authors' consent.",
    "Choose Next to accept these terms.",
    "",
    "Choose \"Cancel\" if you do not accept them.",
};
// Needs all 14 strings: a shorter list would compile, but leave null pointers at the end that
// cannot become the std::string AnsiToQString takes.
constexpr Notice kGermanNotice{
    "Lizenzregeln",
    "~~~~~~~~~~~~",
    "Brambix V1.7: Chat-Server, Chat-Client, Pager.",
    "",
    "Sie d\xFCrfen Brambix kostenlos zu Hause, in der",
    "Schule und im Beruf nutzen und unver\xE4ndert",
    "zusammen mit diesem Hinweis weitergeben.",
    "Brambix wird ohne jede Gew\xE4hrleistung geliefert.",
    "",
    "Ver\xE4nderte Kopien d\xFCrfen nicht unter dem Namen",
    "\"Brambix\" ohne Zustimmung der Autoren erscheinen.",
    "Mit Weiter stimmen Sie diesen Regeln zu.",
    "",
    "W\xE4hlen Sie \"Abbruch\", wenn Sie nicht zustimmen.",
};

struct PageTexts {
    const char* heading;
    const Notice* notice;
};
constexpr PageTexts kEnglish{"Please read:", &kEnglishNotice};
constexpr PageTexts kGerman{"Bitte lesen:", &kGermanNotice};

}  // namespace

Treadmefrm::Treadmefrm(QWidget* owner) : TWizardPage(owner, false) {
    setObjectName("readmefrm");
    vor = MakeButton(356, mrOk, "Next >>");
    zurueck = MakeButton(140, mrRetry, "<< Prev");
    abbruch = MakeButton(248, mrCancel, "Cancel");
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setGeometry(148, 44, 293, 148);
    Memo1->setReadOnly(true);
    // Keeps the notice's own line breaks, and the underline in one piece.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabOrder(vor, abbruch);
    setTabOrder(abbruch, zurueck);
    setTabOrder(zurueck, Memo1);
    Sprache("englisch");
    FormCreate();
}

void Treadmefrm::FormCreate() { Image1->setPixmap(langfrm() ? langfrm()->Image1->pixmap() : Tlangfrm::SidePicture()); }

void Treadmefrm::Sprache(const std::string& language) {
    // Any word other than "deutsch" selects English.
    const PageTexts& t = language == "deutsch" ? kGerman : kEnglish;
    // Sprache runs repeatedly on the same box; without this the notices would pile up.
    Memo1->clear();
    // Each string becomes its own paragraph, so the empty ones show as blank lines.
    for (const char* line : *t.notice) Memo1->appendPlainText(win::AnsiToQString(line));
    // Returns to the top, so that the page opens at the heading and not where appending or earlier
    // scrolling left it.
    Memo1->moveCursor(QTextCursor::Start);
    Memo1->ensureCursorVisible();
    Label1->setText(win::AnsiToQString(t.heading));
    Label1->adjustSize();
    SetButtonCaptions(language, zurueck, abbruch, vor);
}
