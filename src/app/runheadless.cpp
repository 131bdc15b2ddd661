/*
 * Runs a station as a service from settings to shutdown, and prints the port and controller lists.
 * The run goes through one fixed order: settle the settings, build the station, catch the stop
 * signals, open the listeners, open the rotor links, log what is served, then enter the event
 * loop. A failure on the way returns an exit status, except a link that may still come up, which
 * is retried. Once the loop runs, station signals produce the log lines and a byte in signalPipe
 * ends it.
 */
#include "app/runheadless.h"

#include "app/modules.h"
#include "app/stationstart.h"
#include "logging/logging.h"
#include "station/controllercatalogue.h"
#include "station/settingschecks.h"
#include "station/rotor.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <iostream>
#include <memory>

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

// Runs in signal context, so logging and quitting are left to the notifier in quitOnSignals. The
// write's result is dropped: the write end does not block, and if the buffer is full, the bytes
// already waiting wake the loop just as well.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// What the service does, and what fails it.
void note(const QString &text)
{
    qCInfo(lcStation).noquote() << text;
}

void warn(const QString &text)
{
    qCWarning(lcStation).noquote() << text;
}

// What the station serves, a line each: every rotor and its link, and every
// listener with its address.
void logService(const Station &station, const StationSettings &settings)
{
    // Rotors are counted from 0 here but logged from 1, so index 0 reads as "rotor 1".
    const QList<ControllerChoice> rotors = settings.ownRotors();
    if (rotors.isEmpty())
        note(QStringLiteral("no rotor of its own: serving other stations' rotors through the "
                            "shack network's broker at %1:%2.")
                 .arg(settings.mqtt.host)
                 .arg(settings.mqtt.port));
    for (int index = 0; index < rotors.size(); ++index) {
        const ControllerChoice &rotor = rotors[index];
        const QString link =
            rotor.isBuiltin()
                ? QStringLiteral("the built-in GS-232 line on %1 at %2 baud")
                      .arg(rotor.device())
                      .arg(rotor.baudRate())
                : QStringLiteral("Hamlib rotator %1 on %2").arg(rotor.model, rotor.device());
        // The null check comes first because linkAvailable can only be asked of a rotor that
        // exists; without one the line says "(waited for)".
        const bool open = station.rotor(index) && station.rotor(index)->linkAvailable();
        // The three texts go in with one arg call, so a percent sign followed by a digit in a
        // rotor's name is not taken for a placeholder. A closed built-in line at 9600 baud ends in
        // "at 9600 baud (waited for).".
        note(QStringLiteral("serving rotor %1, %2: %3%4.")
                 .arg(index + 1)
                 .arg(settings.rotorName(index), link,
                      open ? QString() : QStringLiteral(" (waited for)")));
        // The first rotor's listen address is kept in the network settings, the others' in their
        // own entries. An address that does not parse gets no line.
        const QString listen = index == 0 ? settings.network.listen : rotor.listen;
        if (const auto where = parseListenAddress(listen))
            note(QStringLiteral("rotctld clients of rotor %1 on %2:%3.")
                     .arg(index + 1)
                     .arg(where->first)
                     .arg(where->second));
    }
    for (const auto &[rotor, listen] : settings.mqtt.listen) {
        if (const auto where = parseListenAddress(listen))
            note(QStringLiteral("rotctld clients of %1 on %2:%3.")
                     .arg(rotor, where->first)
                     .arg(where->second));
    }
    if (settings.network.udp) {
        const QString address = settings.network.udpAddress.isEmpty() ? QStringLiteral("127.0.0.1")
                                                                      : settings.network.udpAddress;
        note(QStringLiteral("N1MM Logger+ rotor packets on %1:%2, PstRotator ones on %1:%3%4.")
                 .arg(address)
                 .arg(settings.network.n1mmPort)
                 .arg(settings.network.pstPort)
                 .arg(settings.network.n1mmStatus.isEmpty()
                          ? QString()
                          : QStringLiteral("; positions to %1").arg(settings.network.n1mmStatus)));
    }
    if (const auto where = parseListenAddress(settings.wsjtx.listen))
        note(QStringLiteral("WSJT-X and JTDX status messages on %1:%2%3.")
                 .arg(where->first)
                 .arg(where->second)
                 .arg(settings.wsjtx.follow ? QStringLiteral(", following each new DX locator")
                                            : QString()));
    if (const auto where = parseListenAddress(settings.web.listen))
        note(QStringLiteral("the web page on %1:%2.").arg(where->first).arg(where->second));
}

// Ends the event loop on SIGTERM or SIGINT; false when that cannot be set up.
bool quitOnSignals(QCoreApplication &app)
{
    // The pair must exist before the handlers are installed, since onSignal writes to
    // signalPipe[1] at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // The byte is never read, so the notifier stays ready. A signal that comes while the station
    // is still opening is therefore seen once app.exec() runs.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        note(QStringLiteral("stopping."));
        QCoreApplication::quit();
    });
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are restarted where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0
           && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

