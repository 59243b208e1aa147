/*
 * Fills a design record with the client's texts and positions and hands it to the shared about
 * box, which does the rest.
 */
#include "client/clientabout.h"

#include "components/abouttexts.h"
#include "platform/lang.h"

using win::TLangText;

namespace {

// The second notice line is cut to the width of this box's label.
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
    d.updateAddress = abouttexts::kUpdateAddress;
    // Fetched anew for each box, since the design is built on every construction.
    d.author = abouttexts::kAuthor.get();
    d.release = abouttexts::kRelease.get();
    d.updateHeading = abouttexts::kUpdates.get();
    d.notice1 = abouttexts::kNotice1.get();
    d.notice2 = kNotice2.get();
    return d;
}

}  // namespace

// Both members are aliases of controls the base class holds; it is constructed first, so the
// pointers are already set when copied.
TForm6::TForm6(QWidget* owner) : TAboutBox(ClientDesign(), owner), Label3D5(UpdateHeading), Label4(Notice2) {}
