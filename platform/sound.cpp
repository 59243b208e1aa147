#include "platform/sound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifdef QT_MULTIMEDIA_LIB
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#endif
#include <algorithm>
#include <deque>

#include "platform/ansi.h"
#include "platform/timer.h"

namespace win {

namespace {

SoundRecorder* g_recorder = nullptr;

void Record(TSoundEvent::Kind kind, std::string name = {}, double frequency = 0) {
    TSoundEvent e{kind, std::move(name), frequency, GetTickCount()};
    g_recorder->events.push_back(std::move(e));
}

// ------------------------------------------------------------------ waves

// The file itself when it exists, else the one in its folder whose name
// differs only in case (names written on a system that ignores case).
QString ExistingFile(const QString& path) {
    const QFileInfo fi(path);
    if (fi.isFile()) return fi.absoluteFilePath();
    const QDir dir = fi.absoluteDir();
    if (!dir.exists()) return {};
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(fi.fileName(), Qt::CaseInsensitive) == 0) return dir.absoluteFilePath(entry);
    return {};
}

QString ResolveWave(const std::string& name) {
    const QString n = AnsiToQString(name);
    if (n.isEmpty()) return {};
    if (QFileInfo(n).isAbsolute()) return ExistingFile(n);
    // The current folder, the program's own (an installed or unpacked
    // system), and the data folder of a system installed by the build.
    const QString programDir = QCoreApplication::applicationDirPath();
    for (const QString& folder : {QDir::currentPath(), programDir, programDir + "/../share/brambix"}) {
        const QString found = ExistingFile(QDir(folder).filePath(n));
        if (!found.isEmpty()) return found;
    }
    return {};
}

std::uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
}
std::uint16_t Le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint16_t(u[0] | (u[1] << 8));
}

// What a wave's header says: its sample type (the extensible form's
// sub-format in its place), its layout, and where its samples lie.
struct TWaveHeader {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    qint64 dataAt = 0;
    qint64 dataSize = 0;  // cut to what the file holds
};

// Reads a RIFF wave's header up to its data chunk. True for a wave that the
// player decodes: 8-, 16-, 24- or 32-bit integer samples or 32-bit float
// ones, and at least one whole frame of them.
bool ReadWaveHeader(QFile& f, TWaveHeader& h) {
    char head[12];
    if (f.read(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (int chunks = 0; chunks < 64; ++chunks) {
        char ch[8];
        if (f.read(ch, 8) != 8) return false;
        const std::uint32_t size = Le32(ch + 4);
        const qint64 body = f.pos();
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16) return false;
            char fmt[26];
            const qint64 want = std::min<qint64>(size, sizeof fmt);
            if (f.read(fmt, want) != want) return false;
            h.tag = Le16(fmt);
            h.channels = Le16(fmt + 2);
            h.rate = Le32(fmt + 4);
            h.bits = Le16(fmt + 14);
            if (h.tag == 0xFFFE) h.tag = want >= 26 ? Le16(fmt + 24) : 1;
            haveFormat = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!haveFormat || h.channels == 0 || h.rate == 0) return false;
            h.dataAt = body;
            h.dataSize = std::min<qint64>(size, f.size() - body);
            const bool integer = h.tag == 1 && (h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32);
            const bool floating = h.tag == 3 && h.bits == 32;
            return (integer || floating) && h.dataSize >= qint64(h.channels) * (h.bits / 8);
        }
        if (!f.seek(body + size + (size & 1))) return false;
    }
    return false;
}

// Checked here, at once, because the player only finds out later, when the
// caller has long been told the sound plays.
bool IsPlayableWave(const QString& path) {
    QFile f(path);
    TWaveHeader h;
    return f.open(QIODevice::ReadOnly) && ReadWaveHeader(f, h);
}

#ifdef QT_MULTIMEDIA_LIB
// A wave's samples, decoded for an audio sink. QSoundEffect is not used: in
// Qt 6.4 it ends short files before their last buffer has been heard.
struct TWaveData {
    QAudioFormat format;
    QByteArray samples;
};

