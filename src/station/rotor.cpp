#include "station/rotor.h"

#include "rotator/rotatorlink.h"
#include "geometry/azimuth.h"
#include "logging/logging.h"
#include "rotator/rotatorcommand.h"
#include "station/linkfactory.h"

#include <QFileInfo>

#include <cmath>
#include <tuple>

namespace {

// How the report of a lost link ends where the rotor reopens it by itself.
const QString kReopenAdvice = QStringLiteral("VURN opens it again as soon as it returns.");

// Whether two names mean the same device: the same text, or links to the
// same file (a /dev/serial/by-id name and the /dev/ttyUSB0 it points to).
bool sameDevice(const QString &one, const QString &other)
{
    const QString canonical = QFileInfo(one).canonicalFilePath();
    return one == other
           || (!canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath());
}

} // namespace

Rotor::Rotor(const ControllerChoice &choice, QObject *parent)
    : QObject(parent)
    , m_choice(choice)
{
    m_reopenTimer.setInterval(kReopenInterval);
    connect(&m_reopenTimer, &QTimer::timeout, this, &Rotor::reopenLink);
    m_trackTimer.setInterval(kTrackInterval);
    connect(&m_trackTimer, &QTimer::timeout, this, &Rotor::followBody);
}

Rotor::~Rotor()
{
    if (m_link)
        m_link->closeLink();
}

QString Rotor::name() const
{
    return m_choice.name;
}

bool Rotor::linkAvailable() const
{
    return m_link && m_linkState == LinkState::Open;
}

QString Rotor::openLink(const QString &missingAdvice)
{
    QString report;
    std::unique_ptr<RotatorLink> link = prepareLink(m_choice, missingAdvice, &report);
    if (!link)
        return report;
    useLink(std::move(link));
    return {};
}

void Rotor::keepTryingLink()
{
    if (m_linkState != LinkState::Open)
        startReopening();
}

std::unique_ptr<RotatorLink> Rotor::prepareLink(const ControllerChoice &choice,
                                                const QString &missingAdvice, QString *report)
{
    std::unique_ptr<RotatorLink> link(createLink(choice, missingAdvice, nullptr));
    const auto firstReport =
        connect(link.get(), &RotatorLink::failed, this, [report](const QString &text) {
            if (report->isEmpty())
                *report = text;
        });
    // A controller holds its device exclusively: the link in use lets go
    // of it first when the new one wants the same.
    const bool takeOver = m_link && sameDevice(link->device(), m_link->device());
    if (takeOver)
        m_link->closeLink();
    if (!link->openLink()) {
        // The link in use reports for itself should it not come back.
        if (takeOver)
            m_link->openLink();
        m_unworkableReport = link->openCannotWork() ? *report : QString();
        return nullptr;
    }
    m_unworkableReport.clear();
    disconnect(firstReport);
    return link;
}

bool Rotor::needsNewLink(const ControllerChoice &choice) const
{
    return !linkAvailable() || choice.model != m_choice.model
           || choice.device() != m_choice.device() || choice.baudRate() != m_choice.baudRate();
}

void Rotor::adopt(const ControllerChoice &choice, std::unique_ptr<RotatorLink> link)
{
    m_choice = choice;
    if (link)
        useLink(std::move(link));
    else if (m_link)
        followHeading();
}

void Rotor::useLink(std::unique_ptr<RotatorLink> link)
{
    m_reopenTimer.stop();
    if (m_link)
        m_link->closeLink();
    m_link = std::move(link);
    connect(m_link.get(), &RotatorLink::failed, this, &Rotor::handleLinkFailure);
    connect(m_link.get(), &RotatorLink::elevationRead, this, &Rotor::takeElevationReading);
    connect(m_link.get(), &RotatorLink::headingRead, this, &Rotor::takeReading);
    connect(m_link.get(), &RotatorLink::reopened, this, &Rotor::linkReopened);
    followHeading();
    setLinkState(LinkState::Open);
}

