#include "rotator/hamliblink.h"

#include "geometry/azimuth.h"
#include "rotator/hamlibapi.h"
#include "rotator/hamlibmodels.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How often the heading is asked for while heading reading is on.
constexpr auto kHeadingInterval = std::chrono::seconds(1);
using vurn::kFullTurnDeg;
// The elevation a turn without one asks for: the horizon, for an antenna
// that only turns in azimuth.
constexpr double kElevationDeg = 0.0;
// Ways of asking for one direction, tried in this order: the azimuth as it
// is, one turn lower (360 -> 0 on a controller that stops short of 360,
// 270 -> -90 on one that turns -180..180), one turn higher.
constexpr double kTurnOffsetsDeg[] = {0.0, -kFullTurnDeg, kFullTurnDeg};

// Hamlib's reason for the error `code` (a negative RIG_E... value).
// rigerror() of Hamlib 4.5 returns its saved debug messages with the reason
// as the last line, in one static buffer shared by every thread: the lock
// keeps two links from reading it at once, and only the last line is
// taken.
QString hamlibReason(int code)
{
    static std::mutex rigerrorMutex;
    const std::lock_guard lock(rigerrorMutex);
    const HamlibApi *hamlib = hamlibApi(); // loaded: there is a link
    const QString text = QString::fromLocal8Bit(hamlib->rigerror(code)).trimmed();
    return text.section(QLatin1Char('\n'), -1).trimmed();
}

// The azimuth to ask the controller for, when `azimuthDeg` or the same
// direction one turn off lies within minAzDeg..maxAzDeg (degrees).
std::optional<double> sendableAzimuth(double azimuthDeg, double minAzDeg, double maxAzDeg)
{
    for (const double offsetDeg : kTurnOffsetsDeg) {
        const double candidateDeg = azimuthDeg + offsetDeg;
        if (candidateDeg >= minAzDeg && candidateDeg <= maxAzDeg)
            return candidateDeg;
    }
    return std::nullopt;
}

// A controller's heading, degrees, brought into 0 <= degrees < 360.
double northBased(double azimuthDeg)
{
    return vurn::WrapAzimuth(azimuthDeg);
}

// "601 (Yaesu GS-232A)"
QString modelLabel(int model, const rot_caps *caps)
{
    return QStringLiteral("%1 (%2 %3)")
        .arg(model)
        .arg(QString::fromLatin1(caps->mfg_name), QString::fromLatin1(caps->model_name));
}

// " on PORT", or nothing for a controller without a port (Hamlib's dummy).
QString portLabel(ROT *rot)
{
    if (rot->state.rotport.type.rig == RIG_PORT_NONE)
        return {};
    return QStringLiteral(" on ") + QString::fromLocal8Bit(rot->state.rotport.pathname);
}

void setConf(ROT *rot, const char *name, const QByteArray &value)
{
    // A setting the model has no use for (a serial speed for a network
    // model) is refused by Hamlib and not needed.
    const HamlibApi *hamlib = hamlibApi(); // loaded: there is a link
    hamlib->rot_set_conf(rot, hamlib->rot_token_lookup(rot, name), value.constData());
}

} // namespace

HamlibLink::HamlibLink(int model, const QString &port, qint32 baudRate, QObject *parent)
    : RotatorLink(parent)
    , m_model(model)
    , m_port(port)
    , m_baudRate(baudRate)
{
}

HamlibLink::~HamlibLink()
{
    closeLink();
}

int HamlibLink::model() const
{
    return m_model;
}

bool HamlibLink::openLink()
{
    if (m_worker.joinable())
        return true;
    {
        const std::lock_guard lock(m_mutex);
        m_requests = Requests{};
        m_opening = Opening{};
        m_range.reset();
    }
    const int opening = ++m_openCount;
    m_worker = std::thread(&HamlibLink::run, this, opening);

    QString failure;
    bool cannotWork = false;
    {
        std::unique_lock lock(m_mutex);
        m_openingDone.wait(lock, [this] { return m_opening.done; });
        failure = m_opening.failure;
        cannotWork = m_opening.cannotWork;
    }
    if (failure.isEmpty())
        return true;
    if (cannotWork)
        setOpenCannotWork();
    // The worker has ended with the failure; its thread is joined at once.
    m_worker.join();
    emit failed(failure);
    return false;
}

void HamlibLink::closeLink()
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.quit = true;
    }
    m_wake.notify_all();
    m_worker.join();
    {
        const std::lock_guard lock(m_mutex);
        m_requests = Requests{};
        m_range.reset();
    }
    // Anything the worker posted and the event loop has not delivered yet
    // belongs to the closed link.
    ++m_openCount;
}

