/*
 * Checks the conversions between 32-bit integers and text. One table of texts drives both
 * TryStrToInt, which reports success in its result, and StrToIntDef, which falls back to a given
 * number, so the two have to agree on what counts as an integer. StrToInt, which throws instead,
 * and IntToStr get a few direct checks.
 */
#include <gtest/gtest.h>

#include "platform/sysutils.h"

namespace {

struct IntCase {
    const char* text;
    bool ok;
    // Compared when ok is true; rejected rows just carry 0.
    std::int32_t value;
};

TEST(SysUtils, TryStrToIntFollowsTheClassLibrarySyntax) {
    // Hex digits fill the 32 bits, so $FFFFFFFF reads as -1, while nine digits are refused.
    // Leading blanks pass, trailing ones do not.
    const IntCase cases[] = {
        {"  12", true, 12},
        {"+7", true, 7},
        {"-5", true, -5},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"$FFFFFFFF", true, -1},
        {"-$10", true, -16},
        {"$", false, 0},
        {"$123456789", false, 0},
        {"$FG", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"12a", false, 0},
        {"12 ", false, 0},
        {"1 2", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"0x1A", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = 4711;
        EXPECT_EQ(win::TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
        EXPECT_EQ(win::StrToIntDef(c.text, 4711), c.ok ? c.value : 4711) << '"' << c.text << '"';
    }
}

TEST(SysUtils, StrToIntNamesTheBadText) {
    EXPECT_EQ(win::StrToInt("-42"), -42);
    try {
        win::StrToInt("abc");
        FAIL() << "no EConvertError";
    } catch (const win::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST(SysUtils, IntToStrIsPlainDecimal) {
    EXPECT_EQ(win::IntToStr(0), "0");
    EXPECT_EQ(win::IntToStr(-416), "-416");
    EXPECT_EQ(win::IntToStr(2147483647), "2147483647");
}

}  // namespace
