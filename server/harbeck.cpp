// The chat server program.
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "platform/topwindows.h"
#include "server/servertray.h"

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    win::SetCommandLine(argc, argv);
    win::SetApplicationTitle("Harbeck");
    // Qt's own dialogs and buttons speak the build's language.
    if (win::kGerman) win::UseQtTranslations(true);
    app.setWindowIcon(ServerIcon());
    // The server lives in the notification area: closing a window never ends it.
    app.setQuitOnLastWindowClosed(false);
    // Nor does any of its windows get a taskbar button: the tray icon is the
    // program's place on the desktop.
    win::KeepWindowsOffTaskbar();

    TServerProgram program;
    // A session that ends, a kill or Ctrl+C shuts the server down as its own
    // "Shutdown" does: settings saved, every client told. Armed before the
    // forms exist, so it works during the first-run about box too.
    win::OnTerminationSignal([&] { program.Terminate(); });
    if (!program.Start()) return 0;
    return win::TApplication::Run();
}
