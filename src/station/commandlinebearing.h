#pragma once

// `vurn --bearing CALL [--from LOCATOR]`: where to aim for a call, for
// scripts and logging programs, without a window, a display or a serial port.

#include <QString>

#include <iosfwd>
#include <optional>

namespace vurn {

// Exit statuses of the bearing; a command line not understood exits 2.
constexpr int kBearingSucceeded = 0;
constexpr int kBearingRejected = 1; // no entity, no usable locator, no country file

// The path from `from` (else the settings file's [station] locator) to the
// entity `call` is operated from, after the settings file's country file
// (CountryFile::lookup), computed as Calculate computes a path: on success
// writes "azimuth 42 distance 4749 entity England" and a newline to `out`;
// otherwise one line saying why to `err` and nothing to `out`. Returns one
// of the statuses above.
int RunCommandLineBearing(const QString &call, const std::optional<QString> &from,
                          std::ostream &out, std::ostream &err);

} // namespace vurn
