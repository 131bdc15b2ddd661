#include "station/station.h"

#include "rotator/rotatorcommand.h"
#include "rotator/rotatorlink.h"
#include "station/linkfactory.h"
#include "station/networkservice.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <iostream>

namespace {

// File name of the network module, in the program's module folder.
const QString kNetworkModule = QStringLiteral("vurn-network");

// A refused request from another program is noted at most this often: a
// logger repeating it must not flood the log.
constexpr qint64 kRefusalNoteIntervalMs = 1000;

// GS-232 has no park position; parking points the antenna north.
constexpr double kParkAzimuthDeg = 0.0;

QString &moduleFolder()
{
    static QString folder;
    return folder;
}

// Whether two names mean the same device: the same text, or links to the
// same file (a /dev/serial/by-id name and the /dev/ttyUSB0 it points to).
bool sameDevice(const QString &one, const QString &other)
{
    const QString canonical = QFileInfo(one).canonicalFilePath();
    return one == other
        || (!canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath());
}

// Whether a choice needs another link than the one in use for `now`.
bool sameLink(const ControllerChoice &now, const ControllerChoice &next)
{
    return next.model == now.model && next.device() == now.device()
           && next.baudRate() == now.baudRate();
}

void note(const QString &text)
{
    std::cerr << "vurn: " << text.toStdString() << std::endl;
}

// The network module's factory, loaded on first use; nothing, and `error`
// says why, when it cannot be loaded.
NetworkServiceFactory *networkFactory(QString *error)
{
    static QPluginLoader loader;
    if (!loader.isLoaded()) {
        loader.setFileName(QDir(moduleFolder()).filePath(kNetworkModule));
        loader.setLoadHints(QLibrary::PreventUnloadHint);
    }
    auto *factory = qobject_cast<NetworkServiceFactory *>(loader.instance());
    if (!factory)
        *error = QStringLiteral("Cannot listen for other programs: the network module is missing "
                                "(%1).")
                     .arg(loader.errorString());
    return factory;
}

// What the network side is to listen on for `choice`; the address is
// checked when the settings are read, so a text that is no address here
// has an empty one, which cannot listen and says so.
NetworkPlan planFor(const NetworkChoice &choice)
{
    NetworkPlan plan;
    if (const auto where = parseListenAddress(choice.listen)) {
        plan.listenAddress = where->first;
        plan.listenPort = where->second;
        plan.listenText = choice.listen;
    }
    plan.udp = choice.udp;
    plan.udpRotor = choice.udpRotor;
    return plan;
}

// `plan` with the web page of `web` added.
NetworkPlan withWeb(NetworkPlan plan, const WebChoice &web)
{
    if (const auto where = parseListenAddress(web.listen)) {
        plan.webAddress = where->first;
        plan.webPort = where->second;
        plan.webListenText = web.listen;
    }
    plan.webCertificate = web.certificate;
    plan.webKey = web.key;
    return plan;
}

} // namespace

QString shownNumber(double value)
{
    return QString::fromStdString(vurn::StrForm(value));
}

Station::Station(const StationSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    m_reopenTimer.setInterval(kReopenInterval);
    connect(&m_reopenTimer, &QTimer::timeout, this, &Station::reopenLink);
}

Station::~Station()
{
    // The network first: nothing may ask the station while it goes.
    m_network.reset();
    if (m_link)
        m_link->closeLink();
}

void Station::setModuleFolder(const QString &folder)
{
    moduleFolder() = folder;
}

QString Station::device() const
{
    return m_settings.controller.device();
}

QString Station::openLink(const QString &missingAdvice)
{
    QString report;
    std::unique_ptr<RotatorLink> link =
        makeOpenLink(m_settings.controller, missingAdvice, &report, nullptr);
    if (!link)
        return report;
    useLink(std::move(link));
    return {};
}

void Station::keepTryingLink()
{
    if (m_linkState != LinkState::Open)
        startReopening();
}

void Station::startReopening()
{
    if (m_link)
        m_link->closeLink();
    setLinkState(LinkState::Lost);
    m_reopenTimer.start();
}

