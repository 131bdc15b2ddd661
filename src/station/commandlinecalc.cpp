#include "station/commandlinecalc.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "rotator/rotatorcommand.h"

#include <ostream>

namespace vurn {

namespace {

// A whole number as scripts want it: the shown text without its sign
// position when that is a space.
std::string plainNumber(double value)
{
    const std::string text = StrForm(value);
    return text[0] == ' ' ? text.substr(1) : text;
}

} // namespace

int RunCommandLineCalc(const std::string &fromUtf8, const std::string &toUtf8,
                       std::ostream &out, std::ostream &err)
{
    const LocatorCheck check = CheckLocators(ToLocatorBytes(fromUtf8), ToLocatorBytes(toUtf8));
    if (check.failed) {
        for (const std::string &message : check.messages)
            err << message << '\n';
        return kCalcRejected;
    }
    const PathResult path = ComputePath(DecodeLocator(check.fromNorm), DecodeLocator(check.toNorm));
    out << "azimuth " << plainNumber(path.azimuth) << " distance " << plainNumber(path.distance)
        << '\n';
    return kCalcSucceeded;
}

} // namespace vurn
