// Which key releases a control's key-up handler acts on.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <string>

#include "platform/keyfocus.h"

namespace {

// One event the control gets: 'p' press, 'r' release, 'P' / 'R' the same
// auto-repeated, 'i' focus in, 'o' focus out; of key Enter unless 'x' (Esc)
// follows.
struct GateCase {
    const char* name;
    const char* events;
    const char* passed;  // per event: '1' where the handler may act
};

TEST(KeyUpGate, PassesOnlyTheReleaseOfAKeyPressedHere) {
    const GateCase cases[] = {
        {"press and release", "pr", "01"},
        {"a release alone (the box closed on the press)", "r", "0"},
        {"two in a row", "prpr", "0101"},
        {"held down: one key-up", "pRPRPr", "000001"},
        {"the focus left while the key was down", "por", "000"},
        {"the focus came back after a press elsewhere", "ir", "00"},
        {"another key's release", "pxr", "00"},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        win::TKeyUpGate gate;
        std::string got;
        for (const char* e = c.events; *e; ++e) {
            int key = Qt::Key_Return;
            if (e[1] == 'x') key = Qt::Key_Escape;
            const bool repeat = *e == 'P' || *e == 'R';
            bool passed = false;
            switch (*e) {
            case 'p':
            case 'P': {
                QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
                passed = gate.Released(&ev);
                break;
            }
            case 'r':
            case 'R': {
                QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
                passed = gate.Released(&ev);
                break;
            }
            case 'i':
            case 'o': {
                QFocusEvent ev(*e == 'i' ? QEvent::FocusIn : QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                passed = gate.Released(&ev);
                break;
            }
            }
            got += passed ? '1' : '0';
            if (e[1] == 'x') ++e;
        }
        EXPECT_EQ(got, c.passed);
    }
}

}  // namespace
