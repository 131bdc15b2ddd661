/*
 * Reads a wind speed from a message that is either a bare number or a JSON object, where a dotted
 * path leads to the figure. An object that tells when it was measured is also checked for its age.
 * A reading that fails gives no speed, and the kind of failure is handed back for the caller to
 * count.
 */
#include "network/mqtt/windreading.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace vurn::mqtt {

namespace {

// A JSON number, or a text holding one.
std::optional<double> numberIn(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    bool number = false;
    const double parsed = value.toString().trimmed().toDouble(&number);
    return number ? std::optional<double>(parsed) : std::nullopt;
}

// When the object says it was measured; nothing when it does not say, or
// not in a form read here.
std::optional<QDateTime> measuredAt(const QJsonObject &object)
{
    const auto seconds = [](std::optional<double> since1970) -> std::optional<QDateTime> {
        if (!since1970 || !std::isfinite(*since1970))
            return std::nullopt;
        // Seconds become milliseconds: 1.5 gives 1500.
        return QDateTime::fromMSecsSinceEpoch(qint64(*since1970 * 1000.0), Qt::UTC);
    };
    // A dateTime that is present decides alone: if it cannot be read, time is not tried and the
    // age stays unknown.
    if (const QJsonValue dateTime = object.value(QStringLiteral("dateTime"));
        !dateTime.isUndefined())
        return seconds(numberIn(dateTime));
    const QJsonValue time = object.value(QStringLiteral("time"));
    if (time.isDouble())
        return seconds(time.toDouble());
    // Only a time with its zone tells its age.
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
    const QString text = time.toString().trimmed();
    // 12:00:00+02:00 passes; 12:00:00 alone would be taken as this machine's local time.
    if (!zoned.match(text).hasMatch())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

} // namespace

std::optional<double> parseWindSpeed(const QByteArray &payload, const QString &field,
                                     const QDateTime &now, QString *kind)
{
    const auto wrong = [kind](const char *what) {
        *kind = QLatin1String(what);
        return std::nullopt;
    };
    if (payload.size() > kMaxWindBytes)
        return wrong("an oversized wind reading");
    bool plain = false;
    std::optional<double> speed = payload.trimmed().toDouble(&plain);
    if (!plain) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject() || field.isEmpty())
            return wrong("a malformed wind reading");
        const QJsonObject object = document.object();
        QJsonValue value = object;
        // With the field wind.speed, {"wind":{"speed":"4.5"}} gives 4.5. A missing step leaves an
        // undefined value, which numberIn() refuses.
        for (const QString &name : field.split(QLatin1Char('.')))
            value = value.toObject().value(name);
        speed = numberIn(value);
        if (!speed)
            return wrong("a malformed wind reading");
        // A reading without a readable time passes, as does one dated after now, whose age is
        // negative.
        if (const std::optional<QDateTime> at = measuredAt(object);
            at && at->msecsTo(now) > std::chrono::milliseconds(kStaleWind).count())
            return wrong("a stale wind reading");
    }
    // Must come before the sign test: NaN < 0.0 is false, so NaN would pass there.
    if (!std::isfinite(*speed))
        return wrong("a wind speed that is no finite number");
    if (*speed < 0.0)
        return wrong("a negative wind speed");
    return speed;
}

} // namespace vurn::mqtt
