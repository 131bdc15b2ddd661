#pragma once

// The station without a window: `vurn --headless`, and the lists of serial
// ports and controllers: the entry points of the station's module
// (vurn-station, modules.h), so that `vurn --calc` starts without the
// serial port library, and `vurn --headless` without any GUI library.

#include <QtGlobal>

struct CommandLineChoice;

// Signature of vurnRunHeadless: reads the settings file and lays the
// command line's choices over it, opens the link and the network
// listeners, and serves until SIGTERM or SIGINT. `moduleDir` is the folder
// the modules were found in. Returns the program's exit status.
using VurnRunHeadlessFunction = int (*)(int *argc, char **argv, const CommandLineChoice *choice,
                                        const char *moduleDir);

// Signature of vurnListPorts and vurnListRotators, which print the serial
// ports of this computer and the controllers VURN can drive, and return 0.
// They need no application object.
using VurnListFunction = int (*)();

// Exit statuses of a headless station besides 0.
constexpr int kExitHeadlessSettings = 1;       // the settings cannot be used, or nothing can listen
constexpr int kExitHeadlessNothingToServe = 2; // no listener asked for: a usage error