// C linkage keeps the symbol's name plain, so that the module loader can find it by name. argc
// comes as a pointer because QCoreApplication keeps a reference to it for its whole life.
extern "C" Q_DECL_EXPORT int vurnRunHeadless(int *argc, char **argv,
                                             const CommandLineChoice *choice, const char *moduleDir)
{
    QCoreApplication app(*argc, argv);
    StationStart start = readStationStart(*choice);
    if (!start.problem.isEmpty()) {
        warn(start.problem);
        return kExitHeadlessSettings;
    }
    StationSettings &settings = start.settings;
    // Following the Sun or the Moon is work of its own, with nobody to serve.
    if (!Station::servesOtherPrograms(settings) && !choice->track) {
        warn(QStringLiteral(
                 "--headless serves other programs or follows the Sun or the Moon, and has nothing "
                 "to do: give --listen [ADDRESS:]PORT, --udp, --wsjtx [ADDRESS:]PORT, --web "
                 "[ADDRESS:]PORT, --mqtt HOST:PORT or --track sun|moon (or [network] listen or "
                 "udp, [wsjtx] listen, [web] listen or [mqtt] broker in %1).")
                 .arg(settingsFilePath()));
        return kExitHeadlessNothingToServe;
    }
    // Nobody is there to choose another controller: a lost one is waited for.
    settings.controller.reconnect = true;

    // Declared after app, so the station is destroyed before the application object.
    const std::unique_ptr<Station> built =
        buildStation(settings, Modules(QString::fromLocal8Bit(moduleDir)));
    Station &station = *built;
    // Connected before anything is opened, so that no failure signalled during opening is missed.
    QObject::connect(&station, &Station::linkFailed, &app,
                     [](const QString &report, bool) { warn(report); });
    if (!quitOnSignals(app)) {
        warn(QStringLiteral("cannot catch SIGTERM and SIGINT."));
        return kExitHeadlessSettings;
    }
    // A listener that cannot open ends the run, unlike a rotor link, which may be retried.
    if (const QString report = station.openNetwork(); !report.isEmpty()) {
        warn(report);
        return kExitHeadlessSettings;
    }
    // The report is held back until each rotor has been asked whether its link can ever work. A
    // link that is merely down passes that check, is warned about below and retried.
    const QString report = station.openLink(kHeadlessAdvice);
    // A device that is no serial line, a model Hamlib lacks: waiting for
    // it would wait for ever. The settings are the user's to mend.
    for (int index = 0; index < station.ownRotorCount(); ++index) {
        if (const QString unworkable = station.rotor(index)->unworkableReport();
            !unworkable.isEmpty()) {
            warn(unworkable);
            return kExitHeadlessSettings;
        }
    }
    if (!report.isEmpty()) {
        warn(report);
        station.keepTryingLink();
    }
    logService(station, settings);
    if (choice->track) {
        const std::optional<vurn::SkyBody> body = vurn::SkyBodyNamed(choice->track->toStdString());
        const TurnResult result = station.track(station.selectedRotor(), body);
        // A refusal to track ends the program even when listeners are already open.
        if (!result.done()) {
            warn(result.reason);
            return kExitHeadlessSettings;
        }
        note(QStringLiteral("rotor %1 follows the %2 from %3.")
                 .arg(station.selectedRotor() + 1)
                 .arg(*body == vurn::SkyBody::Sun ? QStringLiteral("Sun") : QStringLiteral("Moon"),
                      settings.locator));
    }
    // Each turn towards a DX station WSJT-X reports: the report comes
    // first, and the turn it starts at once after it.
    const auto dx = std::make_shared<QString>();
    QObject::connect(&station, &Station::dxChanged, &app,
                     [dx](const QString &call, const QString &grid, const QString &) {
                         *dx = QStringLiteral("%1 (%2)").arg(call, grid);
                         // Clears the text when control returns to the event loop, so only a turn
                         // made in the same pass is credited to the DX station. A later turn finds
                         // it empty and logs nothing.
                         QTimer::singleShot(0, [dx] { dx->clear(); });
                     });
    QObject::connect(&station, &Station::targetChanged, &app, [dx, &station](double azimuthDeg) {
        if (!dx->isEmpty())
            note(QStringLiteral("following the DX station %1: rotor %2 turned to %3°.")
                     .arg(*dx)
                     .arg(station.selectedRotor() + 1)
                     .arg(azimuthDeg));
    });
    return app.exec();
}

extern "C" Q_DECL_EXPORT int vurnListPorts()
{
    // The list goes to standard output, not to the log.
    return listSerialPorts(std::cout);
}

extern "C" Q_DECL_EXPORT int vurnListRotators()
{
    return listRotators(std::cout);
}

// The entry points' types are checked here, where they are defined.
static_assert(std::is_same_v<decltype(&vurnRunHeadless), VurnRunHeadlessFunction>);
// Modules::entry casts the loaded symbol to whatever type it is asked for, unchecked. A signature
// changed on one side only would otherwise show up as a bad call at run time.
static_assert(std::is_same_v<decltype(&vurnListPorts), VurnListFunction>);
static_assert(std::is_same_v<decltype(&vurnListRotators), VurnListFunction>);