// The samples of a playable wave in a format a sink takes: 8-bit unsigned,
// 16- and 32-bit signed, 32-bit float; 24-bit samples become 32-bit ones.
bool DecodeWave(const QString& path, TWaveData& out) {
    QFile f(path);
    TWaveHeader h;
    if (!f.open(QIODevice::ReadOnly) || !ReadWaveHeader(f, h) || !f.seek(h.dataAt)) return false;
    QByteArray data = f.read(h.dataSize);
    out.format.setSampleRate(static_cast<int>(h.rate));
    out.format.setChannelCount(h.channels);
    if (h.tag == 3) {
        out.format.setSampleFormat(QAudioFormat::Float);
    } else if (h.bits == 8) {
        out.format.setSampleFormat(QAudioFormat::UInt8);
    } else if (h.bits == 16) {
        out.format.setSampleFormat(QAudioFormat::Int16);
    } else if (h.bits == 32) {
        out.format.setSampleFormat(QAudioFormat::Int32);
    } else {
        QByteArray wide;
        wide.reserve(data.size() / 3 * 4);
        for (qsizetype i = 0; i + 3 <= data.size(); i += 3) {
            wide.append('\0');
            wide.append(data.constData() + i, 3);
        }
        data = wide;
        out.format.setSampleFormat(QAudioFormat::Int32);
    }
    const int frame = out.format.bytesPerFrame();
    data.truncate(data.size() / frame * frame);
    out.samples = data;
    return !data.isEmpty();
}

// The wave that plays; a new one replaces it, as one wave channel does.
struct TWavePlay {
    QAudioSink* sink = nullptr;
    QBuffer* buffer = nullptr;
};
TWavePlay g_wave;

void StopWave() {
    if (g_wave.sink) {
        g_wave.sink->stop();
        g_wave.sink->deleteLater();
        g_wave.buffer->deleteLater();
        g_wave = {};
    }
}

bool PlayWave(const QString& path) {
    StopWave();
    TWaveData wave;
    if (!DecodeWave(path, wave)) return false;
    const QAudioDevice out = QMediaDevices::defaultAudioOutput();
    if (out.isNull() || !out.isFormatSupported(wave.format)) return false;
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        // The sink must go before the application does.
        qAddPostRoutine(StopWave);
        cleanupRegistered = true;
    }
    // Silence after the last sample pushes it through the sound server's
    // buffer before the sink runs dry and is stopped.
    constexpr int kTailMs = 250;
    const int frames = wave.format.sampleRate() * kTailMs / 1000;
    const char fill = wave.format.sampleFormat() == QAudioFormat::UInt8 ? '\x80' : '\0';
    wave.samples.append(QByteArray(static_cast<qsizetype>(frames) * wave.format.bytesPerFrame(), fill));

    auto* buffer = new QBuffer(qApp);
    buffer->setData(wave.samples);
    buffer->open(QIODevice::ReadOnly);
    auto* sink = new QAudioSink(out, wave.format, qApp);
    sink->setBufferSize(wave.format.bytesForDuration(100 * 1000));
    // Never waited on: the sink goes when it has played everything, fails,
    // or is replaced.
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (g_wave.sink != sink) return;
        if (state == QAudio::IdleState || (state == QAudio::StoppedState && sink->error() != QAudio::NoError))
            StopWave();
    });
    sink->start(buffer);
    if (sink->error() != QAudio::NoError) {
        delete sink;
        delete buffer;
        return false;
    }
    g_wave = {sink, buffer};
    return true;
}
#else
void StopWave() {}
bool PlayWave(const QString&) { return false; }
#endif

// ------------------------------------------------------------------ tones

constexpr double kTimerClock = 1193181.0;

