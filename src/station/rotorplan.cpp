#include "station/rotorplan.h"

#include "geometry/azimuth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vurn {

namespace {

constexpr double kPlainMinDeg = 0.0;
constexpr double kPlainMaxDeg = kFullTurnDeg;
// A second spent turning in the middle of a pass, the target lost, counts
// this many times a second spent getting there before it.
constexpr double kMidPassWeight = 4.0;

} // namespace

bool RotorGeometry::isPlain() const
{
    return offsetDeg == 0.0 && !bidirectional && minDeg == kPlainMinDeg && maxDeg == kPlainMaxDeg
           && (!hasElevation || maxElevationDeg <= kZenithDeg);
}

double TravelSeconds(const ControllerPosition &from, const ControllerPosition &to,
                     const RotorGeometry &rotor)
{
    double seconds = std::abs(to.azimuthDeg - from.azimuthDeg) / rotor.azimuthSpeedDegPerS;
    if (from.elevationDeg && to.elevationDeg)
        seconds = std::max(seconds, std::abs(*to.elevationDeg - *from.elevationDeg)
                                        / rotor.elevationSpeedDegPerS);
    return seconds;
}

Half HalfOf(const ControllerPosition &position)
{
    return position.elevationDeg && *position.elevationDeg > kZenithDeg ? Half::OverTheTop
                                                                        : Half::Front;
}

std::vector<ControllerPosition> PositionsFor(double azimuthDeg, std::optional<double> elevationDeg,
                                             const RotorGeometry &rotor, Side side)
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
            return {};
        return {ControllerPosition{azimuthDeg, elevationDeg}};
    }
    if (!std::isfinite(azimuthDeg))
        return {};

    // Each way the antenna can be turned to point there: the azimuth the
    // controller's azimuth axis needs, and the elevation with it; as asked
    // before flipped.
    struct Direction {
        double azimuthDeg;
        std::optional<double> elevationDeg;
    };
    std::vector<Direction> directions;
    const double base = WrapAzimuth(azimuthDeg - rotor.offsetDeg);
    for (const double front : {base, WrapAzimuth(base + kHalfTurnDeg)}) {
        if (front != base && !rotor.bidirectional)
            break;
        if (!elevationDeg || elevationFits(*elevationDeg))
            directions.push_back({front, elevationDeg});
        // Over the top: the antenna looks back past the zenith.
        if (side == Side::Nearest && elevationDeg && elevationFits(2 * kZenithDeg - *elevationDeg)
            && rotor.maxElevationDeg > kZenithDeg)
            directions.push_back(
                {WrapAzimuth(front + kHalfTurnDeg), 2 * kZenithDeg - *elevationDeg});
    }
    std::vector<ControllerPosition> positions;
    for (const Direction &direction : directions) {
        // Every copy of this azimuth within the range, lowest first.
        double position =
            direction.azimuthDeg
            + kFullTurnDeg * std::ceil((rotor.minDeg - direction.azimuthDeg) / kFullTurnDeg);
        for (; position <= rotor.maxDeg; position += kFullTurnDeg)
            positions.push_back({position, direction.elevationDeg});
    }
    return positions;
}

namespace {

// With nothing known of where the controller is: in front rather than over
// the top, then the azimuth as a bearing (0 to 360, as the controller's own
// frame writes it: 270 rather than -90 on a -180..450 controller), then the
// lowest.
bool firstChoice(const ControllerPosition &candidate, const ControllerPosition &best)
{
    const auto isBearing = [](const ControllerPosition &at) {
        return at.azimuthDeg >= kPlainMinDeg && at.azimuthDeg <= kPlainMaxDeg;
    };
    if (HalfOf(candidate) != HalfOf(best))
        return HalfOf(candidate) == Half::Front;
    if (isBearing(candidate) != isBearing(best))
        return isBearing(candidate);
    return candidate.azimuthDeg < best.azimuthDeg;
}

} // namespace

