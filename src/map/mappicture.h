#pragma once

// The great-circle map as a picture: the earth as the From station sees it,
// in the azimuthal equidistant projection centred on the station, with the
// path to the other station, the heading last sent to the rotator, the
// heading the controller reports and the beam round it, the station's other
// rotors, the DX station a digital-mode program works, the entity of the
// call last aimed at, the night, and a place the operator marked. Its
// distances and bearings are geodesics on the WGS84 ellipsoid; the azimuth
// and distance the main window shows come from ComputePath, on a sphere.

#include "geometry/locator.h"
#include "map/azimuthalprojection.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace vurn {

// A station on the map.
struct MapStation {
    QString locator; // shown beside its mark
    GeoPoint point;  // degrees, as DecodeLocator() gives it
};

// One of the station's rotors: its name, and where its antenna points.
struct MapRotor {
    QString name;            // its own, or "Rotor N"
    double azimuthDeg = 0.0; // its reported heading, else its target; compass degrees
    bool stale = false;      // no reading came for a while: its needle and name are grey
};

// The station WSJT-X or JTDX reports being worked.
struct MapDx {
    QString call;
    MapStation station; // its locator and place
};

// The DXCC entity of the call last aimed at: its name and the country
// file's point for it.
struct MapEntity {
    QString name;   // "Japan"
    GeoPoint point; // degrees, north and east positive
};

// The unit of the range rings and distances.
enum class DistanceUnit { Miles, Kilometres };

// Everything the picture shows.
struct MapInput {
    MapStation from;               // the station at the centre
    std::optional<MapStation> to;  // the far station, when there is one
    double storedAzimuthDeg = 0.0; // the heading VURN last sent, compass degrees
    // What the stored azimuth's figure is called: "Sent" in the window;
    // "Path" where nothing was sent, only the path worked out.
    QString storedAzimuthName = QStringLiteral("Sent");
    // False where the stored azimuth was not sent: its figure says so.
    bool storedAzimuthSent = true;
    // The rotor was stopped and sent nowhere since: the figure says it
    // stopped, at the heading where one is read, and the sent needle and
    // the beam show that heading, not the target never reached (neither is
    // drawn where no heading is read).
    bool stopped = false;
    std::optional<double> headingDeg; // the heading the controller reported, compass degrees
    // An azimuth-elevation rotor's elevation, degrees above the horizon
    // (the one read, else the one asked for); nothing for azimuth only.
    std::optional<double> elevationDeg;
    bool headingStale = false;               // no reading came for a while: the needle is grey
    DistanceUnit unit = DistanceUnit::Miles; // of the range rings and the distances
    // The moment (UTC) whose night is shaded, with the sunrise and sunset of
    // that day at both stations in the corner; invalid for neither.
    QDateTime time;
    // A place the operator marked on the map, with its bearing and distance.
    std::optional<GeoPoint> marker;
    // The station's rotors, the first first, and the one the stored azimuth
    // and the heading belong to (whose own azimuth here is not drawn). With
    // two or more each has a needle with its name by the rim: the selected
    // one's needles are those above, every other a thinner, dimmer one. With
    // one, or none, the picture is that of a single antenna.
    std::vector<MapRotor> rotors;
    int selectedRotor = 0;
    // The DX station, with the path to it and its bearing and distance.
    std::optional<MapDx> dx;
    // The entity of the call last aimed at: a mark with its name.
    std::optional<MapEntity> entity;
    // The selected rotor following the Sun or the Moon, waiting for it to
    // rise, or why that ended: a line of the figures; empty for none.
    QString trackingLine;
};

// The colours of the picture, by what they show.
struct MapColours {
    static constexpr QRgb kBackground = qRgb(0x10, 0x14, 0x1a); // around the disc
    static constexpr QRgb kSea = qRgb(0x0c, 0x26, 0x45);
    static constexpr QRgb kLand = qRgb(0x3c, 0x6b, 0x47);
    static constexpr QRgb kGrid = qRgb(0x6a, 0x8c, 0xae); // rim, ticks, range rings
    static constexpr QRgb kText = qRgb(0xe0, 0xe8, 0xf0);
    static constexpr QRgb kPath = qRgb(0xff, 0xd2, 0x3c);         // short (solid) and long (dashed)
    static constexpr QRgb kTarget = qRgb(0xff, 0x55, 0x55);       // the far station's mark
    static constexpr QRgb kSent = qRgb(0x4d, 0xd0, 0xe1);         // the stored azimuth
    static constexpr QRgb kHeading = qRgb(0xff, 0x8a, 0x3d);      // a fresh reported heading
    static constexpr QRgb kStaleHeading = qRgb(0x8c, 0x90, 0x98); // a heading no longer read
    static constexpr QRgb kMarker = qRgb(0xf2, 0x7a, 0xf2);       // a place marked by a click
    static constexpr QRgb kOtherRotor = qRgb(0x4a, 0x8f, 0x9a);   // rotors other than the selected
    static constexpr QRgb kDx = qRgb(0xa6, 0xe2, 0x2e);     // the DX station and the path to it
    static constexpr QRgb kEntity = qRgb(0xb3, 0x9d, 0xff); // the entity of the call aimed at
};

