// The about box's texts that both programs show, by build. Included by each
// program's about box, so every build picks its own language.
#pragma once

#include "platform/lang.h"

namespace abouttexts {

inline constexpr win::TLangText kAuthor{"Written by the Brambix developers", "Geschrieben von den Brambix-Entwicklern"};
inline constexpr win::TLangText kRelease{"Release V1.7 on 17.03.1998", "Release V1.7 am 17.03.1998"};
inline constexpr win::TLangText kUpdates{"Updates under:", "Updates unter:"};
inline constexpr win::TLangText kNotice1{"This program is free to use and to pass on.",
                                         "Dieses Programm darf frei benutzt und weitergegeben werden."};
// Stored with the form and the same in both builds.
inline constexpr const char* kUpdateAddress = "http://brambix.example/updates/";

}  // namespace abouttexts
