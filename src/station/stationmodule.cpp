#include "station/stationmodule.h"

#include "station/controllercatalogue.h"
#include "station/settings.h"
#include "station/rotor.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Where the user names another device, from a headless station.
const QString kHeadlessAdvice =
    QStringLiteral("Connect the controller, or name its device with --port; VURN keeps trying.");

// SIGTERM and SIGINT reach the event loop through a socket pair: the
// handler only writes a byte, which is all a signal handler may safely do.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void log(const QString &text)
{
    std::cerr << "vurn: " << text.toStdString() << std::endl;
}

// Ends the event loop on SIGTERM or SIGINT; false when that cannot be set up.
bool quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        log(QStringLiteral("stopping."));
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

extern "C" Q_DECL_EXPORT int vurnRunHeadless(int *argc, char **argv,
                                             const CommandLineChoice *choice,
                                             const char *moduleDir)
{
    QCoreApplication app(*argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("vurn"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    Station::setModuleFolder(QString::fromLocal8Bit(moduleDir));

    const LoadedSettings loaded = loadSettings(isHamlibModel);
    for (const QString &warning : loaded.warnings)
        log(warning);
    if (const QString problems = remainingProblems(loaded, *choice); !problems.isEmpty()) {
        log(problems);
        return kExitHeadlessSettings;
    }
    StationSettings settings = applyCommandLine(loaded.settings, *choice);
    if (settings.network.listen.isEmpty() && !settings.network.udp && settings.wsjtx.listen.isEmpty()
        && settings.web.listen.isEmpty()) {
        log(QStringLiteral("--headless serves other programs, and none may reach it: give --listen "
                           "[ADDRESS:]PORT, --udp, --wsjtx [ADDRESS:]PORT or --web [ADDRESS:]PORT "
                           "(or [network] listen or udp, [wsjtx] listen or [web] listen in %1).")
                .arg(settingsFilePath()));
        return kExitHeadlessNothingToServe;
    }
    // Nobody is there to choose another controller: a lost one is waited for.
    settings.controller.reconnect = true;

    Station station(settings);
    QObject::connect(&station, &Station::linkFailed, &app,
                     [](const QString &report, bool) { log(report); });
    if (!quitOnSignals(app)) {
        log(QStringLiteral("cannot catch SIGTERM and SIGINT."));
        return kExitHeadlessSettings;
    }
    if (const QString report = station.openNetwork(); !report.isEmpty()) {
        log(report);
        return kExitHeadlessSettings;
    }
    const QString report = station.openLink(kHeadlessAdvice);
    // A device that is no serial line, a model Hamlib lacks: waiting for
    // it would wait for ever. The settings are the user's to mend.
    for (int index = 0; index < station.rotorCount(); ++index) {
        if (const QString unworkable = station.rotor(index)->unworkableReport(); !unworkable.isEmpty()) {
            log(unworkable);
            return kExitHeadlessSettings;
        }
    }
    if (!report.isEmpty()) {
        log(report);
        station.keepTryingLink();
    }
    log(QStringLiteral("serving the rotator on %1.").arg(station.device()));
    return app.exec();
}

extern "C" Q_DECL_EXPORT int vurnListPorts()
{
    return listSerialPorts(std::cout);
}

extern "C" Q_DECL_EXPORT int vurnListRotators()
{
    return listRotators(std::cout);
}

// The entry points' types are checked here, where they are defined.
static_assert(std::is_same_v<decltype(&vurnRunHeadless), VurnRunHeadlessFunction>);
static_assert(std::is_same_v<decltype(&vurnListPorts), VurnListFunction>);
static_assert(std::is_same_v<decltype(&vurnListRotators), VurnListFunction>);
