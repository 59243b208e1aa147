// The class library's timer component and the system's millisecond tick.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace win {

// A timer that raises OnTimer every Interval milliseconds while Enabled.
// Ticks are events of the GUI thread, handled one at a time like every other
// window message; a tick that falls due while a handler still runs is not
// queued a second time.
class TTimer : public QObject {
public:
    explicit TTimer(QObject* owner = nullptr);
    ~TTimer() override;

    // Milliseconds between ticks; 0 stops the ticks whatever Enabled says.
    // A system timer never ticks faster than kMinInterval, so a shorter
    // interval ticks every kMinInterval milliseconds.
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Raised on every tick; an empty handler lets the ticks pass unseen.
    std::function<void()> OnTimer;

    static constexpr unsigned kMinInterval = 10;

private:
    // Every change of Interval or Enabled starts the period afresh.
    void Restart();

    QTimer timer_;
    unsigned interval_ = 1000;
    bool enabled_ = true;
};

// Milliseconds since an arbitrary start, from a steady clock.
unsigned long GetTickCount();

}  // namespace win
