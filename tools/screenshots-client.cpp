// Takes pictures of the client's windows for a person to look at: the chat
// window filled with lines in several colours and nicks on a coloured
// background, the about box and the tray icon's stand-in, in the build's
// language. Connected to nothing. Run under Xvfb by scripts/screenshots.sh;
// writes PNG files to the folder given as the first argument.
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/clientabout.h"
#include "client/cilentfile.h"
#include "client/clientmain.h"
#include "client/clientprogress.h"
#include "client/clientpager.h"
#include "client/clientpriv.h"
#include "client/clientsetup.h"
#include "client/clienttray.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "tools/snapshot.h"
#include "platform/shell.h"
#include "platform/sysutils.h"

using snapshot::Pump;
using snapshot::Snap;

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(ClientIcon());
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    const QString lang = win::kGerman ? "ger" : "eng";
    if (win::kGerman) win::UseQtTranslations(true);
    auto reject = [](QWidget* box) {
        if (auto* d = qobject_cast<QDialog*>(box)) d->reject();
        else box->close();
    };

    // Settings of its own: no first-run box, no connect, an aqua background,
    // a window large enough for a few lines.
    QString windir = out + "/windir-client-" + lang;
    QDir().mkpath(windir);
    {
        QFile f(windir + "/client.ini");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(
            "[About0]\r\nShow=0\r\n[Windows0]\r\nxpos=40\r\nypos=40\r\nwidth=560\r\nheight=300\r\n"
            "[Config0]\r\nNick=amy\r\nFarbe=4\r\nBackcol=7\r\nOnstartconnect=0\r\n");
    }
    setenv("BRAMBIX_WINDIR", windir.toLocal8Bit().constData(), 1);
    win::SetCommandLine(1, argv);

    bool ok = true;
    {
        TForm4 tray;
        tray.Create();
        TForm1 chat(&tray);
        tray.Form1 = &chat;
        chat.Create();
        // Lines as they would come from a chat: one per colour digit but
        // the background's own, a private line and a long one that wraps.
        const win::TLangText lines[] = {
            {"1|bob| hello everybody", "1|bob| hallo zusammen"},
            {"2|carl| red is my colour", "2|carl| Rot ist meine Farbe"},
            {"3|dora| and mine is this one", "3|dora| und meine diese hier"},
            {"4|amy| hi bob, hi carl", "4|amy| hallo bob, hallo carl"},
            {"5|eve| anybody seen the new release?", "5|eve| schon jemand die neue Version gesehen?"},
            {"6|frank| yes, V1.7 on the update page", "6|frank| ja, V1.7 auf der Update-Seite"},
            {"8|gina| a long line that has to wrap around because it does not fit on one row of the chat list "
             "at this width, so it takes two or three",
             "8|gina| eine lange Zeile, die umbrechen muss, weil sie bei dieser Breite nicht in eine Zeile der "
             "Liste passt, und deshalb zwei oder drei braucht"},
            {"9bob--> a private word for amy", "9bob--> ein privates Wort f\xFCr amy"},
            {"0|ida| black for the digit 0 and every other character",
             "0|ida| schwarz f\xFCr die Ziffer 0 und jedes andere Zeichen"},
        };
        for (const win::TLangText& l : lines) chat.anzeigen(l.get());
        for (const char* n : {"amy", "bob", "dora", "eve", "frank", "gina", "ida"}) chat.Nicklist->addItem(n);
        chat.ShowChatWindow();
        chat.move(40, 40);
        ok &= Snap(&chat, out + "/client-chat-" + lang + ".png");
        // At the designed size, and the chat list's menu over it.
        chat.resize(513, 145);
        ok &= Snap(&chat, out + "/client-chat-designed-" + lang + ".png");
        chat.popup->popup(chat.Listbox1->mapToGlobal(QPoint(60, 10)));
        Pump(400);
        ok &= snapshot::Save(chat.popup, out + "/client-chat-menu-" + lang + ".png");
        chat.popup->hide();
        // Qt's own dialogs in the build's language: Save Buffer's file
        // dialog and the question before a file is replaced.
        ok &= snapshot::SnapModal(
            out + "/client-savedialog-" + lang + ".png", [&] { chat.ChooseSavePath(); }, reject);
        ok &= snapshot::SnapModal(
            out + "/client-replace-" + lang + ".png", [&] { chat.ConfirmReplace("/home/amy/log.txt"); }, reject);
        chat.HideChatWindow();

        {
            // The about box with its stars in flight for a moment.
            TForm6 about;
            about.show();
            Pump(1200);
            ok &= Snap(&about, out + "/client-about-" + lang + ".png");
            about.hide();
        }
        {
            // The setup dialog as it opens, and the pager's two dialogs.
            TForm2 setup;
            setup.Host->setText("chat.example");
            setup.Port->setText("1007");
            setup.nick->setText("amy");
            setup.ComboBox1->SetItemIndex(4);
            setup.ComboBox2->SetItemIndex(7);
            setup.onstartconnect->setChecked(true);
            setup.pop->setChecked(true);
            ok &= Snap(&setup, out + "/client-setup-" + lang + ".png");
            setup.hide();
            TForm3 page;
            page.pagenick->setText("bob");
            ok &= Snap(&page, out + "/client-pager-" + lang + ".png");
            page.hide();
            TForm5 priv;
            priv.nick->setText("bob");
            priv.messy->setText(win::kGerman ? "bis gleich" : "see you soon");
            ok &= Snap(&priv, out + "/client-private-" + lang + ".png");
            priv.hide();
            // The file transfer's two windows.
            TForm7 get;
            get.datei->setText("report.doc");
            get.groesse->setText("1000000");
            get.von->setText("bob");
            get.speichernunter->setText("/home/amy/report.doc");
            ok &= Snap(&get, out + "/client-receivefile-" + lang + ".png");
            get.hide();
            TForm8 progress;
            progress.byte->setText("512000 byte");
            progress.bar->setValue(51);
            ok &= Snap(&progress, out + "/client-progress-" + lang + ".png");
            progress.hide();
        }
        // Bare X has no notification area: the icon's stand-in window.
        Pump(500);
        if (QWidget* standIn = win::TrayStandInWindow(tray.TrayIcon1->Handle(), 0))
            ok &= Snap(standIn, out + "/client-tray-standin-" + lang + ".png");
        else std::printf("no stand-in window (a notification area is there)\n");
        tray.Form1 = nullptr;
    }
    return ok ? 0 : 1;
}
