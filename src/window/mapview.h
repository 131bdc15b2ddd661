#pragma once

// What the window asks of its map window. The map and the geodesic
// library it draws with live in a module of their own (vurn-map), loaded
// the first time the map is wanted (MapFollower), so that the window
// starts without them. Header only: the window holds none of the map's
// code, and the module none of the window's.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// One of the station's rotors as the map shows it.
// Every azimuth is the antenna's bearing, degrees.
struct MapViewRotor {
    // Its own, or "Rotor N", and who holds it ("Tribander at shack-1 —
    // held by pos-2").
    QString name;
    double targetDeg = 0.0;             // the azimuth last asked of it
    std::optional<double> headingDeg;   // the heading its controller reports
    std::optional<qint64> headingAgeMs; // how long ago that was read
    std::optional<double> sentDeg;      // the azimuth last sent; none before any, or since a stop
    bool stopped = false;               // stopped, and sent nowhere since
    // An azimuth-elevation rotor's elevation: the one read, else the one
    // last asked for; nothing for a rotor turned in azimuth only.
    std::optional<double> elevationDeg;
    // Following the Sun or the Moon, waiting for it to rise, or why that
    // ended; empty for none.
    QString trackingLine;
    // Who has control of it and since when, or that it cannot be reached
    // ("Held by pos-2 since 09:41 UTC", "Unreachable"); empty for neither.
    QString controlLine;
    // Another station's rotor that cannot be reached: its needle is grey,
    // as a heading gone unread.
    bool unreachable = false;
};

class QWidget;

class MapView
{
public:
    virtual ~MapView() = default;

    // The map's own top-level window.
    virtual QWidget *widget() = 0;
    // Places the window beside `anchor` unless it has a place of its own.
    virtual void placeBeside(const QWidget *anchor) = 0;

    // The two typed locators after a Calculate.
    virtual void setPath(const QString &fromLocator, const QString &toLocator) = 0;
    // The azimuth last sent, and the heading the controller reports, degrees.
    virtual void setStoredAzimuth(double deg) = 0;
    virtual void setHeading(double deg) = 0;
    // The station's own locator, where the map centres before any path.
    virtual void setHomeLocator(const QString &locator) = 0;
    // The beam's width round the needle, degrees.
    virtual void setBeamWidth(double deg) = 0;
    // The station's rotors, the first first, and the selected one: the one
    // whose target and heading the two calls above give.
    virtual void setRotors(const QList<MapViewRotor> &rotors, int selected) = 0;
    // The station WSJT-X or JTDX reports being worked, by its call and
    // locator; an empty locator for none.
    virtual void setDx(const QString &call, const QString &grid) = 0;
    // The DXCC entity of the call last aimed at: its name and the country
    // file's point for it, degrees north and east; an empty name for none.
    virtual void setAimedEntity(const QString &name, double latitudeDeg, double longitudeDeg) = 0;

    // What the user asks of the rotor from the map: stop it, or turn it to
    // an azimuth, whole degrees.
    virtual void onStop(std::function<void()> stop) = 0;
    virtual void onAim(std::function<void(double azimuthDeg)> aim) = 0;
};

class MapViewFactory
{
public:
    virtual ~MapViewFactory() = default;
    virtual std::unique_ptr<MapView> createMapView() = 0;
};

// Signature of the map module's entry point, vurnMapViewFactory: the
// module's one factory, which lives as long as the module.
using VurnMapViewFactoryFunction = MapViewFactory *(*)();