QString HamlibLink::device() const
{
    return m_port;
}

std::pair<double, double> HamlibLink::azimuthRange() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_range)
        return RotatorLink::azimuthRange();
    return {m_range->minAzDeg, m_range->maxAzDeg};
}

void HamlibLink::turnTo(double azimuthDeg)
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // A stop still waiting is not taken back: it goes first.
        m_requests.turnDeg = azimuthDeg;
        m_requests.turnElevationDeg.reset();
        m_requests.moves.clear();
    }
    m_wake.notify_all();
}

void HamlibLink::turnTo(double azimuthDeg, double elevationDeg)
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.turnDeg = azimuthDeg;
        m_requests.turnElevationDeg = elevationDeg;
        m_requests.moves.clear();
    }
    m_wake.notify_all();
}

std::pair<double, double> HamlibLink::elevationRange() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_range)
        return RotatorLink::elevationRange();
    return {m_range->minElDeg, m_range->maxElDeg};
}

bool HamlibLink::canMove() const
{
    const std::lock_guard lock(m_mutex);
    return m_range && m_range->canMove;
}

void HamlibLink::move(vurn::MoveDirection direction, int speed)
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.turnDeg.reset();
        // A move waiting on the same axis is taken back; one on the other
        // axis goes out with this one.
        auto &moves = m_requests.moves;
        moves.erase(std::remove_if(moves.begin(), moves.end(),
                                   [direction](const std::pair<int, int> &waiting) {
                                       return vurn::MovesElevation(
                                                  vurn::MoveDirection(waiting.first))
                                              == vurn::MovesElevation(direction);
                                   }),
                    moves.end());
        moves.emplace_back(int(direction), speed);
    }
    m_wake.notify_all();
}

void HamlibLink::stop()
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // A turn or move asked for before the stop must not follow it.
        m_requests.turnDeg.reset();
        m_requests.moves.clear();
        m_requests.stop = true;
    }
    m_wake.notify_all();
}

void HamlibLink::setHeadingReading(bool on)
{
    {
        const std::lock_guard lock(m_mutex);
        m_requests.headingReading = on;
    }
    m_wake.notify_all();
}

bool HamlibLink::failureIsFinal() const
{
    return false;
}

void HamlibLink::post(int opening, const QString &report)
{
    // Emitted on the link's thread, and only while the link stays open.
    QMetaObject::invokeMethod(
        this,
        [this, opening, report] {
            if (opening == m_openCount)
                emit failed(report);
        },
        Qt::QueuedConnection);
}

void HamlibLink::postHeading(int opening, double azimuthDeg, double elevationDeg)
{
    QMetaObject::invokeMethod(
        this,
        [this, opening, azimuthDeg, elevationDeg] {
            if (opening != m_openCount)
                return;
            if (hasElevation())
                emit elevationRead(elevationDeg);
            emit headingRead(azimuthDeg);
        },
        Qt::QueuedConnection);
}

void HamlibLink::postReopened(int opening)
{
    QMetaObject::invokeMethod(
        this,
        [this, opening] {
            if (opening == m_openCount)
                emit reopened();
        },
        Qt::QueuedConnection);
}

