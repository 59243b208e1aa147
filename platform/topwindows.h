// How a tray program's windows sit on a Linux desktop. The program's one
// presence is its tray icon: none of its windows has a button in a taskbar
// or a place in a pager, and a window that the window manager minimised (it
// can minimise any window, whatever boxes the window asks for) comes back
// when the program is brought up from the tray.
#pragma once

class QWidget;

namespace win {

// From now on every top-level window of the program asks the window manager
// to leave it out of the taskbar and the pager. Asked again each time a
// window is shown, since a window manager forgets it when a window is hidden.
// Nothing of this where the display is not X.
// Such a window manager may also leave these windows out of the ones it
// gives the focus back to, so from now on the program does that itself: a
// window (a box, a dialog) that the program closes while it is active
// activates again the window that was active when it was shown, if that
// one is still shown and not minimised.
void KeepWindowsOffTaskbar();

// Every shown window of the program that is minimised comes back in place.
void RestoreMinimisedWindows();

// Shows the window and brings it to the front, back from a minimise; the
// program's other minimised windows come back with it, and an open modal
// dialog (which the window waits for) is put in front of it.
void BringToFront(QWidget* window);

}  // namespace win
