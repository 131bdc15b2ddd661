#pragma once

// The command line laid over the settings file: each option given stands in
// for the file's value for this run, and is never saved.

#include "station/settings.h"

#include <QString>

#include <optional>

struct LoadedSettings;

// What the command line says; each option that was given overrides the file.
struct CommandLineChoice {
    std::optional<QString> port;
    std::optional<qint32> speed;
    std::optional<QString> model;
    bool readHeading = false; // --read-heading turns reading on
    std::optional<QString> listen;
    bool udp = false; // --udp turns the UDP listeners on
    std::optional<QString> wsjtx;
    bool followDx = false;        // --follow-dx turns following on
    std::optional<QString> track; // --track: the body the selected rotor follows, sun or moon
    std::optional<QString> web;
    std::optional<QString> webCertificate;
    std::optional<QString> webKey;
    std::optional<QString> mqtt; // --mqtt HOST:PORT
};

// `file` with the command line's options laid over it.
StationSettings applyCommandLine(StationSettings file, const CommandLineChoice &commandLine);
// The reports of the file's unusable values that the command line does not
// override, one per line; empty when there are none.
QString remainingProblems(const LoadedSettings &loaded, const CommandLineChoice &commandLine);
