// The sound components: the speaker's port protocol and timing, and the
// wave button.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <ctime>
#include <string>

#include "client/PCSpk.h"
#include "client/Wavebut.h"
#include "platform/sound.h"

using win::SoundRecorder;
using win::TSoundEvent;

namespace {

// Port 0x61 at value and the mode register at a control word of channel 0
// (one that leaves channel 2 as programmed), so a test can see which ports
// an operation wrote.
void PresetPorts(std::uint8_t port61) {
    SoundRecorder quiet;
    win::PortOut(0x61, 0);
    win::PortOut(0x43, 0xB6);
    win::PortOut(0x43, 0x36);
    win::PortOut(0x61, port61);
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

// ---------------------------------------------------------------- Sound

struct SoundCase {
    std::uint16_t hz;
    std::uint8_t before;  // port 0x61 before
    bool writes;          // anything written at all
    std::uint16_t divisor;
    std::uint8_t after;  // port 0x61 after
    std::uint8_t mode;   // the mode register after
};

class SpeakerSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SpeakerSound, PortsWritten) {
    const SoundCase& c = GetParam();
    PresetPorts(c.before);
    const win::TSpeakerState old = win::SpeakerState();
    SoundRecorder rec;
    TPCSpeaker spk;
    spk.Sound(c.hz);
    const win::TSpeakerState s = win::SpeakerState();
    EXPECT_EQ(s.port61, c.after);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.divisor, c.writes ? c.divisor : old.divisor);
    if (!c.writes) {
        EXPECT_TRUE(rec.events.empty());
    }
    if (c.writes && (c.after & 3) == 3) {
        EXPECT_TRUE(s.sounding);
        EXPECT_DOUBLE_EQ(s.frequency, 1193181.0 / c.divisor);
    }
    SoundRecorder quiet;
    spk.NoSound();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeakerSound,
    ::testing::Values(SoundCase{18, 0x00, false, 0, 0x00, 0x36},  // below 19 Hz: nothing
                      SoundCase{0, 0x00, false, 0, 0x00, 0x36},
                      SoundCase{19, 0x00, true, 62799, 0x03, 0xB6},  // the largest divisor
                      SoundCase{1000, 0x00, true, 1193, 0x03, 0xB6}, SoundCase{700, 0x00, true, 1704, 0x03, 0xB6},
                      SoundCase{65535, 0x00, true, 18, 0x03, 0xB6},
                      SoundCase{1000, 0xF0, true, 1193, 0xF3, 0xB6},  // other bits written back
                      // Already on (either bit): only the counter is reloaded.
                      SoundCase{1000, 0x01, true, 1193, 0x01, 0x36}, SoundCase{700, 0x02, true, 1704, 0x02, 0x36},
                      SoundCase{700, 0xA3, true, 1704, 0xA3, 0x36}),
    [](const auto& info) { return "Hz" + std::to_string(info.param.hz) + "From" + std::to_string(info.param.before); });

TEST(SpeakerNoSound, ClearsBitsZeroAndOneOnly) {
    TPCSpeaker spk;
    for (std::uint8_t before : {0x03, 0xFF, 0xA6, 0x00, 0x5D}) {
        PresetPorts(before);
        SoundRecorder quiet;
        spk.NoSound();
        EXPECT_EQ(win::SpeakerState().port61, before & 0xFC) << int(before);
    }
}

TEST(SpeakerPorts, PortOutTakesTheLowByte) {
    PresetPorts(0);
    SoundRecorder quiet;
    TPCSpeaker spk;
    spk.PortOut(0x61, 0x1A4);
    EXPECT_EQ(spk.PortIn(0x61), 0xA4);
    EXPECT_EQ(spk.PortIn(0x42), 0xFF);
    spk.PortOut(0x61, 0);
}

// ---------------------------------------------------------------- Delay

TEST(SpeakerDelay, NoTimeProcessesPendingOnceAndReturns) {
    TPCSpeaker spk;
    for (int ms : {0, -5}) {
        int ran = 0;
        QMetaObject::invokeMethod(
            qApp, [&] { ++ran; }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        spk.Delay(ms);
        EXPECT_EQ(ran, 1) << ms;
        EXPECT_LT(clock.elapsed(), 100) << ms;
    }
}

TEST(SpeakerDelay, WaitsWhileMessagesAreHandledWithoutSpinning) {
    TPCSpeaker spk;
    bool timerRan = false;
    QTimer::singleShot(30, qApp, [&] { timerRan = true; });
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = ProcessCpuMs();
    spk.Delay(100);
    const double cpu = ProcessCpuMs() - cpu0;
    const qint64 wall = clock.elapsed();
    EXPECT_TRUE(timerRan);
    EXPECT_GE(wall, 99);
    EXPECT_LT(wall, 300);
    EXPECT_LT(cpu, wall / 4.0) << "cpu " << cpu << " ms over " << wall << " ms";
}

TEST(SpeakerDelay, NestedDelayInsideAWait) {
    TPCSpeaker spk;
    qint64 innerTook = -1;
    QTimer::singleShot(20, qApp, [&] {
        QElapsedTimer inner;
        inner.start();
        spk.Delay(40);
        innerTook = inner.elapsed();
    });
    QElapsedTimer clock;
    clock.start();
    spk.Delay(80);
    EXPECT_GE(innerTook, 39);
    EXPECT_GE(clock.elapsed(), 79);
    EXPECT_LT(clock.elapsed(), 300);
}

// ---------------------------------------------------------------- Tone

TEST(SpeakerTone, OnAtTheFrequencyThenOffAfterTheWait) {
    PresetPorts(0);
    SoundRecorder rec;
    TPCSpeaker spk;
    spk.Tone(1000, 60);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].kind, TSoundEvent::ToneOn);
    EXPECT_DOUBLE_EQ(rec.events[0].frequency, 1193181.0 / 1193);
    EXPECT_EQ(rec.events[1].kind, TSoundEvent::ToneOff);
    const long took = static_cast<long>(rec.events[1].at - rec.events[0].at);
    EXPECT_GE(took, 60);
    EXPECT_LT(took, 300);
    EXPECT_FALSE(win::SpeakerState().sounding);
}

