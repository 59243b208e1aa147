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
constexpr UINT MB_OK = 0x00000000;

// Plays a wave file. With SND_ASYNC it returns at once while the sound
// plays. False when the file cannot be played (no device: a beep instead).
bool sndPlaySoundA(const char* soundName, UINT flags);
// The class library's default message beep.
void MessageBeep(UINT type = MB_OK);

// The ports the speaker component drives: 0x61 (bit 0 gate of timer
// channel 2, bit 1 speaker data), 0x43 (mode register), 0x42 (channel 2
// counter, low byte then high byte). Other ports read 0xFF and ignore writes.
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// What the model of the timer chip and speaker says now.
struct TSpeakerState {
    std::uint8_t port61 = 0;
    std::uint16_t divisor = 0;      // last counter loaded into channel 2
    std::uint8_t mode = 0;          // last value written to 0x43
    bool sounding = false;          // gate and data bits on with a divisor
    double frequency = 0;           // 1193181 / divisor while sounding, else 0
};
TSpeakerState SpeakerState();

// A test can watch the sound calls instead of hearing them.
struct TSoundEvent {
    enum Kind { Wave, Beep, ToneOn, ToneOff } kind;
    std::string name;      // Wave: the file name
    double frequency = 0;  // ToneOn: Hz
    unsigned long at = 0;  // GetTickCount when it happened
};
class SoundRecorder {
public:
    SoundRecorder();       // puts itself in; the real sound is off meanwhile
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;
    std::vector<TSoundEvent> events;
    int Count(TSoundEvent::Kind kind) const;
};

}  // namespace win
