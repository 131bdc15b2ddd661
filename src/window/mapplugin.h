#pragma once

// The map module's root object: it makes the map windows the main window
// shows (mapview.h).

#include "window/mapview.h"

#include <QObject>

class MapPlugin : public QObject, public MapViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VURN_MAP_VIEW_IID)
    Q_INTERFACES(MapViewFactory)

public:
    std::unique_ptr<MapView> createMapView() override;
};
