/*
 * Measures TTimer and GetTickCount against a QElapsedTimer. The timer tests let an OnTimer lambda
 * count or time the ticks while PumpFor or PumpUntil waits. Time limits leave a few milliseconds
 * of slack, and waits for a tick use PumpUntil, because a busy machine may deliver late.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <vector>

#include "platform/timer.h"
#include "tests/common/testing.h"

namespace {

using testing_support::PumpFor;
using testing_support::PumpUntil;

TEST(Timer, StartsEnabledWithASecond) {
    win::TTimer t;
    EXPECT_TRUE(t.Enabled());
    EXPECT_EQ(t.Interval(), 1000u);
}

TEST(Timer, ShortIntervalsTickNoFasterThanTheSystemTimer) {
    for (unsigned interval : {1u, 5u}) {
        win::TTimer t;
        int ticks = 0;
        t.OnTimer = [&] { ++ticks; };
        QElapsedTimer clock;
        clock.start();
        t.SetInterval(interval);
        PumpFor(300);
        // Read after the pumping, so an overrun raises the limit with it: 300 ms allow 32 ticks,
        // 400 ms allow 42.
        const qint64 ms = clock.elapsed();
        // At most one tick per 10 ms (and a little slack for a coarse timer);
        // a loaded machine may well give fewer.
        EXPECT_LE(ticks, ms / 10 + 2) << interval;
        EXPECT_GE(ticks, 3) << interval;
    }
}

TEST(Timer, IntervalsAboveTheMinimumAreKept) {
    win::TTimer t;
    std::vector<qint64> at;
    QElapsedTimer clock;
    clock.start();
    t.OnTimer = [&] { at.push_back(clock.elapsed()); };
    t.SetInterval(60);
    ASSERT_TRUE(PumpUntil([&] { return at.size() >= 3; }));
    EXPECT_GE(at[0], 55);
    // Two periods lie between the first and the third tick, nominally 120 ms, less 10 ms of slack.
    EXPECT_GE(at[2] - at[0], 110);
}

TEST(Timer, StoppedTimersDoNotTick) {
    struct Case {
        const char* name;
        bool enabled;
        unsigned interval;
    };
    // Either condition alone must keep the timer silent: disabled with a valid interval, or
    // enabled with interval 0.
    for (const Case& c : {Case{"disabled", false, 10}, Case{"interval 0", true, 0}}) {
        win::TTimer t;
        int ticks = 0;
        t.OnTimer = [&] { ++ticks; };
        t.SetInterval(c.interval);
        t.SetEnabled(c.enabled);
        PumpFor(100);
        EXPECT_EQ(ticks, 0) << c.name;
    }
}

TEST(Timer, DisablingStopsAndEnablingStartsAgain) {
    win::TTimer t;
    int ticks = 0;
    t.OnTimer = [&] { ++ticks; };
    t.SetInterval(10);
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));
    t.SetEnabled(false);
    // Ticks up to the stop are legitimate, so the count is frozen here and compared after the
    // pause.
    const int seen = ticks;
    PumpFor(80);
    EXPECT_EQ(ticks, seen);
    t.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks > seen; }));
}

TEST(Timer, SettingTheIntervalStartsThePeriodAfresh) {
    win::TTimer t;
    int ticks = 0;
    t.OnTimer = [&] { ++ticks; };
    QElapsedTimer clock;
    clock.start();
    t.SetInterval(150);
    PumpFor(100);
    t.SetInterval(150);  // the same value still restarts it
    const qint64 restarted = clock.elapsed();
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));
    // Had the first period run on, the tick would come about 50 ms after the second SetInterval; a
    // restart puts it near 150.
    EXPECT_GE(clock.elapsed() - restarted, 140);
}

TEST(Timer, TickCountFollowsASteadyClock) {
    QElapsedTimer clock;
    const unsigned long a = win::GetTickCount();
    clock.start();
    ASSERT_TRUE(PumpUntil([&] { return clock.elapsed() >= 50; }));
    const unsigned long b = win::GetTickCount();
    const qint64 elapsed = clock.elapsed();
    // Both read one steady clock: they agree within the tick's resolution,
    // however long the wait took on a busy machine.
    EXPECT_GE(static_cast<qint64>(b - a) + 20, elapsed);
    EXPECT_LE(static_cast<qint64>(b - a), elapsed + 20);
}

}  // namespace