std::optional<ControllerPosition> PlanAim(double azimuthDeg, std::optional<double> elevationDeg,
                                          const RotorGeometry &rotor,
                                          std::optional<ControllerPosition> from, Side side,
                                          std::optional<Half> keep)
{
    const std::vector<ControllerPosition> positions =
        PositionsFor(azimuthDeg, elevationDeg, rotor, side);
    if (rotor.isPlain())
        return positions.empty() ? std::nullopt : std::optional(positions.front());

    // The soonest reached from `from`; without it, firstChoice().
    const auto soonest = [&](auto &&admits) -> std::optional<ControllerPosition> {
        std::optional<ControllerPosition> best;
        double bestSeconds = 0.0;
        for (const ControllerPosition &candidate : positions) {
            if (!admits(candidate))
                continue;
            const double seconds = from ? TravelSeconds(*from, candidate, rotor) : 0.0;
            const bool better =
                !best || (from ? seconds < bestSeconds : firstChoice(candidate, *best));
            if (better) {
                best = candidate;
                bestSeconds = seconds;
            }
        }
        return best;
    };
    if (keep) {
        const auto inHalf = soonest([&](const ControllerPosition &candidate) {
            return HalfOf(candidate) == *keep
                   && (!from || std::abs(candidate.azimuthDeg - from->azimuthDeg) <= kHalfTurnDeg);
        });
        if (inHalf)
            return inHalf;
    }
    return soonest([](const ControllerPosition &) { return true; });
}

std::vector<ControllerPosition> PlanPass(const std::vector<PassAim> &aims,
                                         const RotorGeometry &rotor,
                                         std::optional<ControllerPosition> from)
{
    // The least time spent turning to reach each position of each aim,
    // aim by aim, and the position before it on that least path.
    struct Step {
        std::vector<ControllerPosition> positions;
        std::vector<double> seconds;
        std::vector<std::size_t> before;
    };
    std::vector<Step> steps;
    for (const PassAim &aim : aims) {
        Step step;
        step.positions = PositionsFor(aim.azimuthDeg, aim.elevationDeg, rotor);
        // An aim out of reach is left out of the path: the one before holds.
        if (step.positions.empty()) {
            if (!steps.empty()) {
                Step held = steps.back();
                for (std::size_t index = 0; index < held.before.size(); ++index)
                    held.before[index] = index;
                steps.push_back(std::move(held));
            }
            continue;
        }
        for (const ControllerPosition &position : step.positions) {
            double least = 0.0;
            std::size_t leastBefore = 0;
            if (!steps.empty()) {
                const Step &last = steps.back();
                for (std::size_t index = 0; index < last.positions.size(); ++index) {
                    const double seconds =
                        last.seconds[index]
                        + kMidPassWeight * TravelSeconds(last.positions[index], position, rotor);
                    if (index == 0 || seconds < least) {
                        least = seconds;
                        leastBefore = index;
                    }
                }
            } else if (from) {
                least = TravelSeconds(*from, position, rotor);
            }
            step.seconds.push_back(least);
            step.before.push_back(leastBefore);
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty())
        return {};
    // Back from the least path's end.
    const std::vector<double> &last = steps.back().seconds;
    std::size_t index = std::size_t(std::min_element(last.begin(), last.end()) - last.begin());
    std::vector<ControllerPosition> planned(steps.size());
    for (std::size_t step = steps.size(); step-- > 0;) {
        planned[step] = steps[step].positions[index];
        index = steps[step].before[index];
    }
    // Aims before the first one reached take its position.
    planned.insert(planned.begin(), aims.size() - planned.size(), planned.front());
    return planned;
}

std::optional<double> PlanTurn(double azimuthDeg, const RotorGeometry &rotor,
                               std::optional<double> fromDeg)
{
    RotorGeometry azimuthOnly = rotor;
    // Clearing this on the copy also makes a rotor plain when only its elevation axis kept it from
    // being so.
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
    // Undoes the flip: with no offset, controller position (280, 120) is the antenna at (100, 60).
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