void Rotor::takeElevationReading(double controllerElevationDeg)
{
    m_readingElevationDeg = controllerElevationDeg;
}

void Rotor::takeReading(double controllerDeg)
{
    const std::optional<double> controllerElevationDeg =
        std::exchange(m_readingElevationDeg, std::nullopt);
    // A controller that answers a position it cannot be at is not
    // believed: the last good reading ages and goes stale instead.
    const auto [minDeg, maxDeg] = azimuthRange();
    if (!(controllerDeg >= minDeg && controllerDeg <= maxDeg)) {
        if (m_droppedReadings++ == 0)
            qCWarning(lcStation,
                      "ignored a reading of %g degrees from the controller of %s, "
                      "which turns from %g to %g degrees.",
                      controllerDeg, qUtf8Printable(name()), minDeg, maxDeg);
        return;
    }
    m_controllerHeading = vurn::ControllerPosition{controllerDeg, controllerElevationDeg};
    // The bearing: the controller's position with the antenna's offset,
    // over the top where the elevation is past the zenith, and for an
    // antenna that works both ways, the way that was asked for. A plain
    // rotor reports as it reads: 360 stays 360.
    const vurn::AntennaPointing pointing =
        vurn::PointingOf(*m_controllerHeading, geometry(m_sentBothWays), m_target);
    m_headingDeg = pointing.azimuthDeg;
    m_elevationDeg = hasElevation() ? pointing.elevationDeg : std::nullopt;
    m_headingRead.start();
    emit headingChanged(pointing.azimuthDeg);
}

std::optional<qint64> Rotor::headingAgeMs() const
{
    if (!m_headingDeg)
        return std::nullopt;
    return m_headingRead.elapsed();
}

void Rotor::followHeading()
{
    m_link->setElevation(m_choice.elevation);
    m_link->setHeadingReading(m_choice.readHeading);
    if (!m_choice.readHeading) {
        m_headingDeg.reset();
        m_elevationDeg.reset();
        m_controllerHeading.reset();
    }
}

void Rotor::setLinkState(LinkState state)
{
    if (state == m_linkState)
        return;
    m_linkState = state;
    emit linkStateChanged(state);
}

