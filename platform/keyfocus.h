// How Windows controls take keys and the focus, where Qt's differ.
#pragma once

#include <vector>

class QAbstractScrollArea;
class QEvent;

namespace win {

// The key releases a control's key-up handler may act on. A box that closes
// on the press of a key (Enter in a message box, a dialog's default button)
// hands the focus back before the key is released, and the release then goes
// to the control behind it. Its key-up handler must not take that for a key
// the user pressed there. Feed the gate every event of the control (from the
// event filter that sees its keys): it lets a release through only when the
// press of the same key reached this control since it last got the focus.
// An auto-repeated release is no key-up either: the key is still down.
class TKeyUpGate {
public:
    // True for the release of a key whose press this control saw.
    bool Released(const QEvent* event);

private:
    std::vector<int> FDown;  // keys pressed here and not released yet
};

// A list box takes the focus on a click of the left button only: a right
// click opens its menu and leaves the focus where it was (the input line a
// user goes on typing in). Keeps the list's tab stop as it is.
void FocusOnLeftClickOnly(QAbstractScrollArea* list);

}  // namespace win
