/*
 * Offers the rotors of other stations by index, and translates between their JSON and the
 * StationAccess and TurnResult types. A MqttPosition holds the link; whenever it reports a change,
 * take() copies its rotors into m_rotors, and state() and send() use indexes into that copy. The
 * m_changed callback gets the index of a rotor that changed, or nothing when the list itself did,
 * after which indexes held from before must be dropped. send() builds a verb and payload with
 * commandOf(), and resultOf() judges what comes back.
 */
#include "network/mqtt/mqttremoterotors.h"

#include "network/mqtt/mqtttopics.h"
#include "sky/skyposition.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// The longest reason of a station's shown or logged; VURN's own are a
// sentence.
constexpr qsizetype kMaxReasonChars = 300;
// The most bands a rotor is read with.
constexpr qsizetype kMaxBands = 32;
constexpr qsizetype kMaxBandChars = 16;

// Nothing is converted: a missing key, null or the text "90" gives no value rather than 0, so each
// caller chooses its own default.
std::optional<double> numberOf(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// Another program's text, on one line and bounded.
QString shownText(const QString &text, qsizetype maxChars)
{
    // Cut first, then replaced character by character, so the result never exceeds maxChars. A
    // line break or tab becomes '?'.
    QString shown = text.left(maxChars);
    for (QChar &character : shown) {
        if (!character.isPrint())
            character = QLatin1Char('?');
    }
    return shown;
}

// Heading, target, link and holder are all read from the state object, so comparing that covers
// them. The received timer is left out: a repeated, equal state is no change to report, though its
// newer timer still reaches m_rotors.
bool sameRotor(const MqttPosition::RemoteRotor &one, const MqttPosition::RemoteRotor &other)
{
    return one.station == other.station && one.id == other.id && one.name == other.name
           && one.reachable == other.reachable && one.hasState == other.hasState
           && one.state == other.state;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

MqttRemoteRotors::MqttRemoteRotors(QObject *parent)
    : QObject(parent)
{
}

MqttRemoteRotors::~MqttRemoteRotors()
{
    // Whoever watched is going too.
    m_changed = nullptr;
}

QString MqttRemoteRotors::start(const NetworkPlan &plan, const QString &name,
                                const QString &ownStation)
{
    // The old link goes before the new one is tried, so a failed start leaves no position and an
    // empty list.
    stop();
    auto position = std::make_unique<MqttPosition>();
    // Held locally until it has started; on failure it is destroyed on return and m_position stays
    // empty.
    if (QString report = position->start(plan, name, ownStation); !report.isEmpty())
        return report;
    m_position = std::move(position);
    connect(m_position.get(), &MqttPosition::rotorsChanged, this, &MqttRemoteRotors::take);
    take();
    return {};
}

// Destroying the position drops its waiting commands without calling them back, so a request still
// under way gets no answer. take() then finds no position and empties the list, which the watcher
// hears of if there were rotors.
void MqttRemoteRotors::stop()
{
    if (!m_position)
        return;
    m_position.reset();
    take();
}

QString MqttRemoteRotors::positionName() const
{
    return m_position ? m_position->name() : QString();
}

void MqttRemoteRotors::take()
{
    QList<MqttPosition::RemoteRotor> now;
    if (m_position)
        now = m_position->rotors();
    // The new list is in place before m_changed is called, so a watcher that calls state() from it
    // reads the new values. The comparisons below use the two local lists.
    const QList<MqttPosition::RemoteRotor> before = std::exchange(m_rotors, now);
    if (!m_changed)
        return;
    // Only station and id in the same order count here; a new name is a change of one rotor. A
    // rotor added at an earlier station shifts the indexes of all after it, which is why the whole
    // list is then reported.
    const bool sameList =
        before.size() == now.size()
        && std::equal(before.begin(), before.end(), now.begin(),
                      [](const MqttPosition::RemoteRotor &one,
                         const MqttPosition::RemoteRotor &other) {
                          return one.station == other.station && one.id == other.id;
                      });
    if (!sameList) {
        m_changed(std::nullopt);
        return;
    }
    // One message can lead to several calls: losing the broker changes reachable for every rotor
    // that had it.
    for (int rotor = 0; rotor < now.size(); ++rotor) {
        if (!sameRotor(before[rotor], now[rotor]))
            m_changed(rotor);
    }
}

// An index out of range gives a default state, so a caller holding an old index needs no check of
// its own.
StationAccess::RotorState MqttRemoteRotors::state(int rotor) const
{
    return rotor >= 0 && rotor < m_rotors.size() ? stateOf(m_rotors[rotor])
                                                 : StationAccess::RotorState();
}

// Until a rotor's state has come its JSON is empty, and the defaults below apply: target 0, range
// 0 to 360, no heading and no elevation.
StationAccess::RotorState MqttRemoteRotors::stateOf(const MqttPosition::RemoteRotor &rotor)
{
    const QJsonObject &json = rotor.state;
    const auto number = [&json](const char *key) {
        return numberOf(json.value(QLatin1String(key)));
    };
    const auto flag = [&json](const char *key) { return json.value(QLatin1String(key)).toBool(); };
    StationAccess::RotorState state;
    state.station = rotor.station;
    // Ids are unique only within a station, so rotor 'r1' of 'shack-2' becomes 'r1@shack-2'.
    state.id = QStringLiteral("%1@%2").arg(rotor.id, rotor.station);
    state.name = QStringLiteral("%1 at %2").arg(rotor.name, rotor.station);
    state.ownName = true;
    const QJsonArray bands = json.value(QStringLiteral("bands")).toArray();
    // The limit counts entries looked at, not bands kept, so entries that are no text use it up as
    // well.
    for (qsizetype band = 0; band < std::min(bands.size(), kMaxBands); ++band) {
        if (bands[band].isString())
            state.bands << shownText(bands[band].toString(), kMaxBandChars);
    }
    state.targetDeg = number("target").value_or(0.0);
    // Its age is filled in only when there is a heading. If the station gave 1200 ms and the state
    // came 300 ms ago, the age is 1500 ms; a negative figure counts as 0.
    state.headingDeg = number("heading");
    // As old as the station said, and as long again since it said it.
    if (const std::optional<double> age = number("headingAgeMs"); age && state.headingDeg)
        state.headingAgeMs =
            qint64(std::max(0.0, *age)) + (rotor.received.isValid() ? rotor.received.elapsed() : 0);
    state.sentDeg = number("sent");
    state.stopped = flag("stopped");
    state.range = {number("minAzimuth").value_or(0.0), number("maxAzimuth").value_or(360.0)};
    state.overTheTop = flag("overTheTop");
    state.lease.holder = rotor.holder;
    state.lease.since = rotor.holderSince;
    state.hasElevation = flag("hasElevation");
    if (state.hasElevation) {
        state.elevationDeg = number("elevation");
        state.targetElevationDeg = number("targetElevation");
        const QJsonArray range = json.value(QStringLiteral("elevationRange")).toArray();
        // Reading past the end of the array gives an undefined value and so no number. The range
        // is set only from exactly two numbers, otherwise its default stays.
        const std::optional<double> low = numberOf(range.at(0));
        const std::optional<double> high = numberOf(range.at(1));
        if (range.size() == 2 && low && high)
            state.elevationRange = {*low, *high};
    }
    state.tracking =
        vurn::SkyBodyNamed(json.value(QStringLiteral("tracking")).toString().toStdString());
    // Held for the wind at its station (docs/mqtt.md, windHold).
    if (const QJsonObject wind = json.value(QStringLiteral("windHold")).toObject();
        !wind.isEmpty()) {
        const auto text = [&wind](const char *key) {
            return shownText(wind.value(QLatin1String(key)).toString(), kMaxReasonChars);
        };
        const auto time = [&wind](const char *key) {
            return QDateTime::fromString(wind.value(QLatin1String(key)).toString(), Qt::ISODate);
        };
        // Reached only for a non-empty object: null or a missing key leaves windHold unset, which
        // means not held. Times that cannot be read stay invalid.
        StationAccess::WindHold hold;
        hold.speed = numberOf(wind.value(QStringLiteral("speed"))).value_or(0.0);
        hold.limit = numberOf(wind.value(QStringLiteral("limit"))).value_or(0.0);
        hold.unit = text("unit");
        hold.topic = text("topic");
        hold.since = time("since");
        hold.until = time("until");
        hold.reason = text("reason");
        state.windHold = hold;
    }
    // The link word is the station's last one and may be out of date once it cannot be reached, so
    // it is replaced then.
    state.link = rotor.reachable ? rotor.link : QStringLiteral("unreachable");
    state.linkAvailable = rotor.reachable && rotor.link == QLatin1String("open");
    return state;
}

std::pair<QString, QByteArray> MqttRemoteRotors::commandOf(const Request &request,
                                                           bool hasElevation)
{
    using Kind = Request::Kind;
    // Turn alone carries JSON; the others send a bare word or nothing. Track without a body sends
    // 'off', which ends tracking.
    switch (request.kind) {
    case Kind::Stop:
        return {QStringLiteral("stop"), {}};
    case Kind::Park:
        return {QStringLiteral("park"), {}};
    case Kind::Track:
        return {QStringLiteral("track"),
                request.body ? QByteArray(vurn::SkyBodyName(*request.body)) : QByteArray("off")};
    case Kind::Take:
        return {QStringLiteral("control"), "take"};
    case Kind::Release:
        return {QStringLiteral("control"), "release"};
    case Kind::Turn:
        break;
    }
    QJsonObject body;
    // One way of naming the goal is sent: an azimuth wins over a call, and a call over a preset.
    // The path goes only with a call.
    if (request.azimuthDeg) {
        body.insert(QStringLiteral("azimuth"), *request.azimuthDeg);
    } else if (!request.call.isEmpty()) {
        body.insert(QStringLiteral("call"), request.call);
        body.insert(QStringLiteral("path"),
                    request.longPath ? QStringLiteral("long") : QStringLiteral("short"));
    } else {
        body.insert(QStringLiteral("preset"), request.preset);
    }
    // A rotor turned in azimuth only ignores an elevation, as an own one does.
    if (request.elevationDeg && hasElevation)
        body.insert(QStringLiteral("elevation"), *request.elevationDeg);
    return {QStringLiteral("turn"), compact(body)};
}

// The station's result word is tried first, then the outcome, then the numeric code; whatever none
// of them settles counts as refused. A timeout made on this side carries 504 with 'no link' and so
// becomes NoLink.
TurnResult MqttRemoteRotors::resultOf(const MqttPosition::Answer &answer)
{
    TurnCode code = TurnCode::Refused;
    if (const std::optional<TurnCode> judged = vurn::mqtt::turnCodeNamed(answer.result))
        code = *judged;
    else if (answer.outcome == QLatin1String("done"))
        code = TurnCode::Sent;
    else if (answer.outcome == QLatin1String("no link"))
        code = TurnCode::NoLink;
    else if (answer.code == 409)
        code = TurnCode::LeaseHeld;
    else if (answer.code == 404)
        code = TurnCode::NotFound;
    else if (answer.code == 501)
        code = TurnCode::NotAvailable;
    else if (answer.code == 423)
        code = TurnCode::HeldForWind;
    // The outcome word has the last say: a done is never a refusal.
    const bool done = answer.outcome == QLatin1String("done");
    // Only Sent and Held agree with a done. A done with a result word for a held lease becomes
    // Sent, and a refusal whose result word says Sent becomes Refused.
    if (done != (code == TurnCode::Sent || code == TurnCode::Held))
        code = done ? TurnCode::Sent : TurnCode::Refused;
    TurnResult result(code, done ? QString() : shownText(answer.reason, kMaxReasonChars));
    if (code == TurnCode::LeaseHeld)
        result.holder = shownText(answer.holder, kMaxReasonChars);
    return result;
}

// A refusal made on the spot is returned and answered is not called. Otherwise Sent is returned,
// meaning only that the command went out, and the station's verdict reaches answered later.
TurnResult MqttRemoteRotors::send(int rotor, const Request &request, const Answered &answered)
{
    if (!m_position || rotor < 0 || rotor >= m_rotors.size())
        return {TurnCode::NoRotor, QStringLiteral("There is no such rotor on the shack network.")};
    const MqttPosition::RemoteRotor &to = m_rotors[rotor];
    const auto [verb, payload] = commandOf(request, stateOf(to).hasElevation);
    // An answer while the command is sent is one it could not be sent for.
    struct Sending {
        bool now = true;
        std::optional<TurnResult> refused;
    };
    // Shared, because the callback may run long after this method has returned.
    const auto sending = std::make_shared<Sending>();
    m_position->command(to.station, to.id, verb, payload,
                        [sending, answered](const MqttPosition::Answer &answer) {
                            if (sending->now)
                                sending->refused = resultOf(answer);
                            else
                                answered(resultOf(answer));
                        });
    // From here on an answer goes to the caller's callback instead of the return value.
    sending->now = false;
    return sending->refused.value_or(TurnResult(TurnCode::Sent));
}
