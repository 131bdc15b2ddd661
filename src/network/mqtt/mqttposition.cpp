/*
 * Keeps a picture of the stations' rotors from the messages the broker delivers, and sends
 * commands to them. An arriving message passes through messageReceived(), which sorts it by topic:
 * statuses and states update m_stations, answers close an entry of m_pending. command() opens such
 * an entry once the broker has taken the command; an answer, its station going offline, the loss
 * of the broker or the expiry timer closes it. An entry leaves m_pending before its callback runs,
 * so the callback finds the map without it. start() comes first, as it sets the name that topics
 * and subscriptions are built from.
 */
#include "network/mqtt/mqttposition.h"

#include "logging/logging.h"
#include "network/mqtt/mqtttopics.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

using namespace vurn::mqtt;

namespace {

// A station's status and a rotor's state are a few hundred bytes; far
// larger ones are not VURN's.
constexpr qsizetype kMaxStatusBytes = 16 * 1024;
constexpr qsizetype kMaxStateBytes = 4 * 1024;
// Bounds both a rotor's name in a status and the holder's name in a state; a longer one makes the
// whole message malformed rather than being cut.
constexpr qsizetype kMaxNameChars = 64;
// How often commands past their time are answered, ms.
constexpr int kExpiryCheckMs = 500;

// The size is checked before parsing, so an oversized payload costs no parse. Valid JSON that is
// an array gives nothing as well, so callers can treat every failure alike.
std::optional<QJsonObject> jsonObject(const QByteArray &payload, qsizetype maxBytes)
{
    if (payload.size() > maxBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A key that is absent reads as undefined, which is neither, so a value checked with this must be
// present even when it is null.
bool isNumberOrNull(const QJsonValue &value)
{
    return value.isDouble() || value.isNull();
}

} // namespace

MqttPosition::MqttPosition(QObject *parent)
    : QObject(parent)
{
    connect(&m_connection, &MqttConnection::messageReceived, this, &MqttPosition::messageReceived);
    // Waiting commands are answered first, then listeners are told to read rotors() again.
    // Reachability is worked out there on each call, so no station entry has to change here.
    connect(&m_connection, &MqttConnection::disconnected, this, [this](const QString &why) {
        answerAll({QStringLiteral("no link"),
                   503,
                   QStringLiteral("The shack's MQTT broker was lost (%1).").arg(why),
                   {}});
        emit rotorsChanged();
    });
    m_expiry.setInterval(kExpiryCheckMs);
    connect(&m_expiry, &QTimer::timeout, this, &MqttPosition::expire);
}

// The connection is declared before m_pending and so destroyed after it. Its signals are cut
// first, or one emitted while it is destroyed would run a handler on a map already gone.
MqttPosition::~MqttPosition()
{
    // Commands still waiting are never answered: whoever waits goes too.
    m_connection.disconnect(this);
    m_pending.clear();
}

QString MqttPosition::start(const NetworkPlan &plan, const QString &name, const QString &ownStation)
{
    // The name becomes one level of the command and reply topics, so a '/' or a wildcard in it
    // would change what is subscribed to.
    if (!isTopicName(name))
        return QStringLiteral("Cannot name this position '%1' on the MQTT broker: write [mqtt] "
                              "position= with letters, digits, '-', '_' or '.'.")
            .arg(name);
    m_name = name;
    m_ownStation = ownStation;
    MqttConnection::Options options;
    options.broker = plan.mqtt;
    // The process id keeps two programs with the same position name apart: a broker drops the
    // older of two clients that share an id.
    options.clientId = QStringLiteral("vurn-position-%1-%2").arg(name).arg(::getpid());
    options.role = QStringLiteral("position ") + name;
    // The connection remembers its filters and subscribes on every connect, so these can be asked
    // for before it is started.
    m_connection.subscribe(QStringLiteral("%1/+/status").arg(kRoot));
    m_connection.subscribe(QStringLiteral("%1/+/rotor/+/state").arg(kRoot));
    // The answers to this position, on its reply topic or beneath it.
    m_connection.subscribe(QStringLiteral("%1/+/reply/%2/#").arg(kRoot, name));
    m_expiry.start();
    return m_connection.start(options);
}

// Stations come in the order of their names, as m_stations is sorted, and rotors in the order
// their status gave. The loop fills in reachable on copies, so the stored entries never carry a
// meaningful value for it.
QList<MqttPosition::RemoteRotor> MqttPosition::rotors() const
{
    QList<RemoteRotor> listed;
    for (const auto &[name, station] : m_stations) {
        if (name == m_ownStation)
            continue;
        for (RemoteRotor rotor : station.rotors) {
            rotor.reachable = reachable() && station.online;
            listed << rotor;
        }
    }
    return listed;
}

void MqttPosition::messageReceived(const MqttMessage &message)
{
    // A status has three levels (root, station, 'status'), a state five (root, station, 'rotor',
    // rotor id, 'state') and an answer at least four, since it may come on the reply topic itself
    // or beneath it.
    const QStringList levels = message.topic.split(QLatin1Char('/'));
    if (levels.size() < 3 || levels[0] != kRoot || !isTopicName(levels[1])) {
        m_badInput.note(QStringLiteral("a message on no topic of VURN's"), message.topic.left(200));
        return;
    }
    const QString &station = levels[1];
    // An empty retained message is how a topic's kept message is cleared.
    if (message.payload.isEmpty() && levels.size() == 3 && levels[2] == QLatin1String("status")) {
        m_stations.erase(station);
        emit rotorsChanged();
        return;
    }
    // A cleared state leaves the rotor's last known one in place. An empty answer on a five-level
    // reply topic is dropped here too, and its command goes on waiting.
    if (message.payload.isEmpty() && levels.size() == 5)
        return;
    if (levels.size() == 3 && levels[2] == QLatin1String("status"))
        takeStatus(station, message.payload);
    else if (levels.size() == 5 && levels[2] == QLatin1String("rotor")
             && levels[4] == QLatin1String("state") && isTopicName(levels[3]))
        takeState(station, levels[3], message.payload);
    else if (levels.size() >= 4 && levels[2] == QLatin1String("reply") && levels[3] == m_name)
        takeAnswer(station, message);
    else
        m_badInput.note(QStringLiteral("a message on no topic of VURN's"), message.topic.left(200));
}

// All or nothing: the whole list of rotors is checked before m_stations is touched, so one
// malformed entry leaves the station as it was.
void MqttPosition::takeStatus(const QString &station, const QByteArray &payload)
{
    const std::optional<QJsonObject> status = jsonObject(payload, kMaxStatusBytes);
    // A payload that is no object becomes a null value here, so the one check below covers it
    // together with a missing or mistyped 'online'. Past that check, status is known to hold an
    // object.
    const QJsonValue online = status ? status->value(QStringLiteral("online")) : QJsonValue();
    if (!online.isBool()) {
        m_badInput.note(QStringLiteral("a malformed station status"), station);
        return;
    }
    QList<RemoteRotor> rotors;
    // A missing list reads as an empty one and is no error; a station may report that it is
    // offline without naming its rotors.
    for (const QJsonValue &entry : status->value(QStringLiteral("rotors")).toArray()) {
        RemoteRotor rotor;
        rotor.station = station;
        rotor.id = entry.toObject().value(QStringLiteral("id")).toString();
        rotor.name = entry.toObject().value(QStringLiteral("name")).toString();
        if (!isTopicName(rotor.id) || rotor.name.isEmpty() || rotor.name.size() > kMaxNameChars) {
            m_badInput.note(QStringLiteral("a malformed station status"), station);
            return;
        }
        rotors << rotor;
    }
    Station &known = m_stations[station];
    // What the states said of rotors still listed is kept.
    for (RemoteRotor &rotor : rotors) {
        // The earlier entry is taken over whole, so its received timer goes on counting from when
        // the state came. Only the name is put back, as the new status may have changed it.
        for (const RemoteRotor &before : std::as_const(known.rotors)) {
            if (before.id == rotor.id && before.hasState) {
                const QString name = rotor.name;
                rotor = before;
                rotor.name = name;
            }
        }
    }
    known.online = online.toBool();
    // An offline status without rotors keeps the old list, so they stay listed as unreachable. An
    // online status with an empty list does clear it.
    if (known.online || !rotors.isEmpty())
        known.rotors = rotors;
    // The station is already marked offline, so a callback that sends it another command is
    // refused at once and adds nothing to the map being walked.
    if (!known.online) {
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.station != station) {
                ++it;
                continue;
            }
            const Answered answered = it->second.answered;
            it = m_pending.erase(it);
            answered({QStringLiteral("no link"),
                      503,
                      QStringLiteral("%1 went offline.").arg(station),
                      {}});
        }
    }
    emit rotorsChanged();
}

