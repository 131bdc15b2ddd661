#pragma once

// The shack network's topics and payloads as plain data (docs/mqtt.md is
// their description for other programs):
//
//   vurn/<station>/status                          retained JSON, the will: offline
//   vurn/<station>/rotor/<rotor>/state             retained JSON, the antenna's frame
//   vurn/<station>/rotor/<rotor>/<verb>/<position> a command: turn, stop, park,
//                                                  track or control
//   vurn/<station>/reply/<position>[/...]          the answers to <position>
//
// Every name in a topic is one level: isTopicName() (station/settingschecks.h).

#include "station/settingschecks.h"

#include "station/aim.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vurn::mqtt {

// Every topic starts with it.
inline const QString kRoot = QStringLiteral("vurn");
// Messages from the broker not acted on, by kind ("a malformed command"):
// the first of each kind is logged, the rest only counted, so that a peer
// repeating one cannot flood the log.
class BadInput
{
public:
    // Counts one of `kind`; the first is logged with `detail` and what
    // became of it (`outcome`).
    void note(const QString &kind, const QString &detail,
              const QString &outcome = QStringLiteral("not acted on"));
    const QHash<QString, int> &counts() const { return m_counts; }

private:
    QHash<QString, int> m_counts;
};

// The largest command payload taken; a turn's JSON is well under it.
constexpr qsizetype kMaxCommandBytes = 1024;

QString statusTopic(const QString &station);
QString stateTopic(const QString &station, const QString &rotor);
QString replyTopic(const QString &station, const QString &position);
// What a station subscribes to for its commands.
QString commandFilter(const QString &station);

// The station's judgement of a command in a word, an answer's "result":
// "sent", "held", "noRotor", "noLink", "notFinite", "azimuthOutOfRange",
// "elevationOutOfRange", "leaseHeld", "notFound", "noLocator",
// "notAvailable", "heldForWind" or "refused"; and back (nothing for another
// word).
QString turnCodeWord(TurnCode code);
std::optional<TurnCode> turnCodeNamed(const QString &word);

// A command's topic, split.
struct CommandTopic {
    QString rotor;
    QString verb;
    QString position;
};
// `topic` as a command to `station`; nothing when it is none (another
// shape, a name that is no topic name).
std::optional<CommandTopic> parseCommandTopic(const QString &topic, const QString &station);

} // namespace vurn::mqtt
