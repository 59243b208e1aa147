#include "server/serverabout.h"

#include "platform/lang.h"

using win::TLangText;

namespace {

constexpr TLangText kAuthor{"Written by the Brambix developers", "Geschrieben von den Brambix-Entwicklern"};
constexpr TLangText kRelease{"Release V1.7 on 17.03.1998", "Release V1.7 am 17.03.1998"};
constexpr TLangText kUpdates{"Updates under:", "Updates unter:"};
constexpr TLangText kNotice1{"This program is free to use and to pass on.",
                             "Dieses Programm darf frei benutzt und weitergegeben werden."};
constexpr TLangText kNotice2{"Use it at your own risk.", "Die Benutzung erfolgt auf eigene Gefahr."};

TAboutBoxDesign ServerDesign() {
    TAboutBoxDesign d{};
    d.programName = "Brambix-Server V1.7";
    d.programNameBounds = QRect(35, 15, 331, 46);
    d.authorAt = QPoint(80, 160);
    d.releaseAt = QPoint(105, 185);
    d.updateHeadingAt = QPoint(10, 220);
    d.notice1Bounds = QRect(20, 275, 377, 13);
    d.notice2Bounds = QRect(20, 290, 377, 13);
    d.timerInterval = 5;
    d.createEnablesTimer = false;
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

TForm6::TForm6(QWidget* owner) : TAboutBox(ServerDesign(), owner), Label3D3(UpdateHeading), Label3(Notice2) {}