void MqttPosition::takeState(const QString &station, const QString &rotor,
                             const QByteArray &payload)
{
    const std::optional<QJsonObject> state = jsonObject(payload, kMaxStateBytes);
    // Target, heading and link must be there, though the heading may be null; 'controlledBy' may
    // be missing. The fields set further down rely on this check and convert without looking
    // again.
    const auto valid = [&state] {
        if (!state)
            return false;
        const QJsonValue link = state->value(QStringLiteral("link"));
        const QJsonValue holder = state->value(QStringLiteral("controlledBy"));
        return state->value(QStringLiteral("target")).isDouble()
               && isNumberOrNull(state->value(QStringLiteral("heading")))
               && (link == QJsonValue(QStringLiteral("open"))
                   || link == QJsonValue(QStringLiteral("lost"))
                   || link == QJsonValue(QStringLiteral("closed")))
               && (holder.isNull() || holder.isUndefined()
                   || (holder.isString() && holder.toString().size() <= kMaxNameChars));
    };
    if (!valid()) {
        m_badInput.note(QStringLiteral("a malformed rotor state"),
                        QStringLiteral("%1/%2").arg(station, rotor));
        return;
    }
    // A state of a station whose status has not come is left for it to
    // come again: a station publishes its states after its status.
    const auto of = m_stations.find(station);
    if (of == m_stations.end())
        return;
    for (RemoteRotor &known : of->second.rotors) {
        if (known.id != rotor)
            continue;
        const QJsonValue heading = state->value(QStringLiteral("heading"));
        known.headingDeg = heading.isDouble() ? std::optional(heading.toDouble()) : std::nullopt;
        known.targetDeg = state->value(QStringLiteral("target")).toDouble();
        known.link = state->value(QStringLiteral("link")).toString();
        // Null or missing reads as an empty text, which stands for nobody; the time below is then
        // invalid unless the station sent one.
        known.holder = state->value(QStringLiteral("controlledBy")).toString();
        known.holderSince =
            QDateTime::fromString(state->value(QStringLiteral("controlledSince")).toString(),
                                  Qt::ISODate);
        known.hasState = true;
        known.state = *state;
        // Restarted with each state, even one equal to the last, because the heading's age is
        // counted on from this moment.
        known.received.start();
        emit rotorsChanged();
    }
}

