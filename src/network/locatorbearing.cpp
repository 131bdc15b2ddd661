/*
 * Turns two locator texts into an azimuth by checking, decoding and path computation in turn.
 */
#include "network/locatorbearing.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"

namespace vurn {

std::optional<double> LocatorBearing(const QString &from, const QString &to)
{
    const LocatorCheck check = CheckLocators(ToLocatorBytes(from.toStdString()),
                                             ToLocatorBytes(to.toStdString()));
    if (check.failed)
        return std::nullopt;
    // Decodes the forms the check returned, not the caller's text.
    return ComputePath(DecodeLocator(check.fromNorm), DecodeLocator(check.toNorm)).azimuth;
}

} // namespace vurn
