/*
 * Runs a periodic callback on a Qt timer and reads a steady millisecond clock; the constructor and
 * both setters end in Restart, which alone starts or stops the timer.
 */
#include "platform/timer.h"

#include <algorithm>
#include <chrono>

namespace win {

TTimer::TTimer(QObject* owner) : QObject(owner) {
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // Checked at each tick, so the handler may be set or cleared after construction.
        if (OnTimer) OnTimer();
    });
    Restart();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(unsigned ms) {
    interval_ = ms;
    Restart();
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Restart();
}

void TTimer::Restart() {
    timer_.stop();
    if (!enabled_ || interval_ == 0) return;
    // An interval of 3 ticks every 10 ms, while Interval() still returns 3.
    const unsigned period = std::max(interval_, kMinInterval);
    // QTimer takes an int; a period beyond that is far past any real use.
    timer_.start(static_cast<int>(std::min<unsigned>(period, 0x7FFFFFFFu)));
}

unsigned long GetTickCount() {
    using namespace std::chrono;
    return static_cast<unsigned long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace win