void MqttPosition::takeAnswer(const QString &station, const MqttMessage &message)
{
    // Answers share the size limit of a status, not the smaller one of a state.
    const std::optional<QJsonObject> reply = jsonObject(message.payload, kMaxStatusBytes);
    if (!reply || !reply->value(QStringLiteral("code")).isDouble()) {
        m_badInput.note(QStringLiteral("a malformed answer"), station);
        return;
    }
    // By its correlation data; under MQTT 3.1.1 the oldest command to that
    // station.
    auto found = m_pending.find(message.correlationData);
    // The map is sorted by correlation text, all of one length, so the first match is the oldest.
    // Command 9 ends in '09' and command 16 in '10'; without the padding, '10' would sort before
    // '9'.
    if (message.correlationData.isEmpty())
        found = std::find_if(m_pending.begin(), m_pending.end(), [&station](const auto &entry) {
            return entry.second.station == station;
        });
    if (found == m_pending.end() || found->second.station != station)
        return; // past its time, or another VURN's of the same name
    // Copied out because erasing the entry destroys the stored callback.
    const Answered answered = found->second.answered;
    m_pending.erase(found);
    answered({reply->value(QStringLiteral("outcome")).toString(),
              reply->value(QStringLiteral("code")).toInt(),
              reply->value(QStringLiteral("reason")).toString(),
              reply->value(QStringLiteral("controlledBy")).toString(),
              reply->value(QStringLiteral("result")).toString()});
}

