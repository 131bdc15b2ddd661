#pragma once

// What the main window asks of its map window. The map and the geodesic
// library it draws with live in a module of their own (vurn-map), loaded
// with QPluginLoader the first time the map is wanted, so that the window
// starts without them. Header only: the window holds none of the map's
// code, and the module none of the window's.

#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>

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

#define VURN_MAP_VIEW_IID "vurn.MapViewFactory/1"
Q_DECLARE_INTERFACE(MapViewFactory, VURN_MAP_VIEW_IID)
