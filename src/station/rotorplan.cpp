#include "station/rotorplan.h"

#include "geometry/azimuth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vurn {

namespace {

constexpr double kHalfTurnDeg = 180.0;
constexpr double kPlainMinDeg = 0.0;
constexpr double kPlainMaxDeg = 360.0;
// The zenith: elevations past it look over the top.
constexpr double kZenithDeg = 90.0;

// How long the controller takes from `from` to `to`, seconds: both axes
// turn at once, so the slower one sets the time.
double travelSeconds(const ControllerPosition &from, const ControllerPosition &to,
                     const RotorGeometry &rotor)
{
    double seconds = std::abs(to.azimuthDeg - from.azimuthDeg) / rotor.azimuthSpeedDegPerS;
    if (from.elevationDeg && to.elevationDeg)
        seconds = std::max(seconds, std::abs(*to.elevationDeg - *from.elevationDeg)
                                        / rotor.elevationSpeedDegPerS);
    return seconds;
}

} // namespace

bool RotorGeometry::isPlain() const
{
    return offsetDeg == 0.0 && !bidirectional && minDeg == kPlainMinDeg && maxDeg == kPlainMaxDeg
           && (!hasElevation || maxElevationDeg <= kZenithDeg);
}

std::optional<ControllerPosition> PlanAim(double azimuthDeg, std::optional<double> elevationDeg,
                                          const RotorGeometry &rotor,
                                          std::optional<ControllerPosition> from, Side side)
{
    if (!rotor.hasElevation)
        elevationDeg.reset();
    const auto elevationFits = [&rotor](double deg) {
        return deg >= rotor.minElevationDeg && deg <= rotor.maxElevationDeg;
    };
    // A plain rotor's azimuth goes out as it is; the line decides what it
    // can carry.
    if (rotor.isPlain()) {
        if (elevationDeg && !elevationFits(*elevationDeg))
            return std::nullopt;
        return ControllerPosition{azimuthDeg, elevationDeg};
    }
    if (!std::isfinite(azimuthDeg))
        return std::nullopt;

    // Each way the antenna can be turned to point there: the azimuth the
    // controller's azimuth axis needs, and the elevation with it.
    struct Direction {
        double azimuthDeg;
        std::optional<double> elevationDeg;
        bool flipped;
    };
    std::vector<Direction> directions;
    const double base = WrapAzimuth(azimuthDeg - rotor.offsetDeg);
    for (const double front : {base, WrapAzimuth(base + kHalfTurnDeg)}) {
        if (front != base && !rotor.bidirectional)
            break;
        if (!elevationDeg || elevationFits(*elevationDeg))
            directions.push_back({front, elevationDeg, false});
        // Over the top: the antenna looks back past the zenith.
        if (side == Side::Nearest && elevationDeg && elevationFits(2 * kZenithDeg - *elevationDeg)
            && rotor.maxElevationDeg > kZenithDeg)
            directions.push_back(
                {WrapAzimuth(front + kHalfTurnDeg), 2 * kZenithDeg - *elevationDeg, true});
    }

    std::optional<ControllerPosition> best;
    double bestSeconds = 0.0;
    bool bestFlipped = false;
    for (const Direction &direction : directions) {
        // Every copy of this azimuth within the range, lowest first.
        double position =
            direction.azimuthDeg
            + kFullTurnDeg * std::ceil((rotor.minDeg - direction.azimuthDeg) / kFullTurnDeg);
        for (; position <= rotor.maxDeg; position += kFullTurnDeg) {
            const ControllerPosition candidate{position, direction.elevationDeg};
            bool better = !best;
            double seconds = 0.0;
            if (from) {
                seconds = travelSeconds(*from, candidate, rotor);
                better = better || seconds < bestSeconds;
            } else if (best) {
                better = (direction.flipped == bestFlipped && position < best->azimuthDeg)
                         || (bestFlipped && !direction.flipped);
            }
            if (better) {
                best = candidate;
                bestSeconds = seconds;
                bestFlipped = direction.flipped;
            }
        }
    }
    return best;
}

std::optional<double> PlanTurn(double azimuthDeg, const RotorGeometry &rotor,
                               std::optional<double> fromDeg)
{
    RotorGeometry azimuthOnly = rotor;
    azimuthOnly.hasElevation = false;
    std::optional<ControllerPosition> from;
    if (fromDeg)
        from = ControllerPosition{*fromDeg, std::nullopt};
    const auto planned = PlanAim(azimuthDeg, std::nullopt, azimuthOnly, from);
    if (!planned)
        return std::nullopt;
    return planned->azimuthDeg;
}

AntennaPointing PointingOf(const ControllerPosition &position, const RotorGeometry &rotor,
                           double askedDeg)
{
    if (rotor.isPlain())
        return {position.azimuthDeg, position.elevationDeg};
    double bearingDeg = WrapAzimuth(position.azimuthDeg + rotor.offsetDeg);
    std::optional<double> elevationDeg = position.elevationDeg;
    if (elevationDeg && *elevationDeg > kZenithDeg) {
        bearingDeg = WrapAzimuth(bearingDeg + kHalfTurnDeg);
        elevationDeg = 2 * kZenithDeg - *elevationDeg;
    }
    if (rotor.bidirectional) {
        const double backDeg = WrapAzimuth(bearingDeg + kHalfTurnDeg);
        if (AngleBetween(backDeg, askedDeg) < AngleBetween(bearingDeg, askedDeg))
            bearingDeg = backDeg;
    }
    return {bearingDeg, elevationDeg};
}

} // namespace vurn
