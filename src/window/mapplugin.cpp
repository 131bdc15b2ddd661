#include "window/mapplugin.h"

#include "window/mapwindow.h"

std::unique_ptr<MapView> MapPlugin::createMapView()
{
    return std::make_unique<MapWindow>();
}
