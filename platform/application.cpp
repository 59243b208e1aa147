/*
 * Keeps the program going when an event handler throws, and gives it message boxes, signal
 * handling and German Qt texts through free functions. These share file-level state: the dialog
 * backend, the running and terminated flags, the title, the signal pipe and the translator. Box
 * calls ask the backend first and fall back to Qt. Terminate and Run meet through the two flags,
 * so a wish to stop works before the loop as well as in it.
 */
#include "platform/application.h"

#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <cstdio>

#include "platform/ansi.h"

namespace win {

namespace {
DialogBackend g_backend;
bool g_running = false;
int g_signalPipe[2] = {-1, -1};

// POSIX lets a signal handler call write; a Qt call or an allocation could deadlock on a lock the
// interrupted code holds. The byte's value is never looked at, only its arrival counts.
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

int RunBox(const std::string& text, const std::string& caption, UINT type);

void ShowError(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", g_title.c_str(), text.c_str());
    if (g_backend.error) {
        g_backend.error(g_title, text);
        return;
    }
    QMessageBox::critical(nullptr, AnsiToQString(g_title), BoxText(text));
}
}  // namespace

namespace {

// The font names the forms ask for, and the metric-compatible faces that
// stand in for them here (fonts-liberation2), so texts keep their designed
// widths.
struct FontSubstitute {
    const char* name;
    const char* face;
};
constexpr FontSubstitute kFontSubstitutes[] = {
    {"MS Sans Serif", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    for (const auto& f : kFontSubstitutes) QFont::insertSubstitution(f.name, f.face);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        // Events reach their receivers through this call, so one try block covers their handlers.
        // The exception has to stop here, as it may not unwind through Qt's own loop.
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        ShowError("Unknown error");
    }
    return false;
}

int TApplication::Run() {
    // A Terminate during start-up found no loop to end, so its wish is met here by not entering
    // one.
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
    // Installed after the pipe exists, so WriteSignal has a write end from the first signal on.
    // Without a pipe the signals keep the action they had.
    std::signal(SIGTERM, WriteSignal);
    std::signal(SIGINT, WriteSignal);
    std::signal(SIGHUP, WriteSignal);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char buf[16];
        // One read takes up to 16 waiting bytes, so three signals that arrive before the loop gets
        // here can make one handler call. Left unread, they would keep the notifier firing.
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof(buf));
        handler();
    });
}

void SetDialogBackend(DialogBackend backend) { g_backend = std::move(backend); }
void ResetDialogBackend() { g_backend = DialogBackend{}; }

void HandleException(const std::exception& e) { ShowError(e.what()); }

void ShowMessage(const std::string& text) {
    // The fallback is RunBox, not MessageBox, so a backend that sets only box does not catch this
    // text.
    if (g_backend.message) {
        g_backend.message(g_title, text);
        return;
    }
    RunBox(text, g_title, MB_OK);
}

int MessageBox(const std::string& text, const std::string& caption, UINT type) {
    // The backend takes the caption first, this function the text; both are strings, so the
    // compiler would not notice a swap.
    if (g_backend.box) return g_backend.box(caption, text, type);
    return RunBox(text, caption, type);
}

namespace {

int RunBox(const std::string& text, const std::string& caption, UINT type) {
    // The low four bits pick the buttons, the next four the icon: MB_OKCANCEL | MB_ICONWARNING
    // gives two buttons and the warning sign. A button value other than MB_OKCANCEL gets OK alone.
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
    // Qt's own buttons, so every box shows the same OK and both come in the
    // language of Qt's texts.
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = withCancel ? box.addButton(QMessageBox::Cancel) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel ? static_cast<QAbstractButton*>(cancel) : ok);
    box.exec();
    // Without a Cancel button the answer is IDOK however the box closed. With one, a box that
    // ended without a click on OK counts as IDCANCEL.
    return box.clickedButton() == ok || !withCancel ? IDOK : IDCANCEL;
}

}  // namespace

std::string MsgDlgCaption(TMsgDlgType type) {
    const bool de = QtTranslationsGerman();
    switch (type) {
    case mtWarning: return de ? "Warnung" : "Warning";
    case mtError: return de ? "Fehler" : "Error";
    case mtInformation: return "Information";
    // Captions are ANSI, so the a with umlaut is the single byte E4; the escape ends at the t,
    // which is no hex digit.
    case mtConfirmation: return de ? "Best\xE4tigen" : "Confirm";
    }
    return {};
}

void MessageDlg(const std::string& text, TMsgDlgType type) {
    // Indexed by the enum value, so the order must follow TMsgDlgType: mtError is 1 and finds
    // MB_ICONERROR.
    static constexpr UINT kIcons[] = {MB_ICONWARNING, MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION};
    MessageBox(text, MsgDlgCaption(type), MB_OK | kIcons[type]);
}

namespace {
// Non-null exactly while the German texts are in use; QtTranslationsGerman answers from it.
QTranslator* g_qtTranslator = nullptr;
}  // namespace

bool UseQtTranslations(bool german) {
    if (!german) {
        if (g_qtTranslator) {
            QCoreApplication::removeTranslator(g_qtTranslator);
            delete g_qtTranslator;
            g_qtTranslator = nullptr;
        }
        return true;
    }
    if (g_qtTranslator) return true;
    auto* t = new QTranslator;
    if (!t->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        std::fprintf(stderr, "%s: Qt's German texts (qtbase_de.qm) are not installed\n", g_title.c_str());
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    g_qtTranslator = t;
    return true;
}

bool QtTranslationsGerman() { return g_qtTranslator != nullptr; }

void SetApplicationTitle(const std::string& title) { g_title = title; }

int ScreenWidth() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

int ScreenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

namespace {
constexpr int kMinShown = 40;
int Pulled(int edge, int extent, int screen) {
    // On a screen 1920 wide, an edge of 1880 leaves 40 pixels showing and stays. At 1881 a window
    // 400 wide moves to 1520, and one 2500 wide to 0, as 1920 - 2500 is negative.
    if (edge <= screen - kMinShown) return edge;
    return std::max(0, screen - extent);
}
}  // namespace

int OnScreenLeft(int left, int width) { return Pulled(left, width, ScreenWidth()); }
int OnScreenTop(int top, int height) { return Pulled(top, height, ScreenHeight()); }

}  // namespace win