// The machine's PC speaker as an input device that takes tone events.
class TSpeakerDevice {
public:
    ~TSpeakerDevice() {
        if (fd_ >= 0) {
            Write(0);
            ::close(fd_);
        }
    }
    // False when there is none (or it stopped taking tones).
    bool Tone(int hz) {
        if (!probed_) Probe();
        if (fd_ < 0) return false;
        if (Write(hz)) return true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }

private:
    bool Write(int hz) {
        input_event ev{};
        ev.type = EV_SND;
        ev.code = SND_TONE;
        ev.value = hz;
        return ::write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
    }
    static bool TakesTones(int fd) {
        unsigned long bits[(SND_MAX + 8 * sizeof(long)) / (8 * sizeof(long))] = {};
        if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
        return (bits[SND_TONE / (8 * sizeof(long))] >> (SND_TONE % (8 * sizeof(long)))) & 1;
    }
    void Probe() {
        probed_ = true;
        QStringList candidates;
        const QDir byPath("/dev/input/by-path");
        for (const QString& n : byPath.entryList({"*pcspkr*-event-spkr"}, QDir::System | QDir::Files))
            candidates << byPath.absoluteFilePath(n);
        const QDir input("/dev/input");
        for (const QString& n : input.entryList({"event*"}, QDir::System | QDir::Files))
            candidates << input.absoluteFilePath(n);
        for (const QString& c : candidates) {
            const int fd = ::open(QFile::encodeName(c).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            if (TakesTones(fd)) {
                fd_ = fd;
                return;
            }
            ::close(fd);
        }
    }
    bool probed_ = false;
    int fd_ = -1;
};

TSpeakerDevice& SpeakerDevice() {
    static TSpeakerDevice device;
    return device;
}

#ifdef QT_MULTIMEDIA_LIB
// The speaker's tone on the audio output: one stream that plays silence
// between tones, so that starting and stopping a sink never shifts a tone.
// The samples are written a little ahead of the clock, and each change of
// the tone is placed in them at the moment it was made plus a fixed lead,
// longer than that, so tones and pauses keep their lengths to the sample
// whatever the sound server's latency.
class TToneStream {
public:
    static constexpr int kRate = 44100;
    static constexpr int kAheadMs = 50;  // written ahead of the clock
    static constexpr int kLeadMs = 100;  // a change lands this much later
    TToneStream() { clock_.start(); }
    void SetFrequency(double hz) {
        qint64 at = Now() + qint64(kRate) * kLeadMs / 1000;
        if (!changes_.empty()) at = std::max(at, changes_.back().first);
        changes_.emplace_back(std::max(at, produced_), hz);
    }
    // Silent now, and nothing more is to come.
    bool Quiet() const { return changes_.empty() && hz_ == 0; }
    // The samples due now, at most `room` bytes' worth.
    QByteArray Next(qint64 room) {
        const qint64 due = Now() + qint64(kRate) * kAheadMs / 1000 - produced_;
        const qint64 samples = std::min(due, room / 2);
        if (samples <= 0) return {};
        QByteArray bytes(samples * 2, Qt::Uninitialized);
        auto* out = reinterpret_cast<qint16*>(bytes.data());
        for (qint64 i = 0; i < samples; ++i, ++produced_) {
            while (!changes_.empty() && changes_.front().first <= produced_) {
                hz_ = changes_.front().second;
                changes_.pop_front();
            }
            // Above half the sample rate a square wave is only noise: silence.
            const double step = hz_ > 0 && hz_ < kRate / 2 ? hz_ / kRate : 0;
            out[i] = step == 0 ? 0 : (phase_ < 0.5 ? 4000 : -4000);
            phase_ = step == 0 ? 0 : phase_ + step;
            if (phase_ >= 1) phase_ -= 1;
        }
        return bytes;
    }

private:
    qint64 Now() const { return clock_.nsecsElapsed() * kRate / 1000000000; }
    QElapsedTimer clock_;
    std::deque<std::pair<qint64, double>> changes_;  // sample index, Hz from there on
    qint64 produced_ = 0;
    double hz_ = 0;
    double phase_ = 0;
};

struct TAudioTone {
    QAudioSink* sink = nullptr;
    QIODevice* io = nullptr;  // the sink's, written to
    TToneStream* stream = nullptr;
    QTimer* feed = nullptr;
    QElapsedTimer quiet;  // since the stream fell silent
};
TAudioTone g_audioTone;

void StopAudioTone() {
    if (g_audioTone.sink) {
        // Called from the feed timer's own tick too: it goes once that is over.
        g_audioTone.feed->stop();
        g_audioTone.feed->deleteLater();
        g_audioTone.sink->stop();
        delete g_audioTone.sink;
        delete g_audioTone.stream;
        g_audioTone = {};
    }
}

void FeedAudioTone() {
    TAudioTone& t = g_audioTone;
    if (!t.sink) return;
    const QByteArray bytes = t.stream->Next(t.sink->bytesFree());
    if (!bytes.isEmpty()) t.io->write(bytes);
    // A stream left silent for a while is closed; the next tone opens a new one.
    if (!t.stream->Quiet()) t.quiet.restart();
    else if (t.quiet.elapsed() > 1000) StopAudioTone();
}

// Sets the tone (0: silence). False when there is no audio output.
bool AudioTone(double hz) {
    TAudioTone& t = g_audioTone;
    if (!t.sink) {
        if (hz == 0) return true;
        const QAudioDevice out = QMediaDevices::defaultAudioOutput();
        if (out.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(TToneStream::kRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!out.isFormatSupported(format)) return false;
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            // The sink must go before the application does.
            qAddPostRoutine(StopAudioTone);
            cleanupRegistered = true;
        }
        t.sink = new QAudioSink(out, format);
        t.sink->setBufferSize(format.bytesForDuration(2 * TToneStream::kAheadMs * 1000));
        t.io = t.sink->start();
        if (!t.io || t.sink->error() != QAudio::NoError) {
            delete t.sink;
            t = {};
            return false;
        }
        t.stream = new TToneStream;
        t.quiet.start();
        t.feed = new QTimer;
        t.feed->setTimerType(Qt::PreciseTimer);
        t.feed->setInterval(10);
        QObject::connect(t.feed, &QTimer::timeout, FeedAudioTone);
        t.feed->start();
    }
    t.stream->SetFrequency(hz);
    FeedAudioTone();
    return true;
}
#else
void StopAudioTone() {}
bool AudioTone(double) { return false; }
#endif

enum class TToneOut { None, Speaker, Audio };
TToneOut g_toneOut = TToneOut::None;

void RealToneOff() {
    if (g_toneOut == TToneOut::Speaker) SpeakerDevice().Tone(0);
    if (g_toneOut == TToneOut::Audio) AudioTone(0);
    g_toneOut = TToneOut::None;
}

void RealToneOn(double hz) {
    const int whole = static_cast<int>(hz + 0.5);
    if (g_toneOut != TToneOut::Audio && SpeakerDevice().Tone(whole)) {
        g_toneOut = TToneOut::Speaker;
        return;
    }
    if (g_toneOut == TToneOut::Speaker) g_toneOut = TToneOut::None;  // the device went away
    if (qApp && AudioOutputAvailable() && AudioTone(hz)) {
        g_toneOut = TToneOut::Audio;
        return;
    }
    RealToneOff();
}

// Channel 2 of the timer chip and the speaker gate, as far as the speaker
// needs them. The counter runs once a count is loaded after a control word
// (a control word stops it until then); it sounds while bits 0 and 1 of
// port 0x61 are both on and it runs in square-wave mode.
struct TTimerModel {
    std::uint8_t port61 = 0;
    std::uint8_t mode = 0;         // last control word, of any channel
    std::uint8_t access = 3;       // channel 2: 1 low byte, 2 high byte, 3 low then high
    std::uint8_t counterMode = 3;  // channel 2's mode (0 to 5)
    bool highNext = false;
    std::uint8_t low = 0;
    std::uint16_t divisor = 0;
    bool running = false;
    // What sounds now (or, under a recorder, would).
    bool sounding = false;
    double frequency = 0;

