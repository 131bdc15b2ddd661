#pragma once

// A station's rotors held for the wind, as the shack network's state and
// the web page's state both write it (docs/mqtt.md, "windHold"):
//
//   null, or {"speed": 72, "limit": 60, "unit": "km/h", "topic": "weather/wind",
//             "since": "2027-01-04T07:20:31Z", "until": null, "reason": "Parked for …"}

#include "station/stationaccess.h"

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

inline QJsonValue windHoldJson(const std::optional<StationAccess::WindHold> &hold)
{
    if (!hold)
        return QJsonValue(QJsonValue::Null);
    const auto time = [](const QDateTime &at) {
        return at.isValid() ? QJsonValue(at.toUTC().toString(Qt::ISODate))
                            : QJsonValue(QJsonValue::Null);
    };
    return QJsonObject{{QStringLiteral("speed"), hold->speed},
                       {QStringLiteral("limit"), hold->limit},
                       {QStringLiteral("unit"), hold->unit.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                     : QJsonValue(hold->unit)},
                       {QStringLiteral("topic"), hold->topic},
                       {QStringLiteral("since"), time(hold->since)},
                       {QStringLiteral("until"), time(hold->until)},
                       {QStringLiteral("reason"), hold->reason}};
}