// A line of figures in a corner of the picture, and its colour.
struct MapFigure {
    QRgb colour;
    QString text; // "Sent 42°"
};

// A text written on the picture, its colour, and the box it is written in
// (pixels).
struct MapLabel {
    QRgb colour;
    QString text;
    QRectF box;
};

// Where paintBearings() writes its texts. Each lies clear of the rim's
// labels and of those laid out before it (the figures first, then the
// names in the order here) where the picture has room for it.
struct MapLabels {
    std::optional<MapLabel> to;     // the far station's locator by its mark
    MapLabel from;                  // the station's locator by the centre
    std::optional<MapLabel> dx;     // the DX station's call and locator by its mark
    std::optional<MapLabel> entity; // the name of the entity last aimed at
    std::vector<MapLabel> rotors;   // as rotorLabels() gives them
    std::vector<MapLabel> figures;  // figures() and sunFigures() in the corners
};

// A range ring: its distance from the centre, and its label.
struct RangeRing {
    double metres = 0.0;
    QString label; // "2500 mi", "5000 km"
};

// Where the disc sits in a picture: its centre and radius in pixels.
struct MapDisc {
    QPointF centre;
    double radius = 0.0;
};

class MapPicture
{
public:
    // The disc in a picture of `size` pixels: centred, as large as the
    // shorter side allows after a margin for the rim's labels.
    static MapDisc discIn(const QSize &size);

    // The labels' font in a picture of `size` pixels.
    static QFont labelFont(const QSize &size, bool bold = false);

    // The range rings of a picture of `size` pixels, from the centre out:
    // at the finer step whose rings lie far enough apart for their labels
    // (2500 or 5000 statute miles; 2500 or 5000 km), and clear of the rim.
    static std::vector<RangeRing> rangeRings(const QSize &size, DistanceUnit unit);

    // A distance in whole units, as the picture writes it: "4716 mi".
    static QString distanceText(double metres, DistanceUnit unit);

    // The bearing of `headingDeg` in whole degrees, 0 to 359, a half up.
    static int wholeDegrees(double headingDeg);

    // The marker's bearing from the centre in whole degrees (the beam
    // heading to turn to for it) and its distance, as the picture writes
    // them: "Marker 123° 4567 mi".
    static int markerBearing(const MapInput &input);
    static QString markerText(const MapInput &input);

    // The DX station's bearing from the centre in whole degrees and its
    // distance, as the picture writes them: "DX K1ABC 42° 1234 mi"; empty
    // without a DX station.
    static QString dxText(const MapInput &input);

    // The rotors' names by their needles near the rim in a picture of
    // `size`, the selected rotor's first; none for fewer than two rotors.
    // A name that would cover a label of the rim or one placed before it,
    // or be crossed by another rotor's needle, sits on the other side of
    // its needle or further in along it.
    static std::vector<MapLabel> rotorLabels(const QSize &size, const MapInput &input);

    // The rim's figures and the compass's letters, where paintGrid() writes
    // them in a picture of `size`.
    static std::vector<MapLabel> rimLabels(const QSize &size);
    // The range rings' labels, where paintGrid() writes them: each below
    // its ring's southern point.
    static std::vector<MapLabel> ringLabels(const QSize &size, DistanceUnit unit);

    // Where paintBearings() writes every text in a picture of `size`, each
    // clear of the rim's and the rings' labels. A figure that would cover
    // one (or come close beside one) moves from its top corner to the
    // bottom corner below it, with those after it, and is left out where it
    // covers one there too; a picture that leaves figures out says how many
    // in a corner ("3 more on a larger map"). A station's name
    // that would cover one moves to the other side of its path, then in
    // along the path a step at a time; a rotor's name also keeps clear of
    // the other rotors' needles.
    static MapLabels labels(const QSize &size, const MapInput &input);

    // The figures in the top left corner: the stored azimuth ("Sent 42°"),
    // the reported heading, the distance to the far station, the DX
    // station, the marker, the body followed.
    static std::vector<MapFigure> figures(const MapInput &input);
    // The figures in the top right corner, when the input has a moment: the
    // moment, and that day's sunrise and sunset at each station in UTC
    // ("EM13NA ↑11:19 ↓01:40", or "polar day" or "polar night").
    static QStringList sunFigures(const MapInput &input);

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
