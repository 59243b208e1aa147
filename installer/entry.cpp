// The installer: unpacks the chat programs from "brambix.pkd" in the
// working folder into the chosen folder and adds them to the desktop's menu.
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
    const int rc = win::TApplication::Run();
    delete main;
    return rc;
}
