#include "client/PCSpk.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/sound.h"
#include "platform/timer.h"

namespace {

constexpr std::uint32_t kTimerClock = 1193181;

}  // namespace

TPCSpeaker::TPCSpeaker(QObject* owner) : QObject(owner) {}

std::uint8_t TPCSpeaker::PortIn(std::uint16_t Port) { return win::PortIn(Port); }

void TPCSpeaker::PortOut(std::uint16_t Port, std::uint16_t Value) {
    win::PortOut(Port, static_cast<std::uint8_t>(Value & 0xFF));
}

void TPCSpeaker::NoSound() {
    const std::uint8_t v = PortIn(0x61);
    PortOut(0x61, v & 0xFC);
}

void TPCSpeaker::Sound(std::uint16_t Hz) {
    if (Hz < 19) return;
    // At 19 Hz the divisor is 62799: it always fits the 16-bit counter.
    const std::uint16_t divisor = static_cast<std::uint16_t>(kTimerClock / Hz);
    const std::uint8_t v = PortIn(0x61);
    // A speaker that is already on keeps its gate and mode: only the counter
    // is reloaded.
    if ((v & 3) == 0) {
        PortOut(0x61, v | 3);
        PortOut(0x43, 0xB6);
    }
    PortOut(0x42, divisor & 0xFF);
    PortOut(0x42, divisor >> 8);
}

void TPCSpeaker::Delay(std::int32_t ms) {
    const std::uint32_t start = static_cast<std::uint32_t>(win::GetTickCount());
    // Messages are processed at least once, also when there is no time to wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (;;) {
        const std::int32_t elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(win::GetTickCount()) - start);
        if (elapsed >= ms) return;
        // Wait in a loop of our own instead of spinning: messages are handled
        // as they come, and a Delay started by one of them nests inside.
        QEventLoop loop;
        QTimer::singleShot(ms - elapsed, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // The application is ending: no loop runs any more, nothing to wait for.
        if (loop.exec() != 0) return;
    }
}

void TPCSpeaker::Tone(std::uint16_t Hz, std::int32_t ms) {
    Sound(Hz);
    Delay(ms);
    NoSound();
}
