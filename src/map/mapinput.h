#pragma once

// What the map picture shows: the stations, the rotors, the DX station, the
// entity last aimed at, the moment of the night and a marked place, as the
// window, `vurn --map` and the web page hand it to the picture.

#include "geometry/locator.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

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
    // Who has control of the selected rotor and since when, or that it
    // cannot be reached: a line of the figures; empty for neither.
    QString controlLine;
};

} // namespace vurn
