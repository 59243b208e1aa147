// What the chat window needs of the tray form and the about box, and the
// menu captions both take at creation.
#pragma once

#include <string>

#include "platform/lang.h"

class TClientShell {
public:
    virtual ~TClientShell() = default;
    // The tray icon's tool tip (8-bit ANSI; the icon keeps 62 characters).
    virtual void SetToolTip(const std::string& text) = 0;
    // Tray items 0 to 2 ("Chatscreen", "Setup", "About").
    virtual void SetMenuItemsEnabled(bool enabled) = 0;
    // The about box, shown modally; returns when it has closed.
    virtual void ShowAboutBox() = 0;
    // True once the program is ending (Exit chosen during start-up).
    virtual bool Ending() const { return false; }
};

// The 17 menu captions, 8-bit ANSI, by build: 0-9 the chat list's menu,
// 10-12 the nick list's menu, 13-16 the tray menu's items 0, 1, 2 and 4.
inline constexpr win::TLangText MenuCaptions[17] = {
    {"Setup", "Setup"},
    {"Clear Buffer", "Buffer l\xF6schen"},
    {"Save Buffer", "Buffer speichern"},
    {"Hide Screen", "minimieren"},
    {"change Nick", "Nick \xE4ndern"},
    {"Copy to clipboard", "Text kopieren"},
    {"-", "-"},
    {"Connect", "Connect"},
    {"-", "-"},
    {"Exit", "Ende"},
    {"Page Nick", "Nick anpagen"},
    {"Private Msg", "private Nachricht"},
    {"Send File", "Datei senden"},
    {"Chatscreen", "Chatscreen"},
    {"Setup", "Setup"},
    {"About", "About"},
    {"Exit", "Ende"},
};
