#include "geometry/locatorbearing.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"

namespace vurn {

std::optional<double> LocatorBearing(const std::string &from, const std::string &to)
{
    const LocatorCheck check = CheckLocators(ToLocatorBytes(from),
                                             ToLocatorBytes(to));
    if (check.failed)
        return std::nullopt;
    return ComputePath(DecodeLocator(check.fromNorm), DecodeLocator(check.toNorm)).azimuth;
}

} // namespace vurn
