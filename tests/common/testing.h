// Shared test helpers: a bounded event-loop pump, temporary settings folders.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <Qt>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace testing_support {

// Runs the event loop until pred() is true or the timeout passed; true when pred held.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop for about ms milliseconds.
void PumpFor(int ms);

// For work that once never ended: unless the object is gone within
// timeoutMs, the test program prints which test hung in what and ends with a
// failure, long before ctest's time-out would.
class Watchdog {
public:
    Watchdog(std::string what, int timeoutMs = 10000);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A key as a user presses it: the window of `target` becomes the active
// window, `target` takes the focus as a click on it gives it, and press and
// release go where Qt sends a real key, to QApplication::focusWidget() (for
// an editable combo box that is the box, not its line edit). False when the
// window could not be made active or nothing has the focus.
bool UserKey(QWidget* target, int key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Whether the running process has a file whose path ends with `name` mapped
// into its memory (Qt maps the translation files it loads, for one).
bool ProcessMapsFile(qint64 pid, const std::string& name);

// A temporary folder set as $BRAMBIX_WINDIR for the lifetime of the object.
class TempWinDir {
public:
    TempWinDir();
    ~TempWinDir();
    std::string path() const;
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;  // empty when missing
private:
    QTemporaryDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace testing_support
