#pragma once

// The storm park as the settings choose it ([mqtt] windTopic, windField,
// stormPark, stormQuiet): where a wind speed is read on the shack's
// broker, and the speed at and above which every rotor of the station is
// parked and held until it has stayed below it for the quiet time.
// Header and reader apart from the rest of the settings: the network
// module takes the struct and the topic filter check too.

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class IniFile;

struct StormChoice {
    // How long the speed must stay below the limit before turns are taken
    // again, by default: gusts come and go within minutes.
    static constexpr std::chrono::seconds kDefaultQuiet{600};
    // The longest quiet time the settings take: a day.
    static constexpr std::chrono::seconds kMaxQuiet{86400};

    // The topic filter the speed is read on, as the user wrote it (a
    // weather station's topic, wildcards allowed); empty: none.
    QString topic;
    // Where the speed is in a JSON object payload: a member's name, or a
    // dotted path of them ("wind.speed"); empty: the payload is the number.
    QString field;
    // The speed the rotors are parked at and above, in the topic's own
    // units; none: never parked for the wind.
    std::optional<double> limit;
    // The unit written after the speed ("60 km/h"), for the station's words
    // only; empty: none said.
    QString unit;
    std::chrono::milliseconds quiet = kDefaultQuiet;

    // Readings are taken and judged: a topic and a limit.
    bool wanted() const { return !topic.isEmpty() && limit.has_value(); }
    // "60 km/h", "12.5": a speed with the unit the settings give it.
    QString speedText(double speed) const
    {
        const QString number = QString::number(speed, 'g', 6);
        return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
    }
};

// Whether `filter` is a topic filter MQTT takes: 1 to 65535 bytes of
// UTF-8 with no NUL, '+' a whole level, '#' a whole level and the last.
inline bool isTopicFilter(const QString &filter)
{
    constexpr qsizetype kMaxTopicBytes = 65535;
    const QByteArray bytes = filter.toUtf8();
    if (bytes.isEmpty() || bytes.size() > kMaxTopicBytes || bytes.contains('\0'))
        return false;
    const QList<QByteArray> levels = bytes.split('/');
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const QByteArray &level = levels[i];
        if (level.contains('+') && level != "+")
            return false;
        if (level.contains('#') && (level != "#" || i != levels.size() - 1))
            return false;
    }
    return true;
}

// The [mqtt] storm keys of `ini`; a value that cannot be used is reported
// to `complain` (the key, and what to write) and left out.
StormChoice
readStormChoice(const IniFile &ini,
                const std::function<void(const QString &key, const QString &why)> &complain);
