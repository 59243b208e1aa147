// The chat client program.
#include "client/clienttray.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "platform/topwindows.h"

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    win::SetCommandLine(argc, argv);
    win::SetApplicationTitle("Wendlow");
    // Qt's own dialogs and buttons speak the build's language.
    if (win::kGerman) win::UseQtTranslations(true);
    app.setWindowIcon(ClientIcon());
    // The client lives in the notification area: closing the chat window only
    // hides it and never ends the program.
    app.setQuitOnLastWindowClosed(false);
    // Nor does any of its windows get a taskbar button: the tray icon is the
    // program's place on the desktop.
    win::KeepWindowsOffTaskbar();

    TClientProgram program;
    // A session that ends, a kill or Ctrl+C ends the client as its own "Exit"
    // does: geometry saved, the server told. Armed before the forms exist,
    // so it works during the first-run about box too.
    win::OnTerminationSignal([&] { program.Terminate(); });
    if (!program.Start()) return 0;
    return win::TApplication::Run();
}
