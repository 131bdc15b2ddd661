#include "network/mqtt/mqttstation.h"

#include "logging/logging.h"
#include "network/mqtt/mqtttopics.h"
#include "network/mqtt/windreading.h"
#include "network/statejson.h"
#include "network/turnaim.h"
#include "network/turnorder.h"
#include "network/turnanswer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <mosquitto.h>

#include <unistd.h>

using namespace vurn::mqtt;

namespace {

// How often a rotor's heading is looked at for going stale, ms.
constexpr int kStaleCheckMs = 1000;
// The most of a wind topic told in the station's words.
constexpr qsizetype kMaxShownTopicChars = 200;

// Whether `topic` is one `filter` takes.
bool matches(const QString &filter, const QString &topic)
{
    bool result = false;
    return mosquitto_topic_matches_sub(filter.toUtf8().constData(), topic.toUtf8().constData(),
                                       &result)
               == MOSQ_ERR_SUCCESS
           && result;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The status of a station gone, by its will or on purpose.
QByteArray offline()
{
    return compact({{QStringLiteral("online"), false}});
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
    m_connection.publish(statusTopic(m_name), offline(), true);
}

QString MqttStation::start(const NetworkPlan &plan)
{
    if (!isTopicName(plan.mqttStation))
        return QStringLiteral("Cannot name this station '%1' on the MQTT broker: write [mqtt] "
                              "station= with letters, digits, '-', '_' or '.'.")
            .arg(plan.mqttStation);
    // The broker would hand a command on a filter that takes it to the
    // station twice, once for each subscription.
    if (plan.storm.wanted()
        && matches(plan.storm.topic,
                   QStringLiteral("%1/%2/rotor/r/turn/p").arg(kRoot, plan.mqttStation)))
        return QStringLiteral("Cannot read the wind on %1: it takes this station's own "
                              "commands; write [mqtt] windTopic= for the weather station's "
                              "topic alone.")
            .arg(plan.storm.topic);
    m_broker = plan.mqtt;
    m_name = plan.mqttStation;
    m_lapse = plan.webControlIdle;
    m_wind = plan.storm;
    MqttConnection::Options options;
    options.broker = plan.mqtt;
    options.clientId = QStringLiteral("vurn-%1-%2").arg(m_name).arg(::getpid());
    options.role = QStringLiteral("station ") + m_name;
    options.willTopic = statusTopic(m_name);
    options.willPayload = offline();
    m_connection.subscribe(commandFilter(m_name));
    if (m_wind.wanted())
        m_connection.subscribe(m_wind.topic);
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
    // Its own rotors, which come first: another station's, listed after
    // them at a position, are that station's to publish.
    QStringList ids;
    for (int rotor = 0; rotor < m_station->rotorCount(); ++rotor) {
        const StationAccess::RotorState state = m_station->rotorState(rotor);
        if (state.isRemote())
            break;
        ids << state.id;
    }
    if (ids != m_ids) {
        m_ids = ids;
        m_published.clear();
        m_published.resize(std::size_t(m_ids.size()));
        publishStatus();
    }
    for (int rotor = 0; rotor < int(m_published.size()); ++rotor)
        publishState(rotor, false);
}

void MqttStation::rotorChanged(int rotor)
{
    if (rotor >= 0 && rotor < int(m_published.size()))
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
    QJsonObject object = vurn::RotorStateJson(state);
    object.insert(QStringLiteral("bands"), QJsonArray::fromStringList(state.bands));
    object.insert(QStringLiteral("controlledSince"),
                  state.lease.held() ? QJsonValue(state.lease.since.toUTC().toString(Qt::ISODate))
                                     : QJsonValue(QJsonValue::Null));
    // The elevation read, none before any.
    if (state.hasElevation)
        object.insert(QStringLiteral("elevation"), vurn::JsonOrNull(state.elevationDeg));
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
                   vurn::JsonOrNull(m_station->rotorState(rotor).headingAgeMs
                                        ? std::optional<double>(
                                            double(*m_station->rotorState(rotor).headingAgeMs))
                                        : std::nullopt));
    message.insert(QStringLiteral("time"),
                   QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (m_connection.publish(stateTopic(m_name, m_ids[rotor]), compact(message), true)) {
        published.state = state;
        published.since.start();
    }
}

void MqttStation::messageReceived(const MqttMessage &message)
{
    const std::optional<CommandTopic> command = parseCommandTopic(message.topic, m_name);
    if (!command && windReceived(message))
        return;
    if (!command) {
        m_badInput.note(QStringLiteral("a message on no command topic"), message.topic.left(200));
        return;
    }
    // A retained command would be carried out again by every station that
    // subscribes after it: never one.
    if (message.retained) {
        m_badInput.note(QStringLiteral("a retained command"), message.topic);
        return;
    }
    Answer result;
    // Only its own: another station's rotor listed here is that station's.
    int rotor = m_station->rotorWithId(command->rotor).value_or(-1);
    if (rotor >= 0 && m_station->rotorState(rotor).isRemote())
        rotor = -1;
    if (message.payload.size() > kMaxCommandBytes) {
        m_badInput.note(QStringLiteral("an oversized command"), message.topic);
        result = {QStringLiteral("invalid"),
                  413,
                  QStringLiteral("The command is longer than %1 bytes.").arg(kMaxCommandBytes),
                  {}};
    } else if (rotor < 0) {
        m_badInput.note(QStringLiteral("a command to an unknown rotor"), message.topic);
        result = {QStringLiteral("invalid"),
                  404,
                  QStringLiteral("%1 has no rotor %2.").arg(m_name, command->rotor),
                  {}};
    } else {
        result = carryOut(rotor, command->verb, command->position, message.payload);
        if (result.outcome == QLatin1String("invalid"))
            m_badInput.note(QStringLiteral("a malformed command"), message.topic);
    }
    answer(message, command->position, command->verb, command->rotor, result);
}

bool MqttStation::windReceived(const MqttMessage &message)
{
    if (!m_wind.wanted() || !matches(m_wind.topic, message.topic))
        return false;
    // Retained or not: a weather station keeps its last reading on the
    // broker, and that is the wind until the next.
    QString kind;
    const std::optional<double> speed =
        parseWindSpeed(message.payload, m_wind.field, QDateTime::currentDateTimeUtc(), &kind);
    if (speed)
        m_station->reportWind(*speed, message.topic.left(kMaxShownTopicChars));
    else
        m_badInput.note(kind, message.topic.left(kMaxShownTopicChars));
    return true;
}

MqttStation::Answer MqttStation::answerOf(const TurnResult &result)
{
    // The station's own words, with the status the web page gives its code,
    // and its judgement.
    const vurn::TurnAnswer answer = vurn::AnswerOf(result);
    return {answer.outcome, answer.status, answer.reason,
            result.code == TurnCode::LeaseHeld ? result.holder : QString(), result.code};
}

MqttStation::Answer MqttStation::carryOut(int rotor, const QString &verb, const QString &position,
                                          const QByteArray &payload)
{
    // Stop is obeyed from anyone who may write to the station, holding the
    // lease or not; a stop's and a park's payload say nothing.
    if (verb == QLatin1String("stop"))
        return answerOf(m_station->stopRotor(rotor));
    if (verb == QLatin1String("control")) {
        const QByteArray word = payload.trimmed();
        if (word == "take")
            return answerOf(m_station->takeLease(rotor, position, m_lapse));
        if (word == "release") {
            if (m_station->releaseLease(rotor, position))
                return {QStringLiteral("done"), 200, {}, {}};
            return {QStringLiteral("refused"),
                    400,
                    QStringLiteral("%1 does not hold %2.").arg(position, m_ids.value(rotor)),
                    {}};
        }
        return {QStringLiteral("invalid"), 400, QStringLiteral("Give take or release."), {}};
    }
    TurnResult result;
    if (verb == QLatin1String("park")) {
        result = m_station->park(rotor, position);
    } else if (verb == QLatin1String("turn")) {
        // Read and aimed as the web page's turns; the station judges it.
        QString why;
        const std::optional<QJsonObject> body = vurn::ParseJsonObject(payload, &why);
        const std::optional<vurn::TurnOrder> order =
            body ? vurn::ParseTurnOrder(*body, &why) : std::nullopt;
        if (!order)
            return {QStringLiteral("invalid"), 400, why, {}};
        vurn::TurnAim turn;
        if (const std::optional<vurn::OrderRefusal> refused =
                vurn::AimTurnOrder(*m_station, rotor, *order, &turn))
            return {QStringLiteral("invalid"), refused->status, refused->text, {}};
        turn.aim.holder = position;
        result = vurn::CarryOutTurn(*m_station, rotor, turn);
    } else if (verb == QLatin1String("track")) {
        QString why;
        const std::optional<vurn::TrackOrder> order =
            vurn::ParseTrackOrder(QString::fromUtf8(payload.trimmed()), &why);
        if (!order)
            return {QStringLiteral("invalid"), 400, why, {}};
        result = m_station->track(rotor, order->body, position);
    } else {
        return {QStringLiteral("invalid"),
                400,
                QStringLiteral("No command %1: turn, stop, park, track or control.").arg(verb),
                {}};
    }
    // Whatever the holder sends keeps the lease theirs for another quiet
    // time, as the web page's control.
    if (result.done() && m_station->rotorState(rotor).lease.holder == position)
        m_station->takeLease(rotor, position, m_lapse);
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
            m_badInput.note(QStringLiteral("a response topic outside the sender's reply topic"),
                            message.responseTopic.left(200),
                            QStringLiteral("the command was answered on the sender's own reply "
                                           "topic instead"));
    }
    QJsonObject reply{{QStringLiteral("command"), verb},
                      {QStringLiteral("rotor"), rotorId},
                      {QStringLiteral("position"), position},
                      {QStringLiteral("outcome"), answer.outcome},
                      {QStringLiteral("code"), answer.code}};
    if (!answer.reason.isEmpty())
        reply.insert(QStringLiteral("reason"), answer.reason);
    if (!answer.holder.isEmpty())
        reply.insert(QStringLiteral("controlledBy"), answer.holder);
    if (answer.result)
        reply.insert(QStringLiteral("result"), turnCodeWord(*answer.result));
    m_connection.publish(topic, compact(reply), false, message.correlationData);
}
