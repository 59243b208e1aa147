// The chat client program as it is, with one addition for the start-up
// measurements: every read of its chat connection is appended to the file
// $BRAMBIX_READ_LOG as the read's length in decimal, a newline, the bytes
// read and a newline, so a test can count the reads that held more than one
// server message.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/clienttray.h"
#include "platform/application.h"
#include "platform/sysutils.h"

int main(int argc, char** argv) {
    win::TApplication app(argc, argv);
    win::SetCommandLine(argc, argv);
    win::SetApplicationTitle("Wendlow");
    app.setQuitOnLastWindowClosed(false);
    TClientProgram program;
    win::OnTerminationSignal([&] { program.Terminate(); });
    const char* path = std::getenv("BRAMBIX_READ_LOG");
    std::FILE* log = path ? std::fopen(path, "ab") : nullptr;
    // The connect at start-up only begins in Start: nothing is read before
    // the message loop runs, so the hook is in place for the first read.
    if (!program.Start()) return 0;
    TForm1* f = program.Form1.get();
    f->TCPClient1->OnData = [f, log](TSocketBase*, win::SOCKET) {
        win::Guarded([&] {
            const std::string text = f->TCPClient1->ReceiveString();
            if (log) {
                std::fprintf(log, "%zu\n", text.size());
                std::fwrite(text.data(), 1, text.size(), log);
                std::fputc('\n', log);
                std::fflush(log);
            }
            f->Dispatch(text);
        });
    };
    return win::TApplication::Run();
}
