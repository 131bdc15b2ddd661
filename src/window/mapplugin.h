#pragma once

// The map module's root object: it makes the map windows the main window
// shows (mapview.h).

#include "window/mapview.h"

class MapPlugin : public MapViewFactory
{
public:
    std::unique_ptr<MapView> createMapView() override;
};