    bool Sounding() const { return (port61 & 3) == 3 && running && counterMode == 3; }
    double Frequency() const { return kTimerClock / (divisor == 0 ? 65536.0 : divisor); }
};
TTimerModel g_timer;

// Turns a change of the model into a change of the tone.
void Update() {
    const bool on = g_timer.Sounding();
    const double hz = on ? g_timer.Frequency() : 0;
    if (on == g_timer.sounding && hz == g_timer.frequency) return;
    g_timer.sounding = on;
    g_timer.frequency = hz;
    if (g_recorder) Record(on ? TSoundEvent::ToneOn : TSoundEvent::ToneOff, {}, hz);
    else if (on) RealToneOn(hz);
    else RealToneOff();
}

}  // namespace

// ------------------------------------------------------------------ API

bool AudioOutputAvailable() {
    if (g_recorder) return g_recorder->audioOutput;
#ifdef QT_MULTIMEDIA_LIB
    return qApp && !QMediaDevices::audioOutputs().isEmpty();
#else
    return false;
#endif
}

bool sndPlaySoundA(const char* soundName, UINT flags) {
    if (!soundName) {
        if (!g_recorder) StopWave();
        return true;
    }
    const std::string name = soundName;
    if (g_recorder) Record(TSoundEvent::Wave, name);
    const QString path = ResolveWave(name);
    const bool playable = !path.isEmpty() && IsPlayableWave(path) && AudioOutputAvailable();
    if (!playable) {
        if (!g_recorder) StopWave();
        if (!(flags & SND_NODEFAULT)) MessageBeep();
        return false;
    }
    if (!g_recorder && !PlayWave(path)) {
        if (!(flags & SND_NODEFAULT)) MessageBeep();
        return false;
    }
    return true;
}