// Each refusal calls answered before this returns, and nothing is put in m_pending for it. The
// broker is checked before the rotor, so that its loss is the reason given when both are out of
// reach.
void MqttPosition::command(const QString &station, const QString &rotor, const QString &verb,
                           const QByteArray &payload, const Answered &answered)
{
    const auto known = m_stations.find(station);
    const bool listed = known != m_stations.end() && known->second.online
                        && std::any_of(known->second.rotors.cbegin(), known->second.rotors.cend(),
                                       [&rotor](const RemoteRotor &of) { return of.id == rotor; });
    if (!reachable()) {
        answered({QStringLiteral("no link"),
                  503,
                  QStringLiteral("The shack's MQTT broker cannot be reached."),
                  {}});
        return;
    }
    if (!listed || !isTopicName(verb)) {
        answered({QStringLiteral("no link"),
                  503,
                  QStringLiteral("%1 at %2 cannot be reached.").arg(rotor, station),
                  {}});
        return;
    }
    if (m_pending.size() >= kMaxPending) {
        answered({QStringLiteral("no link"),
                  503,
                  QStringLiteral("%1 commands already wait for their answers.").arg(kMaxPending),
                  {}});
        return;
    }
    // Sixteen hex digits: their order is the order they were sent in.
    const QByteArray correlation =
        QByteArray::number(++m_nextCorrelation, 16).rightJustified(16, '0');
    const QString topic =
        QStringLiteral("%1/%2/rotor/%3/%4/%5").arg(kRoot, station, rotor, verb, m_name);
    // Not retained, so the broker does not hand the command to a station that subscribes later.
    // The reply topic lies beneath the filter subscribed to in start().
    if (!m_connection.publish(topic, payload, false, correlation,
                              replyTopic(station, m_name) + QStringLiteral("/answer"))) {
        answered({QStringLiteral("no link"),
                  503,
                  QStringLiteral("The shack's MQTT broker did not take the command."),
                  {}});
        return;
    }
    // Entered only after the broker link took the message, so a failed publish is answered once
    // and leaves nothing to expire.
    m_pending[correlation] = {station, answered,
                              QDateTime::currentDateTimeUtc().addMSecs(kAnswerTimeoutMs)};
}

void MqttPosition::answerAll(const Answer &answer)
{
    // Swapped out first, so a command sent from one of these callbacks lands in the emptied
    // m_pending and is not answered with the old reason.
    std::map<QByteArray, Pending> pending;
    pending.swap(m_pending);
    for (const auto &[correlation, waiting] : pending)
        waiting.answered(answer);
}

void MqttPosition::expire()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        // A copy, since both the callback and the station's name are needed after the entry is
        // erased.
        const Pending late = it->second;
        it = m_pending.erase(it);
        late.answered({QStringLiteral("no link"),
                       504,
                       QStringLiteral("%1 did not answer.").arg(late.station),
                       {}});
    }
}
