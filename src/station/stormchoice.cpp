/*
 * Reads the storm park keys of the settings into a StormChoice, trimming each text first. A
 * missing or blank key leaves its member as it was built. A value that cannot be used goes to
 * `complain` with what to write instead, and reading carries on with the next key, so one pass
 * reports them all. Topic and limit are compared last, once both have been judged by themselves.
 */
#include "station/stormchoice.h"

#include "station/ini/inifile.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// A dotted path to the speed goes this deep at most, each name this long.
constexpr qsizetype kMaxFieldLevels = 8;
constexpr qsizetype kMaxFieldChars = 255;
// The unit after the speed: a short word such as km/h, m/s, mph or kn.
constexpr qsizetype kMaxUnitChars = 16;

QString key(const char *name)
{
    return QStringLiteral("mqtt/") + QLatin1String(name);
}

// split() keeps empty parts, so "wind..speed", ".speed" and "wind." are refused for their empty
// name, while "wind.speed" passes with two levels.
bool isFieldPath(const QString &field)
{
    if (field.isEmpty() || field.size() > kMaxFieldChars)
        return false;
    const QStringList levels = field.split(QLatin1Char('.'));
    return levels.size() <= kMaxFieldLevels && !levels.contains(QString());
}

} // namespace

StormChoice
readStormChoice(const IniFile &ini,
                const std::function<void(const QString &key, const QString &why)> &complain)
{
    StormChoice storm;
    const auto text = [&ini](const char *name) {
        return ini.value(key(name)).toString().trimmed();
    };
    storm.topic = text("windTopic");
    if (!storm.topic.isEmpty() && !isTopicFilter(storm.topic)) {
        complain(key("windTopic"),
                 QStringLiteral("write an MQTT topic such as weather/wind: '+' and '#' stand "
                                "alone between the '/', and '#' only at the end."));
        storm.topic.clear();
    }
    storm.field = text("windField");
    if (!storm.field.isEmpty() && !isFieldPath(storm.field)) {
        complain(key("windField"),
                 QStringLiteral("write the name of the payload's member that holds the speed, "
                                "or a path of at most %1 names joined by '.' (wind.speed).")
                     .arg(kMaxFieldLevels));
        storm.field.clear();
    }
    if (const QString park = text("stormPark"); !park.isEmpty()) {
        // The speed, and the unit it is written in, for the station's words.
        static const QRegularExpression form(QStringLiteral("^(\\S+)(?:\\s+(\\S+))?$"));
        static const QRegularExpression unit(
            QStringLiteral("^[A-Za-z/]{1,%1}$").arg(kMaxUnitChars));
        const QRegularExpressionMatch parts = form.match(park);
        bool number = false;
        const double limit = parts.hasMatch() ? parts.captured(1).toDouble(&number) : 0.0;
        if (number && std::isfinite(limit) && limit > 0.0
            && (parts.captured(2).isEmpty() || unit.match(parts.captured(2)).hasMatch())) {
            storm.limit = limit;
            storm.unit = parts.captured(2);
        } else {
            complain(key("stormPark"),
                     QStringLiteral("write the wind speed the rotors are parked at, a number "
                                    "above 0 in the units of windTopic, and its unit if you "
                                    "like: 60 km/h."));
        }
    }
    if (const QString quiet = text("stormQuiet"); !quiet.isEmpty()) {
        bool number = false;
        const qint64 seconds = quiet.toLongLong(&number);
        // 0 is taken, and so is a whole day, 86400; "-1", "1.5" and "10 min" are refused, and the
        // default of 600 seconds then stays.
        if (number && seconds >= 0 && seconds <= StormChoice::kMaxQuiet.count())
            storm.quiet = std::chrono::seconds(seconds);
        else
            complain(key("stormQuiet"),
                     QStringLiteral("write a whole number of seconds from 0 to %1.")
                         .arg(StormChoice::kMaxQuiet.count()));
    }
    // One without the other does nothing: said, and left out.
    if (storm.limit && storm.topic.isEmpty() && !ini.contains(key("windTopic"))) {
        complain(key("stormPark"),
                 QStringLiteral("a storm park needs the topic the wind is read on: add [mqtt] "
                                "windTopic=."));
        storm.limit.reset();
    } else if (!storm.topic.isEmpty() && !storm.limit && !ini.contains(key("stormPark"))) {
        complain(key("windTopic"),
                 QStringLiteral("the wind is read for the storm park: add [mqtt] stormPark=, "
                                "the speed the rotors are parked at."));
        storm.topic.clear();
    }
    return storm;
}
