// Starts VURN: reads the command line, then shows the window, or runs the
// station headless, from the module that does it.

#include "app/modules.h"
#include "app/runheadless.h"
#include "app/runwindow.h"
#include "logging/logging.h"
#include "station/accountcommands.h"
#include "station/commandlinechoice.h"
#include "station/settingschecks.h"
#include "station/commandlinebearing.h"
#include "station/commandlinecalc.h"
#include "station/commandlinesky.h"
#include "sky/skyposition.h"
#include "window/mapcommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

#include <pwd.h>
#include <unistd.h>

namespace {

// Turns one command line into one action and returns that action's exit code. main first settles
// process-wide state, then parses the options and goes through the modes in a fixed order: help,
// version, accounts, listings, sky, bearing, map, calc, and last headless or window. A mode's
// block checks its own conflicts and returns, so the code after it can treat that mode's option as
// absent. The sky, bearing and calc modes call functions linked into the program, while the others
// that do real work get their entry point through Resolve. Headless and window runs share one
// CommandLineChoice, filled from the session options.
constexpr int kExitUsage = 2;    // the command line was not understood
// Also the exit code when the network module (accounts) or the map module cannot be loaded.
constexpr int kExitNoWindow = 3; // the window (or station) module could not be loaded

// The entry point `symbol` of the module `name`; on failure says why and
// gives none.
template <typename Entry>
Entry Resolve(const Modules &modules, const char *name, const char *symbol, const QString &program)
{
    // The symbol is looked up by its text, so the compiler cannot check that Entry and symbol
    // belong together. A caller must name the type and the string of the same function.
    QString error;
    const auto entry = modules.entry<Entry>(name, symbol, &error);
    if (!entry)
        std::cerr << qPrintable(program) << ": cannot load " << name << ": " << qPrintable(error)
                  << std::endl;
    // After a failure the caller still receives the empty entry. It has to test it before the call
    // and return kExitNoWindow, since the reason has already gone to standard error here.
    return entry;
}

} // namespace