QString Station::openNetwork()
{
    return applyNetwork(m_settings.network, m_settings.web);
}

std::unique_ptr<RotatorLink> Station::makeOpenLink(const ControllerChoice &choice,
                                                   const QString &missingAdvice, QString *report,
                                                   RotatorLink *giveWay)
{
    std::unique_ptr<RotatorLink> link(createLink(choice, missingAdvice, nullptr));
    const auto firstReport = connect(link.get(), &RotatorLink::failed, this,
                                     [report](const QString &text) {
                                         if (report->isEmpty())
                                             *report = text;
                                     });
    // A controller holds its device exclusively: the link in use lets go
    // of it first when the new one wants the same.
    const bool takeOver = giveWay && sameDevice(link->device(), giveWay->device());
    if (takeOver)
        giveWay->closeLink();
    if (!link->openLink()) {
        // The link in use reports for itself should it not come back.
        if (takeOver)
            giveWay->openLink();
        return nullptr;
    }
    disconnect(firstReport);
    return link;
}

void Station::useLink(std::unique_ptr<RotatorLink> link)
{
    m_reopenTimer.stop();
    if (m_link)
        m_link->closeLink();
    m_link = std::move(link);
    m_link->setObjectName(QStringLiteral("MSComm1"));
    connect(m_link.get(), &RotatorLink::failed, this, &Station::handleLinkFailure);
    connect(m_link.get(), &RotatorLink::headingRead, this, [this](double azimuthDeg) {
        m_heading = azimuthDeg;
        emit headingChanged(azimuthDeg);
        tellNetwork();
    });
    followHeading(m_settings.controller.readHeading);
    setLinkState(LinkState::Open);
}

void Station::setLinkState(LinkState state)
{
    if (state == m_linkState)
        return;
    m_linkState = state;
    emit linkStateChanged(state);
    // The range a controller takes is known once it is open.
    tellNetwork();
}

void Station::handleLinkFailure(const QString &report)
{
    if (m_settings.controller.reconnect) {
        if (m_linkState == LinkState::Lost)
            return;
        startReopening();
        emit linkFailed(report, false);
        return;
    }
    if (m_link && m_link->failureIsFinal()) {
        m_link->closeLink();
        setLinkState(LinkState::Closed);
        emit linkFailed(report, true);
        return;
    }
    // The link opens again on the next command by itself.
    emit linkFailed(report, false);
}

void Station::reopenLink()
{
    // The same device name, opened anew: a /dev/serial/by-id name finds the
    // adapter again wherever it was plugged back in. Nothing is reported
    // while it stays away; the outage was reported once.
    QString report;
    std::unique_ptr<RotatorLink> link = makeOpenLink(m_settings.controller, {}, &report, nullptr);
    if (!link)
        return;
    m_link.reset();
    useLink(std::move(link));
    note(QStringLiteral("the controller on %1 is back.").arg(device()));
}

void Station::followHeading(bool readHeading)
{
    m_link->setHeadingReading(readHeading);
    if (!readHeading)
        m_heading.reset();
}

QString Station::apply(const StationSettings &next, const QString &missingAdvice)
{
    const NetworkChoice before = m_settings.network;
    if (const QString report = applyNetwork(next.network, next.web); !report.isEmpty())
        return report;

    const bool newLink = m_linkState != LinkState::Open || !m_link
                         || !sameLink(m_settings.controller, next.controller);
    if (newLink) {
        QString report;
        std::unique_ptr<RotatorLink> link =
            makeOpenLink(next.controller, missingAdvice, &report, m_link.get());
        if (!link) {
            applyNetwork(before, m_settings.web);
            return report;
        }
        m_settings.controller = next.controller;
        useLink(std::move(link));
    } else {
        m_settings.controller = next.controller;
        followHeading(next.controller.readHeading);
    }
    m_settings = next;
    if (const QString error = saveSettings(m_settings); !error.isEmpty())
        note(error);
    emit settingsChanged();
    tellNetwork();
    return {};
}

