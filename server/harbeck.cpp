// The chat server program.
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "server/main.h"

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
    // The server lives on without any visible window.
    app.setQuitOnLastWindowClosed(false);

    auto* form1 = new TForm1();
    form1->Create();
    // Until the program has its tray icon, the status window is the only
    // sign of it: show it (closing it only hides it again).
    form1->show();

    // A session that ends or a Ctrl+C shuts the server down as its own
    // "Shutdown" does: settings saved, every client told.
    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGHUP, OnSignal);
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char buf[16];
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof(buf));
            try {
                form1->herunterfahren();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "harbeck: %s\n", e.what());
            }
            app.quit();
        });
    }
    int rc = app.exec();
    delete form1;
    return rc;
}
