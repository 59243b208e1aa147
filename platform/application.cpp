#include "platform/application.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>
#include <cstdio>

#include "platform/ansi.h"

namespace win {

namespace {
DialogBackend g_backend;
bool g_running = false;
int g_signalPipe[2] = {-1, -1};

void WriteSignal(int) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
bool g_terminated = false;
std::string g_title = "Brambix";

// A box's text as shown: CR LF, the programs' line end, is one line break.
QString BoxText(const std::string& text) {
    QString t = AnsiToQString(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

void ShowError(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", g_title.c_str(), text.c_str());
    if (g_backend.error) { g_backend.error(g_title, text); return; }
    QMessageBox::critical(nullptr, AnsiToQString(g_title), BoxText(text));
}
}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        ShowError("Unknown error");
    }
    return false;
}

int TApplication::Run() {
    if (g_terminated) return 0;
    g_running = true;
    int rc = QApplication::exec();
    g_running = false;
    return rc;
}

void Terminate() {
    g_terminated = true;
    if (g_running) {
        QCoreApplication::exit(0);
        return;
    }
    // Before the loop runs, a box opened by the start-up (an error, a
    // question) holds the start-up in a loop of its own, which nothing
    // would end: close it, so the start-up goes on and sees it is to stop.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible()) box->done(0);
}

bool Terminated() { return g_terminated; }

void OnTerminationSignal(std::function<void()> handler) {
    // A signal may only write a byte; the loop reads it and runs the handler.
    if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) != 0) return;
    std::signal(SIGTERM, WriteSignal);
    std::signal(SIGINT, WriteSignal);
    std::signal(SIGHUP, WriteSignal);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char buf[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof(buf));
        handler();
    });
}
bool MainLoopRunning() { return g_running; }

void SetDialogBackend(DialogBackend backend) { g_backend = std::move(backend); }
void ResetDialogBackend() { g_backend = DialogBackend{}; }

void HandleException(const std::exception& e) { ShowError(e.what()); }

void ShowMessage(const std::string& text) {
    if (g_backend.message) { g_backend.message(g_title, text); return; }
    QMessageBox box(QMessageBox::NoIcon, AnsiToQString(g_title), BoxText(text), QMessageBox::Ok);
    box.exec();
}

int MessageBox(const std::string& text, const std::string& caption, UINT type) {
    if (g_backend.box) return g_backend.box(caption, text, type);
    const bool withCancel = (type & 0x0F) == MB_OKCANCEL;
    QMessageBox box;
    box.setWindowTitle(AnsiToQString(caption));
    box.setText(BoxText(text));
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = withCancel ? box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel ? static_cast<QAbstractButton*>(cancel) : ok);
    box.exec();
    return box.clickedButton() == ok || !withCancel ? IDOK : IDCANCEL;
}

void SetApplicationTitle(const std::string& title) { g_title = title; }
std::string ApplicationTitle() { return g_title; }

int ScreenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

int ScreenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

}  // namespace win
