// Sounds: the wave player, the message beep, and a model of the PC's timer
// chip and speaker gate behind the port calls the speaker component makes.
// Where the machine can play nothing, everything degrades to silence (or a
// beep) at once: nothing ever waits for a sound.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace win {

constexpr UINT SND_SYNC = 0x0000;
constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_NODEFAULT = 0x0002;  // no beep when the file cannot be played

// Plays a wave file. It always returns at once while the sound plays: a
// synchronous play (SND_SYNC) is played asynchronously too. A relative name
// is looked for in the current folder, then in the program's folder (the
// last part of the name compared without case). False when the file cannot
// be played, for want of a file, of a wave in it or of an audio output:
// then a message beep sounds instead, unless SND_NODEFAULT. A null name
// stops the sound that plays.
bool sndPlaySoundA(const char* soundName, UINT flags);
// Whether sounds have somewhere to go: an audio output (or, while a
// SoundRecorder lives, its audioOutput).
bool AudioOutputAvailable();
// The class library's default message beep.
void MessageBeep(UINT type = MB_OK);

// The ports the speaker component drives: 0x61 (bit 0 gate of timer
// channel 2, bit 1 speaker data), 0x43 (mode register), 0x42 (channel 2
// counter, low byte then high byte). Other ports read 0xFF and ignore writes.
// A sounding gate becomes a tone on the machine's PC speaker (the pcspkr
// input device, when present and writable), else a square tone on the audio
// output, else nothing.
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// What the model of the timer chip and speaker says now.
struct TSpeakerState {
    std::uint8_t port61 = 0;
    std::uint16_t divisor = 0;  // last counter loaded into channel 2
    std::uint8_t mode = 0;      // last value written to 0x43
    bool sounding = false;      // gate and data bits on with a divisor
    double frequency = 0;       // 1193181 / divisor while sounding, else 0
};
TSpeakerState SpeakerState();

// A test can watch the sound calls instead of hearing them. While a recorder
// lives nothing sounds, and every wave play, beep and change of the speaker's
// tone is recorded: a wave that cannot be played as Wave then Beep. Whether
// an audio output exists is the recorder's audioOutput then (none by
// default, as on a machine without sound), so what is recorded does not
// depend on the machine. Recorders nest; the innermost records.
struct TSoundEvent {
    enum Kind { Wave, Beep, ToneOn, ToneOff } kind;
    std::string name;      // Wave: the file name as passed
    double frequency = 0;  // ToneOn: Hz
    unsigned long at = 0;  // GetTickCount when it happened
};
class SoundRecorder {
public:
    SoundRecorder();  // puts itself in; the real sound is off meanwhile
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;
    std::vector<TSoundEvent> events;
    bool audioOutput = false;
    int Count(TSoundEvent::Kind kind) const;

private:
    SoundRecorder* previous_;
};

}  // namespace win
