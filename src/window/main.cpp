// Starts VURN: reads the command line, opens the rotator port and shows the
// window.

#include "rotator/rotatorport.h"
#include "window/vurnfrm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <iostream>

namespace {

constexpr int kExitPortFailed = 1; // the serial line failed; the form reported it
constexpr int kExitUsage = 2;      // the command line was not understood

int RunWindow(int &argc, char **argv, const QString &device)
{
    QApplication app(argc, argv);
    VURNFrm form(device);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("vurn"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VURN_VERSION));

    // The command line is read before any application object exists, so that
    // what needs no window never needs a display either.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("vurn"))).fileName();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Great-circle azimuth and distance between two Maidenhead locators, and the\n"
        "turn-to-azimuth command to a GS-232 rotator controller."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Serial device of the rotator controller (default %1, serial port 11).")
            .arg(RotatorPort::defaultDevice()),
        QStringLiteral("DEVICE"), RotatorPort::defaultDevice());
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    parser.addOptions({portOption, helpOption, versionOption});

    const auto usageError = [&program](const QString &error) {
        std::cerr << qPrintable(program) << ": " << qPrintable(error) << " Try '"
                  << qPrintable(program) << " --help'." << std::endl;
        return kExitUsage;
    };
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));

    if (parser.isSet(helpOption)) {
        // Without an application object the parser cannot know the program's name.
        std::cout << qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                          program));
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::cout << qPrintable(program) << ' ' << VURN_VERSION << std::endl;
        return 0;
    }
    return RunWindow(argc, argv, parser.value(portOption));
}
