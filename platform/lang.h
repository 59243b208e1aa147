// The language of a build: define BRAMBIX_GERMAN=1 for the German texts.
// Each unit keeps its texts with both languages side by side and picks one.
#pragma once

#ifndef BRAMBIX_GERMAN
#define BRAMBIX_GERMAN 0
#endif

namespace win {

inline constexpr bool kGerman = BRAMBIX_GERMAN != 0;

struct TLangText {
    const char* eng;
    const char* ger;
    constexpr const char* get() const { return kGerman ? ger : eng; }
};

}  // namespace win
