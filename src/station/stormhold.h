#pragma once

// The storm park's judge: wind speeds read on the shack network against
// [mqtt] stormPark. A speed at or above the limit holds the station's
// rotors (the station parks them, and refuses turns while it holds);
// the hold ends once the speed read has stayed below the limit for the
// quiet time, counted from the first speed below it with none at or above
// it since. Without readings it holds on: only a speed read below the
// limit ends it. Nothing is turned back when it ends.

#include "station/stationaccess.h"
#include "station/stormchoice.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <optional>

class StormHold : public QObject
{
    Q_OBJECT

public:
    explicit StormHold(QObject *parent = nullptr);

    // The limit, its unit and the quiet time. A hold with no limit left
    // ends; a changed one judges the next speed read.
    void setChoice(const StormChoice &choice);
    // A speed read on `topic`: finite and not negative, the door's check.
    void take(double speed, const QString &topic);

    bool held() const { return m_since.isValid(); }
    // The hold as other programs see it; nothing while none.
    std::optional<StationAccess::WindHold> hold() const;

signals:
    // The speed reached the limit: the rotors are to be parked.
    void started();
    // The speed stayed below the limit for the quiet time.
    void ended();
    // Another speed was read during the hold.
    void changed();

private:
    void end();

    StormChoice m_choice;
    double m_speed = 0.0;
    QString m_topic;
    QDateTime m_since;
    // Runs out the quiet time from the first speed below the limit; a speed
    // at or above it stops it.
    QTimer m_quiet;
    QDateTime m_until; // when it runs out
};
