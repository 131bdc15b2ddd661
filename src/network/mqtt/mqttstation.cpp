#include "network/mqtt/mqttstation.h"

#include "geometry/locator.h"
#include "geometry/locatorbearing.h"
#include "logging/logging.h"
#include "network/mqtt/mqtttopics.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

using namespace vurn::mqtt;

namespace {

// How often a rotor's heading is looked at for going stale, ms.
constexpr int kStaleCheckMs = 1000;

QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

MqttStation::MqttStation(StationAccess *station, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
    connect(&m_connection, &MqttConnection::connected, this, &MqttStation::brokerConnected);
    connect(&m_connection, &MqttConnection::messageReceived, this, &MqttStation::messageReceived);
    m_staleCheck.setInterval(kStaleCheckMs);
    connect(&m_staleCheck, &QTimer::timeout, this, &MqttStation::stationChanged);
}

MqttStation::~MqttStation()
{
    // Going on purpose: said, as the will would say it.
    m_connection.publish(statusTopic(m_name), compact({{QStringLiteral("online"), false}}), true);
}

QString MqttStation::start(const NetworkPlan &plan)
{
    if (!isTopicName(plan.mqttStation))
        return QStringLiteral("Cannot name this station '%1' on the MQTT broker: write [mqtt] "
                              "station= with letters, digits, '-', '_' or '.'.")
            .arg(plan.mqttStation);
    m_broker = plan.mqtt;
    m_name = plan.mqttStation;
    MqttConnection::Options options;
    options.broker = plan.mqtt;
    options.clientId = QStringLiteral("vurn-%1-%2").arg(m_name).arg(::getpid());
    options.willTopic = statusTopic(m_name);
    options.willPayload = compact({{QStringLiteral("online"), false}});
    m_connection.subscribe(commandFilter(m_name));
    stationChanged();
    m_staleCheck.start();
    return m_connection.start(options);
}

void MqttStation::brokerConnected()
{
    // Whole again: a broker that restarted knows nothing retained.
    publishStatus();
    for (int rotor = 0; rotor < int(m_published.size()); ++rotor)
        publishState(rotor, true);
}

void MqttStation::stationChanged()
{
    if (m_station->rotorCount() != m_ids.size()) {
        QStringList names;
        for (int rotor = 0; rotor < m_station->rotorCount(); ++rotor) {
            const StationAccess::RotorState state = m_station->rotorState(rotor);
            names << (state.ownName ? state.name : QString());
        }
        m_ids = rotorIds(names);
        m_published.clear();
        m_published.resize(std::size_t(m_ids.size()));
        publishStatus();
    }
    for (int rotor = 0; rotor < int(m_published.size()); ++rotor)
        publishState(rotor, false);
}

void MqttStation::publishStatus()
{
    QJsonArray rotors;
    for (int rotor = 0; rotor < m_ids.size(); ++rotor)
        rotors.append(QJsonObject{{QStringLiteral("id"), m_ids[rotor]},
                                  {QStringLiteral("name"), m_station->rotorState(rotor).name}});
    m_connection.publish(statusTopic(m_name),
                         compact({{QStringLiteral("online"), true},
                                  {QStringLiteral("version"), QStringLiteral(VURN_VERSION)},
                                  {QStringLiteral("rotors"), rotors}}),
                         true);
}

QJsonObject MqttStation::stateOf(int rotor) const
{
    const StationAccess::RotorState state = m_station->rotorState(rotor);
    QJsonObject object{
        {QStringLiteral("name"), state.name},
        {QStringLiteral("bands"), QJsonArray::fromStringList(state.bands)},
        {QStringLiteral("heading"), orNull(state.headingDeg)},
        {QStringLiteral("headingStale"), state.headingStale()},
        {QStringLiteral("target"), state.targetDeg},
        {QStringLiteral("sent"), orNull(state.sentDeg)},
        {QStringLiteral("stopped"), state.stopped},
        {QStringLiteral("link"), state.link},
        {QStringLiteral("minAzimuth"), state.range.first},
        {QStringLiteral("maxAzimuth"), state.range.second},
        {QStringLiteral("hasElevation"), state.hasElevation},
        {QStringLiteral("tracking"),
         state.tracking ? QJsonValue(QLatin1String(vurn::SkyBodyName(*state.tracking)))
                        : QJsonValue(QJsonValue::Null)},
    };
    if (state.hasElevation) {
        object.insert(QStringLiteral("elevation"), orNull(state.elevationDeg));
        object.insert(QStringLiteral("targetElevation"), orNull(state.targetElevationDeg));
        object.insert(QStringLiteral("elevationRange"),
                      QJsonArray{state.elevationRange.first, state.elevationRange.second});
    }
    return object;
}

void MqttStation::publishState(int rotor, bool now)
{
    Published &published = m_published[std::size_t(rotor)];
    const QJsonObject state = stateOf(rotor);
    if (!now && state == published.state)
        return;
    if (!m_connection.isConnected())
        return;
    if (!now && published.since.isValid() && published.since.elapsed() < kMinStateIntervalMs) {
        // The newest state goes once the pause is over.
        if (!published.later) {
            published.later = std::make_unique<QTimer>();
            published.later->setSingleShot(true);
            connect(published.later.get(), &QTimer::timeout, this,
                    [this, rotor] { publishState(rotor, false); });
        }
        if (!published.later->isActive())
            published.later->start(int(kMinStateIntervalMs - published.since.elapsed()));
        return;
    }
    // How old the heading is, as of this message: left out of the
    // comparison, since it grows by itself.
    QJsonObject message = state;
    message.insert(QStringLiteral("headingAgeMs"),
                   orNull(m_station->rotorState(rotor).headingAgeMs ? std::optional<double>(
                              double(*m_station->rotorState(rotor).headingAgeMs))
                                                                    : std::nullopt));
    message.insert(QStringLiteral("time"),
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (m_connection.publish(stateTopic(m_name, m_ids[rotor]), compact(message), true)) {
        published.state = state;
        published.since.start();
    }
}

void MqttStation::refuse(const QString &kind, const QString &detail)
{
    if (m_badInput[kind]++ == 0)
        qCWarning(lcNetwork).noquote()
            << QStringLiteral("MQTT: %1 (%2); not acted on, and further ones only counted.")
                   .arg(kind, detail);
}

void MqttStation::messageReceived(const MqttMessage &message)
{
    const std::optional<CommandTopic> command = parseCommandTopic(message.topic, m_name);
    if (!command) {
        refuse(QStringLiteral("a message on no command topic"), message.topic.left(200));
        return;
    }
    // A retained command would be carried out again by every station that
    // subscribes after it: never one.
    if (message.retained) {
        refuse(QStringLiteral("a retained command"), message.topic);
        return;
    }
    Answer result;
    const int rotor = int(m_ids.indexOf(command->rotor));
    if (message.payload.size() > kMaxCommandBytes) {
        refuse(QStringLiteral("an oversized command"), message.topic);
        result = {QStringLiteral("invalid"), 413,
                  QStringLiteral("The command is longer than %1 bytes.").arg(kMaxCommandBytes)};
    } else if (rotor < 0) {
        refuse(QStringLiteral("a command to an unknown rotor"), message.topic);
        result = {QStringLiteral("invalid"), 404,
                  QStringLiteral("%1 has no rotor %2.").arg(m_name, command->rotor)};
    } else {
        result = carryOut(rotor, command->verb, message.payload);
        if (result.outcome == QLatin1String("invalid"))
            refuse(QStringLiteral("a malformed command"), message.topic);
    }
    answer(message, command->position, command->verb, command->rotor, result);
}

MqttStation::Answer MqttStation::answerOf(const TurnResult &result)
{
    switch (result.outcome) {
    case TurnOutcome::Done:
        return {QStringLiteral("done"), 200, {}};
    case TurnOutcome::NoLink:
        return {QStringLiteral("no link"), 503, QStringLiteral("The controller is not connected.")};
    case TurnOutcome::Refused:
        break;
    }
    return {QStringLiteral("refused"), 400,
            result.reason.isEmpty() ? QStringLiteral("The controller cannot point there.")
                                    : result.reason};
}

MqttStation::Answer MqttStation::carryOut(int rotor, const QString &verb, const QByteArray &payload)
{
    // A stop's and a park's payload say nothing.
    if (verb == QLatin1String("stop"))
        return answerOf(m_station->stopRotor(rotor));
    if (verb == QLatin1String("park"))
        return answerOf(m_station->turn(rotor, Aim{StationAccess::kParkAzimuthDeg}));
    if (verb == QLatin1String("turn"))
        return turn(rotor, payload);
    if (verb == QLatin1String("track")) {
        const QByteArray word = payload.trimmed();
        const std::optional<vurn::SkyBody> body = vurn::SkyBodyNamed(word.toStdString());
        if (!body && word != "off")
            return {QStringLiteral("invalid"), 400,
                    QStringLiteral("Give the body, sun or moon, or off.")};
        return answerOf(m_station->track(rotor, body));
    }
    return {QStringLiteral("invalid"), 400,
            QStringLiteral("No command %1: turn, stop, park or track.").arg(verb)};
}

MqttStation::Answer MqttStation::turn(int rotor, const QByteArray &payload)
{
    using Problem = StationAccess::CallBearing::Problem;
    const auto invalid = [](int code, const QString &why) {
        return Answer{QStringLiteral("invalid"), code, why};
    };
    QString why;
    const std::optional<TurnBody> body = parseTurnBody(payload, &why);
    if (!body)
        return invalid(400, why);
    const StationAccess::RotorState state = m_station->rotorState(rotor);
    if (body->elevationDeg) {
        const auto [minDeg, maxDeg] = state.elevationRange;
        if (!state.hasElevation)
            return invalid(400, QStringLiteral("This rotor turns in azimuth only."));
        if (*body->elevationDeg < minDeg || *body->elevationDeg > maxDeg)
            return invalid(
                400,
                QStringLiteral("The elevation must be %1 to %2 degrees.").arg(minDeg).arg(maxDeg));
    }
    TurnResult result;
    if (body->azimuthDeg) {
        const auto [minDeg, maxDeg] = state.range;
        if (*body->azimuthDeg < minDeg || *body->azimuthDeg > maxDeg)
            return invalid(
                400,
                QStringLiteral("The azimuth must be %1 to %2 degrees.").arg(minDeg).arg(maxDeg));
        result = m_station->turn(rotor, Aim{*body->azimuthDeg, body->elevationDeg});
    } else if (!body->locator.isEmpty()) {
        const QString home = m_station->stationLocator();
        if (home.isEmpty())
            return invalid(400, QStringLiteral("The station's own locator is not set."));
        const std::optional<std::string> aimed = vurn::StrictLocator(body->locator.toStdString());
        if (!aimed)
            return invalid(400, QStringLiteral("The locator must be 2, 4, 6 or 8 characters: "
                                               "pairs of letters A-R, digits, letters A-X, "
                                               "digits."));
        const std::optional<double> bearing =
            vurn::RemoteLocatorBearing(home.toStdString(), *aimed);
        if (!bearing)
            return invalid(400, QStringLiteral("The station's own locator %1 is no locator to "
                                               "aim from.")
                                    .arg(home));
        result = m_station->turn(rotor, Aim{*bearing, body->elevationDeg, Aim::Path::Short,
                                            QString::fromStdString(*aimed)});
    } else if (!body->call.isEmpty()) {
        if (!StationAccess::isCallText(body->call))
            return invalid(400, QStringLiteral("The call must be 1 to %1 letters, digits and /.")
                                    .arg(StationAccess::kMaxCallChars));
        const StationAccess::CallBearing bearing =
            m_station->callBearing(body->call, body->longPath);
        if (bearing.problem != Problem::None)
            return invalid(404, bearing.why);
        result = m_station->aimRotorAtCall(rotor, bearing);
    } else {
        const QList<StationAccess::Preset> presets = m_station->presets();
        if (std::none_of(presets.begin(), presets.end(),
                         [&body](const auto &preset) { return preset.name == body->preset; }))
            return invalid(404, QStringLiteral("No preset %1.").arg(body->preset));
        result = m_station->turnRotorToPreset(rotor, body->preset);
    }
    return answerOf(result);
}

void MqttStation::answer(const MqttMessage &message, const QString &position, const QString &verb,
                         const QString &rotorId, const Answer &answer)
{
    // The sender's own reply topic, or one beneath it: a response topic
    // elsewhere would have the station write where the position may not
    // (another's commands among them).
    const QString own = replyTopic(m_name, position);
    QString topic = own;
    if (!message.responseTopic.isEmpty()) {
        if (message.responseTopic == own
            || message.responseTopic.startsWith(own + QLatin1Char('/')))
            topic = message.responseTopic;
        else
            refuse(QStringLiteral("a response topic outside the sender's reply topic"),
                   message.responseTopic.left(200));
    }
    QJsonObject reply{{QStringLiteral("command"), verb},
                      {QStringLiteral("rotor"), rotorId},
                      {QStringLiteral("position"), position},
                      {QStringLiteral("outcome"), answer.outcome},
                      {QStringLiteral("code"), answer.code}};
    if (!answer.reason.isEmpty())
        reply.insert(QStringLiteral("reason"), answer.reason);
    m_connection.publish(topic, compact(reply), false, message.correlationData);
}