void Rotor::handleLinkFailure(const QString &report)
{
    if (m_choice.reconnect) {
        if (m_linkState == LinkState::Lost)
            return;
        startReopening();
        // Nothing is for the user to do but wait, or mend the cable.
        QString lost = report;
        for (const QString &advice :
             {RotatorLink::kStartAgainAdvice, RotatorLink::kNextCommandAdvice}) {
            if (lost.endsWith(advice))
                lost = lost.left(lost.size() - advice.size()) + kReopenAdvice;
        }
        emit linkFailed(lost, false);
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

void Rotor::startReopening()
{
    if (m_link)
        m_link->closeLink();
    setLinkState(LinkState::Lost);
    m_reopenTimer.start();
}

void Rotor::reopenLink()
{
    // The same device name, opened anew: a /dev/serial/by-id name finds the
    // adapter again wherever it was plugged back in. Nothing is reported
    // while it stays away; the outage was reported once.
    QString report;
    std::unique_ptr<RotatorLink> link = prepareLink(m_choice, {}, &report);
    if (!link)
        return;
    m_link.reset();
    useLink(std::move(link));
    qCInfo(lcStation, "the controller on %s is back.", qUtf8Printable(device()));
}

std::pair<double, double> Rotor::azimuthRange() const
{
    const ControllerKind kind = controllerKind(m_choice.model);
    return m_choice.azimuthRange(m_link ? m_link->azimuthRange()
                                        : std::pair(kind.minAzimuthDeg, kind.maxAzimuthDeg));
}

std::pair<double, double> Rotor::elevationRange() const
{
    return m_choice.elevationRange(m_link ? m_link->elevationRange()
                                          : std::pair(kHorizonDeg, kZenithDeg));
}

vurn::RotorGeometry Rotor::geometry(bool bothWays) const
{
    vurn::RotorGeometry rotor;
    rotor.offsetDeg = m_choice.offsetDeg;
    rotor.bidirectional = m_choice.bidirectional || bothWays;
    if (m_choice.hasOwnRange())
        std::tie(rotor.minDeg, rotor.maxDeg) = azimuthRange();
    rotor.hasElevation = m_choice.elevation;
    if (rotor.hasElevation)
        std::tie(rotor.minElevationDeg, rotor.maxElevationDeg) = elevationRange();
    rotor.azimuthSpeedDegPerS = m_choice.azimuthSpeedDegPerS;
    rotor.elevationSpeedDegPerS = m_choice.elevationSpeedDegPerS;
    return rotor;
}

namespace {

// The bearing an aim turns the antenna to.
double bearingOf(const Aim &aim)
{
    return aim.path == Aim::Path::Long ? vurn::LongPath(aim.azimuthDeg) : aim.azimuthDeg;
}

} // namespace

std::optional<vurn::ControllerPosition> Rotor::plan(const Aim &aim) const
{
    const vurn::RotorGeometry rotor = geometry(aim.path == Aim::Path::BothWays);
    // Where the controller is: its heading, else where it was last sent.
    const std::optional<vurn::ControllerPosition> from =
        m_controllerHeading ? m_controllerHeading : m_sentController;
    return vurn::PlanAim(bearingOf(aim), hasElevation() ? aim.elevationDeg : std::nullopt, rotor,
                         from);
}

QString Rotor::refusal(const Aim &aim) const
{
    const std::optional<vurn::ControllerPosition> controller = plan(aim);
    if (!controller) {
        const auto [minDeg, maxDeg] = azimuthRange();
        const auto [minElevationDeg, maxElevationDeg] = elevationRange();
        if (hasElevation() && aim.elevationDeg
            && !(*aim.elevationDeg >= minElevationDeg && *aim.elevationDeg <= maxElevationDeg))
            return QStringLiteral("The rotor %1 cannot raise the antenna to %2° of elevation: it "
                                  "turns from %3° to %4°.")
                .arg(name())
                .arg(*aim.elevationDeg)
                .arg(minElevationDeg)
                .arg(maxElevationDeg);
        return QStringLiteral("The rotor %1 cannot point the antenna to %2°: its controller turns "
                              "from %3° to %4°.")
            .arg(name())
            .arg(bearingOf(aim))
            .arg(minDeg)
            .arg(maxDeg);
    }
    if (!m_link)
        return {};
    return geometry(aim.path == Aim::Path::BothWays).isPlain()
               ? m_link->refusal(controller->azimuthDeg)
               : m_link->positionRefusal(controller->azimuthDeg);
}

bool Rotor::withinTolerance(double bearingDeg, std::optional<double> elevationDeg) const
{
    if (m_choice.toleranceDeg <= 0.0 || !m_sentDeg
        || elevationDeg.has_value() != m_sentElevationDeg.has_value())
        return false;
    const double apartDeg = elevationDeg ? vurn::SkyAngleBetween(bearingDeg, *elevationDeg,
                                                                 *m_sentDeg, *m_sentElevationDeg)
                                         : vurn::AngleBetween(bearingDeg, *m_sentDeg);
    return apartDeg <= m_choice.toleranceDeg;
}

TurnResult Rotor::turn(const Aim &aim)
{
    endTracking(QStringLiteral("another aim arrived"));
    return turnAim(aim);
}

void Rotor::track(vurn::SkyBody body, double latitudeDeg, double longitudeDeg)
{
    m_trackedBody = body;
    m_observerLatitudeDeg = latitudeDeg;
    m_observerLongitudeDeg = longitudeDeg;
    m_trackTimer.start();
    emit trackingChanged({});
    followBody();
}

void Rotor::endTracking(const QString &why)
{
    if (!m_trackedBody)
        return;
    const QString body = *m_trackedBody == vurn::SkyBody::Sun ? QStringLiteral("the Sun")
                                                              : QStringLiteral("the Moon");
    m_trackedBody.reset();
    m_trackTimer.stop();
    emit trackingChanged(QStringLiteral("%1 no longer follows %2: %3.").arg(name(), body, why));
}

void Rotor::followBody()
{
    const vurn::SkyPosition body =
        vurn::SkyPositionOf(*m_trackedBody, m_observerLatitudeDeg, m_observerLongitudeDeg,
                            std::chrono::system_clock::now());
    const double lowestDeg = hasElevation() ? elevationRange().first : kHorizonDeg;
    if (body.elevationDeg < lowestDeg)
        return;
    Aim aim{vurn::WrapAzimuth(std::round(body.azimuthDeg))};
    if (hasElevation())
        aim.elevationDeg = std::round(body.elevationDeg);
    // A refusal or a lost link is tried again at the next aim.
    turnAim(aim);
}

TurnResult Rotor::turnAim(const Aim &asked)
{
    if (!linkAvailable())
        return {TurnOutcome::NoLink, {}, false};
    // An azimuth alone (the window's Rotate, a logger) leaves the antenna's
    // elevation where it is: the one read, else the one last sent. Hamlib
    // must be given an elevation with every turn, and over the top the
    // azimuth alone would point the antenna the other way.
    Aim aim = asked;
    if (hasElevation() && !aim.elevationDeg)
        aim.elevationDeg = m_elevationDeg ? m_elevationDeg : m_sentElevationDeg;
    if (QString why = refusal(aim); !why.isEmpty())
        return {TurnOutcome::Refused, why, false};
    const double bearingDeg = bearingOf(aim);
    const std::optional<double> elevationDeg = hasElevation() ? aim.elevationDeg : std::nullopt;
    const bool held = withinTolerance(bearingDeg, elevationDeg);
    if (bearingDeg != m_target || elevationDeg != m_targetElevationDeg) {
        m_target = bearingDeg;
        m_targetElevationDeg = elevationDeg;
        emit targetChanged(m_target);
    }
    if (held)
        return {TurnOutcome::Done, {}, false};
    m_sentController = plan(aim);
    if (m_sentController->elevationDeg)
        m_link->turnTo(m_sentController->azimuthDeg, *m_sentController->elevationDeg);
    else
        m_link->turnTo(m_sentController->azimuthDeg);
    m_sentBothWays = aim.path == Aim::Path::BothWays;
    m_sentDeg = bearingDeg;
    m_sentElevationDeg = elevationDeg;
    m_stopped = false;
    emit sentChanged();
    return {TurnOutcome::Done, {}, true};
}

bool Rotor::canMove() const
{
    return linkAvailable() && m_link->canMove();
}

TurnResult Rotor::move(Move way, int speed)
{
    const auto direction = static_cast<vurn::MoveDirection>(static_cast<int>(way));
    const bool elevation = vurn::MovesElevation(direction);
    if (!linkAvailable())
        return {TurnOutcome::NoLink, {}, false};
    if (!m_link->canMove())
        return {TurnOutcome::Refused,
                QStringLiteral("The controller of the rotor %1 cannot move the antenna one way; "
                               "turn it to a bearing instead.")
                    .arg(name())};
    if (elevation && !hasElevation())
        return {TurnOutcome::Refused,
                QStringLiteral("The rotor %1 turns in azimuth only.").arg(name())};
    endTracking(QStringLiteral("another aim arrived"));
    m_link->move(direction, speed);
    // The antenna goes nowhere in particular: nothing was sent to a
    // position, and the next turn is planned from the heading read.
    m_sentDeg.reset();
    m_sentElevationDeg.reset();
    m_sentController.reset();
    m_stopped = false;
    emit sentChanged();
    return {TurnOutcome::Done, {}, true};
}

void Rotor::stop()
{
    endTracking(QStringLiteral("it was stopped"));
    if (!linkAvailable())
        return;
    m_link->stop();
    m_sentDeg.reset();
    m_sentElevationDeg.reset();
    m_stopped = true;
    emit sentChanged();
}
