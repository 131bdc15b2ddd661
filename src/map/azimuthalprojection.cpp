/*
 * Converts between places on the earth, metres on the disc and pixels of a picture. The methods
 * that involve a place solve geodesics from m_centre, which is set at construction and not changed
 * here; the static ones are plain arithmetic and need no centre. A place is drawn by toDisc() and
 * then toPixels(), and a pixel is traced back by fromPixels() and then fromDisc(). rimMetres()
 * ties metres to pixels in both directions, so the two paths stay inverses.
 */
#include "map/azimuthalprojection.h"

#include "geometry/locator.h"
#include "geometry/azimuth.h"

#include <GeographicLib/AzimuthalEquidistant.hpp>
#include <GeographicLib/Ellipsoid.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Math.hpp>

#include <algorithm>
#include <cmath>

namespace vurn {

namespace {

// GeographicLib gives NaN for a latitude beyond a pole, which would spread into every distance and
// pixel worked out from it.
double clampedLatitude(double latitudeDeg)
{
    return std::clamp(latitudeDeg, -kPoleLatitudeDeg, kPoleLatitudeDeg);
}

} // namespace

AzimuthalProjection::AzimuthalProjection(const GeoPoint &centre)
    : m_centre{clampedLatitude(centre.latitude), centre.longitude}
{
}

double AzimuthalProjection::rimMetres()
{
    static const double rim = 2.0 * GeographicLib::Ellipsoid::WGS84().QuarterMeridian();
    return rim;
}

DiscPoint AzimuthalProjection::toDisc(const GeoPoint &point) const
{
    // GeographicLib's AzimuthalEquidistant::Forward, without the azimuthal
    // scale it also works out and the map never uses: the geodesic's length
    // along its azimuth at the centre. A third quicker, and the land's
    // thousands of points are projected this way.
    double metres = 0.0;
    double azimuthDeg = 0.0;
    double backAzimuthDeg = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(m_centre.latitude, m_centre.longitude,
                                             clampedLatitude(point.latitude), point.longitude,
                                             metres, azimuthDeg, backAzimuthDeg);
    double sine = 0.0;
    double cosine = 0.0;
    // Takes degrees and is exact at multiples of 90, so a point due east gets a north of exactly
    // 0.
    GeographicLib::Math::sincosd(azimuthDeg, sine, cosine);
    double east = metres * sine;
    double north = metres * cosine;
    // Round-off can put a point at the antipode a hair beyond the rim.
    const double radius = std::hypot(east, north);
    if (radius > rimMetres()) {
        // One factor for both parts shortens the distance and keeps the direction.
        const double shrink = rimMetres() / radius;
        east *= shrink;
        north *= shrink;
    }
    return {east, north};
}

GeoPoint AzimuthalProjection::fromDisc(const DiscPoint &point) const
{
    // Holds only the ellipsoid's geodesics; the centre goes in with each call, so one object
    // serves all instances.
    static const GeographicLib::AzimuthalEquidistant projection(GeographicLib::Geodesic::WGS84());
    GeoPoint place;
    projection.Reverse(m_centre.latitude, m_centre.longitude, point.east, point.north,
                       place.latitude, place.longitude);
    return place;
}

double AzimuthalProjection::headingTo(const GeoPoint &point) const
{
    double metres = 0.0;
    double azimuthDeg = 0.0;
    double backAzimuthDeg = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(m_centre.latitude, m_centre.longitude,
                                             clampedLatitude(point.latitude), point.longitude,
                                             metres, azimuthDeg, backAzimuthDeg);
    // Between coincident points the library points south; there is no way to
    // point at all.
    if (metres == 0.0)
        return 0.0;
    // Inverse gives -180 < azimuth ≤ 180.
    const double heading = azimuthDeg < 0.0 ? azimuthDeg + kFullTurnDeg : azimuthDeg;
    // A tiny negative azimuth such as -1e-15 rounds to exactly 360 when the full turn is added,
    // which would break the heading < 360 rule.
    return heading >= kFullTurnDeg ? 0.0 : heading;
}

double AzimuthalProjection::metresTo(const GeoPoint &point) const
{
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(m_centre.latitude, m_centre.longitude,
                                             clampedLatitude(point.latitude), point.longitude,
                                             metres);
    return metres;
}

DiscPoint AzimuthalProjection::alongHeading(double azimuthDeg, double metres)
{
    // Compass angles start at north and run clockwise, so sine gives east and cosine north: 90°
    // and 1000 m give east 1000, north 0 but for round-off.
    const double radians = azimuthDeg * kRadiansPerDegree;
    return {metres * std::sin(radians), metres * std::cos(radians)};
}

QPointF AzimuthalProjection::toPixels(const DiscPoint &point, const QPointF &centrePx,
                                      double radiusPx)
{
    // With the centre at (200, 200) and a radius of 100, the rim's north point is (0, -1) in units
    // and lands on (200, 100).
    return centrePx + toUnit(point) * radiusPx;
}

QPointF AzimuthalProjection::toUnit(const DiscPoint &point)
{
    return {point.east / rimMetres(), -point.north / rimMetres()};
}

DiscPoint AzimuthalProjection::fromPixels(const QPointF &pixel, const QPointF &centrePx,
                                          double radiusPx)
{
    // radiusPx must not be zero. Pixels outside the disc are not refused: they give points beyond
    // the rim, out of range for fromDisc().
    const QPointF unit = (pixel - centrePx) / radiusPx;
    return {unit.x() * rimMetres(), -unit.y() * rimMetres()};
}

} // namespace vurn
