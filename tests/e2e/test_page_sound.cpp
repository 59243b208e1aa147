// The page sound as a user hears it: a real PulseAudio server without a sound
// card, started here with a pipe sink that writes everything played to a
// file with its timing, a real server and a real client program that is
// paged, and the recording measured: how many chimes or tones, how long,
// how far apart, at what pitch.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/rawclient.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

constexpr int kRate = 44100;  // of the recording

// A PulseAudio server of its own: own runtime and home folders, no sound
// card, one pipe sink in real time whose output a reader copies to a file.
class PulseAudio {
public:
    ~PulseAudio() {
        for (QProcess* p : {&reader_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

    bool Start(std::string& why) {
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        const QString pactl = QStandardPaths::findExecutable("pactl");
        if (pulseaudio.isEmpty() || pactl.isEmpty()) {
            why = "pulseaudio and pactl are needed (Debian's pulseaudio, pulseaudio-utils: scripts/deps.sh)";
            return false;
        }
        const QString runtime = dir_.filePath("runtime"), home = dir_.filePath("home");
        QDir().mkpath(runtime);
        QDir().mkpath(home);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        fifo_ = dir_.filePath("sink.fifo");
        const QString script = dir_.filePath("server.pa");
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(("load-module module-native-protocol-unix\n"
                 "load-module module-pipe-sink file=" +
                 fifo_.toStdString() +
                 " format=s16le rate=44100 channels=1 sink_name=capture use_system_clock_for_timing=yes\n"
                 "set-default-sink capture\n")
                    .c_str());
        f.close();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", runtime);
        env_.insert("HOME", home);
        env_.insert("PULSE_SERVER", "unix:" + runtime + "/pulse/native");
        env_.remove("DBUS_SESSION_BUS_ADDRESS");
        server_.setProcessEnvironment(env_);
        server_.setStandardOutputFile(dir_.filePath("pulseaudio.log"));
        server_.setStandardErrorFile(dir_.filePath("pulseaudio.log"), QIODevice::Append);
        // -n: none of the machine's own configuration; no daemon, no exit
        // when idle, our script instead.
        server_.start(pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "-F", script});
        if (!server_.waitForStarted(10000)) {
            why = "pulseaudio did not start";
            return false;
        }
        const bool up = PumpUntil(
            [&] {
                if (server_.state() != QProcess::Running) return true;
                QProcess info;
                info.setProcessEnvironment(env_);
                info.start(pactl, {"info"});
                return info.waitForFinished(5000) && info.exitCode() == 0 && QFileInfo::exists(fifo_);
            },
            20000);
        if (!up || server_.state() != QProcess::Running) {
            why = "pulseaudio did not come up: " + Log();
            return false;
        }
        capture_ = dir_.filePath("capture.raw");
        reader_.setStandardOutputFile(capture_);
        reader_.start("cat", {fifo_});
        if (!reader_.waitForStarted(5000)) {
            why = "no reader for the sink";
            return false;
        }
        return true;
    }

    // What a program needs to play here.
    QProcessEnvironment Environment() const { return env_; }
    std::string Log() const {
        QFile f(dir_.filePath("pulseaudio.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    qint64 Recorded() const { return QFileInfo(capture_).size(); }
    std::vector<std::int16_t> Samples() const {
        QFile f(capture_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        std::vector<std::int16_t> out(static_cast<std::size_t>(b.size() / 2));
        std::memcpy(out.data(), b.constData(), out.size() * 2);
        return out;
    }

private:
    QTemporaryDir dir_;
    QString fifo_, capture_;
    QProcessEnvironment env_;
    QProcess server_, reader_;
};

// One stretch of sound between silences: where it starts and ends (ms) and
// its pitch (Hz, from the zero crossings).
struct Sound {
    double start, end, hz;
    double Length() const { return end - start; }
};

// Sound is where the loudest sample of a 2 ms window passes the threshold;
// pauses shorter than 10 ms (a chime's fading tail) do not split a sound.
std::vector<Sound> Sounds(const std::vector<std::int16_t>& s, int rate, int threshold) {
    const std::size_t window = static_cast<std::size_t>(rate / 500);
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t w = 0; w + window <= s.size(); w += window) {
        int peak = 0;
        for (std::size_t i = w; i < w + window; ++i) peak = std::max(peak, std::abs(int(s[i])));
        if (peak < threshold) continue;
        if (!runs.empty() && w - runs.back().second <= static_cast<std::size_t>(rate / 100))
            runs.back().second = w + window;
        else runs.emplace_back(w, w + window);
    }
    std::vector<Sound> out;
    for (auto [from, to] : runs) {
        // To the sample: the first and the last loud one.
        while (from < to && std::abs(int(s[from])) < threshold) ++from;
        while (to > from && std::abs(int(s[to - 1])) < threshold) --to;
        // Pitch from the sign changes: half periods between the first and
        // the last one.
        int crossings = 0;
        std::size_t first = 0, last = 0;
        int sign = 0;
        for (std::size_t i = from; i < to; ++i) {
            const int x = s[i];
            const int now = x > threshold / 4 ? 1 : x < -threshold / 4 ? -1 : 0;
            if (now != 0 && sign != 0 && now != sign) {
                if (crossings++ == 0) first = i;
                last = i;
            }
            if (now != 0) sign = now;
        }
        const double hz = crossings > 1 ? (crossings - 1) / 2.0 / (double(last - first) / rate) : 0;
        out.push_back({1000.0 * double(from) / rate, 1000.0 * double(to) / rate, hz});
    }
    return out;
}

std::string Describe(const std::vector<Sound>& sounds) {
    std::string d;
    for (const Sound& s : sounds)
        d += "[" + std::to_string(int(s.start)) + "-" + std::to_string(int(s.end)) + " ms, " +
             std::to_string(int(s.hz)) + " Hz] ";
    return d;
}

// The samples of the built pager.wav (16-bit mono PCM, as the build writes it).
std::vector<std::int16_t> PagerWav(int& rate) {
    QFile f(QString::fromStdString(BinDir() + "/pager.wav"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    if (b.size() < 44) return {};
    auto le32 = [&](int at) {
        return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
    };
    rate = static_cast<int>(le32(24));
    std::vector<std::int16_t> out(static_cast<std::size_t>((b.size() - 44) / 2));
    std::memcpy(out.data(), b.constData() + 44, out.size() * 2);
    return out;
}

class PageSound : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(pulse.Start(why)) << why;
        ASSERT_TRUE(server.StartListening("harbeck-eng", FreePort())) << server.StdErr();
        ASSERT_TRUE(Login(pager, server.Port(), "caller"));
    }

    // A client that is paged once by "caller"; with speaker the PC-speaker
    // setting is on. Returns the recording.
    std::vector<std::int16_t> PageAClient(bool speaker) {
        const std::string ini =
            "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Port()) +
            "\r\nNick=paged\r\nOnstartconnect=1\r\nPager=1\r\n" + "Speaker=" + (speaker ? "1" : "0") + "\r\n";
        Spit(clientDir.filePath("client.ini").toStdString(), ini);
        QProcessEnvironment env = pulse.Environment();
        env.insert("BRAMBIX_WINDIR", clientDir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        client.setProcessEnvironment(env);
        // Started elsewhere than build/bin: the sound is found beside the program.
        client.setWorkingDirectory(clientDir.path());
        client.start(QString::fromStdString(BinDir() + "/wendlow-eng"), {});
        EXPECT_TRUE(client.waitForStarted(10000));
        EXPECT_TRUE(pager.WaitFor("cmd_newuser|paged", 15000)) << pager.Received();
        // The sink records in real time, silence too: wait until a sound has
        // come and a second of quiet has followed it. A page that reaches the
        // client in one read with its login messages is taken as part of
        // them and lost (the protocol has no framing): then page again.
        std::vector<std::int16_t> samples;
        QElapsedTimer every;
        every.start();
        auto heard = [&](double quietMs) {
            if (every.elapsed() < 100) return false;
            every.restart();
            samples = pulse.Samples();
            const std::vector<Sound> sounds = Sounds(samples, kRate, 600);
            return !sounds.empty() && double(samples.size()) * 1000 / kRate - sounds.back().end >= quietMs;
        };
        bool played = false;
        for (int attempt = 0; attempt < 3 && !played; ++attempt) {
            EXPECT_TRUE(pager.SendMessage("cmd_page|paged"));
            played = PumpUntil([&] { return heard(0); }, 4000);
        }
        if (played) played = PumpUntil([&] { return heard(1000); }, 10000);
        EXPECT_TRUE(played) << "nothing was played\n" << pulse.Log() << client.readAllStandardError().toStdString();
        return samples;
    }

    void TearDown() override {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            if (!client.waitForFinished(10000)) client.kill();
            client.waitForFinished(5000);
        }
        server.Terminate();
    }

    PulseAudio pulse;
    ServerProcess server;
    RawClient pager;
    QTemporaryDir clientDir;
    QProcess client;
};

TEST_F(PageSound, TheWholeWaveIsPlayed) {
    int fileRate = 0;
    const std::vector<std::int16_t> file = PagerWav(fileRate);
    ASSERT_FALSE(file.empty()) << "no pager.wav beside the programs in " << BinDir();
    const std::vector<Sound> expected = Sounds(file, fileRate, 600);
    ASSERT_EQ(expected.size(), 3u) << Describe(expected);

    const std::vector<Sound> heard = Sounds(PageAClient(false), kRate, 600);
    std::printf("heard %s\nthe file %s\n", Describe(heard).c_str(), Describe(expected).c_str());
    ASSERT_EQ(heard.size(), expected.size())
        << "heard " << Describe(heard) << "\nthe file holds " << Describe(expected);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE("chime " + std::to_string(i + 1) + ": heard " + Describe(heard) + ", file " + Describe(expected));
        EXPECT_NEAR(heard[i].Length(), expected[i].Length(), 6);
        EXPECT_NEAR(heard[i].start - heard[0].start, expected[i].start - expected[0].start, 6);
        EXPECT_NEAR(heard[i].hz, expected[i].hz, expected[i].hz * 0.02);
    }
    EXPECT_NEAR(heard.back().end - heard.front().start, expected.back().end - expected.front().start, 6)
        << "the whole file, to its end";
}

// Three tones of 150 ms, 1000, 700 and 1000 Hz, each followed by 30 ms of
// quiet: they start 180 ms apart.
TEST_F(PageSound, TheSpeakerTonesKeepTheirLengthsAndGaps) {
    const std::vector<Sound> heard = Sounds(PageAClient(true), kRate, 1000);
    std::printf("heard %s\n", Describe(heard).c_str());
    ASSERT_EQ(heard.size(), 3u) << Describe(heard);
    const double pitch[] = {1000, 700, 1000};
    for (std::size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE("tone " + std::to_string(i + 1) + ": " + Describe(heard));
        EXPECT_NEAR(heard[i].Length(), 150, 6);
        EXPECT_NEAR(heard[i].hz, pitch[i], pitch[i] * 0.02);
        if (i > 0) {
            EXPECT_NEAR(heard[i].start - heard[i - 1].start, 180, 6);
        }
    }
}

}  // namespace
