#include "station/rotor.h"

#include "rotator/rotatorlink.h"
#include "geometry/azimuth.h"
#include "station/linkfactory.h"

#include <QFileInfo>

#include <iostream>
#include <tuple>

namespace {

constexpr double kHalfTurnDeg = 180.0;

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
    const auto firstReport = connect(link.get(), &RotatorLink::failed, this,
                                     [report](const QString &text) {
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
    return !linkAvailable() || choice.model != m_choice.model || choice.device() != m_choice.device()
           || choice.baudRate() != m_choice.baudRate();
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
    connect(m_link.get(), &RotatorLink::headingRead, this, &Rotor::takeReading);
    connect(m_link.get(), &RotatorLink::reopened, this, &Rotor::linkReopened);
    followHeading();
    setLinkState(LinkState::Open);
}

void Rotor::takeReading(double controllerDeg)
{
    // A controller that answers a position it cannot be at is not
    // believed: the last good reading ages and goes stale instead.
    const auto [minDeg, maxDeg] = azimuthRange();
    if (!(controllerDeg >= minDeg && controllerDeg <= maxDeg)) {
        if (m_droppedReadings++ == 0)
            std::cerr << "vurn: ignored a reading of " << controllerDeg << " degrees from the "
                      << "controller of " << name().toStdString() << ", which turns from "
                      << minDeg << " to " << maxDeg << " degrees." << std::endl;
        return;
    }
    m_controllerHeadingDeg = controllerDeg;
    // The bearing: the controller's position with the antenna's offset, and
    // for an antenna that works both ways, the way that was asked for.
    const vurn::RotorGeometry rotor = geometry(m_sentBothWays);
    double bearingDeg = vurn::WrapAzimuth(controllerDeg + rotor.offsetDeg);
    if (rotor.bidirectional) {
        const double backDeg = vurn::WrapAzimuth(bearingDeg + kHalfTurnDeg);
        if (vurn::AngleBetween(backDeg, m_target) < vurn::AngleBetween(bearingDeg, m_target))
            bearingDeg = backDeg;
    }
    // A plain rotor reports as it reads: 360 stays 360.
    if (rotor.isPlain())
        bearingDeg = controllerDeg;
    m_headingDeg = bearingDeg;
    m_headingRead.start();
    emit headingChanged(bearingDeg);
}

std::optional<qint64> Rotor::headingAgeMs() const
{
    if (!m_headingDeg)
        return std::nullopt;
    return m_headingRead.elapsed();
}

void Rotor::followHeading()
{
    m_link->setHeadingReading(m_choice.readHeading);
    if (!m_choice.readHeading) {
        m_headingDeg.reset();
        m_controllerHeadingDeg.reset();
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
        for (const QString &advice : {RotatorLink::kStartAgainAdvice, RotatorLink::kNextCommandAdvice}) {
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
    std::cerr << "vurn: the controller on " << device().toStdString() << " is back." << std::endl;
}

std::pair<double, double> Rotor::azimuthRange() const
{
    const ControllerKind kind = controllerKind(m_choice.model);
    return m_choice.azimuthRange(m_link ? m_link->azimuthRange()
                                        : std::pair(kind.minAzimuthDeg, kind.maxAzimuthDeg));
}

vurn::RotorGeometry Rotor::geometry(bool bothWays) const
{
    vurn::RotorGeometry rotor;
    rotor.offsetDeg = m_choice.offsetDeg;
    rotor.bidirectional = m_choice.bidirectional || bothWays;
    if (m_choice.hasOwnRange())
        std::tie(rotor.minDeg, rotor.maxDeg) = azimuthRange();
    return rotor;
}

std::optional<double> Rotor::plan(double azimuthDeg, bool bothWays) const
{
    const vurn::RotorGeometry rotor = geometry(bothWays);
    // Where the controller is: its heading, else where it was last sent.
    const std::optional<double> fromControllerDeg =
        m_controllerHeadingDeg ? m_controllerHeadingDeg : m_sentControllerDeg;
    return vurn::PlanTurn(azimuthDeg, rotor, fromControllerDeg);
}

QString Rotor::refusal(double azimuthDeg, bool bothWays) const
{
    const std::optional<double> controllerDeg = plan(azimuthDeg, bothWays);
    if (!controllerDeg) {
        const auto [minDeg, maxDeg] = azimuthRange();
        return QStringLiteral("The rotor %1 cannot point the antenna to %2°: its controller turns "
                              "from %3° to %4°.")
            .arg(name())
            .arg(azimuthDeg)
            .arg(minDeg)
            .arg(maxDeg);
    }
    if (!m_link)
        return {};
    return geometry(bothWays).isPlain() ? m_link->refusal(azimuthDeg)
                                        : m_link->positionRefusal(*controllerDeg);
}

void Rotor::setTarget(double azimuthDeg)
{
    m_target = azimuthDeg;
    emit targetChanged(m_target);
}

QString Rotor::rotate(bool bothWays)
{
    if (!linkAvailable())
        return {};
    if (QString why = refusal(m_target, bothWays); !why.isEmpty())
        return why;
    m_sentControllerDeg = plan(m_target, bothWays);
    m_link->turnTo(*m_sentControllerDeg);
    m_sentBothWays = bothWays;
    m_sentDeg = m_target;
    m_stopped = false;
    emit sentChanged();
    return {};
}

void Rotor::stop()
{
    if (!linkAvailable())
        return;
    m_link->stop();
    m_sentDeg.reset();
    m_stopped = true;
    emit sentChanged();
}
