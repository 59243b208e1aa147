/*
 * Waiting is done here by running short event loops, so timers, sockets and paints in the same
 * thread go on while a condition is awaited. UserKey builds on that pump to see the window become
 * active before it sends a key. TempWinDir swaps an environment variable that the whole process
 * shares, so nested objects must end in the reverse order of their creation. Watchdog covers what
 * the pump cannot, a call that never comes back to the event loop, by timing it from a second
 * thread.
 */
#include "tests/common/testing.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QElapsedTimer>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace testing_support {

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        // The last look at pred counts a condition that came true just as the time ran out.
        if (clock.elapsed() >= timeoutMs) return pred();
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void PumpFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool UserKey(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    QWidget* window = target->window();
    if (!window->isVisible()) window->show();
    window->raise();
    window->activateWindow();
    if (!PumpUntil([&] { return QApplication::activeWindow() == window; }, 2000)) return false;
    if (!target->hasFocus()) target->setFocus(Qt::MouseFocusReason);
    // The focus is looked up again because a focus proxy may have taken it in place of target.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(focus, &press);
    // The press may have closed the window or moved the focus, as a real one can.
    QWidget* now = QApplication::focusWidget();
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(now ? now : focus, &release);
    return true;
}

TempWinDir::TempWinDir() {
    // The old value is copied at once, since setenv may invalidate the pointer from getenv;
    // hadOld_ keeps "unset" apart from "set but empty".
    if (const char* o = std::getenv("BRAMBIX_WINDIR")) {
        old_ = o;
        hadOld_ = true;
    }
    setenv("BRAMBIX_WINDIR", dir_.path().toStdString().c_str(), 1);
}

TempWinDir::~TempWinDir() {
    if (hadOld_) setenv("BRAMBIX_WINDIR", old_.c_str(), 1);
    else unsetenv("BRAMBIX_WINDIR");
}

std::string TempWinDir::path() const { return dir_.path().toStdString(); }
std::string TempWinDir::file(const std::string& name) const { return path() + "/" + name; }

void TempWinDir::write(const std::string& name, const std::string& bytes) const {
    QFile f(QString::fromStdString(file(name)));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string TempWinDir::read(const std::string& name) const {
    QFile f(QString::fromStdString(file(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool ProcessMapsFile(qint64 pid, const std::string& name) {
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The slash makes the whole file name count: "a.qm" does not match a path that ends in
    // "/ba.qm".
    const QString suffix = QLatin1Char('/') + QString::fromStdString(name);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (QString::fromLocal8Bit(line).trimmed().endsWith(suffix)) return true;
    return false;
}

}  // namespace testing_support

namespace testing_support {

struct Watchdog::State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

Watchdog::Watchdog(std::string what, int timeoutMs) : state_(std::make_unique<State>()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "(no test)";
    // The thread borrows the State by raw pointer, which holds because the destructor joins it
    // before state_ is released.
    state_->thread = std::thread([s = state_.get(), what = std::move(what), test = std::move(test), timeoutMs] {
        std::unique_lock<std::mutex> lock(s->mutex);
        if (s->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [s] { return s->finished; })) return;
        std::fprintf(stderr, "[ WATCHDOG ] %s: %s did not end within %d ms\n", test.c_str(), what.c_str(), timeoutMs);
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, which could wait on the stuck work; the
        // message is flushed before it for that reason.
        std::_Exit(1);
    });
}

Watchdog::~Watchdog() {
    {
        // The lock has to be dropped before the join: the woken thread needs the mutex to get out
        // of wait_for.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->finished = true;
    }
    state_->done.notify_one();
    state_->thread.join();
}

}  // namespace testing_support
