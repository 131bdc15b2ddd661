/*
 * Holds the rotors' storm park as a state driven by wind readings. A speed at or above the limit
 * starts the hold, the first one below it starts the quiet timer, and the timer running out ends
 * the hold. Signals tell the listeners of each step, and hold() puts the state into words.
 */
#include "station/stormhold.h"

#include <algorithm>
#include <limits>

StormHold::StormHold(QObject *parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &StormHold::end);
}

void StormHold::setChoice(const StormChoice &choice)
{
    m_choice = choice;
    // Without a limit take() ignores every reading, so a hold kept here might never end.
    if (!m_choice.limit && held())
        end();
}

void StormHold::take(double speed, const QString &topic)
{
    if (!m_choice.limit)
        return;
    const bool wasHeld = held();
    m_speed = speed;
    m_topic = topic;
    if (speed >= *m_choice.limit) {
        // With limit 60, readings of 62, 55, 50 and 61 start the hold, start the timer, leave it
        // running and stop it; the next 55 begins a full quiet time again.
        m_quiet.stop();
        if (!wasHeld) {
            m_since = QDateTime::currentDateTimeUtc();
            emit started();
            return;
        }
    } else if (!wasHeld) {
        return;
    } else if (!m_quiet.isActive()) {
        // The quiet time counts from the first speed below the limit: how
        // the wind went while nothing was read is not known.
        m_quiet.start(
            int(std::min<qint64>(m_choice.quiet.count(), std::numeric_limits<int>::max())));
        m_until = QDateTime::currentDateTimeUtc().addMSecs(m_choice.quiet.count());
    }
    emit changed();
}

void StormHold::end()
{
    // setChoice() can come here while the timer runs; stopping it keeps ended() from being sent
    // twice.
    m_quiet.stop();
    m_since = {};
    emit ended();
}

std::optional<StationAccess::WindHold> StormHold::hold() const
{
    if (!held())
        return std::nullopt;
    StationAccess::WindHold hold;
    hold.speed = m_speed;
    hold.limit = m_choice.limit.value_or(0.0);
    hold.unit = m_choice.unit;
    hold.topic = m_topic;
    hold.since = m_since;
    const QString speed = m_choice.speedText(m_speed);
    const QString limit = m_choice.speedText(hold.limit);
    if (m_quiet.isActive()) {
        hold.until = m_until;
        hold.reason =
            QStringLiteral("Parked for the wind: %1 from %2, below stormPark=%3 now; "
                           "turns are taken again at %4 UTC if it stays below.")
                .arg(speed, m_topic, limit, hold.until.toString(QStringLiteral("HH:mm:ss")));
    } else {
        hold.reason = QStringLiteral("Parked for the wind: %1 from %2, at or above stormPark=%3.")
                          .arg(speed, m_topic, limit);
    }
    return hold;
}
