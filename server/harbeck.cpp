// The chat server program.
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "server/servertray.h"

namespace {
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    win::SetCommandLine(argc, argv);
    win::SetApplicationTitle("Harbeck");
    app.setWindowIcon(ServerIcon());
    // The server lives in the notification area: closing a window never ends it.
    app.setQuitOnLastWindowClosed(false);

    TServerProgram program;
    // A session that ends, a kill or Ctrl+C shuts the server down as its own
    // "Shutdown" does: settings saved, every client told. Armed before the
    // forms exist, so it works during the first-run about box too.
    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGHUP, OnSignal);
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char buf[16];
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof(buf));
            program.Terminate();
        });
    }
    if (!program.Start()) return 0;
    return win::TApplication::Run();
}
