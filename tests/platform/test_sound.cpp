// The sound layer: the timer chip model behind the speaker ports, the
// recorder, and the wave player's answers on a machine with and without an
// audio output.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound.h"

using win::PortIn;
using win::PortOut;
using win::SoundRecorder;
using win::TSoundEvent;

namespace {

// A valid PCM wave of a few milliseconds of silence.
std::string TinyWave() {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    const std::string samples(160, '\0');  // 10 ms of 8 kHz 16-bit mono
    std::string fmt = le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2);
    std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + fmt + "data" + le(samples.size(), 4) + samples;
    return "RIFF" + le(body.size(), 4) + body;
}

void WriteFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Brings the model to a silent, known state without sounding anything.
void ResetPorts() {
    SoundRecorder quiet;
    PortOut(0x61, 0);
    PortOut(0x43, 0xB6);
    PortOut(0x42, 0);
    PortOut(0x42, 0);
    PortOut(0x43, 0xB6);
}

}  // namespace

// ---------------------------------------------------------------- port model

struct PortCase {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    std::uint8_t port61;
    std::uint16_t divisor;
    bool sounding;
};

class SpeakerPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(SpeakerPorts, WritesGiveState) {
    ResetPorts();
    SoundRecorder rec;
    for (auto [port, value] : GetParam().writes) PortOut(port, value);
    const win::TSpeakerState s = win::SpeakerState();
    EXPECT_EQ(s.port61, GetParam().port61);
    EXPECT_EQ(PortIn(0x61), GetParam().port61);
    EXPECT_EQ(s.divisor, GetParam().divisor);
    EXPECT_EQ(s.sounding, GetParam().sounding);
    if (GetParam().sounding) EXPECT_DOUBLE_EQ(s.frequency, 1193181.0 / GetParam().divisor);
    else EXPECT_EQ(s.frequency, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeakerPorts,
    ::testing::Values(
        PortCase{"ProgrammedAndGated", {{0x61, 3}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}}, 3, 1193, true},
        PortCase{"CounterFirstGateLast", {{0x43, 0xB6}, {0x42, 0xB8}, {0x42, 0x06}, {0x61, 0x03}}, 3, 1720, true},
        PortCase{"OtherBitsKept", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0xF3}}, 0xF3, 1193, true},
        PortCase{"GateWithoutData", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x01}}, 1, 1193, false},
        PortCase{"DataWithoutGate", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x02}}, 2, 1193, false},
        // After a control word the counter waits for its full count.
        PortCase{"LowByteOnly", {{0x61, 3}, {0x43, 0xB6}, {0x42, 0xA9}}, 3, 0, false},
        PortCase{"StoppedAgain", {{0x61, 3}, {0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0}}, 0, 1193, false},
        // A control word for channel 0 leaves channel 2 counting.
        PortCase{
            "OtherChannelWord", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 3}, {0x43, 0x36}}, 3, 1193, true},
        // Rate-generator mode gives no square tone.
        PortCase{"NotSquareWave", {{0x43, 0xB4}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 3}}, 3, 1193, false},
        // Low byte only access: one write loads the count.
        PortCase{"LowByteAccess", {{0x43, 0x96}, {0x42, 0xC8}, {0x61, 3}}, 3, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeakerPortsOther, UnknownPortsReadFFAndIgnoreWrites) {
    ResetPorts();
    SoundRecorder rec;
    PortOut(0x80, 0x12);
    for (std::uint16_t port : {0x40, 0x42, 0x43, 0x60, 0x80, 0x3F8}) EXPECT_EQ(PortIn(port), 0xFF) << port;
    EXPECT_EQ(win::SpeakerState().mode, 0xB6);
    EXPECT_TRUE(rec.events.empty());
}

TEST(SpeakerPortsOther, RecorderSeesToneChangesOnly) {
    ResetPorts();
    SoundRecorder rec;
    PortOut(0x42, 0xA9);
    PortOut(0x42, 0x04);  // counting, gate closed: silent
    EXPECT_TRUE(rec.events.empty());
    PortOut(0x61, 3);
    PortOut(0x61, 3);     // no change, no event
    PortOut(0x42, 0xB8);  // the first byte of a new count keeps the tone
    PortOut(0x42, 0x06);  // the second changes it
    PortOut(0x61, 0);
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_EQ(rec.events[0].kind, TSoundEvent::ToneOn);
    EXPECT_NEAR(rec.events[0].frequency, 1000.15, 0.01);
    EXPECT_EQ(rec.events[1].kind, TSoundEvent::ToneOn);
    EXPECT_NEAR(rec.events[1].frequency, 693.71, 0.01);
    EXPECT_EQ(rec.events[2].kind, TSoundEvent::ToneOff);
    EXPECT_LE(rec.events[0].at, rec.events[2].at);
}

