#include "client/clientabout.h"

#include "platform/lang.h"

using win::TLangText;

namespace {

constexpr TLangText kAuthor{"Written by the Brambix developers", "Geschrieben von den Brambix-Entwicklern"};
constexpr TLangText kRelease{"Release V1.7 on 17.03.1998", "Release V1.7 am 17.03.1998"};
constexpr TLangText kUpdates{"Updates under:", "Updates unter:"};
constexpr TLangText kNotice1{"This program is free to use and to pass on.",
                             "Dieses Programm darf frei benutzt und weitergegeben werden."};
constexpr TLangText kNotice2{"Use it at your own risk.", "Benutzung auf eigene Gefahr."};

TAboutBoxDesign ClientDesign() {
    TAboutBoxDesign d{};
    d.programName = "Brambix-Client V1.7";
    d.programNameBounds = QRect(35, 15, 327, 46);
    d.authorAt = QPoint(72, 160);
    d.releaseAt = QPoint(105, 185);
    d.updateHeadingAt = QPoint(18, 220);
    d.notice1Bounds = QRect(16, 270, 373, 13);
    d.notice2Bounds = QRect(16, 285, 317, 13);
    d.timerInterval = 1;
    d.createEnablesTimer = true;
    // Stored with the form and the same in both builds.
    d.updateAddress = "http://brambix.example/updates/";
    d.author = kAuthor.get();
    d.release = kRelease.get();
    d.updateHeading = kUpdates.get();
    d.notice1 = kNotice1.get();
    d.notice2 = kNotice2.get();
    return d;
}

}  // namespace

TForm6::TForm6(QWidget* owner) : TAboutBox(ClientDesign(), owner), Label3D5(UpdateHeading), Label4(Notice2) {}
