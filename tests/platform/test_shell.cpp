// The name under which the tray stand-ins of one display share out their
// places: one name for every way of writing the same display.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/shell.h"

namespace {

TEST(StandInDisplayName, OneDisplayWrittenAnyWayIsOneName) {
    struct Case {
        const char* display;
        const char* sameAs;
    };
    // A missing screen number means screen 0, a unix host equals no host, and leading zeros do not
    // count, so :07 is :7 and :1.00 is :1.
    const Case same[] = {
        {":0", ":0.0"}, {":0", "unix:0"},       {":0", "unix:0.0"}, {":12", ":12.0"},
        {":07", ":7"},  {"host:3", "host:3.0"}, {":1.00", ":1"},
    };
    for (const Case& c : same)
        EXPECT_EQ(win::StandInDisplayName("xcb", c.display), win::StandInDisplayName("xcb", c.sameAs))
            << c.display << " and " << c.sameAs;

    // A different number, screen or host must keep displays apart, and :1 must not run together
    // with :10.
    const Case other[] = {
        {":0", ":1"}, {":0", ":0.1"}, {":1", ":10"}, {":0", "host:0"}, {"host:0", "other:0"}, {":0", ""}, {"", "weird"},
    };
    for (const Case& c : other)
        EXPECT_NE(win::StandInDisplayName("xcb", c.display), win::StandInDisplayName("xcb", c.sameAs))
            << c.display << " and " << c.sameAs;
    // The platform name is part of the result, too.
    EXPECT_NE(win::StandInDisplayName("xcb", ":0"), win::StandInDisplayName("offscreen", ":0"));
}

TEST(StandInDisplayName, OnlyLettersAndDigitsGoIntoTheFileName) {
    for (const char* display : {":0", "host.example.org:3.1", "../../x:1", "a/b:c.d", ""}) {
        const std::string name = win::StandInDisplayName("xcb", display);
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        for (char ch : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') << name;
    }
}

}  // namespace
