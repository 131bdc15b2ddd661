#pragma once

// What the window and the headless service start alike: the application's
// settings format, the settings file read and the command line laid over
// it, and the one Station built from them.

#include "station/commandlinechoice.h"

#include <memory>

class Modules;
class Station;

struct StationStart {
    // The settings the station is to run with: the file's, the command
    // line's choices laid over them.
    StationSettings settings;
    // What in them VURN cannot use (a value in the file the command line
    // does not replace); empty for nothing.
    QString problem;
};

// Names the settings format, reads the settings file (each value it cannot
// use is logged) and lays `choice` over it. Call it once the application
// object exists.
StationStart readStationStart(const CommandLineChoice &choice);

// The program's one station, for `settings`, letting other programs in
// through the network module of `modules`.
std::unique_ptr<Station> buildStation(const StationSettings &settings, const Modules &modules);
