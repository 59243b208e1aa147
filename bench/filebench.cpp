// Throughput of the client-to-client file transfer on loopback: a server
// program (harbeck-eng) as a process, two chat windows in this process that
// log in to it, and one file sent from the first to the second through the
// offer, the answer and the data connection. The transfer is lock-step (one
// 512-byte packet per acknowledgement), so the figures are MB/s and packets
// per second.
//
//   filebench [--server PATH] [--mb N] [--within SECONDS]
//
// Prints one RESULT line; exit code 1 when the transfer failed (with
// --within: also when it took longer, offer included), 77 when the server
// could not be started.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/cilentfile.h"
#include "client/clientmain.h"
#include "platform/application.h"
#include "platform/sysutils.h"
#include "platform/winsock.h"

namespace {

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A port nobody listens on, held until the program ends: a socket stays
// bound to what the system handed out for port 0, so that no other program
// takes the port before the server or the receiving client binds it (every
// socket of ours allows address reuse, and the held one never listens).
int FreePort() {
    win::WSADATA data;
    win::WSAStartup(win::MAKEWORD(1, 1), &data);
    const win::SOCKET s = win::socket(win::AF_INET, win::SOCK_STREAM, 0);
    if (s == win::INVALID_SOCKET) return 0;
    win::SOCKADDR_IN a{};
    a.sin_family = win::AF_INET;
    a.sin_port = 0;
    a.sin_addr.S_addr = win::INADDR_ANY;
    int len = sizeof a;
    if (win::bind(s, reinterpret_cast<win::SOCKADDR*>(&a), sizeof a) != 0 ||
        win::getsockname(s, reinterpret_cast<win::SOCKADDR*>(&a), &len) != 0) {
        win::closesocket(s);
        return 0;
    }
    return win::ntohs(a.sin_port);
}

bool WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

std::unique_ptr<TForm1> Client(const QString& windir, int port, const std::string& nick, const std::string& extra) {
    WriteText(windir + "/client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" +
                                          std::to_string(port) + "\r\nNick=" + nick + "\r\n" + extra);
    auto f = std::make_unique<TForm1>();
    f->Create();
    return f;
}

bool HasNick(const TForm1& f, const std::string& nick) {
    for (int i = 0; i < f.Nicklist->count(); ++i)
        if (f.Nicklist->item(i)->text().toStdString() == nick) return true;
    return false;
}

// Logs in, retrying while the server is still starting.
bool Login(TForm1& f, int expectedNicks) {
    for (int attempt = 0; attempt < 75; ++attempt) {
        f.Connect1->trigger();
        if (PumpUntil([&] { return f.IsConnected && f.Nicklist->count() >= expectedNicks; }, 200)) return true;
        if (f.IsConnected) return PumpUntil([&] { return f.Nicklist->count() >= expectedNicks; }, 5000);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    long long mb = 50;
    long long within = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--server" && i + 1 < argc) server = argv[++i];
        else if (a == "--mb" && i + 1 < argc) mb = std::atoll(argv[++i]);
        else if (a == "--within" && i + 1 < argc) within = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: filebench [--server PATH] [--mb N] [--within SECONDS]\n");
            return 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir work;
    const QString windir = work.filePath("windir");
    const QString runtime = work.filePath("runtime");
    QDir().mkpath(windir);
    QDir().mkpath(runtime);
    chmod(runtime.toLocal8Bit().constData(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
    setenv("BRAMBIX_WINDIR", windir.toLocal8Bit().constData(), 1);
    win::TApplication app(argc, argv);
    setenv("BRAMBIX_FILE_PORT", std::to_string(FreePort()).c_str(), 1);
    win::SetCommandLine(1, argv);
    if (server.empty()) server = QCoreApplication::applicationDirPath().toStdString() + "/harbeck-eng";

    // The server, with a settings folder of its own.
    const int chatPort = FreePort();
    const QString serverDir = work.filePath("server");
    QDir().mkpath(serverDir);
    WriteText(serverDir + "/Server.ini",
              "[About0]\r\nShow=0\r\n[Config0]\r\nPort=" + std::to_string(chatPort) + "\r\n");
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAMBIX_WINDIR", serverDir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    proc.setProcessEnvironment(env);
    proc.start(QString::fromStdString(server), {});
    if (!proc.waitForStarted(10000)) {
        std::fprintf(stderr, "filebench: cannot start %s\n", server.c_str());
        return 77;
    }
    auto finish = [&](int code) {
        proc.kill();
        proc.waitForFinished(5000);
        return code;
    };

    auto a = Client(windir, chatPort, "sender", "");
    if (!Login(*a, 1)) {
        std::fprintf(stderr, "filebench: the server did not take a login\n");
        return finish(77);
    }
    auto b = Client(windir, chatPort, "receiver", "Filerequest=1\r\n");
    if (!Login(*b, 2) || !PumpUntil([&] { return HasNick(*a, "receiver"); }, 5000)) {
        std::fprintf(stderr, "filebench: the second login failed\n");
        return finish(77);
    }

    const long long size = mb * 1024 * 1024;
    const QString source = work.filePath("source.bin");
    const QString target = work.filePath("target.bin");
    std::string bytes(static_cast<size_t>(size), '\0');
    std::mt19937 rng(1);
    for (char& c : bytes) c = static_cast<char>(rng());
    if (!WriteText(source, bytes)) {
        std::fprintf(stderr, "filebench: cannot write %s\n", source.toLocal8Bit().constData());
        return finish(1);
    }
    a->OpenDialog1 = [source] { return source; };
    for (int i = 0; i < a->Nicklist->count(); ++i)
        if (a->Nicklist->item(i)->text() == "receiver") a->Nicklist->setCurrentRow(i);
    // Bob's dialog runs modally: it is answered from a timer inside its loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        TForm7* d = b->FileDialog();
        if (!d->isVisible()) return;
        d->speichernunter->setText(target);
        d->Button1->click();
    });
    answer.start(1);

    QElapsedTimer clock;
    bool dataStarted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!dataStarted && b->Receiving()) {
            dataStarted = true;
            clock.start();
        }
    });
    watch.start(0);
    QElapsedTimer total;
    total.start();
    a->senden->trigger();
    const bool ended =
        PumpUntil([&] { return b->Receiving() == false && dataStarted && a->SendState() == TForm1::TSendState::Idle; },
                  static_cast<int>(within * 1000));
    const double secs = dataStarted ? static_cast<double>(clock.nsecsElapsed()) / 1e9 : 0.0;
    const double all = static_cast<double>(total.nsecsElapsed()) / 1e9;
    QFile got(target);
    bool whole = ended && got.size() == size && got.open(QIODevice::ReadOnly) &&
                 b->ProgressWindow()->byte->text() == QString::number(size) + " byte";
    if (whole) {
        const QByteArray arrived = got.readAll();
        whole = std::memcmp(arrived.constData(), bytes.data(), bytes.size()) == 0;
    }
    const long long packets = size / 512 + 1;
    std::printf("RESULT size_bytes=%lld ok=%d seconds=%.3f with_offer_s=%.3f mb_per_s=%.2f packets_per_s=%.0f\n", size,
                whole ? 1 : 0, secs, all, secs > 0 ? static_cast<double>(size) / 1e6 / secs : 0.0,
                secs > 0 ? static_cast<double>(packets) / secs : 0.0);
    a.reset();
    b.reset();
    return finish(whole ? 0 : 1);
}