// The worker: one opening of the link, from rot_init() to rot_cleanup().
// Every Hamlib call of the link is made here.
void HamlibLink::run(int opening)
{
    const auto finishOpening = [this](const QString &failure, bool cannotWork = false) {
        {
            const std::lock_guard lock(m_mutex);
            m_opening.done = true;
            m_opening.failure = failure;
            m_opening.cannotWork = cannotWork;
        }
        m_openingDone.notify_all();
    };

    QString missing;
    const HamlibApi *hamlib = hamlibApi(&missing);
    if (!hamlib) {
        finishOpening(
            QStringLiteral("Cannot open the Hamlib rotator %1: %2").arg(m_model).arg(missing),
            true);
        return;
    }
    // Hamlib writes its debug trace to standard error unless told not to.
    hamlib->rig_set_debug(RIG_DEBUG_NONE);

    ROT *rot = nullptr;
    {
        const std::lock_guard lock(hamlibBackendMutex());
        rot = hamlib->rot_init(m_model);
    }
    if (!rot) {
        finishOpening(QStringLiteral("Cannot open the Hamlib rotator %1: Hamlib has no rotator "
                                     "model %1 (vurn --list-rotators lists those it has).")
                          .arg(m_model),
                      true);
        return;
    }
    if (!m_port.isEmpty())
        setConf(rot, "rot_pathname", QFile::encodeName(m_port));
    if (m_baudRate > 0 && rot->state.rotport.type.rig == RIG_PORT_SERIAL)
        setConf(rot, "serial_speed", QByteArray::number(m_baudRate));

    const QString label = modelLabel(m_model, rot->caps);
    const QString where = portLabel(rot);
    const auto openReport = [&](int code) {
        return QStringLiteral("Cannot open the Hamlib rotator %1%2: %3.")
            .arg(label, where, hamlibReason(code));
    };
    const auto lostReport = [&](int code) {
        return QStringLiteral("Lost the Hamlib rotator %1%2: %3. %4")
            .arg(label, where, hamlibReason(code), kNextCommandAdvice);
    };
    // Hamlib knows the range once the controller is open: a rotctld tells
    // its own as the link opens.
    const auto takeRange = [&] {
        const std::lock_guard lock(m_mutex);
        m_range = Range{rot->state.min_az, rot->state.max_az, rot->state.min_el, rot->state.max_el,
                        rot->caps->move != nullptr};
    };

    if (const int code = hamlib->rot_open(rot); code != RIG_OK) {
        // rot_cleanup() also closes what a half-done open left open.
        hamlib->rot_cleanup(rot);
        finishOpening(openReport(code));
        return;
    }
    takeRange();
    finishOpening({});

    // After a failed command the controller is closed, nothing is polled,
    // and the next command opens it again first.
    bool broken = false;
    const auto fail = [&](const QString &report) {
        broken = true;
        hamlib->rot_close(rot);
        post(opening, report);
    };
    const auto reopen = [&] {
        // A failed open can leave the port half open, which rot_open()
        // refuses to open again.
        hamlib->rot_close(rot);
        if (const int code = hamlib->rot_open(rot); code != RIG_OK) {
            hamlib->rot_close(rot);
            post(opening, openReport(code));
            return false;
        }
        broken = false;
        takeRange();
        // A controller opened again may take another range (a rotctld
        // restarted with another rotator behind it).
        postReopened(opening);
        return true;
    };

    Clock::time_point nextHeading = Clock::now();
    for (;;) {
        std::optional<double> turnDeg;
        std::optional<double> turnElevationDeg;
        std::vector<std::pair<int, int>> moves;
        bool stop = false;
        bool headingDue = false;
        Range range;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_requests.quit)
                    break;
                if (m_requests.turnDeg || m_requests.stop || !m_requests.moves.empty())
                    break;
                const bool polling = m_requests.headingReading && !broken;
                if (polling && Clock::now() >= nextHeading) {
                    headingDue = true;
                    break;
                }
                if (polling)
                    m_wake.wait_until(lock, nextHeading);
                else
                    m_wake.wait(lock);
            }
            if (m_requests.quit)
                break;
            turnDeg = std::exchange(m_requests.turnDeg, std::nullopt);
            turnElevationDeg = std::exchange(m_requests.turnElevationDeg, std::nullopt);
            moves = std::exchange(m_requests.moves, {});
            stop = std::exchange(m_requests.stop, false);
        }

        if ((turnDeg || stop || !moves.empty()) && (!broken || reopen())) {
            {
                const std::lock_guard lock(m_mutex);
                range = *m_range;
            }
            // The stop first; a turn taken with it was asked for after it
            // (stop() drops any older one), and follows.
            int code = RIG_OK;
            if (stop)
                code = hamlib->rot_stop(rot);
            if (code == RIG_OK && turnDeg) {
                if (const auto azimuthDeg =
                        sendableAzimuth(*turnDeg, range.minAzDeg, range.maxAzDeg)) {
                    const double elevationDeg =
                        std::min(std::max(turnElevationDeg.value_or(kElevationDeg), range.minElDeg),
                                 range.maxElDeg);
                    code = hamlib->rot_set_position(rot, azimuth_t(*azimuthDeg),
                                                    elevation_t(elevationDeg));
                }
            }
            // A move and a turn never wait together: each takes the other's
            // place.
            for (const auto &[direction, speed] : moves) {
                if (code == RIG_OK)
                    code = hamlib->rot_move(rot, direction, speed);
            }
            if (code != RIG_OK)
                fail(lostReport(code));
        }

        if (headingDue && !broken) {
            nextHeading = Clock::now() + kHeadingInterval;
            azimuth_t azimuthDeg = 0;
            elevation_t elevationDeg = 0;
            if (const int code = hamlib->rot_get_position(rot, &azimuthDeg, &elevationDeg);
                code == RIG_OK)
                postHeading(opening, northBased(azimuthDeg), elevationDeg);
            else
                fail(lostReport(code));
        }
    }

    // rot_cleanup() closes the controller first when it is open.
    hamlib->rot_cleanup(rot);
}
