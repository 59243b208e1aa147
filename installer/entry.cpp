// The installer: unpacks the chat programs from "brambix.pkd" in the
// working folder into the chosen folder and adds them to the desktop's menu.
// It ends with 0 only when it installed, so a script can tell: 1 when the
// installation was cancelled (or the installer was ended before it
// finished), 2 when it failed.
#include "installer/install_mainframe.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    win::TApplication::setQuitOnLastWindowClosed(false);
    win::SetApplicationTitle("Setup");
    TMainfrm* main = CreateInstallerWindows();
    main->OnClosed = [] { win::Terminate(); };
    win::OnTerminationSignal([main] { main->close(); });
    main->show();
    int rc = win::TApplication::Run();
    if (rc == 0) {
        switch (main->Result()) {
        case TMainfrm::Outcome::Installed: rc = 0; break;
        case TMainfrm::Outcome::Failed: rc = 2; break;
        case TMainfrm::Outcome::Aborted:
        case TMainfrm::Outcome::Open: rc = 1; break;
        }
    }
    delete main;
    return rc;
}
