/*
 * Checks two locators, computes the path between them and prints it as whole numbers, in the
 * number format and with the error prefix that the bearing and sky answers share.
 */
#include "station/commandlinecalc.h"

#include "geometry/greatcircle.h"
#include "geometry/locator.h"
#include "rotator/rotatorcommand.h"

#include <ostream>

namespace vurn {

std::string CommandLineNumber(double value)
{
    // The shown text without its sign position when that is a space.
    const std::string text = StrForm(value);
    // A text such as " 42" is cut to "42", while "-3" has its sign in that position and stays
    // whole.
    return text[0] == ' ' ? text.substr(1) : text;
}

std::ostream &CommandLineError(std::ostream &err)
{
    return err << "vurn: ";
}

int RunCommandLineCalc(const std::string &fromUtf8, const std::string &toUtf8, std::ostream &out,
                       std::ostream &err)
{
    const LocatorCheck check = CheckLocators(ToLocatorBytes(fromUtf8), ToLocatorBytes(toUtf8));
    if (check.failed) {
        for (const std::string &message : check.messages)
            err << message << '\n';
        return kCalcRejected;
    }
    // Decoding takes the normalised texts, and only once the check has passed.
    const PathResult path = ComputePath(DecodeLocator(check.fromNorm), DecodeLocator(check.toNorm));
    out << "azimuth " << CommandLineNumber(path.azimuth) << " distance "
        << CommandLineNumber(path.distance) << '\n';
    return kCalcSucceeded;
}

} // namespace vurn
