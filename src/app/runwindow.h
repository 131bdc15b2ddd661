#pragma once

// The window half of the program: the entry point of the window's module
// (vurn-window, modules.h).

#include <QtGlobal>

struct CommandLineChoice;

// Signature of the module's entry point, vurnRunWindow: checks for a
// display, creates the application, reads the settings file and lays the
// command line's choices over it, opens the rotator link, shows the window
// and runs the event loop. `moduleDir` is the folder the modules were found
// in. Returns the program's exit status.
using VurnRunWindowFunction = int (*)(int *argc, char **argv, const CommandLineChoice *choice,
                                      const char *moduleDir);

// Exit statuses of the window session besides 0.
constexpr int kExitLinkFailed = 1; // the rotator link failed; the form reported it
constexpr int kExitNoDisplay = 4;  // no display to show the window on
