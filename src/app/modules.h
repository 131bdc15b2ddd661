#pragma once

// The program's modules. Each part that needs a library the others can do
// without lives in a shared library of its own, loaded the first time it is
// wanted, so that `vurn --calc` loads no GUI library, `vurn --headless` no
// Qt Widgets, and a station that lets no other program in no network code:
//
//   vurn-window      the window (Qt Widgets), vurnRunWindow
//   vurn-station     the headless service and the lists, vurnRunHeadless,
//                    vurnListPorts, vurnListRotators
//   vurn-network     what lets other programs in, vurnNetworkServiceFactory,
//                    and the web page's accounts, vurnAddUser, vurnRemoveUser
//   vurn-map         the map window (GeographicLib), vurnMapViewFactory
//   vurn-mapcommand  vurn --map (Qt Gui alone), vurnRenderMap
//
// They all sit in one folder, and every one of them is loaded here, by name
// and entry point; a module loaded stays loaded for the program's life.

#include "station/networkservice.h"

#include <QString>

#include <functional>
#include <memory>

class MapView;

namespace module {
inline constexpr char kWindow[] = "vurn-window";
inline constexpr char kStation[] = "vurn-station";
inline constexpr char kNetwork[] = "vurn-network";
inline constexpr char kMap[] = "vurn-map";
inline constexpr char kMapCommand[] = "vurn-mapcommand";
} // namespace module

class Modules
{
public:
    // The modules of the running program: beside its executable in a build
    // tree, else in its library folder (`fromExecutable`, relative to the
    // executable's folder) once installed.
    static Modules ofProgram(const QString &fromExecutable);
    explicit Modules(QString folder);

    const QString &folder() const { return m_folder; }

    // Loads `name` and finds its entry point `symbol`; nothing, and `error`
    // says why, when either cannot be found.
    QFunctionPointer loadModule(const char *name, const char *symbol, QString *error) const;
    template <typename Entry>
    Entry entry(const char *name, const char *symbol, QString *error) const
    {
        return reinterpret_cast<Entry>(loadModule(name, symbol, error));
    }

    // What a station finds the network module's factory with.
    NetworkServiceLoader networkLoader() const;
    // What a map follower makes its map window with: nothing, the report
    // written to `error`, when the map module cannot be loaded.
    std::function<std::unique_ptr<MapView>(QString *error)> mapViewMaker() const;

private:
    QString m_folder;
};
