#pragma once

// A wind speed as a weather station (or Node-RED, Home Assistant, rtl_433,
// WeeWX) publishes it on the shack's broker, for the storm park:
//
//   72.5                                  the payload is the number (text)
//   {"wind": {"speed": 72.5}, ...}        a JSON object, [mqtt] windField=wind.speed
//   {"windSpeed_kph": "72.5", ...}        the member may hold the number as text
//
// The speed is in the topic's own units, finite and not negative. An
// object may say when it was measured: a top-level "time" (ISO 8601 with
// its zone, or seconds since 1970) or "dateTime" (seconds since 1970, a
// number or a text, as WeeWX writes it); one older than kStaleWind is
// stale. A time in another form says nothing of its age: the reading
// counts as made when it arrived. A retained reading is a reading like any
// other (weather stations retain theirs).

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace vurn::mqtt {

// The largest payload read: a weather station's whole report is well under it.
constexpr qsizetype kMaxWindBytes = 16384;
// A reading whose own time is older than this is stale, never acted on: a
// weather station that went quiet leaves its last reading retained.
constexpr std::chrono::minutes kStaleWind{15};

// The speed in `payload`, the member `field` of a JSON object (a dotted
// path; empty: the payload is the number), as of `now`; or nothing, and
// `kind` says what was wrong ("a malformed wind reading", ...).
std::optional<double> parseWindSpeed(const QByteArray &payload, const QString &field,
                                     const QDateTime &now, QString *kind);

} // namespace vurn::mqtt
