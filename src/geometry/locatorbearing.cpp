/*
 * Turns locator texts into great-circle results in stages: check the text, decode it to a point,
 * hand both points to ComputePath(). The functions differ in which check a text must pass, and a
 * failed check gives nothing.
 */
#include "geometry/locatorbearing.h"

#include "geometry/locator.h"

namespace vurn {

namespace {

std::optional<GeoPoint> homePoint(const std::string &home)
{
    // The strict form goes first because it also takes 2 and 8 characters, which CheckLocators()
    // rejects; the fallback still admits a five-character text such as JO62Q.
    if (const std::optional<std::string> strict = StrictLocator(home))
        return DecodeStrictLocator(*strict);
    const std::string bytes = ToLocatorBytes(home);
    // CheckLocators() wants a pair, so the one text fills both places.
    const LocatorCheck check = CheckLocators(bytes, bytes);
    if (check.failed)
        return std::nullopt;
    return DecodeLocator(check.fromNorm);
}

} // namespace

std::optional<double> LocatorBearing(const std::string &from, const std::string &to)
{
    const LocatorCheck check = CheckLocators(ToLocatorBytes(from), ToLocatorBytes(to));
    if (check.failed)
        return std::nullopt;
    return ComputePath(DecodeLocator(check.fromNorm), DecodeLocator(check.toNorm)).azimuth;
}

std::optional<double> RemoteLocatorBearing(const std::string &home, const std::string &remote)
{
    const std::optional<std::string> strict = StrictLocator(remote);
    const std::optional<GeoPoint> from = homePoint(home);
    if (!strict || !from)
        return std::nullopt;
    return ComputePath(*from, DecodeStrictLocator(*strict)).azimuth;
}

std::optional<PathResult> LocatorPath(const std::string &from, const GeoPoint &to)
{
    const std::optional<std::string> strict = StrictLocator(from);
    if (!strict)
        return std::nullopt;
    return ComputePath(DecodeStrictLocator(*strict), to);
}

} // namespace vurn
