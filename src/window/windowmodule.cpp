#include "window/windowmodule.h"

#include "window/vurnfrm.h"

#include <QApplication>

namespace {

constexpr int kExitPortFailed = 1; // the serial line failed; the form reported it

} // namespace

extern "C" Q_DECL_EXPORT int vurnRunWindow(int *argc, char **argv, const QString *device)
{
    QApplication app(*argc, argv);
    VURNFrm form(*device);
    // Every failure of the serial line ends the program: at start-up, before
    // the window is shown, as much as later on. Queued, so that a failure at
    // start-up ends the event loop as soon as it starts.
    QObject::connect(
        &form, &VURNFrm::PortFailed, &app, [] { QCoreApplication::exit(kExitPortFailed); },
        Qt::QueuedConnection);
    if (form.Load())
        form.show();
    return app.exec();
}

// The entry point's type is checked here, where it is defined.
static_assert(std::is_same_v<decltype(&vurnRunWindow), VurnRunWindowFunction>);
