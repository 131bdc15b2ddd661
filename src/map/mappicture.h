#pragma once

// The great-circle map as a picture: the earth as the From station sees it,
// in the azimuthal equidistant projection centred on the station, with the
// path to the other station, the heading last sent to the rotator, the
// heading the controller reports and the beam round it, the station's other
// rotors, the DX station a digital-mode program works, the entity of the
// call last aimed at, the night, and a place the operator marked. Its
// distances and bearings are geodesics on the WGS84 ellipsoid; the azimuth
// and distance the main window shows come from ComputePath, on a sphere.
//
// The picture is its painter: what it shows comes in a MapInput
// (mapinput.h), where each thing goes from MapLayout (maplayout.h), and
// how it looks from MapStyle and MapColours (mapstyle.h, mapcolours.h).

#include "geometry/locator.h"
#include "map/mapcolours.h"
#include "map/mapinput.h"
#include "map/maplayout.h"
#include "map/mapstyle.h"

#include <QDateTime>
#include <QPainterPath>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace vurn {

class MapPicture
{
public:
    // Draws the whole map over the rectangle (0, 0, size): paintGeography()
    // and then paintBearings().
    void paint(QPainter &painter, const QSize &size, const MapInput &input);

    // What changes only with the From station or the size: background, sea,
    // land, range rings and the rim's compass: paintSurface() and then
    // paintGrid().
    void paintGeography(QPainter &painter, const QSize &size, const MapInput &input);
    // The background, the sea, the land and the night: paths and fills, no
    // text, so another thread may draw them while the fonts load.
    void paintSurface(QPainter &painter, const QSize &size, const MapInput &input);
    // The range rings and the rim's compass, with their labels.
    void paintGrid(QPainter &painter, const QSize &size, const MapInput &input);

    // What changes with the far station and every heading, drawn over the
    // geography: the beam, the path to the DX station, the long and short
    // paths, the other rotors' needles, the stored azimuth and heading
    // needles, the stations' marks, the rotors' names, the headings in
    // figures and the sunrise and sunset.
    void paintBearings(QPainter &painter, const QSize &size, const MapInput &input);

    // The antenna's beam width, degrees (0 to 360; 0 draws no beam): the
    // wedge drawn round where the antenna points. 60 until set.
    void setBeamWidth(double deg);
    double beamWidth() const { return m_beamWidthDeg; }
    static constexpr double kDefaultBeamWidthDeg = 60.0;

    // Loads the labels' fonts for a picture of `size`, and the metrics of
    // every character a label can hold, so that laying out the first
    // paint()'s labels finds them ready; each glyph is drawn when a label
    // first needs it. Needs the application object, and can run while
    // another thread runs prepare() or paintSurface().
    static void loadFonts(const QSize &size);

    // Does ahead the slow part of paintGeography() for this input: projects
    // the land and the night for its centre. It needs no application
    // object, so it can run on another thread while the fonts load, as long
    // as nothing else uses the picture meanwhile.
    void prepare(const MapInput &input);

    // Where the land projected for the last centre is kept between runs
    // (ProjectedLandFile()); empty, as until set, keeps it in memory only.
    void setLandFile(const QString &file);

private:
    // Projects the land for a new centre; nothing when the centre is the same.
    void centreLandOn(const GeoPoint &centre);

    // The night's caps for a centre and the sun's place at a moment, darkest
    // last; projected again only when either changes.
    const std::vector<QPainterPath> &nightFor(const GeoPoint &centre, const QDateTime &moment);

    double m_beamWidthDeg = kDefaultBeamWidthDeg;
    QString m_landFile;
    std::optional<GeoPoint> m_landCentre;
    QPainterPath m_land; // in units of the disc radius, see AzimuthalProjection::toUnit()
    std::optional<std::pair<GeoPoint, GeoPoint>> m_nightFor; // centre, and the sun's place
    std::vector<QPainterPath> m_night;                       // the same units
};

} // namespace vurn
