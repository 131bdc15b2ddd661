#include "station/commandlinechoice.h"

#include "station/settingschecks.h"
#include "station/settingskeys.h"
#include "station/settingsreader.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

using namespace SettingsKeys;

StationSettings applyCommandLine(StationSettings file, const CommandLineChoice &commandLine)
{
    ControllerChoice &controller = file.controller;
    if (commandLine.model && *commandLine.model != controller.model) {
        // Another controller: the file's port and speed were meant for the old one.
        controller.model = *commandLine.model;
        controller.port.clear();
        controller.speed.reset();
    }
    if (commandLine.port) {
        file.portOverride = StationSettings::PortOverride{*commandLine.port, controller.port};
        controller.port = *commandLine.port;
    }
    if (commandLine.speed)
        controller.speed = commandLine.speed;
    controller.readHeading = controller.readHeading || commandLine.readHeading;
    if (commandLine.listen)
        file.network.listen = *commandLine.listen;
    file.network.udp = file.network.udp || commandLine.udp;
    if (commandLine.wsjtx)
        file.wsjtx.listen = *commandLine.wsjtx;
    file.wsjtx.follow = file.wsjtx.follow || commandLine.followDx;
    if (commandLine.web)
        file.web.listen = *commandLine.web;
    if (commandLine.webCertificate)
        file.web.certificate = *commandLine.webCertificate;
    if (commandLine.webKey)
        file.web.key = *commandLine.webKey;
    if (const auto broker =
            commandLine.mqtt ? parseBrokerAddress(*commandLine.mqtt) : std::nullopt) {
        file.mqtt.host = broker->first;
        file.mqtt.port = broker->second;
    }
    return file;
}

QString remainingProblems(const LoadedSettings &loaded, const CommandLineChoice &commandLine)
{
    // What the command line gives in place of a bad value makes it moot;
    // --read-heading and --udp turn on, so they stand in for any value too.
    const QList<QPair<QString, bool>> overridden = {
        {kModelKey, commandLine.model.has_value()},
        {kSpeedKey, commandLine.speed.has_value() || commandLine.model.has_value()},
        {kHeadingKey, commandLine.readHeading},
        {kListenKey, commandLine.listen.has_value()},
        {kUdpKey, commandLine.udp},
        {kWsjtxListenKey, commandLine.wsjtx.has_value()},
        {kWsjtxFollowKey, commandLine.followDx},
        {kWebListenKey, commandLine.web.has_value()},
        {kMqttBrokerKey, commandLine.mqtt.has_value()},
    };
    // A port two servers of the file share may be moved by the command line.
    const StationSettings run = applyCommandLine(loaded.settings, commandLine);
    QStringList standing;
    for (const RotorsProblem &problem : rotorsProblems(run)) {
        if (problem.refused)
            standing << problem.key;
    }
    QStringList reports;
    // --rotator none, or a file's none the command line gives a listener:
    // the command line's own doing, said as such.
    for (const RotorsProblem &problem : noRotorProblems(run)) {
        const bool fromFile =
            std::any_of(loaded.problems.cbegin(), loaded.problems.cend(),
                        [&problem](const auto &entry) { return entry.first == problem.key; });
        if (!fromFile)
            reports << QStringLiteral("The command line asks for what VURN cannot do: [%1] %2: %3")
                           .arg(problem.key.section(QLatin1Char('/'), 0, 0),
                                problem.key.section(QLatin1Char('/'), 1), problem.why);
    }
    for (const auto &[key, report] : loaded.problems) {
        if (loaded.betweenRotors.contains(key)) {
            if (standing.contains(key))
                reports << report;
            continue;
        }
        const auto given =
            std::find_if(overridden.begin(), overridden.end(),
                         [&key = key](const auto &entry) { return entry.first == key; });
        if (given == overridden.end() || !given->second)
            reports << report;
    }
    return reports.join(QLatin1Char('\n'));
}
