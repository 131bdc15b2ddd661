#include "window/mapplugin.h"

#include "window/mapwindow.h"

std::unique_ptr<MapView> MapPlugin::createMapView()
{
    return std::make_unique<MapWindow>();
}

extern "C" Q_DECL_EXPORT MapViewFactory *vurnMapViewFactory()
{
    static MapPlugin factory;
    return &factory;
}

// The entry point's type is checked here, where it is defined.
static_assert(std::is_same_v<decltype(&vurnMapViewFactory), VurnMapViewFactoryFunction>);
