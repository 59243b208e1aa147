/*
 * Checks the conversion between ANSI bytes and QString in both directions: 256 byte values
 * survive, and a character without an ANSI byte becomes a question mark.
 */
#include <gtest/gtest.h>

#include "platform/ansi.h"

TEST(Ansi, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(win::QStringToAnsi(win::AnsiToQString(all)), all);
}

TEST(Ansi, MapsTheWindowsCharacters) {
    EXPECT_EQ(win::AnsiToQString("\x80\xB4\xFC"), QString::fromUtf8("€´ü"));
    EXPECT_EQ(win::QStringToAnsi(QString::fromUtf8("IP´s müssen")), "IP\xB4s m\xFCssen");
    EXPECT_EQ(win::QStringToAnsi(QString::fromUtf8("Ω")), "?");
}
