// Draws the two seven-segment glyph strips of the digit display and writes
// them as Windows bitmaps with explicit palettes:
//   LETTERS.bmp     200 x 30, 16 colours, 4 bits per pixel: lit segments only
//   LETTERS256.bmp  200 x 30, 256 colours, 8 bits per pixel: lit segments and
//                   every unlit segment drawn dimly (the "grid")
// Usage: mkletters <output folder>
//
// Each digit is a 20 x 30 cell; digit d sits at columns 20d .. 20d + 19.
// A segment is a hexagon with pointed ends; its one-pixel rim is dark green
// and its inside pure lime, the colour the display later recolours.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kCellW = 20;
constexpr int kCellH = 30;
constexpr int kDigits = 10;
constexpr int kStripW = kCellW * kDigits;

struct Rgb {
    std::uint8_t r, g, b;
};

// What a pixel of a cell is, before it is given a palette index.
enum Shade : std::uint8_t { Background, UnlitEdge, UnlitCore, LitEdge, LitCore };

using Mask = std::array<std::array<bool, kCellW>, kCellH>;

// Horizontal segment whose inside spans rows top+1 .. top+3: the middle row
// is widest (columns 4-15), the rows above and below one pixel shorter at each
// end, and the rim around that closes the pointed ends.
Mask Horizontal(int top) {
    Mask m{};
    const int from[5] = {5, 4, 3, 4, 5};
    for (int k = 0; k < 5; ++k)
        for (int x = from[k]; x <= kCellW - 1 - from[k]; ++x) m[top + k][x] = true;
    return m;
}

// Vertical segment around the inside columns left+1 .. left+3, from its tip
// at row tip to the tip at row tip+8.
Mask Vertical(int left, int tip) {
    Mask m{};
    const int half[9] = {0, 1, 2, 2, 2, 2, 2, 1, 0};
    for (int k = 0; k < 9; ++k)
        for (int x = left + 2 - half[k]; x <= left + 2 + half[k]; ++x) m[tip + k][x] = true;
    return m;
}

// Segments a to g: top, upper right, lower right, bottom, lower left, upper
// left, middle.
std::array<Mask, 7> Segments() {
    return {Horizontal(0),   Vertical(15, 4), Vertical(15, 16), Horizontal(24),
            Vertical(0, 16), Vertical(0, 4),  Horizontal(12)};
}

// Bit s set: segment s (a = bit 0 .. g = bit 6) is lit for that digit.
constexpr std::array<std::uint8_t, kDigits> kLit = {
    0b0111111,  // 0 abcdef
    0b0000110,  // 1 bc
    0b1011011,  // 2 abdeg
    0b1001111,  // 3 abcdg
    0b1100110,  // 4 bcfg
    0b1101101,  // 5 acdfg
    0b1111101,  // 6 acdefg
    0b0000111,  // 7 abc
    0b1111111,  // 8 abcdefg
    0b1101111,  // 9 abcdfg
};

bool Inside(const Mask& m, int y, int x) { return y >= 0 && y < kCellH && x >= 0 && x < kCellW && m[y][x]; }

// The shades of the whole strip, row 0 at the top.
std::vector<std::vector<Shade>> Draw(bool grid) {
    std::vector<std::vector<Shade>> px(kCellH, std::vector<Shade>(kStripW, Background));
    const auto segs = Segments();
    for (int d = 0; d < kDigits; ++d) {
        for (int s = 0; s < 7; ++s) {
            const bool lit = (kLit[d] >> s) & 1;
            if (!lit && !grid) continue;
            const Mask& m = segs[s];
            for (int y = 0; y < kCellH; ++y)
                for (int x = 0; x < kCellW; ++x) {
                    if (!m[y][x]) continue;
                    const bool edge =
                        !Inside(m, y - 1, x) || !Inside(m, y + 1, x) || !Inside(m, y, x - 1) || !Inside(m, y, x + 1);
                    px[y][d * kCellW + x] = lit ? (edge ? LitEdge : LitCore) : (edge ? UnlitEdge : UnlitCore);
                }
        }
    }
    return px;
}

// The sixteen colours of the standard Windows palette, in its order.
const std::array<Rgb, 16> kVga = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {128, 128, 128},
    {192, 192, 192},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};
constexpr std::uint8_t kBlack = 0, kGreen = 2, kLime = 10;
// The 256-colour palette adds the two dim greens of the grid after the sixteen.
constexpr std::uint8_t kDimEdge = 16, kDimCore = 17;

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string Bitmap(const std::vector<std::vector<Shade>>& px, int bits) {
    std::vector<Rgb> palette(kVga.begin(), kVga.end());
    if (bits == 8) {
        palette.resize(256, Rgb{0, 0, 0});
        palette[kDimEdge] = {0, 64, 0};
        palette[kDimCore] = {0, 32, 0};
    }
    const std::uint8_t index[5] = {kBlack, kDimEdge, kDimCore, kGreen, kLime};

    const int rowBytes = ((kStripW * bits + 31) / 32) * 4;
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size()) * 4;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * kCellH);

    std::string out;
    out += "BM";
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);  // header size
    Put32(out, kStripW);
    Put32(out, kCellH);  // positive: rows stored bottom-up
    Put16(out, 1);       // planes
    Put16(out, static_cast<unsigned>(bits));
    Put32(out, 0);  // no compression
    Put32(out, imageBytes);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, static_cast<std::uint32_t>(palette.size()));
    Put32(out, 0);
    for (const Rgb& c : palette) {
        out += static_cast<char>(c.b);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.r);
        out += '\0';
    }
    for (int y = kCellH - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(rowBytes), '\0');
        for (int x = 0; x < kStripW; ++x) {
            const std::uint8_t i = index[px[y][x]];
            if (bits == 8) row[x] = static_cast<char>(i);
            else row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 ? i : i << 4));
        }
        out += row;
    }
    return out;
}

bool Write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) std::fprintf(stderr, "mkletters: cannot write %s\n", path.c_str());
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkletters <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok =
        Write(dir + "/LETTERS.bmp", Bitmap(Draw(false), 4)) && Write(dir + "/LETTERS256.bmp", Bitmap(Draw(true), 8));
    return ok ? 0 : 1;
}
