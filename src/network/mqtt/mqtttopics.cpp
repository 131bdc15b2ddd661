/*
 * Builds the topic names a station publishes and listens on, splits an incoming command topic back
 * into its names, and turns the station's judgements into words and back. A topic is checked for
 * shape and station before its names are handed on. Messages turned away are tallied by kind.
 */
#include "network/mqtt/mqtttopics.h"

#include "logging/logging.h"

namespace vurn::mqtt {

void BadInput::note(const QString &kind, const QString &detail, const QString &outcome)
{
    // A kind not seen before starts at 0, so the test holds just the first time, while the count
    // goes up on each call.
    if (m_counts[kind]++ == 0)
        qCWarning(lcNetwork).noquote()
            << QStringLiteral("MQTT: %1 (%2); %3, and further ones only counted.")
                   .arg(kind, detail, outcome);
}

namespace {

// Searched in both directions, so a code or word listed twice would be found by its first row
// alone.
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
    // A code without a row goes out as a plain refusal, and turnCodeNamed() then reads it back as
    // Refused.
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
    // Six levels, so the station's own state topics, which have five, do not come back to it as
    // commands.
    return QStringLiteral("%1/%2/rotor/+/+/+").arg(kRoot, station);
}

std::optional<CommandTopic> parseCommandTopic(const QString &topic, const QString &station)
{
    // For station home, vurn/home/rotor/r1/turn/desk gives six levels, with r1, turn and desk at
    // 3, 4 and 5.
    const QStringList levels = topic.split(QLatin1Char('/'));
    if (levels.size() != 6 || levels[0] != kRoot || levels[1] != station
        || levels[2] != QLatin1String("rotor"))
        return std::nullopt;
    CommandTopic command{levels[3], levels[4], levels[5]};
    if (!isTopicName(command.rotor) || !isTopicName(command.verb) || !isTopicName(command.position))
        return std::nullopt;
    return command;
}

} // namespace vurn::mqtt
