// Pictures of the installer for a person to look at: the backdrop alone and
// each wizard page over it, in both languages (run under Xvfb by
// scripts/screenshots.sh). The pages are shown without their modal loops,
// so no step of the install sequence runs.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include "installer/gradient.h"
#include "installer/install_directory.h"
#include "installer/install_language.h"
#include "installer/install_readme.h"
#include "platform/application.h"
#include "tools/snapshot.h"

namespace {

// Photographs one wizard page over whatever else is on screen, so the backdrop must already be
// showing. The page is shown modelessly, and the 400 ms of event loop give it and the X server
// time to paint. It is hidden again at the end, so that it does not appear in the next page's
// picture.
bool SnapScreen(QWidget* page, const QString& file) {
    page->show();
    page->raise();
    page->activateWindow();
    snapshot::Pump(400);
    // Window id 0 means the whole screen; page->grab() would give the page without the backdrop.
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    bool ok = shot.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toStdString().c_str());
    page->hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    TGradientPanel backdrop(nullptr);
    backdrop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    backdrop.setGeometry(0, 0, win::ScreenWidth(), win::ScreenHeight());
    QFont f("MS Sans Serif");
    f.setPixelSize(32);
    f.setBold(true);
    f.setItalic(true);
    backdrop.SetstartColor(12615680);
    backdrop.SetendColor(win::clBlack);
    backdrop.SetFont(f, win::clLime);
    backdrop.Setcaption("Brambix V1.7");
    backdrop.show();
    snapshot::Pump(300);
    // Unlike the page shots, this renders the widget itself, so nothing lying over it gets in.
    // save() does not create folders: if the target folder is missing, the result is false.
    bool ok = backdrop.grab().save(out + "/installer-backdrop.png");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", (out + "/installer-backdrop.png").toStdString().c_str());

    Tlangfrm lang;
    Tdirfrm dir;
    Treadmefrm readme;
    auto centre = [](QWidget* w) {
        // On a screen 1024 wide, a page 400 wide goes to x = (1024 - 400) / 2 = 312.
        w->move((win::ScreenWidth() - w->width()) / 2, (win::ScreenHeight() - w->height()) / 2);
    };
    // The casts give the braced list one element type; three different pointer types would not
    // compile here.
    for (QWidget* w : {static_cast<QWidget*>(&lang), static_cast<QWidget*>(&dir), static_cast<QWidget*>(&readme)})
        centre(w);
    ok &= SnapScreen(&lang, out + "/installer-language.png");
    // The same two page objects serve both rounds, and Sprache() runs while they are hidden,
    // before each shot.
    for (const char* language : {"englisch", "deutsch"}) {
        const QString tag = QString::fromLatin1(language) == "deutsch" ? "ger" : "eng";
        dir.Sprache(language);
        readme.Sprache(language);
        ok &= SnapScreen(&dir, out + "/installer-folder-" + tag + ".png");
        ok &= SnapScreen(&readme, out + "/installer-licence-" + tag + ".png");
    }
    // The boxes of the install sequence, in both languages: Qt's German
    // texts are loaded when German is chosen.
    auto accept = [](QWidget* box) {
        // The call that opened a box returns only once the box is closed, so without this the run
        // would hang at the first one.
        if (auto* d = qobject_cast<QDialog*>(box)) d->accept();
        else box->close();
    };
    // The flag selects Qt's own texts and the file tag, but only the confirm box gets a different
    // message; the other three pass the same English text twice.
    for (bool german : {false, true}) {
        const QString tag = german ? "ger" : "eng";
        win::UseQtTranslations(german);
        // &= always evaluates its right side, so one failed picture does not skip those after it.
        ok &= snapshot::SnapModal(
            out + "/installer-confirm-" + tag + ".png",
            [&] {
                win::MessageBox(german ? "Brambix kann jeztt installiert werden." : "Brambix is now ready for install.",
                                "Brambix V1.7", win::MB_OKCANCEL);
            },
            accept);
        ok &= snapshot::SnapModal(
            out + "/installer-warning-" + tag + ".png",
            [] { win::MessageDlg("Cannot create directory", win::mtWarning); }, accept);
        ok &= snapshot::SnapModal(
            out + "/installer-information-" + tag + ".png",
            [] { win::MessageDlg("Unable to create group.", win::mtInformation); }, accept);
        ok &= snapshot::SnapModal(
            out + "/installer-aborted-" + tag + ".png", [] { win::ShowMessage("The Installation was aborted."); },
            accept);
    }
    // A single failed picture is enough for exit code 1.
    return ok ? 0 : 1;
}
