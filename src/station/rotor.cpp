#include "station/rotor.h"

#include "rotator/rotatorlink.h"
#include "geometry/azimuth.h"
#include "logging/logging.h"
#include "rotator/rotatorcommand.h"
#include "station/linkfactory.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <tuple>

namespace {

// The span a reading may lie in: the aims' range and the controller's own.
std::pair<double, double> readableRange(std::pair<double, double> aims,
                                        std::pair<double, double> controllersOwn)
{
    return {std::min(aims.first, controllersOwn.first),
            std::max(aims.second, controllersOwn.second)};
}

// Half a turn: the back of the antenna, and over the top the azimuth the
// antenna looks at from the flipped position.
using vurn::kHalfTurnDeg;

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

struct Rotor::PlannerMailbox {
    std::mutex mutex;
    Rotor *rotor = nullptr;
    // The rotor has gone: a planner at work stops short.
    std::atomic<bool> gone{false};
};

Rotor::Rotor(const ControllerChoice &choice, QObject *parent)
    : QObject(parent)
    , m_choice(choice)
    , m_trackTimer(this)
    , m_clock([] { return std::chrono::system_clock::now(); })
{
    m_reopenTimer.setInterval(kReopenInterval);
    connect(&m_reopenTimer, &QTimer::timeout, this, &Rotor::reopenLink);
    m_trackTimer.setObjectName(QStringLiteral("track"));
    m_trackTimer.setInterval(kTrackInterval);
    connect(&m_trackTimer, &QTimer::timeout, this, &Rotor::followBody);
}

Rotor::~Rotor()
{
    if (m_mailbox) {
        m_mailbox->gone = true;
        const std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->rotor = nullptr;
    }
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
    // believed: the last good reading ages and goes stale instead. Where it
    // can be is its model's whole range and the one the rotor sets: a range
    // narrowed for the aims (elmin=5 above the trees) leaves the controller
    // resting at the horizon all the same.
    const auto [minDeg, maxDeg] = readableRange(azimuthRange(), m_link->azimuthRange());
    const auto [minElevationDeg, maxElevationDeg] =
        readableRange(elevationRange(), m_link->elevationRange());
    const bool elevationFits = !hasElevation() || !controllerElevationDeg
                               || (*controllerElevationDeg >= minElevationDeg
                                   && *controllerElevationDeg <= maxElevationDeg);
    if (!(controllerDeg >= minDeg && controllerDeg <= maxDeg) || !elevationFits) {
        if (m_droppedReadings++ == 0)
            qCWarning(lcStation,
                      "ignored a reading of %g degrees (elevation %g) from the controller of %s, "
                      "which turns from %g to %g degrees (elevation %g to %g).",
                      controllerDeg, controllerElevationDeg.value_or(0.0), qUtf8Printable(name()),
                      minDeg, maxDeg, minElevationDeg, maxElevationDeg);
        return;
    }
    const vurn::ControllerPosition reading{controllerDeg, controllerElevationDeg};
    m_headingSteady = m_controllerHeading && *m_controllerHeading == reading;
    m_controllerHeading = reading;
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
    resume();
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

std::pair<double, double> Rotor::antennaAzimuthRange() const
{
    const vurn::RotorGeometry rotor = geometry(false);
    const double spanDeg = rotor.maxDeg - rotor.minDeg;
    // Every bearing, where the controller turns a whole circle (or half of
    // one for an antenna that works both ways).
    const double wholeDeg = rotor.bidirectional ? kHalfTurnDeg : vurn::kFullTurnDeg;
    if (spanDeg >= wholeDeg || rotor.isPlain())
        return {0.0, vurn::kFullTurnDeg};
    const double fromDeg = vurn::WrapAzimuth(rotor.minDeg + rotor.offsetDeg);
    // An arc across north is no range of bearings from 0 to 360: the rotor
    // alone judges it.
    if (fromDeg + spanDeg > vurn::kFullTurnDeg)
        return {0.0, vurn::kFullTurnDeg};
    return {fromDeg, fromDeg + spanDeg};
}

RotatorCaps Rotor::caps() const
{
    return m_link ? m_link->caps() : RotatorCaps{};
}

vurn::RotorGeometry Rotor::geometry(bool bothWays) const
{
    vurn::RotorGeometry rotor;
    rotor.offsetDeg = m_choice.offsetDeg;
    rotor.bidirectional = m_choice.bidirectional || bothWays;
    std::tie(rotor.minDeg, rotor.maxDeg) = azimuthRange();
    rotor.hasElevation = m_choice.elevation;
    if (rotor.hasElevation)
        std::tie(rotor.minElevationDeg, rotor.maxElevationDeg) = elevationRange();
    rotor.azimuthSpeedDegPerS = m_choice.azimuthSpeedDegPerS;
    rotor.elevationSpeedDegPerS = m_choice.elevationSpeedDegPerS;
    return rotor;
}

namespace {

// `deg` in steps of `stepDeg` (whole degrees unless the line is finer),
// never a negative zero.
double rounded(double deg, double stepDeg)
{
    return (stepDeg > 0.0 ? std::round(deg / stepDeg) * stepDeg : deg) + 0.0;
}

// A bearing: 0 to 360 as it is (360 stays 360, as the window sends it),
// anything else a whole number of turns away brought into 0 to 360.
double bearing(double deg)
{
    return deg >= 0.0 && deg <= vurn::kFullTurnDeg ? deg : vurn::WrapAzimuth(deg);
}

} // namespace

Rotor::Judgement Rotor::judge(const Aim &asked,
                              std::optional<vurn::ControllerPosition> planned) const
{
    Judgement judged;
    const RotatorCaps line = caps();
    // An azimuth alone (the window's Rotate, a jog, a logger) keeps the
    // elevation last asked for, else the one read, else the one last sent:
    // Hamlib must be given an elevation with every turn, and over the top
    // the azimuth alone would point the antenna the other way.
    std::optional<double> elevationDeg = asked.elevationDeg;
    if (hasElevation() && !elevationDeg) {
        elevationDeg = m_targetElevationDeg ? m_targetElevationDeg
                       : m_elevationDeg     ? m_elevationDeg
                                            : m_sentElevationDeg;
    }
    if (!std::isfinite(asked.azimuthDeg) || (elevationDeg && !std::isfinite(*elevationDeg))) {
        judged.refusal = {TurnCode::NotFinite,
                          QStringLiteral("The rotor %1 takes azimuths and elevations in degrees, "
                                         "not that.")
                              .arg(name())};
        return judged;
    }
    // Rounding first, in the line's steps, then every check on what is sent.
    double azimuthDeg = bearing(rounded(asked.azimuthDeg, line.resolutionDeg));
    if (asked.path == Aim::Path::Long)
        azimuthDeg = vurn::LongPath(azimuthDeg);
    if (elevationDeg)
        elevationDeg = rounded(*elevationDeg, line.resolutionDeg);
    const auto [minElevationDeg, maxElevationDeg] =
        hasElevation() ? elevationRange() : std::pair(kHorizonDeg, kZenithDeg);
    const auto fits = [&](double deg) { return deg >= minElevationDeg && deg <= maxElevationDeg; };
    // Up to the zenith, the flipped position over the top reaches it too.
    const bool reachable =
        !elevationDeg || fits(*elevationDeg)
        || (hasElevation() && *elevationDeg >= kHorizonDeg && *elevationDeg <= kZenithDeg
            && maxElevationDeg > kZenithDeg && fits(2 * kZenithDeg - *elevationDeg));
    if (!reachable) {
        judged.refusal = {TurnCode::ElevationOutOfRange,
                          QStringLiteral("The rotor %1 cannot raise the antenna to %2° of "
                                         "elevation: it turns from %3° to %4°.")
                              .arg(name())
                              .arg(*elevationDeg)
                              .arg(minElevationDeg)
                              .arg(maxElevationDeg)};
        return judged;
    }
    if (!hasElevation())
        elevationDeg.reset();

    // The one plan: from where the controller is (its heading, else where
    // it was last sent), or from where a planned pass has it be. An
    // elevation past the zenith is the side the asker chose, and is kept;
    // otherwise a tracker's stream of aims keeps to the half of the
    // elevation axis the rotor is in, unless a stop is in the way.
    const vurn::RotorGeometry rotor = geometry(asked.path == Aim::Path::BothWays);
    const std::optional<vurn::ControllerPosition> from = planned ? planned : controllerPosition();
    const bool askedOverTheTop = elevationDeg && *elevationDeg > kZenithDeg;
    std::optional<vurn::Half> keep;
    if (from && !planned)
        keep = vurn::HalfOf(*from);
    judged.position =
        vurn::PlanAim(azimuthDeg, elevationDeg, rotor, from,
                      askedOverTheTop || asked.ownSide ? vurn::Side::AsAsked : vurn::Side::Nearest,
                      keep);
    if (!judged.position
        || !line.carries(judged.position->azimuthDeg, judged.position->elevationDeg)) {
        const auto [minDeg, maxDeg] = azimuthRange();
        judged.refusal =
            judged.position
                ? TurnResult{TurnCode::AzimuthOutOfRange,
                             QStringLiteral("The line to the rotor %1 carries %2° to %3°; it "
                                            "cannot send the controller to %4°.")
                                 .arg(name())
                                 .arg(line.minAzimuthDeg)
                                 .arg(line.maxAzimuthDeg)
                                 .arg(judged.position->azimuthDeg)}
                : TurnResult{TurnCode::AzimuthOutOfRange,
                             QStringLiteral("The rotor %1 cannot point the antenna to %2°: its "
                                            "controller turns from %3° to %4°.")
                                 .arg(name())
                                 .arg(azimuthDeg)
                                 .arg(minDeg)
                                 .arg(maxDeg)};
        judged.position.reset();
        return judged;
    }
    // The antenna's bearing: a position the asker chose over the top
    // points the antenna the other way round, at the elevation below it.
    judged.azimuthDeg = askedOverTheTop ? vurn::WrapAzimuth(azimuthDeg + kHalfTurnDeg) : azimuthDeg;
    judged.elevationDeg =
        askedOverTheTop ? std::optional(2 * kZenithDeg - *elevationDeg) : elevationDeg;
    judged.refusal = {TurnCode::Sent};
    return judged;
}

bool Rotor::holdsBack(const Judgement &judged, bool resend) const
{
    if (!m_sentController || m_stopped)
        return false;
    const double stepDeg = std::max(caps().resolutionDeg, 0.0);
    const auto near = [stepDeg](double one, double other) {
        return std::abs(one - other) <= stepDeg / 2;
    };
    const vurn::ControllerPosition &sent = *m_sentController;
    const bool same =
        near(sent.azimuthDeg, judged.position->azimuthDeg)
        && sent.elevationDeg.has_value() == judged.position->elevationDeg.has_value()
        && (!sent.elevationDeg || near(*sent.elevationDeg, *judged.position->elevationDeg));
    // A heading read twice alike away from what was sent: the controller
    // stopped elsewhere (a hand on its knob), and the aim goes out again.
    const bool stoppedElsewhere =
        m_controllerHeading && m_headingSteady
        && !(near(m_controllerHeading->azimuthDeg, sent.azimuthDeg)
             && (!sent.elevationDeg || !m_controllerHeading->elevationDeg
                 || near(*m_controllerHeading->elevationDeg, *sent.elevationDeg)));
    if (stoppedElsewhere)
        return false;
    return (same && !resend) || withinTolerance(judged.azimuthDeg, judged.elevationDeg);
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

std::optional<vurn::ControllerPosition> Rotor::controllerPosition() const
{
    return m_controllerHeading ? m_controllerHeading : m_sentController;
}

void Rotor::track(vurn::SkyBody body, double latitudeDeg, double longitudeDeg)
{
    m_trackedBody = body;
    m_observerLatitudeDeg = latitudeDeg;
    m_observerLongitudeDeg = longitudeDeg;
    m_pass.reset();
    m_rise.reset();
    m_noRiseUntil.reset();
    m_planning = false;
    ++m_planGeneration;
    m_trackingEnded.clear();
    m_trackTimer.start();
    emit trackingChanged({});
    followBody();
}

void Rotor::setTrackClock(TrackClock clock)
{
    m_clock = std::move(clock);
}

namespace {

using SystemClock = std::chrono::system_clock;

QString bodyName(vurn::SkyBody body)
{
    return body == vurn::SkyBody::Sun ? QStringLiteral("the Sun") : QStringLiteral("the Moon");
}

// "09:12 UTC", or with its date when it is not within a day.
QString utcTime(SystemClock::time_point time, SystemClock::time_point now)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(),
        QTimeZone::utc());
    return at.toString(time - now < std::chrono::hours(24)
                           ? QStringLiteral("HH:mm 'UTC'")
                           : QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// What a planner is given: everything it needs, copied, so that it works
// on no state of the rotor's.
struct PlanRequest {
    vurn::SkyBody body;
    double latitudeDeg;
    double longitudeDeg;
    SystemClock::time_point now;
    double lowestDeg;
    vurn::RotorGeometry rotor;
    std::optional<vurn::ControllerPosition> from;
};

// A rise is looked for in steps this long, then to the second.
constexpr std::chrono::minutes kRiseSearchStep{10};

// Stops short, with no plan, once `gone` is set: a program that ends waits
// for the pool's work to finish.
Rotor::TrackPlan planTracking(const PlanRequest &request, const std::atomic<bool> &gone)
{
    using namespace std::chrono;
    const auto sky = [&request](SystemClock::time_point time) {
        return vurn::SkyPositionOf(request.body, request.latitudeDeg, request.longitudeDeg, time);
    };
    const auto isUp = [&](SystemClock::time_point time) {
        return sky(time).elevationDeg >= request.lowestDeg;
    };
    Rotor::TrackPlan plan;
    plan.up = isUp(request.now);
    SystemClock::time_point start = request.now;
    if (!plan.up) {
        std::optional<SystemClock::time_point> after;
        for (auto time = request.now + kRiseSearchStep; time <= request.now + Rotor::kRiseSearch;
             time += kRiseSearchStep) {
            if (gone)
                return {};
            if (isUp(time)) {
                after = time;
                break;
            }
        }
        if (!after)
            return plan;
        auto before = *after - kRiseSearchStep;
        while (*after - before > seconds(1)) {
            const auto middle = before + (*after - before) / 2;
            (isUp(middle) ? *after : before) = middle;
        }
        plan.rise = Rotor::Rise{*after, sky(*after).azimuthDeg};
        start = *after;
    }
    // The pass from its start while the body stays up, whole.
    std::vector<vurn::PassAim> aims;
    for (auto time = start; time < start + Rotor::kLongestPass; time += Rotor::kPassStep) {
        if (gone)
            return {};
        const vurn::SkyPosition body = sky(time);
        // The first aim is the rise point itself, however low.
        if (body.elevationDeg < request.lowestDeg && !aims.empty())
            break;
        aims.push_back({body.azimuthDeg, std::max(body.elevationDeg, request.lowestDeg)});
    }
    plan.pass = {start, vurn::PlanPass(aims, request.rotor, request.from)};
    return plan;
}

} // namespace

void Rotor::endTracking(const QString &why)
{
    if (!m_trackedBody)
        return;
    const QString body = bodyName(*m_trackedBody);
    m_trackedBody.reset();
    m_trackTimer.stop();
    m_pass.reset();
    m_rise.reset();
    m_planning = false;
    ++m_planGeneration;
    m_trackingEnded = QStringLiteral("%1 no longer follows %2: %3.").arg(name(), body, why);
    m_bodyPosition.reset();
    setTrackingNote({});
    emit trackingChanged(m_trackingEnded);
}

void Rotor::setTrackingNote(const QString &note)
{
    if (note == m_trackingNote)
        return;
    m_trackingNote = note;
    if (!note.isEmpty())
        qCInfo(lcStation, "%s waits: %s", qUtf8Printable(name()), qUtf8Printable(note));
    emit trackingNoteChanged();
}

void Rotor::setBodyPosition(const vurn::SkyPosition &body)
{
    // Whole degrees, as it is shown: a change is told once it shows.
    const vurn::SkyPosition shown{vurn::WrapAzimuth(std::round(body.azimuthDeg)),
                                  std::round(body.elevationDeg)};
    if (m_bodyPosition && m_bodyPosition->azimuthDeg == shown.azimuthDeg
        && m_bodyPosition->elevationDeg == shown.elevationDeg)
        return;
    m_bodyPosition = shown;
    emit bodyPositionChanged();
}

vurn::SkyPosition Rotor::bodyAt(std::chrono::system_clock::time_point time) const
{
    return vurn::SkyPositionOf(*m_trackedBody, m_observerLatitudeDeg, m_observerLongitudeDeg, time);
}

double Rotor::lowestElevation() const
{
    return hasElevation() ? elevationRange().first : kHorizonDeg;
}

bool Rotor::passCovers(std::chrono::system_clock::time_point time) const
{
    return m_pass && !m_pass->positions.empty() && time >= m_pass->start - kPassStep
           && time < m_pass->start + kPassStep * qint64(m_pass->positions.size());
}

void Rotor::startPlanning(std::chrono::system_clock::time_point now)
{
    if (m_planning)
        return;
    m_planning = true;
    if (!m_mailbox) {
        m_mailbox = std::make_shared<PlannerMailbox>();
        m_mailbox->rotor = this;
    }
    const PlanRequest request{*m_trackedBody,    m_observerLatitudeDeg, m_observerLongitudeDeg, now,
                              lowestElevation(), geometry(false),       controllerPosition()};
    QThreadPool::globalInstance()->start(
        [mailbox = m_mailbox, request, generation = m_planGeneration] {
            const TrackPlan plan = planTracking(request, mailbox->gone);
            const std::lock_guard lock(mailbox->mutex);
            if (Rotor *rotor = mailbox->rotor)
                QMetaObject::invokeMethod(
                    rotor, [rotor, generation, plan] { rotor->takePlan(generation, plan); },
                    Qt::QueuedConnection);
        });
}

void Rotor::takePlan(int generation, const TrackPlan &plan)
{
    if (generation != m_planGeneration || !m_trackedBody)
        return;
    m_planning = false;
    const auto now = m_clock();
    m_pass = plan.pass;
    if (plan.up)
        return;
    const QString body = bodyName(*m_trackedBody);
    const double lowestDeg = lowestElevation();
    m_rise = plan.rise;
    m_sentForRise = false;
    if (!m_rise) {
        m_noRiseUntil = now + kRiseSearch / 2;
        setTrackingNote(QStringLiteral("%1 does not rise above %2° within %3 hours.")
                            .arg(body)
                            .arg(lowestDeg)
                            .arg(kRiseSearch.count()));
        return;
    }
    const QString rises = lowestDeg > kHorizonDeg ? QStringLiteral("reaches %1°").arg(lowestDeg)
                                                  : QStringLiteral("rises");
    setTrackingNote(QStringLiteral("%1 %2 at %3 at %4°.")
                        .arg(body, rises, utcTime(m_rise->at, now))
                        .arg(std::lround(vurn::WrapAzimuth(std::round(m_rise->azimuthDeg)))));
    setOffForRise(now);
}

void Rotor::followBody()
{
    const auto now = m_clock();
    const vurn::SkyPosition body = bodyAt(now);
    setBodyPosition(body);
    if (body.elevationDeg < lowestElevation()) {
        // Its rise is looked for once each time it goes down.
        if (m_rise && now <= m_rise->at + kPassStep)
            setOffForRise(now);
        else if (!(m_noRiseUntil && now < *m_noRiseUntil))
            startPlanning(now);
        return;
    }
    m_rise.reset();
    m_noRiseUntil.reset();
    setTrackingNote({});
    // The pass is planned as it begins (or once the one planned is over);
    // until the plan is there, the rotor keeps to the side it is on.
    std::optional<vurn::ControllerPosition> planned;
    if (passCovers(now)) {
        const auto step =
            std::clamp<qint64>(qint64(std::llround(
                                   std::chrono::duration<double>(now - m_pass->start) / kPassStep)),
                               0, qint64(m_pass->positions.size()) - 1);
        planned = m_pass->positions[std::size_t(step)];
    } else {
        startPlanning(now);
    }
    Aim aim{vurn::WrapAzimuth(std::round(body.azimuthDeg))};
    if (hasElevation())
        aim.elevationDeg = std::round(body.elevationDeg);
    // A refusal or a lost link is tried again at the next aim.
    turnAim(aim, planned);
}

void Rotor::setOffForRise(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    if (!m_rise || m_sentForRise || !m_pass || m_pass->positions.empty())
        return;
    // The pass's first position is the rise point at the lowest elevation,
    // on the side the pass is followed on; the rotor sets off in time to
    // be there.
    const vurn::ControllerPosition first = m_pass->positions.front();
    const std::optional<vurn::ControllerPosition> from = controllerPosition();
    const double travelSeconds = from ? vurn::TravelSeconds(*from, first, geometry(false)) : 0.0;
    const auto setOff = m_rise->at - kRiseMargin
                        - duration_cast<system_clock::duration>(duration<double>(travelSeconds));
    if (now < setOff)
        return;
    Aim aim{vurn::WrapAzimuth(std::round(m_rise->azimuthDeg))};
    if (hasElevation())
        aim.elevationDeg = lowestElevation();
    m_sentForRise = turnAim(aim, first).done();
}

TurnResult Rotor::turnAim(const Aim &aim, std::optional<vurn::ControllerPosition> planned)
{
    if (!linkAvailable())
        return {TurnCode::NoLink};
    const Judgement judged = judge(aim, planned);
    if (!judged.position)
        return judged.refusal;
    const bool held = holdsBack(judged, aim.resend);
    if (judged.azimuthDeg != m_target || judged.elevationDeg != m_targetElevationDeg) {
        m_target = judged.azimuthDeg;
        m_targetElevationDeg = judged.elevationDeg;
        emit targetChanged(m_target);
    }
    if (held)
        return {TurnCode::Held};
    send(*judged.position, aim.path == Aim::Path::BothWays);
    m_sentDeg = judged.azimuthDeg;
    m_sentElevationDeg = judged.elevationDeg;
    emit sentChanged();
    return {TurnCode::Sent};
}

void Rotor::send(const vurn::ControllerPosition &position, bool bothWays)
{
    m_sentController = position;
    // Only readings after this turn say where it stopped.
    m_headingSteady = false;
    if (position.elevationDeg)
        m_link->turnTo(position.azimuthDeg, *position.elevationDeg);
    else
        m_link->turnTo(position.azimuthDeg);
    m_sentBothWays = bothWays;
    m_stopped = false;
}

void Rotor::resume()
{
    // A turn the lost line may have cut short goes out again, unless a stop
    // came in between.
    if (m_stopped || !m_sentDeg || !m_sentController || !linkAvailable())
        return;
    send(*m_sentController, m_sentBothWays);
    emit sentChanged();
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
        return {TurnCode::NoLink};
    if (!m_link->canMove())
        return {TurnCode::NotAvailable,
                QStringLiteral("The controller of the rotor %1 cannot move the antenna one way; "
                               "turn it to a bearing instead.")
                    .arg(name())};
    if (elevation && !hasElevation())
        return {TurnCode::ElevationOutOfRange,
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
    return {TurnCode::Sent};
}

void Rotor::stop()
{
    endTracking(QStringLiteral("it was stopped"));
    // Asked while the line is away, it still keeps the last turn from
    // being resumed when the line comes back.
    const bool wasStopped = std::exchange(m_stopped, true);
    m_sentDeg.reset();
    m_sentElevationDeg.reset();
    if (linkAvailable())
        m_link->stop();
    else if (wasStopped)
        return;
    emit sentChanged();
}
