/*
 * Reads the JSON and the plain words clients send as orders into typed values, asking the station
 * nothing. A body goes through ParseJsonObject() first; ParseTurnOrder() and ParseRotorIndex()
 * then read their own keys of the object it gives, while ParseTrackOrder() takes a bare word. On
 * failure each returns nothing and sets `why`, which is left untouched on success and is written
 * without a null check.
 */
#include "network/turnorder.h"

#include "geometry/locator.h"
#include "station/stationaccess.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace vurn {

namespace {

// Lets ParseTurnOrder() refuse in one statement: it sets the sentence and gives the empty result
// to return.
std::optional<TurnOrder> wrong(QString *why, const QString &text)
{
    *why = text;
    return std::nullopt;
}

} // namespace

bool TurnOrder::operator==(const TurnOrder &other) const
{
    return kind == other.kind && azimuthDeg == other.azimuthDeg && locator == other.locator
           && call == other.call && longPath == other.longPath && preset == other.preset
           && elevationDeg == other.elevationDeg;
}

std::optional<QJsonObject> ParseJsonObject(const QByteArray &text, QString *why)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // An array such as [1] parses without error, so being an object is tested as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("The body is no JSON object.");
        return std::nullopt;
    }
    return document.object();
}

std::optional<TrackOrder> ParseTrackOrder(const QString &word, QString *why)
{
    const std::optional<SkyBody> body = SkyBodyNamed(word.toStdString());
    // Finding no body is an error unless the word is exactly "off", which goes on to an order with
    // an empty body.
    if (!body && word != QLatin1String("off")) {
        *why = QStringLiteral("Give the body, sun or moon, or off.");
        return std::nullopt;
    }
    return TrackOrder{body};
}

std::optional<TurnOrder> ParseTurnOrder(const QJsonObject &body, QString *why)
{
    // A missing key reads as Undefined, neither number nor string, so it adds nothing to the count
    // below. {"azimuth": "90"} counts 0 and {"azimuth": 90, "preset": "Europe"} counts 2; both are
    // refused.
    const QJsonValue azimuth = body.value(QStringLiteral("azimuth"));
    const QJsonValue locator = body.value(QStringLiteral("locator"));
    const QJsonValue call = body.value(QStringLiteral("call"));
    const QJsonValue preset = body.value(QStringLiteral("preset"));
    const QJsonValue elevation = body.value(QStringLiteral("elevation"));
    // Exactly one of the four, of its own type.
    if (int(azimuth.isDouble()) + int(locator.isString()) + int(call.isString())
            + int(preset.isString())
        != 1)
        return wrong(why, QStringLiteral("Give an azimuth (a number), or a locator, a call or a "
                                         "preset (a text)."));
    TurnOrder order;
    // Rounded and judged by the station, as every door's.
    if (!elevation.isUndefined()) {
        if (!elevation.isDouble())
            return wrong(why, QStringLiteral("The elevation must be a number of degrees."));
        order.elevationDeg = elevation.toDouble();
    }
    if (azimuth.isDouble()) {
        order.kind = TurnOrder::Kind::Azimuth;
        order.azimuthDeg = azimuth.toDouble();
    } else if (locator.isString()) {
        // A real Maidenhead locator only: its bearing from the station's
        // locator is Calculate's for 4 and 6 characters.
        const std::optional<std::string> strict = StrictLocator(locator.toString().toStdString());
        if (!strict)
            return wrong(why, QStringLiteral("The locator must be 2, 4, 6 or 8 characters: pairs "
                                             "of letters A-R, digits, letters A-X, digits."));
        order.kind = TurnOrder::Kind::Locator;
        order.locator = QString::fromStdString(*strict);
    } else if (call.isString()) {
        order.kind = TurnOrder::Kind::Call;
        // Normalised before the check, so " ja1abc " is judged and kept as JA1ABC.
        order.call = call.toString().trimmed().toUpper();
        if (!StationAccess::isCallText(order.call))
            return wrong(why, QStringLiteral("The call must be 1 to %1 letters, digits and /.")
                                  .arg(StationAccess::kMaxCallChars));
        const QJsonValue path = body.value(QStringLiteral("path"));
        if (!path.isUndefined() && path != QJsonValue(QStringLiteral("short"))
            && path != QJsonValue(QStringLiteral("long")))
            return wrong(why, QStringLiteral("The path must be short or long."));
        // A missing path is Undefined, which differs from "long", and so gives the short way.
        order.longPath = path == QJsonValue(QStringLiteral("long"));
    } else {
        order.kind = TurnOrder::Kind::Preset;
        order.preset = preset.toString();
    }
    return order;
}

std::optional<int> ParseRotorIndex(const QJsonObject &body, int rotorCount, int unnamed,
                                   QString *why)
{
    const QJsonValue value = body.value(QStringLiteral("rotor"));
    if (value.isUndefined())
        return unnamed;
    // JSON has one kind of number: 1 and 1.0 are the same rotor, 1.5 none.
    const double index = value.toDouble(-1.0);
    // The bounds are tested before the cast to int, which would be undefined for a huge number.
    // With two rotors 0 and 1 pass, 1.5 fails against its floor and 2 fails the upper bound.
    if (!value.isDouble() || index != std::floor(index) || index < 0 || index >= rotorCount) {
        *why = QStringLiteral("The rotor must be a number from 0 to %1.").arg(rotorCount - 1);
        return std::nullopt;
    }
    return int(index);
}

} // namespace vurn
