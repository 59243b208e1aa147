/*
 * Builds the about box by filling in a design record with the program's name, positions and texts
 * and passing it to the TAboutBox constructor. Only the second notice is worded here; the other
 * lines come from abouttexts.
 */
#include "server/serverabout.h"

#include "components/abouttexts.h"
#include "platform/lang.h"

using win::TLangText;

namespace {

// The second notice line is cut to the width of this box's label.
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
    d.updateAddress = abouttexts::kUpdateAddress;
    d.author = abouttexts::kAuthor.get();
    d.release = abouttexts::kRelease.get();
    d.updateHeading = abouttexts::kUpdates.get();
    d.notice1 = abouttexts::kNotice1.get();
    d.notice2 = kNotice2.get();
    return d;
}

}  // namespace

// The base is constructed first, so UpdateHeading and Notice2 are ready when Label3D3 and Label3
// are set from them.
TForm6::TForm6(QWidget* owner) : TAboutBox(ServerDesign(), owner), Label3D3(UpdateHeading), Label3(Notice2) {}
