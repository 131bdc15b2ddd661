#include "app/runwindow.h"

#include "app/modules.h"
#include "app/stationstart.h"
#include "logging/logging.h"
#include "station/linkfactory.h"
#include "station/station.h"
#include "window/mapfollower.h"
#include "window/vurnfrm.h"

#include <QApplication>
#include <QLibrary>

#include <fontconfig/fontconfig.h>
#include <thread>
#include <memory>

namespace {

// Whether the window can be shown: the platform Qt will use has a display
// behind it. Qt itself aborts the program when it has none, so an X display
// is tried first the way Qt's own platform would open it. Other platforms
// named in QT_QPA_PLATFORM (offscreen, vnc, wayland) are left to Qt.
// The X connection tried is handed back in `held`, open, and is to be let
// go only once the application has its own: an X server whose last client
// leaves resets itself, and Qt's connection could fall into that gap.
bool displayAvailable(std::shared_ptr<void> &held)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty();

    // libxcb comes with Qt's X platform; loading it by hand keeps it off the
    // module's own dependencies.
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto connectDisplay = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connectDisplay || !hasError || !disconnect)
        return true; // Qt will say what it misses
    held.reset(connectDisplay(display.constData(), nullptr), disconnect);
    return hasError(held.get()) == 0;
}

} // namespace

extern "C" Q_DECL_EXPORT int vurnRunWindow(int *argc, char **argv, const CommandLineChoice *choice,
                                           const char *moduleDir)
{
    std::shared_ptr<void> probe;
    if (!displayAvailable(probe)) {
        qCWarning(lcWindow) << "no display to show the window on: run VURN in a desktop session "
                               "(or over ssh -X); vurn --calc works without one.";
        return kExitNoDisplay;
    }
    // Reading fontconfig's configuration and font cache is the largest part
    // of a first frame, and needs nothing of Qt: it runs while Qt starts its
    // platform, and the window's first font then finds it done. (FcInit()
    // is safe on any thread; a failure leaves Qt to report it as always.)
    std::thread fontconfigStart([] { FcInit(); });
    QApplication app(*argc, argv);
    fontconfigStart.join();
    probe.reset();
    const Modules modules(QString::fromLocal8Bit(moduleDir));

    const StationStart start = readStationStart(*choice);
    // The first rotor's line opens while the window is built; Load() takes
    // it over, and reports and goes on as though it opened it itself.
    if (start.problem.isEmpty() && !start.settings.controller.isNone())
        openLinkAhead(start.settings.controller);
    const std::unique_ptr<Station> station = buildStation(start.settings, modules);
    VURNFrm form(*station);
    MapFollower map(*station, form, modules.mapViewMaker());
    // Where the command line names the port (a script, a test) a failure
    // ends the program with its report; otherwise the user may choose.
    form.setChoiceAtStart(!choice->port);
    form.setStartProblem(start.problem);
    // A failure of the link for good ends the program: at start-up, before
    // the window is shown, as much as later on. Queued, so that a failure at
    // start-up ends the event loop as soon as it starts.
    QObject::connect(
        &form, &VURNFrm::PortFailed, &app, [] { QCoreApplication::exit(kExitLinkFailed); },
        Qt::QueuedConnection);
    if (form.Load())
        form.show();
    const int status = app.exec();
    discardLinkOpenedAhead();
    return status;
}

// The entry points' types are checked here, where they are defined.
static_assert(std::is_same_v<decltype(&vurnRunWindow), VurnRunWindowFunction>);