TEST(SoundRecorderNesting, InnermostRecordsThenOuterAgain) {
    SoundRecorder outer;
    {
        SoundRecorder inner;
        win::MessageBeep();
        EXPECT_EQ(inner.Count(TSoundEvent::Beep), 1);
    }
    EXPECT_EQ(outer.Count(TSoundEvent::Beep), 0);
    win::MessageBeep();
    EXPECT_EQ(outer.Count(TSoundEvent::Beep), 1);
}

// ---------------------------------------------------------------- wave player

class WavePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        WriteFile(dir_.filePath("ring.wav"), TinyWave());
        WriteFile(dir_.filePath("text.wav"), "not a wave at all");
        std::string cut = TinyWave();
        WriteFile(dir_.filePath("cut.wav"), cut.substr(0, 36));  // format, no data chunk
        std::string adpcm = TinyWave();
        adpcm[20] = 2;  // a compressed format the player does not decode
        WriteFile(dir_.filePath("adpcm.wav"), adpcm);
        std::string float16 = TinyWave();
        float16[20] = 3;  // float samples of 16 bits: no sink takes them
        WriteFile(dir_.filePath("float16.wav"), float16);
        std::string empty = TinyWave().substr(0, 44);
        empty[40] = 0;  // a data chunk without a sample
        WriteFile(dir_.filePath("empty.wav"), empty);
    }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(WavePlayer, AnswersByFileAndOutput) {
    struct Case {
        const char* file;  // in the temporary folder; "" for a null name
        bool output;
        unsigned flags;
        bool played;
        int beeps;
    } cases[] = {
        {"ring.wav", true, win::SND_ASYNC, true, 0},
        {"ring.wav", false, win::SND_ASYNC, false, 1},  // no audio output: a beep
        {"ring.wav", true, win::SND_SYNC, true, 0},     // played asynchronously too
        {"missing.wav", true, win::SND_ASYNC, false, 1},
        {"text.wav", true, win::SND_ASYNC, false, 1},
        {"cut.wav", true, win::SND_ASYNC, false, 1},
        {"adpcm.wav", true, win::SND_ASYNC, false, 1},
        {"float16.wav", true, win::SND_ASYNC, false, 1},
        {"empty.wav", true, win::SND_ASYNC, false, 1},
        {"missing.wav", true, win::SND_ASYNC | win::SND_NODEFAULT, false, 0},
        {"RING.WAV", true, win::SND_ASYNC, true, 0},  // the name's case does not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.output ? " with output" : " without output"));
        SoundRecorder rec;
        rec.audioOutput = c.output;
        const std::string name = Path(c.file);
        EXPECT_EQ(win::sndPlaySoundA(name.c_str(), c.flags), c.played);
        EXPECT_EQ(rec.Count(TSoundEvent::Beep), c.beeps);
        ASSERT_EQ(rec.Count(TSoundEvent::Wave), 1);
        EXPECT_EQ(rec.events[0].kind, TSoundEvent::Wave);
        EXPECT_EQ(rec.events[0].name, name);
    }
}

TEST_F(WavePlayer, RelativeNameFromCurrentFolder) {
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    SoundRecorder rec;
    rec.audioOutput = true;
    EXPECT_TRUE(win::sndPlaySoundA("ring.wav", win::SND_ASYNC));
    EXPECT_FALSE(win::sndPlaySoundA("pager-that-is-not-here.wav", win::SND_ASYNC));
    QDir::setCurrent(old);
    EXPECT_EQ(rec.Count(TSoundEvent::Wave), 2);
    EXPECT_EQ(rec.Count(TSoundEvent::Beep), 1);
    EXPECT_EQ(rec.events[0].name, "ring.wav");
}

// The real player, as the programs use it: whatever the machine has, it
// answers at once and never waits for the sound.
TEST_F(WavePlayer, RealPlayerReturnsAtOnce) {
    for (const char* file : {"ring.wav", "missing.wav", "text.wav"}) {
        SCOPED_TRACE(file);
        const std::string name = Path(file);
        QElapsedTimer clock;
        clock.start();
        const bool played = win::sndPlaySoundA(name.c_str(), win::SND_ASYNC);
        EXPECT_LT(clock.elapsed(), 100);
        if (!win::AudioOutputAvailable() || std::string(file) != "ring.wav") {
            EXPECT_FALSE(played);
        }
    }
    EXPECT_TRUE(win::sndPlaySoundA(nullptr, win::SND_ASYNC));  // stops what plays
}

TEST(RealSpeaker, ToneWithoutDeviceDoesNotHang) {
    ResetPorts();
    QElapsedTimer clock;
    clock.start();
    PortOut(0x42, 0xA9);
    PortOut(0x42, 0x04);
    PortOut(0x61, 3);
    EXPECT_TRUE(win::SpeakerState().sounding);
    PortOut(0x61, 0);
    EXPECT_FALSE(win::SpeakerState().sounding);
    EXPECT_LT(clock.elapsed(), 500);
}
