#include "network/mqtt/mqtttopics.h"

#include "logging/logging.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vurn::mqtt {

void BadInput::note(const QString &kind, const QString &detail, const QString &outcome)
{
    if (m_counts[kind]++ == 0)
        qCWarning(lcNetwork).noquote()
            << QStringLiteral("MQTT: %1 (%2); %3, and further ones only counted.")
                   .arg(kind, detail, outcome);
}

namespace {

constexpr std::pair<TurnCode, const char *> kTurnCodeWords[] = {
    {TurnCode::Sent, "sent"},
    {TurnCode::Held, "held"},
    {TurnCode::NoRotor, "noRotor"},
    {TurnCode::NoLink, "noLink"},
    {TurnCode::NotFinite, "notFinite"},
    {TurnCode::AzimuthOutOfRange, "azimuthOutOfRange"},
    {TurnCode::ElevationOutOfRange, "elevationOutOfRange"},
    {TurnCode::LeaseHeld, "leaseHeld"},
    {TurnCode::NotFound, "notFound"},
    {TurnCode::NoLocator, "noLocator"},
    {TurnCode::NotAvailable, "notAvailable"},
    {TurnCode::HeldForWind, "heldForWind"},
    {TurnCode::Refused, "refused"},
};

} // namespace

QString turnCodeWord(TurnCode code)
{
    for (const auto &[named, word] : kTurnCodeWords) {
        if (named == code)
            return QLatin1String(word);
    }
    return QStringLiteral("refused");
}

std::optional<TurnCode> turnCodeNamed(const QString &word)
{
    for (const auto &[named, known] : kTurnCodeWords) {
        if (word == QLatin1String(known))
            return named;
    }
    return std::nullopt;
}

QString statusTopic(const QString &station)
{
    return QStringLiteral("%1/%2/status").arg(kRoot, station);
}

QString stateTopic(const QString &station, const QString &rotor)
{
    return QStringLiteral("%1/%2/rotor/%3/state").arg(kRoot, station, rotor);
}

QString replyTopic(const QString &station, const QString &position)
{
    return QStringLiteral("%1/%2/reply/%3").arg(kRoot, station, position);
}

QString commandFilter(const QString &station)
{
    return QStringLiteral("%1/%2/rotor/+/+/+").arg(kRoot, station);
}

std::optional<CommandTopic> parseCommandTopic(const QString &topic, const QString &station)
{
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() != 6 || levels[0] != kRoot || levels[1] != station
        || levels[2] != QLatin1String("rotor"))
        return std::nullopt;
    CommandTopic command{levels[3], levels[4], levels[5]};
    if (!isTopicName(command.rotor) || !isTopicName(command.verb) || !isTopicName(command.position))
        return std::nullopt;
    return command;
}

std::optional<TurnBody> parseTurnBody(const QByteArray &payload, QString *why)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("The body is no JSON object.");
        return std::nullopt;
    }
    const QJsonObject body = document.object();
    const QJsonValue azimuth = body.value(QStringLiteral("azimuth"));
    const QJsonValue locator = body.value(QStringLiteral("locator"));
    const QJsonValue call = body.value(QStringLiteral("call"));
    const QJsonValue preset = body.value(QStringLiteral("preset"));
    const QJsonValue elevation = body.value(QStringLiteral("elevation"));
    const QJsonValue path = body.value(QStringLiteral("path"));
    if (int(azimuth.isDouble()) + int(locator.isString()) + int(call.isString())
            + int(preset.isString())
        != 1) {
        *why = QStringLiteral("Give an azimuth (a number), or a locator, a call or a preset (a "
                              "text).");
        return std::nullopt;
    }
    if (!elevation.isUndefined() && !elevation.isDouble()) {
        *why = QStringLiteral("The elevation must be a number of degrees.");
        return std::nullopt;
    }
    // Rounded and judged by the station, as every door's.
    TurnBody turn;
    if (azimuth.isDouble())
        turn.azimuthDeg = azimuth.toDouble();
    if (elevation.isDouble())
        turn.elevationDeg = elevation.toDouble();
    if (!path.isUndefined() && path != QJsonValue(QStringLiteral("short"))
        && path != QJsonValue(QStringLiteral("long"))) {
        *why = QStringLiteral("The path must be short or long.");
        return std::nullopt;
    }
    turn.longPath = path == QJsonValue(QStringLiteral("long"));
    turn.locator = locator.toString().trimmed();
    turn.call = call.toString().trimmed().toUpper();
    turn.preset = preset.toString();
    return turn;
}

} // namespace vurn::mqtt
