#pragma once

// Where the map picture puts things: the disc in the picture, the range
// rings, and every text, each clear of those laid out before it where the
// picture has room for it; and the figures' words. Pure layout: it measures
// text with the labels' fonts but draws nothing (the painter, MapPicture,
// draws what it lays out).

#include "map/mapinput.h"

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vurn {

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

// Where the painter writes its texts. Each lies clear of the rim's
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

class MapLayout
{
public:
    // The disc in a picture of `size` pixels: centred, as large as the
    // shorter side allows after a margin for the rim's labels.
    static MapDisc discIn(const QSize &size);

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

    // The rim's figures and the compass's letters, where the painter's grid
    // writes them in a picture of `size`.
    static std::vector<MapLabel> rimLabels(const QSize &size);
    // The range rings' labels, where the painter's grid writes them: each below
    // its ring's southern point.
    static std::vector<MapLabel> ringLabels(const QSize &size, DistanceUnit unit);

    // Where the painter writes every text in a picture of `size`, each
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

    // Unit vector on the picture for a compass heading (degrees): north up.
    static QPointF screenDirection(double headingDeg);
    // The point `fractionOfRadius` of the disc's radius from its centre
    // along a compass heading, pixels.
    static QPointF pixelsAlong(const MapDisc &disc, double headingDeg, double fractionOfRadius);
    // Where the selected rotor's sent needle points: the heading last sent;
    // after a stop, where the rotor stopped (the heading read), not the
    // target it never reached, and nowhere where no heading is read.
    static std::optional<double> sentNeedleDeg(const MapInput &input);
    // The rim's label at compass degree `deg` in a picture of `size`: a
    // letter at each cardinal point, in the bold font, and on a detailed map
    // the figures every 30 degrees between; none elsewhere.
    static std::optional<MapLabel> rimLabelAt(const QSize &size, int deg);
};

} // namespace vurn
