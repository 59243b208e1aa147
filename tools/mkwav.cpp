// mkwav: writes the client's page sound, "pager.wav".
//
//   mkwav OUTPUT
//
// The sound follows the PC-speaker ring the client plays when it has no wave
// file to hand: 1000 Hz, 700 Hz, 1000 Hz, 150 ms each with 30 ms of quiet
// after each, 540 ms in all. Here they are soft sine tones instead of square
// waves: each starts with a short rise and fades away, with a little of the
// second harmonic to make it sound like a chime rather than a test tone.
//
// The file is a plain RIFF WAVE: PCM, 16 bits, mono, 22050 Hz, with only the
// "fmt " and "data" chunks, which every wave player reads. The samples are
// computed, so the same program always writes the same bytes. The file is
// written to a temporary name and renamed when complete.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr int kToneMs = 150;
constexpr int kPauseMs = 30;
constexpr double kFrequencies[] = {1000.0, 700.0, 1000.0};
constexpr double kPeak = 0.6 * 32767.0;  // some headroom: a page should not blare
constexpr double kPi = 3.14159265358979323846;

void Put16(std::string& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::vector<std::int16_t> Samples() {
    const int tone = static_cast<int>(kRate * kToneMs / 1000);
    const int pause = static_cast<int>(kRate * kPauseMs / 1000);
    const int attack = static_cast<int>(kRate * 5 / 1000);    // 5 ms: no click at the start
    const int release = static_cast<int>(kRate * 20 / 1000);  // 20 ms: none at the end
    std::vector<std::int16_t> out;
    for (double hz : kFrequencies) {
        for (int i = 0; i < tone; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double envelope = std::exp(-t / 0.09);  // a struck-bell decay
            if (i < attack) envelope *= static_cast<double>(i) / attack;
            if (tone - i < release) envelope *= static_cast<double>(tone - i) / release;
            const double wave = 0.85 * std::sin(2 * kPi * hz * t) + 0.15 * std::sin(4 * kPi * hz * t);
            out.push_back(static_cast<std::int16_t>(std::lround(kPeak * envelope * wave)));
        }
        out.insert(out.end(), static_cast<size_t>(pause), 0);
    }
    return out;
}

std::string WaveFile(const std::vector<std::int16_t>& samples) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string b = "RIFF";
    Put32(b, 4 + (8 + 16) + (8 + dataBytes));
    b += "WAVE";
    b += "fmt ";
    Put32(b, 16);
    Put16(b, 1);  // PCM
    Put16(b, 1);  // mono
    Put32(b, kRate);
    Put32(b, kRate * 2);  // bytes per second
    Put16(b, 2);          // bytes per sample frame
    Put16(b, 16);         // bits per sample
    b += "data";
    Put32(b, dataBytes);
    for (std::int16_t s : samples) Put16(b, static_cast<std::uint16_t>(s));
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string bytes = WaveFile(Samples());
    const std::string temp = output + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.flush();
        if (!f) {
            std::fprintf(stderr, "mkwav: cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "mkwav: cannot write %s\n", output.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