QString Station::applyNetwork(const NetworkChoice &network, const WebChoice &web)
{
    const NetworkPlan plan = withWeb(planFor(network), web);
    if (!network.listen.isEmpty() && plan.listenPort == 0)
        return QStringLiteral("Cannot listen for rotctld clients on %1: write [ADDRESS:]PORT.")
            .arg(network.listen);
    if (!web.listen.isEmpty() && plan.webPort == 0)
        return QStringLiteral("Cannot serve the web page on %1: write [ADDRESS:]PORT.").arg(web.listen);
    if (!m_network) {
        // Made on first use: a station that lets no other program in never
        // loads the network code at all.
        if (!plan.wantsAny())
            return {};
        QString error;
        NetworkServiceFactory *factory = networkFactory(&error);
        if (!factory)
            return error;
        m_network = factory->createService(this);
    }
    return m_network->apply(plan);
}

void Station::tellNetwork()
{
    if (m_network)
        m_network->stationChanged();
}

void Station::setTarget(double azimuthDeg)
{
    m_target = azimuthDeg;
    emit targetChanged(m_target);
    tellNetwork();
}

QString Station::rotate()
{
    if (!m_link || m_linkState != LinkState::Open)
        return {};
    if (QString refusal = m_link->refusal(m_target); !refusal.isEmpty())
        return refusal;
    m_link->turnTo(m_target);
    return {};
}

QString Station::jogClockwise()
{
    setTarget(vurn::JogCW(m_target));
    return rotate();
}

QString Station::jogAnticlockwise()
{
    setTarget(vurn::JogCCW(m_target));
    return rotate();
}

QString Station::longPath()
{
    setTarget(vurn::LongPath(m_target));
    return rotate();
}

QString Station::turnTo(double azimuthDeg)
{
    setTarget(azimuthDeg);
    return rotate();
}

void Station::stopRotator()
{
    if (m_link && m_linkState == LinkState::Open)
        m_link->stop();
}

StationAccess::Outcome Station::turn(double azimuthDeg)
{
    if (!linkAvailable())
        return remote(Outcome::NoLink, QStringLiteral("a turn to %1").arg(azimuthDeg));
    if (const QString refusal = m_link->refusal(azimuthDeg); !refusal.isEmpty())
        return remote(Outcome::Refused, refusal);
    turnTo(azimuthDeg);
    return Outcome::Done;
}

StationAccess::Outcome Station::stop()
{
    if (!linkAvailable())
        return remote(Outcome::NoLink, QStringLiteral("a stop"));
    stopRotator();
    return Outcome::Done;
}

StationAccess::Outcome Station::park()
{
    return turn(kParkAzimuthDeg);
}

StationAccess::Outcome Station::remote(Outcome outcome, const QString &what)
{
    ++m_refusedRequests;
    if (!m_lastRefusalNote.isValid() || m_lastRefusalNote.hasExpired(kRefusalNoteIntervalMs)) {
        m_lastRefusalNote.start();
        note(outcome == Outcome::NoLink
                 ? QStringLiteral("ignored a request from another program (%1): the controller "
                                  "is not connected.")
                       .arg(what)
                 : QStringLiteral("ignored a request from another program: %1").arg(what));
    }
    return outcome;
}

double Station::position() const
{
    return m_heading.value_or(m_target);
}

std::pair<double, double> Station::azimuthRange() const
{
    if (m_link)
        return m_link->azimuthRange();
    const ControllerKind kind = controllerKind(m_settings.controller.model);
    return {kind.minAzimuthDeg, kind.maxAzimuthDeg};
}

bool Station::linkAvailable() const
{
    return m_link && m_linkState == LinkState::Open;
}

QString Station::linkStateText() const
{
    switch (m_linkState) {
    case LinkState::Open:
        return QStringLiteral("open");
    case LinkState::Lost:
        return QStringLiteral("lost");
    case LinkState::Closed:
        break;
    }
    return QStringLiteral("closed");
}

StationAccess::Outcome Station::jog(bool clockwise)
{
    return turn(clockwise ? vurn::JogCW(m_target) : vurn::JogCCW(m_target));
}

StationAccess::Outcome Station::turnLongPath()
{
    return turn(vurn::LongPath(m_target));
}
