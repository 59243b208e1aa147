// Takes pictures of the server's windows for a person to look at: the
// status window's two pages and the about box, in the build's language.
// Run under Xvfb by scripts/screenshots.sh; writes PNG files to the folder
// given as the first argument.
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <string>

#include "platform/application.h"
#include "platform/lang.h"
#include "tools/snapshot.h"
#include "platform/sysutils.h"
#include "server/main.h"
#include "server/serverabout.h"
#include "server/serversetup.h"
#include "server/servertray.h"
#include "platform/shell.h"

using snapshot::Pump;
using snapshot::Snap;

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    const QString lang = win::kGerman ? "ger" : "eng";
    if (win::kGerman) win::UseQtTranslations(true);

    // Settings of its own: no first-run box, a free port, a few list entries.
    QString windir = out + "/windir-" + lang;
    QDir().mkpath(windir);
    {
        QFile f(windir + "/Server.ini");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(
            "[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n[Security0]\r\nlimit=1\r\nmax=25\r\naccept=1\r\n"
            "[Accept0]\r\n0=192.168.*.*\r\n1=10.0.0.*\r\n[Deny0]\r\n0=192.168.1.13\r\n");
    }
    setenv("BRAMBIX_WINDIR", windir.toLocal8Bit().constData(), 1);
    win::SetCommandLine(1, argv);

    bool ok = true;
    {
        TForm1 form1;
        form1.Create();
        form1.move(40, 40);
        // Show a few users and the port as they would look in use.
        form1.users->SetWert("12");
        form1.port->SetWert("1007");
        form1.Page->setCurrentIndex(0);
        ok &= Snap(&form1, out + "/status-general-" + lang + ".png");
        form1.Page->setCurrentIndex(1);
        form1.accept_box->setEditText("172.16.*.*");
        ok &= Snap(&form1, out + "/status-security-" + lang + ".png");
        // At the size the form was designed with.
        form1.resize(414, 180);
        form1.Page->setCurrentIndex(0);
        ok &= Snap(&form1, out + "/status-designed-" + lang + ".png");
        {
            TForm3 setup(&form1);
            setup.Create();
            setup.Show();
            ok &= Snap(&setup, out + "/setup-" + lang + ".png");
            setup.hide();
        }
        form1.hide();
    }
    {
        // The about box with its stars in flight for a moment.
        TForm6 about;
        about.show();
        Pump(1200);
        ok &= Snap(&about, out + "/about-" + lang + ".png");
        about.hide();
    }
    {
        // Bare X has no notification area: the icon's stand-in window.
        TForm2 tray;
        tray.Create();
        tray.TrayIcon1->SetToolTip("Brambix-Server V1.7 - Port 1007");
        Pump(500);
        if (QWidget* standIn = win::TrayStandInWindow(tray.TrayIcon1->Handle(), 0))
            ok &= Snap(standIn, out + "/tray-standin-" + lang + ".png");
        else std::printf("no stand-in window (a notification area is there)\n");
    }
    return ok ? 0 : 1;
}