void MessageBeep(UINT) {
    if (g_recorder) {
        Record(TSoundEvent::Beep);
        return;
    }
    if (qApp) QApplication::beep();
}

std::uint8_t PortIn(std::uint16_t port) {
    if (port == 0x61) return g_timer.port61;
    return 0xFF;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case 0x61: g_timer.port61 = value; break;
    case 0x43:
        g_timer.mode = value;
        if ((value >> 6) == 2 && ((value >> 4) & 3) != 0) {  // channel 2, not a latch command
            g_timer.access = (value >> 4) & 3;
            g_timer.counterMode = (value >> 1) & 7;
            if (g_timer.counterMode > 5) g_timer.counterMode -= 4;  // 6 and 7 are 2 and 3
            g_timer.highNext = false;
            g_timer.running = false;
        }
        break;
    case 0x42:
        if (g_timer.access == 1) {
            g_timer.divisor = value;
            g_timer.running = true;
        } else if (g_timer.access == 2) {
            g_timer.divisor = static_cast<std::uint16_t>(value << 8);
            g_timer.running = true;
        } else if (!g_timer.highNext) {
            // In square-wave mode the first byte alone leaves the tone as it is.
            g_timer.low = value;
            g_timer.highNext = true;
        } else {
            g_timer.divisor = static_cast<std::uint16_t>(g_timer.low | (value << 8));
            g_timer.highNext = false;
            g_timer.running = true;
        }
        break;
    default: return;
    }
    Update();
}

TSpeakerState SpeakerState() {
    TSpeakerState s;
    s.port61 = g_timer.port61;
    s.divisor = g_timer.divisor;
    s.mode = g_timer.mode;
    s.sounding = g_timer.sounding;
    s.frequency = g_timer.sounding ? g_timer.frequency : 0;
    return s;
}

// ------------------------------------------------------------------ recorder

SoundRecorder::SoundRecorder() : previous_(g_recorder) {
    if (!g_recorder) {
        RealToneOff();
        StopAudioTone();
        StopWave();
    }
    g_recorder = this;
}

SoundRecorder::~SoundRecorder() { g_recorder = previous_; }

int SoundRecorder::Count(TSoundEvent::Kind kind) const {
    int n = 0;
    for (const TSoundEvent& e : events) n += e.kind == kind;
    return n;
}

}  // namespace win