// The order of the blocks is part of the behaviour, because the first mode that matches returns.
// For example, --help --calc prints the help and returns 0, without a word about the two locators
// --calc lacks.
int main(int argc, char *argv[])
{
    // The modules log through it too: they run in this process.
    installVurnMessageHandler();
    // Where no login session made a runtime folder (a service, ssh, a
    // container), Qt warns on every start that it takes its own in the
    // temporary folder. Naming that folder itself does the same, quietly.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // getpwuid gives null for a user id without a passwd entry; the variable then stays unset.
        // For a user op and the temporary folder /tmp the value becomes /tmp/runtime-op. The
        // modules run in this process, so they see it as well.
        if (const passwd *user = ::getpwuid(::geteuid()))
            qputenv("XDG_RUNTIME_DIR",
                    QFile::encodeName(QDir::tempPath()) + "/runtime-" + user->pw_name);
    }
    // Both setters are static and work without an application object.
    QCoreApplication::setApplicationName(QStringLiteral("vurn"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VURN_VERSION));

    // The command line is read before any application object exists, so that
    // what needs no window never needs a display either.
    QStringList arguments;
    // QCoreApplication::arguments() needs an application object, so the list is built by hand.
    // argv[0] stays in it because the parser takes the first entry for the program's name and
    // skips it.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Names the program in messages and in the help: /usr/bin/vurn becomes vurn. The fallback
    // serves a start with an empty argv.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("vurn"))).fileName();
    const Modules modules = Modules::ofProgram(QStringLiteral(VURN_MODULE_DIR_FROM_BIN));

    // An option declared below works once it is also added to the parser further down. One that
    // belongs to a running station must go into sessionOptions too, or the modes that open no link
    // will accept it without a complaint.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Great-circle azimuth and distance between two Maidenhead locators, and the\n"
        "turn-to-azimuth command to a GS-232 rotator controller."));
    // The default port stands in the help text alone and is not given to the option as its default
    // value. So isSet() and the choice built below tell a port that was typed from one that was
    // not. The same holds for the speed.
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Serial device of the rotator controller (default %1, serial port 11; "
                       "a bare name such as ttyUSB0 means /dev/ttyUSB0), or HOST:PORT of a "
                       "rotctld for Hamlib's network model 2. Overrides the settings file and "
                       "never changes it.")
            .arg(builtinControllerKind().defaultPort),
        QStringLiteral("DEVICE"));
    const QCommandLineOption speedOption(
        QStringLiteral("speed"),
        QStringLiteral("Serial speed in baud (default %1 for the built-in line).")
            .arg(builtinControllerKind().defaultSpeed),
        QStringLiteral("BAUD"));
    const QCommandLineOption rotatorOption(
        QStringLiteral("rotator"),
        QStringLiteral("The controller: %1 for the built-in GS-232 line (the default), a "
                       "Hamlib rotator model number, or %2 for no rotor of the station's own "
                       "(an operating position that turns other stations' rotors through the "
                       "shack network's broker, --mqtt or [mqtt] broker).")
            .arg(kBuiltinModel, kNoRotorModel),
        QStringLiteral("MODEL"));
    const QCommandLineOption readHeadingOption(
        QStringLiteral("read-heading"),
        QStringLiteral("Ask the controller for its heading once a second."));
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Let logging and tracking programs aim the antenna through VURN's "
                       "rotctld-compatible server on [ADDRESS:]PORT (address 127.0.0.1 unless "
                       "given, rotctld's port 4533)."),
        QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption udpOption(
        QStringLiteral("udp"),
        QStringLiteral("Take N1MM Logger+ rotor packets on UDP port 12040 and PstRotator-style "
                       "ones on UDP port 12000, unless the settings file names others."));
    const QCommandLineOption wsjtxOption(
        QStringLiteral("wsjtx"),
        QStringLiteral("Take WSJT-X and JTDX status messages on UDP [ADDRESS:]PORT (address "
                       "127.0.0.1 unless given; WSJT-X sends to 2237), or in the multicast group "
                       "ADDRESS, such as 224.0.0.73:2237: the station learns the DX call and "
                       "locator being worked."),
        QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption followDxOption(
        QStringLiteral("follow-dx"),
        QStringLiteral("Turn the selected rotor towards each new DX locator that WSJT-X or JTDX "
                       "reports (with --wsjtx, or [wsjtx] listen in the settings file)."));
    const QCommandLineOption trackOption(
        QStringLiteral("track"),
        QStringLiteral("With --headless: the selected rotor follows the Sun or the Moon (BODY sun "
                       "or moon) from the settings file's [station] locator while it stands above "
                       "the rotor's lowest elevation, until another aim or a stop arrives."),
        QStringLiteral("BODY"));
    const QCommandLineOption webOption(
        QStringLiteral("web"),
        QStringLiteral("Serve the station's web page on [ADDRESS:]PORT (address 127.0.0.1 unless "
                       "given): plain HTTP on a loopback address, HTTPS only on any other. "
                       "Accounts are kept with --add-user."),
        QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption mqttOption(
        QStringLiteral("mqtt"),
        QStringLiteral("For this run: the shack network's MQTT broker at HOST:PORT, in place of "
                       "the settings file's [mqtt] broker (docs/mqtt.md)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption webCertOption(
        QStringLiteral("web-cert"),
        QStringLiteral("With --web: the HTTPS certificate (PEM). Without it and --web-key a "
                       "self-signed pair is made in the settings folder on first use."),
        QStringLiteral("FILE"));
    const QCommandLineOption webKeyOption(QStringLiteral("web-key"),
                                          QStringLiteral(
                                              "With --web: the private key of --web-cert (PEM)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption addUserOption(
        QStringLiteral("add-user"),
        QStringLiteral("Add the web page account NAME (or change its password and role), with "
                       "the password read from standard input, and exit."),
        QStringLiteral("NAME"));
    const QCommandLineOption roleOption(
        QStringLiteral("role"),
        QStringLiteral("With --add-user: view (sees only), control (may turn, stop and park) or "
                       "admin (may also take control from whoever holds it)."),
        QStringLiteral("ROLE"));
    const QCommandLineOption removeUserOption(QStringLiteral("remove-user"),
                                              QStringLiteral(
                                                  "Remove the web page account NAME and exit."),
                                              QStringLiteral("NAME"));
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral(
            "Run the station without a window: the controller and the listeners of "
            "--listen, --udp and --wsjtx (or the settings file) serve other programs until "
            "SIGTERM or SIGINT. A lost controller is opened again when it comes back."));
    const QCommandLineOption listPortsOption(
        QStringLiteral("list-ports"),
        QStringLiteral("Print the serial ports of this computer and exit."));
    const QCommandLineOption listRotatorsOption(
        QStringLiteral("list-rotators"),
        QStringLiteral("Print the controllers --rotator takes (builtin, and every Hamlib rotator "
                       "model) and exit."));
    const QCommandLineOption calcOption(
        QStringLiteral("calc"),
        QStringLiteral("Print the azimuth and distance from FROM to TO and exit, without a "
                       "window or a serial port. Exits 1 when a locator is rejected."));
    const QCommandLineOption bearingOption(
        QStringLiteral("bearing"),
        QStringLiteral("Print the azimuth and distance to the entity CALL is operated from, after "
                       "the country file, and exit, without a window or a serial port. Exits 1 "
                       "when the call is in no entity."),
        QStringLiteral("CALL"));
    const QCommandLineOption skyOption(
        QStringLiteral("sky"),
        QStringLiteral("Print the azimuth and elevation of the Sun or the Moon (BODY sun or "
                       "moon), topocentric and refracted for 1010 hPa and 10 degrees C, and exit, "
                       "without a window or a serial port. Exits 1 when the body or the locator "
                       "is rejected."),
        QStringLiteral("BODY"));
    const QCommandLineOption fromOption(
        QStringLiteral("from"),
        QStringLiteral("With --bearing or --sky: the locator to aim from (default the settings "
                       "file's [station] locator)."),
        QStringLiteral("LOCATOR"));
    // The parser is run with parse(), which does not act on help or version by itself. The two
    // checks after parsing print the text and return.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    const QCommandLineOption mapOption(
        QStringLiteral("map"),
        QStringLiteral("Draw the great-circle map from FROM to TO into the PNG file named by "
                       "--output and exit, without a display or a serial port. Exits 1 when a "
                       "locator is rejected or the file cannot be written."));
    const QCommandLineOption outputOption(
        QStringLiteral("output"),
        QStringLiteral("With --map: the PNG file to write, or - for standard output."),
        QStringLiteral("FILE"));
    const QCommandLineOption sizeOption(
        QStringLiteral("size"),
        QStringLiteral("With --map: the picture's width and height (default %1, %2 to %3).")
            .arg(kMapDefaultPx)
            .arg(kMapSmallestPx)
            .arg(kMapLargestPx),
        QStringLiteral("PIXELS"));
    const QCommandLineOption scaleOption(
        QStringLiteral("scale"),
        QStringLiteral(
            "With --map: the picture's pixels to a pixel of the screen it is shown on "
            "(1 to %1, default 1): the map of SIZE/FACTOR pixels, drawn that much finer.")
            .arg(kMapLargestScale),
        QStringLiteral("FACTOR"));
    const QCommandLineOption unitsOption(
        QStringLiteral("units"),
        QStringLiteral("With --map: range rings and distances in km or mi (default mi)."),
        QStringLiteral("UNIT"));
    const QCommandLineOption timeOption(
        QStringLiteral("time"),
        QStringLiteral("With --map: the moment whose night the map shades; with --sky: the "
                       "moment to look at; such as 2024-06-21T12:00:00Z (default now)."),
        QStringLiteral("YYYY-MM-DDTHH:MM:SSZ"));
    // The help lists the options in the order they are added, so this list also sets the order the
    // user reads, with --mqtt after the rest.
    parser.addOptions(
        {portOption,       speedOption,     rotatorOption,      readHeadingOption, listenOption,
         udpOption,        wsjtxOption,     followDxOption,     trackOption,       webOption,
         webCertOption,    webKeyOption,    headlessOption,     addUserOption,     roleOption,
         removeUserOption, listPortsOption, listRotatorsOption, calcOption,        bearingOption,
         skyOption,        fromOption,      mapOption,          outputOption,      sizeOption,
         scaleOption,      unitsOption,     timeOption,         helpOption,        versionOption});
    parser.addOption(mqttOption);
    // This shapes the help text and nothing more: the parser does not count positional arguments.
    // The modes check the number themselves.
    parser.addPositionalArgument(QStringLiteral("FROM TO"),
                                 QStringLiteral("With --calc or --map: the two grid locators."),
                                 QStringLiteral("[--calc FROM TO | --map FROM TO --output FILE]"));

    // Gives the exit code back so that a check can be written as one return statement. The error
    // has to be a whole sentence with its full stop, since the hint follows it directly: "vurn:
    // --units takes km or mi. Try 'vurn --help'."
    const auto usageError = [&program](const QString &error) {
        std::cerr << qPrintable(program) << ": " << qPrintable(error) << " Try '"
                  << qPrintable(program) << " --help'." << std::endl;
        return kExitUsage;
    };
    // parse() reports a failure and leaves the rest to the caller, whereas process() would print
    // its own message and end the program with an exit code other than kExitUsage.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Tested after parsing has succeeded, so --help beside an unknown option is still a usage
    // error with exit code 2. Given together with --version, the help wins.
    if (parser.isSet(helpOption)) {
        // Without an application object the parser cannot know the program's name.
        std::cout << qPrintable(
            parser.helpText().replace(QStringLiteral("<executable_name>"), program));
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::cout << qPrintable(program) << " V" << VURN_VERSION << std::endl;
        return 0;
    }
    // --calc and --map are plain flags without a value, so their FROM and TO arrive here, in the
    // order typed.
    const QStringList positional = parser.positionalArguments();

    // What a window session takes; the modes that open no link take none of it.
    const QList<const QCommandLineOption *> sessionOptions = {
        &portOption,    &speedOption,  &rotatorOption,  &readHeadingOption, &listenOption,
        &udpOption,     &wsjtxOption,  &followDxOption, &trackOption,       &webOption,
        &webCertOption, &webKeyOption, &mqttOption};
    // Gives the name, without dashes, of the first session option set, or an empty string when
    // there is none. First means the order of the list, not of the command line: with --web 8080
    // --port ttyUSB0 the error message names --port. Callers put the dashes in front themselves.
    const auto sessionOptionOf = [&]() -> QString {
        for (const QCommandLineOption *option : sessionOptions) {
            if (parser.isSet(*option))
                return option->names().constFirst();
        }
        return {};
    };

    // The web page's accounts, kept by the network module.
    if (parser.isSet(addUserOption) || parser.isSet(removeUserOption)) {
        // When both account options are given this is true, and the last condition of the check
        // below then refuses the pair with the --add-user message.
        const bool add = parser.isSet(addUserOption);
        if (!positional.isEmpty() || !sessionOptionOf().isEmpty() || parser.isSet(calcOption)
            || parser.isSet(mapOption) || parser.isSet(headlessOption)
            || parser.isSet(listPortsOption) || parser.isSet(listRotatorsOption)
            || (add && parser.isSet(removeUserOption)))
            return usageError(add ? QStringLiteral("--add-user takes --role and nothing else.")
                                  : QStringLiteral("--remove-user takes nothing else."));
        // One comparison covers two mistakes. Adding without a role compares true with false, and
        // removing with a role compares false with true; both are refused. The other two
        // combinations pass.
        if (add != parser.isSet(roleOption))
            return usageError(
                add ? QStringLiteral("--add-user needs --role view, control or admin.")
                    : QStringLiteral("--role goes with --add-user."));
        if (add) {
            // The role is handed over as typed, so its spelling is not checked on this side.
            const auto addUser =
                Resolve<VurnAddUserFunction>(modules, module::kNetwork, "vurnAddUser", program);
            // The entry takes plain character pointers into temporary byte arrays. Those live
            // until the full expression ends, thus through the call, but a pointer kept after the
            // return would dangle.
            return addUser ? addUser(parser.value(addUserOption).toUtf8().constData(),
                                     parser.value(roleOption).toUtf8().constData())
                           : kExitNoWindow;
        }
        const auto removeUser =
            Resolve<VurnRemoveUserFunction>(modules, module::kNetwork, "vurnRemoveUser", program);
        return removeUser ? removeUser(parser.value(removeUserOption).toUtf8().constData())
                          : kExitNoWindow;
    }
    // The account block has returned by now, so a --role seen here has no --add-user to go with.
    if (parser.isSet(roleOption))
        return usageError(QStringLiteral("--role goes with --add-user."));

    const bool listPorts = parser.isSet(listPortsOption);
    const bool listRotators = parser.isSet(listRotatorsOption);
    if (listPorts || listRotators) {
        // Asking for both lists is refused as well, and the message then names --list-ports, as
        // the first of the two.
        if (!positional.isEmpty() || !sessionOptionOf().isEmpty() || parser.isSet(calcOption)
            || parser.isSet(mapOption) || parser.isSet(headlessOption)
            || (listPorts && listRotators))
            return usageError(QStringLiteral("--%1 takes nothing else.")
                                  .arg(listPorts ? QStringLiteral("list-ports")
                                                 : QStringLiteral("list-rotators")));
        // Both live in the station module: the serial-port library and
        // Hamlib would slow every vurn --calc.
        const auto list =
            Resolve<VurnListFunction>(modules, module::kStation,
                                      listPorts ? "vurnListPorts" : "vurnListRotators", program);
        // The listing function's result becomes the exit code of the program.
        return list ? list() : kExitNoWindow;
    }

    const QString timeError =
        QStringLiteral("--time takes a UTC moment such as 2024-06-21T12:00:00Z.");

    // --sky, like --bearing, never constructs the application.
    if (parser.isSet(skyOption)) {
        // Modes that come later in main are turned away here. Without this check --sky would win
        // by its place in the order, and the other mode would be dropped in silence.
        if (parser.isSet(bearingOption) || parser.isSet(calcOption) || parser.isSet(mapOption)
            || parser.isSet(headlessOption))
            return usageError(
                QStringLiteral("--sky goes with no --bearing, --calc, --map or --headless."));
        if (!positional.isEmpty())
            return usageError(QStringLiteral("--sky takes one body, such as --sky moon."));
        // The message names the offending option: --sky moon --port ttyUSB0 ends with "so it takes
        // no --port."
        if (const QString option = sessionOptionOf(); !option.isEmpty())
            return usageError(
                QStringLiteral("--sky sends nothing, so it takes no --%1.").arg(option));
        if (parser.isSet(outputOption) || parser.isSet(sizeOption) || parser.isSet(unitsOption))
            return usageError(QStringLiteral("--output, --size and --units go with --map."));
        if (parser.isSet(scaleOption))
            return usageError(QStringLiteral("--scale goes with --map."));
        // Without --time this stays an invalid QDateTime and is passed on as such, which stands
        // for no moment given. A text that ParseMapTime cannot read also gives an invalid one, so
        // it must be refused here, or a typing error would look like a missing option.
        QDateTime time;
        if (parser.isSet(timeOption)) {
            time = ParseMapTime(parser.value(timeOption));
            if (!time.isValid())
                return usageError(timeError);
        }
        // An empty optional means that --from was not given. An empty text after --from is still a
        // value and is passed on as one, so the two cases stay apart.
        return vurn::RunCommandLineSky(parser.value(skyOption),
                                       parser.isSet(fromOption)
                                           ? std::optional(parser.value(fromOption))
                                           : std::nullopt,
                                       time, std::cout, std::cerr);
    }

    // --bearing, like --calc, never constructs the application.
    if (parser.isSet(bearingOption)) {
        // --sky needs no mention, since its block has already returned.
        if (parser.isSet(calcOption) || parser.isSet(mapOption) || parser.isSet(headlessOption))
            return usageError(
                QStringLiteral("--bearing goes with no --calc, --map or --headless."));
        if (!positional.isEmpty())
            return usageError(QStringLiteral("--bearing takes one call, such as --bearing G4ABC."));
        if (const QString option = sessionOptionOf(); !option.isEmpty())
            return usageError(
                QStringLiteral("--bearing sends nothing, so it takes no --%1.").arg(option));
        return vurn::RunCommandLineBearing(parser.value(bearingOption),
                                           parser.isSet(fromOption)
                                               ? std::optional(parser.value(fromOption))
                                               : std::nullopt,
                                           std::cout, std::cerr);
    }
    // Both modes that take --from have returned, so one that is still set here belongs to nothing.
    if (parser.isSet(fromOption))
        return usageError(QStringLiteral("--from goes with --bearing or --sky."));

    // --map draws in a module of its own, on no display and no serial port.
    if (parser.isSet(mapOption)) {
        if (parser.isSet(calcOption))
            return usageError(QStringLiteral("--map and --calc do not go together."));
        if (parser.isSet(headlessOption))
            return usageError(QStringLiteral("--map and --headless do not go together."));
        if (positional.size() != 2)
            return usageError(QStringLiteral("--map takes two locators, FROM and TO."));
        if (const QString option = sessionOptionOf(); !option.isEmpty())
            return usageError(
                QStringLiteral("--map sends nothing, so it takes no --%1.").arg(option));
        // The second test catches --output "", which counts as set but names no file.
        if (!parser.isSet(outputOption) || parser.value(outputOption).isEmpty())
            return usageError(QStringLiteral("--map needs --output FILE."));
        // Fields whose option is absent keep the defaults of MapCommand. The range checks below
        // run on those defaults too, so a change to them must stay within the limits.
        MapCommand command;
        command.from = positional[0].toUtf8();
        command.to = positional[1].toUtf8();
        // encodeName gives the bytes the file system expects for a name, while the locators above
        // go as UTF-8. A lone - for standard output passes through unchanged.
        command.output = QFile::encodeName(parser.value(outputOption));
        // Starts true so that a missing --size passes. toInt sets it to false for a text such as
        // 80x, which tells a bad number from one out of range, though both get the same message.
        bool sizeIsNumber = true;
        if (parser.isSet(sizeOption))
            command.sizePx = parser.value(sizeOption).toInt(&sizeIsNumber);
        if (!sizeIsNumber || command.sizePx < kMapSmallestPx || command.sizePx > kMapLargestPx)
            return usageError(QStringLiteral("--size takes %1 to %2 pixels.")
                                  .arg(kMapSmallestPx)
                                  .arg(kMapLargestPx));
        bool scaleIsNumber = true;
        if (parser.isSet(scaleOption))
            command.scale = parser.value(scaleOption).toDouble(&scaleIsNumber);
        // The range is written as a negation so that a NaN is refused: both comparisons are false
        // for it, and a test for below 1 or above the limit would let it pass. The division comes
        // last, when the scale is known to be at least 1. With --size 800 --scale 2 the map has
        // 400 pixels, and that figure must not fall below kMapSmallestPx.
        if (!scaleIsNumber || !(command.scale >= 1.0 && command.scale <= kMapLargestScale)
            || command.sizePx / command.scale < kMapSmallestPx)
            return usageError(QStringLiteral("--scale takes 1 to %1, leaving --size / --scale at "
                                             "least %2 pixels.")
                                  .arg(kMapLargestScale)
                                  .arg(kMapSmallestPx));
        // Without --units the value is empty, which leaves kilometres false and so means miles.
        // The comparison minds case: KM is refused.
        const QString unit = parser.value(unitsOption);
        if (parser.isSet(unitsOption) && unit != QLatin1String("km") && unit != QLatin1String("mi"))
            return usageError(QStringLiteral("--units takes km or mi."));
        command.kilometres = unit == QLatin1String("km");
        if (parser.isSet(timeOption)) {
            command.time = ParseMapTime(parser.value(timeOption));
            if (!command.time.isValid())
                return usageError(timeError);
        }
        // The module is loaded after the checks, so a wrong command line ends with exit code 2
        // even where the module is missing.
        const auto render =
            Resolve<VurnRenderMapFunction>(modules, module::kMapCommand, "vurnRenderMap", program);
        if (!render)
            return kExitNoWindow;
        return render(command);
    }
    // --map has returned, and so has --sky, which shares --time with it. Whatever is left of their
    // options has no mode to serve.
    if (parser.isSet(outputOption) || parser.isSet(sizeOption) || parser.isSet(unitsOption)
        || parser.isSet(timeOption))
        return usageError(QStringLiteral("--output, --size and --units go with --map; --time "
                                         "with --map or --sky."));
    if (parser.isSet(scaleOption))
        return usageError(QStringLiteral("--scale goes with --map."));

    if (parser.isSet(calcOption)) {
        // --calc never constructs the application: no display, no serial port.
        if (parser.isSet(headlessOption))
            return usageError(QStringLiteral("--calc and --headless do not go together."));
        if (positional.size() != 2)
            return usageError(QStringLiteral("--calc takes two locators, FROM and TO."));
        if (const QString option = sessionOptionOf(); !option.isEmpty())
            return usageError(
                QStringLiteral("--calc sends nothing, so it takes no --%1.").arg(option));
        // The function writes to the streams it is handed, and its result is the exit code.
        return vurn::RunCommandLineCalc(positional[0].toStdString(), positional[1].toStdString(),
                                        std::cout, std::cerr);
    }

    // The modes that take locators have returned, so a bare word is a mistake here: vurn JO65
    // answers "Unexpected argument 'JO65'."
    if (!positional.isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(positional.first()));
    // Records what the command line said and nothing else. The fields for options with a value are
    // filled when the option is present, so the station or window that receives the choice can
    // tell an option left out from one given.
    CommandLineChoice choice;
    if (parser.isSet(portOption)) {
        // Trimmed before the test, so a port of blanks counts as empty. Whether the device exists
        // is not looked at here.
        choice.port = parser.value(portOption).trimmed();
        if (choice.port->isEmpty())
            return usageError(QStringLiteral("--port needs a device, such as /dev/ttyUSB0."));
    }
    if (parser.isSet(speedOption)) {
        qint32 speed = 0;
        // An empty problem means the text was accepted and speed holds its number. The choice is
        // filled after that, so it does not carry a rejected speed. modelProblem below also
        // reports success with an empty text.
        if (const QString problem = speedTextProblem(parser.value(speedOption), &speed);
            !problem.isEmpty())
            return usageError(QStringLiteral("--speed: %1").arg(problem));
        choice.speed = speed;
    }
    if (parser.isSet(rotatorOption)) {
        choice.model = parser.value(rotatorOption).trimmed();
        if (const QString problem = modelProblem(*choice.model); !problem.isEmpty())
            return usageError(QStringLiteral("--rotator: %1").arg(problem));
    }
    if (parser.isSet(listenOption)) {
        // The parse is a check of form: its result is dropped, and the choice carries the trimmed
        // text. --wsjtx, --web and --mqtt are handled the same way.
        choice.listen = parser.value(listenOption).trimmed();
        if (!parseListenAddress(*choice.listen))
            return usageError(QStringLiteral("--listen takes [ADDRESS:]PORT, such as 4533 or "
                                             "127.0.0.1:4533."));
    }
    if (parser.isSet(wsjtxOption)) {
        choice.wsjtx = parser.value(wsjtxOption).trimmed();
        if (!parseListenAddress(*choice.wsjtx))
            return usageError(QStringLiteral("--wsjtx takes [ADDRESS:]PORT, such as 2237, "
                                             "127.0.0.1:2237 or 224.0.0.73:2237."));
    }
    if (parser.isSet(webOption)) {
        choice.web = parser.value(webOption).trimmed();
        if (!parseListenAddress(*choice.web))
            return usageError(QStringLiteral("--web takes [ADDRESS:]PORT, such as 8080 or "
                                             "0.0.0.0:8443."));
    }
    if (parser.isSet(mqttOption)) {
        choice.mqtt = parser.value(mqttOption).trimmed();
        // A broker is a place to connect to, not one to listen on, so it has a parser of its own.
        if (!parseBrokerAddress(*choice.mqtt))
            return usageError(QStringLiteral("--mqtt takes HOST:PORT, such as 127.0.0.1:1883."));
    }
    if (parser.isSet(trackOption)) {
        if (!parser.isSet(headlessOption))
            return usageError(QStringLiteral("--track goes with --headless."));
        // Lower case is stored as well as tested: --track Moon is accepted and reaches the station
        // as moon.
        choice.track = parser.value(trackOption).trimmed().toLower();
        if (!vurn::SkyBodyNamed(choice.track->toStdString()))
            return usageError(QStringLiteral("--track takes sun or moon."));
    }
    // Unequal means that one was given without the other. Past this line both are set or neither
    // is, so testing the certificate alone is enough below.
    if (parser.isSet(webCertOption) != parser.isSet(webKeyOption))
        return usageError(QStringLiteral("--web-cert and --web-key go together."));
    if (parser.isSet(webCertOption)) {
        choice.webCertificate = parser.value(webCertOption);
        choice.webKey = parser.value(webKeyOption);
    }
    // For these three flags false says that the option was absent.
    choice.readHeading = parser.isSet(readHeadingOption);
    choice.udp = parser.isSet(udpOption);
    choice.followDx = parser.isSet(followDxOption);
    // Held in a variable of main so that the pointer from constData() stays good for as long as
    // the station or the window runs.
    const QByteArray folder = QFile::encodeName(modules.folder());
    if (parser.isSet(headlessOption)) {
        // argc goes by address because a Qt application object takes it by reference and needs it
        // and argv for its whole life. main's own variables last that long, and so does the
        // choice.
        const auto run =
            Resolve<VurnRunHeadlessFunction>(modules, module::kStation, "vurnRunHeadless", program);
        return run ? run(&argc, argv, &choice, folder.constData()) : kExitNoWindow;
    }
    // The window is what remains when no other mode was asked for; vurn without arguments comes
    // here with nothing set in the choice.
    const auto run =
        Resolve<VurnRunWindowFunction>(modules, module::kWindow, "vurnRunWindow", program);
    return run ? run(&argc, argv, &choice, folder.constData()) : kExitNoWindow;
}
