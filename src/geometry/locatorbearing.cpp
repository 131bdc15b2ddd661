#include "geometry/locatorbearing.h"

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

bool IsRealLocator(const std::string &text)
{
    if (text.size() != 4 && text.size() != 6)
        return false;
    const auto in = [&text](std::size_t index, char low, char high) {
        const char c = UpperCase1252(text[index]);
        return c >= low && c <= high;
    };
    return in(0, 'A', 'R') && in(1, 'A', 'R') && in(2, '0', '9') && in(3, '0', '9')
           && (text.size() == 4 || (in(4, 'A', 'X') && in(5, 'A', 'X')));
}

std::optional<PathResult> LocatorPath(const std::string &from, const GeoPoint &to)
{
    if (!IsRealLocator(from))
        return std::nullopt;
    // A four-character locator is extended as the From box extends it.
    return ComputePath(DecodeLocator(CheckLocators(from, from).fromNorm), to);
}

} // namespace vurn
