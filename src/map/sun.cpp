/*
 * Thin adapters between the map's QDateTime and GeoPoint and the sky part's std::chrono times and
 * SubPoint; the astronomy itself is done by the sky part.
 */
#include "map/sun.h"

#include <chrono>

namespace vurn {

namespace {

std::chrono::system_clock::time_point SkyMoment(const QDateTime &moment)
{
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

} // namespace

GeoPoint SubsolarPoint(const QDateTime &moment)
{
    const SubPoint sun = SubPointOf(SkyBody::Sun, SkyMoment(moment));
    return {sun.latitudeDeg, sun.longitudeDeg};
}

SunDay SunDayAt(const GeoPoint &place, const QDateTime &moment)
{
    return SunDayOf(place.latitude, place.longitude, SkyMoment(moment));
}

QDateTime MapMoment(std::chrono::system_clock::time_point time)
{
    // The cast drops fractions of a millisecond; the result is in UTC, not local time.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(),
        Qt::UTC);
}

} // namespace vurn
