#pragma once

// The map's projection: azimuthal equidistant on the WGS84 ellipsoid,
// centred on the From station. Every geodesic through the centre is a
// straight line through the disc's centre, at the compass angle of its
// azimuth (north up, east right) and at its true length, so the line to a
// station points where the beam must point and is as long as the path. The
// whole earth fits in a disc whose rim is the centre's antipode.

#include "geometry/locator.h"

#include <QPointF>

namespace vurn {

// A point of the disc, in metres east and north of its centre.
struct DiscPoint {
    double east = 0.0;
    double north = 0.0;
};

class AzimuthalProjection
{
public:
    // Centres the disc on `centre`, latitude and longitude in degrees (see
    // toDisc() for points beyond the poles).
    explicit AzimuthalProjection(const GeoPoint &centre);

    const GeoPoint &centre() const { return m_centre; }

    // The disc's radius in metres: the distance from any point to its
    // antipode along the shortest geodesic, half a WGS84 meridian,
    // 20,003,931 m.
    static double rimMetres();

    // Where `point` (degrees) lies on the disc, in metres. A latitude beyond
    // ±90° (a locator outside the alphabet decodes to one) is taken as the
    // pole; any longitude is accepted. Points near the antipode, where the
    // direction from the centre is ill-defined, land on the rim: the result
    // is never farther from the centre than rimMetres().
    DiscPoint toDisc(const GeoPoint &point) const;

    // The place at a disc point (metres east and north of the centre, no
    // farther than rimMetres()), degrees: the inverse of toDisc().
    GeoPoint fromDisc(const DiscPoint &point) const;

    // Compass heading at the centre of the short path to `point`, in degrees
    // 0 ≤ heading < 360 clockwise from north: the beam heading to it, and its
    // direction on the map. 0 for the centre itself.
    double headingTo(const GeoPoint &point) const;

    // Length in metres of the shortest geodesic from the centre to `point`:
    // its distance from the disc's centre.
    double metresTo(const GeoPoint &point) const;

    // The point `metres` (0..rimMetres()) from the centre along compass
    // heading `azimuthDeg` (degrees clockwise from north, any value).
    static DiscPoint alongHeading(double azimuthDeg, double metres);

    // A disc point on a picture of the disc with radius `radiusPx` pixels,
    // centred at `centrePx`; pixel y grows downwards, so north is up.
    static QPointF toPixels(const DiscPoint &point, const QPointF &centrePx, double radiusPx);

    // A disc point in units of the rim radius, y downwards: the rim is the
    // unit circle. A picture scales these by its disc radius in pixels.
    static QPointF toUnit(const DiscPoint &point);

    // The disc point at a pixel of a picture of the disc with radius
    // `radiusPx` centred at `centrePx`: the inverse of toPixels().
    static DiscPoint fromPixels(const QPointF &pixel, const QPointF &centrePx, double radiusPx);

private:
    GeoPoint m_centre;
};

} // namespace vurn
