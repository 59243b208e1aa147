// TPCSpeaker: tones on the PC speaker through timer channel 2 and the
// speaker bits of port 0x61.
#pragma once

#include <QObject>
#include <cstdint>

class TPCSpeaker : public QObject {
public:
    explicit TPCSpeaker(QObject* owner = nullptr);

    void Sound(std::uint16_t Hz);
    void NoSound();
    // Waits ms milliseconds while messages are processed (at least once).
    void Delay(std::int32_t ms);
    void Tone(std::uint16_t Hz, std::int32_t ms);
    std::uint8_t PortIn(std::uint16_t Port);
    void PortOut(std::uint16_t Port, std::uint16_t Value);
};
