// The application object: the Qt application with the class library's
// habits: an error that escapes a handler is shown in an error box and the
// program goes on; message boxes; the screen's size.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

#include "platform/messages.h"

namespace win {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Runs the message loop until Terminate.
    static int Run();
};

// Ends the message loop. Before it runs (a modal box during start-up) this
// only records the wish: Qt's own quit would do nothing then, and would make
// every later nested loop return at once. The caller ends its start-up.
void Terminate();
bool Terminated();

// Runs handler from the message loop (nested loops of modal boxes too) when
// the session ends, the process is killed politely or Ctrl+C is pressed
// (SIGTERM, SIGHUP, SIGINT), so a program can end as its own menu would.
void OnTerminationSignal(std::function<void()> handler);

// How the application shows an error box and an information box. Tests swap
// in a recorder so nothing modal blocks them; the program uses Qt dialogs.
struct DialogBackend {
    std::function<void(const std::string& title, const std::string& text)> error;
    std::function<void(const std::string& title, const std::string& text)> message;
    std::function<int(const std::string& caption, const std::string& text, UINT type)> box;
};
void SetDialogBackend(DialogBackend backend);  // empty members: the Qt dialogs
void ResetDialogBackend();

// The application's default handler for an error that escaped a handler.
void HandleException(const std::exception& e);

// Runs a handler; an error that escapes it is shown by the default handler
// and the program goes on (handlers called directly, not through an event).
template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        HandleException(e);
    }
}
// ShowMessage: a modal box with the text (8-bit ANSI) and an OK button.
void ShowMessage(const std::string& text);
// The application's message box: text and caption (8-bit ANSI), the buttons
// and icon of `type` (MB_OK or MB_OKCANCEL, with an MB_ICON* or none).
// IDOK or IDCANCEL; a box closed otherwise (Escape, the close box) answers
// IDCANCEL when it has a Cancel button and IDOK when it has not.
int MessageBox(const std::string& text, const std::string& caption, UINT type);
// The class library's message dialog with an OK button: the icon of its
// kind and the platform's caption for that kind ("Warning", "Error",
// "Information", "Confirm"; German while Qt's German texts are in use).
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
void MessageDlg(const std::string& text, TMsgDlgType type);
std::string MsgDlgCaption(TMsgDlgType type);
// Qt's own texts (its dialogs' buttons, the file dialog) in German, or back
// in English: Qt's translations of the machine (qtbase_de.qm). False when
// German was asked for and they are not installed.
bool UseQtTranslations(bool german);
bool QtTranslationsGerman();

// The title the application's boxes carry.
void SetApplicationTitle(const std::string& title);

int ScreenWidth();
int ScreenHeight();
// The edge a window of that extent gets so it shows on the screen: an edge
// so far right or down that less than 40 pixels of the window would show
// (a position saved on a larger screen or at another scale) is pulled back
// until the window's far edge meets the screen's, never past 0. Other
// edges, negative ones too, stay as they are.
int OnScreenLeft(int left, int width);
int OnScreenTop(int top, int height);

}  // namespace win