// One speaker: a tone started during another's wait takes over, and its end
// silences the outer tone for the rest of that wait.
TEST(SpeakerTone, ToneInsideAToneTakesOver) {
    PresetPorts(0);
    SoundRecorder rec;
    TPCSpeaker spk;
    QTimer::singleShot(20, qApp, [&] { spk.Tone(700, 20); });
    spk.Tone(1000, 80);
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[0].kind, TSoundEvent::ToneOn);
    EXPECT_DOUBLE_EQ(rec.events[0].frequency, 1193181.0 / 1193);
    EXPECT_EQ(rec.events[1].kind, TSoundEvent::ToneOn);
    EXPECT_DOUBLE_EQ(rec.events[1].frequency, 1193181.0 / 1704);
    EXPECT_EQ(rec.events[2].kind, TSoundEvent::ToneOff);
}

// ---------------------------------------------------------------- TWaveButton

namespace {

struct ClickProbe {
    explicit ClickProbe(TWaveButton& b, const SoundRecorder& rec) {
        QObject::connect(&b, &QPushButton::clicked, [this, &rec] {
            ++clicks;
            wavesBeforeClick = rec.Count(TSoundEvent::Wave);
        });
    }
    int clicks = 0;
    int wavesBeforeClick = -1;
};

void MouseClick(QWidget& w) {
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QCoreApplication::sendEvent(&w, &release);
}

}  // namespace

TEST(WaveButton, WithoutFileIgnoresClicks) {
    SoundRecorder rec;
    TWaveButton b;
    b.resize(75, 25);
    ClickProbe probe(b, rec);
    EXPECT_EQ(b.Wavedatei(), "");
    b.Click();
    MouseClick(b);
    EXPECT_EQ(probe.clicks, 0);
    EXPECT_TRUE(rec.events.empty());
}

TEST(WaveButton, WithFilePlaysThenClicks) {
    const std::string longName = "/tmp/" + std::string(300, 'w') + ".wav";
    struct Case {
        std::string name;
        std::string played;
        bool mouse;
    } cases[] = {
        {"pager.wav", "pager.wav", false},
        {"pager.wav", "pager.wav", true},  // the mouse clicks the same way
        {longName, longName.substr(0, 259), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.played.substr(0, 20) + (c.mouse ? " mouse" : " code"));
        SoundRecorder rec;
        TWaveButton b;
        b.resize(75, 25);
        b.SetWavedatei(c.name);
        ClickProbe probe(b, rec);
        if (c.mouse) MouseClick(b);
        else b.Click();
        EXPECT_EQ(probe.clicks, 1);
        EXPECT_EQ(probe.wavesBeforeClick, 1);
        ASSERT_GE(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].kind, TSoundEvent::Wave);
        EXPECT_EQ(rec.events[0].name, c.played);
    }
}

TEST(WaveButton, EmptyNameAsksWithTheDialog) {
    struct Case {
        std::string before;
        std::string answer;  // what the dialog gives; "" = cancelled
        std::string after;
    } cases[] = {
        {"", "", ""},
        {"old.wav", "", ""},
        {"", "/home/u/sounds/ring.wav", "/home/u/sounds/ring.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " -> " + c.after);
        TWaveButton b;
        if (!c.before.empty()) b.SetWavedatei(c.before);
        int asked = 0;
        QWidget* owner = nullptr;
        TWaveButton::SetFileDialog([&](QWidget* o) {
            ++asked;
            owner = o;
            return c.answer;
        });
        b.SetWavedatei("");
        TWaveButton::SetFileDialog({});
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(owner, &b);
        EXPECT_EQ(b.Wavedatei(), c.after);
    }
}

TEST(WaveButton, NamedFileNeedsNoDialog) {
    TWaveButton b;
    int asked = 0;
    TWaveButton::SetFileDialog([&](QWidget*) {
        ++asked;
        return std::string("x.wav");
    });
    b.SetWavedatei("pager.wav");
    TWaveButton::SetFileDialog({});
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(b.Wavedatei(), "pager.wav");
}
