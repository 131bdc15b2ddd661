#pragma once

// The window half of the program. It lives in a module of its own, loaded
// only when a window is wanted, so that `vurn --calc` starts without loading
// the GUI libraries at all.

#include <QtGlobal>

class QString;

// File name of the module; it sits beside the executable in the build tree,
// and in the program's own library folder once installed.
#define VURN_WINDOW_MODULE "vurn-window"

// Signature of the module's one entry point, vurnRunWindow: creates the
// application, opens the rotator port on `device`, shows the window and runs
// the event loop. Returns the program's exit status.
using VurnRunWindowFunction = int (*)(int *argc, char **argv, const QString *device);
