/*
 * Converts between text and integers and keeps a copy of the command line. StrToInt and
 * StrToIntDef both parse through TryStrToInt and differ only on failure: one throws, the other
 * returns its default. SetCommandLine must run before ParamCount and ParamStr, which until then
 * give 0 and an empty string.
 */
#include "platform/sysutils.h"

#include <vector>

namespace win {

namespace {
std::vector<std::string> g_args;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool TryStrToInt(const std::string& text, std::int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return false;
    if (text[i] == '$') {
        ++i;
        size_t digits = text.size() - i;
        if (digits < 1 || digits > 8) return false;
        // Eight digits fill all 32 bits, so the top bit becomes the sign: "$FFFFFFFF" gives -1.
        std::uint32_t v = 0;
        for (; i < text.size(); ++i) {
            int h = HexValue(text[i]);
            if (h < 0) return false;
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        if (negative) v = 0u - v;
        value = static_cast<std::int32_t>(v);
        return true;
    }
    std::int64_t v = 0;
    size_t start = i;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Stopping here keeps v * 10 within 64 bits however long the text is; 2147483648 itself
        // passes, since after a minus it is the lowest valid value.
        if (v > 2147483648LL) return false;
    }
    if (i == start) return false;
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToInt(const std::string& text) {
    std::int32_t v = 0;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t def) {
    std::int32_t v = 0;
    return TryStrToInt(text, v) ? v : def;
}

std::string IntToStr(long long value) { return std::to_string(value); }

void SetCommandLine(int argc, char** argv) { g_args.assign(argv, argv + argc); }

// The program's own name at index 0 is not counted.
int ParamCount() { return g_args.empty() ? 0 : static_cast<int>(g_args.size()) - 1; }

std::string ParamStr(int index) {
    if (index < 0 || index >= static_cast<int>(g_args.size())) return {};
    return g_args[static_cast<size_t>(index)];
}

}  // namespace win
