#pragma once

// `vurn --sky sun|moon [--from LOCATOR] [--time YYYY-MM-DDTHH:MM:SSZ]`:
// where the Sun or the Moon stands for the station, for scripts, without a
// window, a display or a serial port.

#include <QDateTime>
#include <QString>

#include <iosfwd>
#include <optional>

namespace vurn {

// Exit statuses of the sky position; a command line not understood exits 2.
constexpr int kSkySucceeded = 0;
constexpr int kSkyRejected = 1; // no such body, no usable locator

// The position of `body` ("sun" or "moon", in any case) at `time` (now when
// invalid) seen from the centre of the locator `from` (else the settings
// file's [station] locator), which must be a Maidenhead locator
// (StrictLocator()): on success writes "azimuth 183.27 elevation -12.05"
// and a newline to `out` (SkyPositionOf(), both to a hundredth of a
// degree); otherwise one line saying why to `err` and nothing to `out`.
// Returns one of the statuses above.
int RunCommandLineSky(const QString &body, const std::optional<QString> &from,
                      const QDateTime &time, std::ostream &out, std::ostream &err);

} // namespace vurn
