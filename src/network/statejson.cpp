/*
 * Takes the station's state as it stands at the call and writes it out as JSON. WebStateJson()
 * reads the rotors one by one, lets RotorStateJson() write the part shared with the shack network,
 * adds the web page's own keys to each, and sets the selected rotor's state, the last aim and the
 * presets beside the list. Nothing is kept between calls. An optional value that is missing is
 * written as null, so its key stays; only the elevation keys come and go, with hasElevation.
 */
#include "network/statejson.h"

#include "geometry/locatorbearing.h"
#include "network/windholdjson.h"

#include <QJsonArray>

namespace vurn {

namespace {

// Whether somebody holds the rotor is decided by held(), not by the holder's text, so null means
// nobody.
QJsonValue holderOf(const StationAccess::ControlLease &lease)
{
    return lease.held() ? QJsonValue(lease.holder) : QJsonValue(QJsonValue::Null);
}

// When the holder took it, ISO 8601 UTC; null while nobody holds it.
QJsonValue sinceOf(const StationAccess::ControlLease &lease)
{
    // Converted to UTC first, so that the text ends in "Z" whatever zone the time was kept in;
    // whole seconds only. 14:30:05.7 at UTC+2 gives 12:30:05Z.
    return lease.held() ? QJsonValue(lease.since.toUTC().toString(Qt::ISODate))
                        : QJsonValue(QJsonValue::Null);
}

// The bearing a turn to the last locator aimed at sent from the station's
// locator: the antenna's frame, whole degrees; nothing without both
// locators.
std::optional<double> aimedAzimuth(const StationAccess &station)
{
    const std::string home = station.stationLocator().toStdString();
    const std::string aimed = station.aimedLocator().toStdString();
    // Tried first because AimTurnOrder() (turnaim.cpp) takes a locator turn's bearing from the
    // same function: the page then shows the azimuth such a turn was given.
    if (const std::optional<double> bearing = RemoteLocatorBearing(home, aimed))
        return bearing;
    // May give nothing as well, which WebStateJson() writes as null.
    return LocatorBearing(home, aimed);
}

} // namespace

// Tests whether there is a value, not what it is: a heading of 0 is written as 0, not as null.
QJsonValue JsonOrNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A key added here reaches both the web page and the shack network; what only the page needs
// belongs in WebStateJson().
QJsonObject RotorStateJson(const StationAccess::RotorState &rotor)
{
    QJsonObject entry{
        {QStringLiteral("name"), rotor.name},
        {QStringLiteral("target"), rotor.targetDeg},
        {QStringLiteral("heading"), JsonOrNull(rotor.headingDeg)},
        {QStringLiteral("headingStale"), rotor.headingStale()},
        {QStringLiteral("link"), rotor.link},
        {QStringLiteral("minAzimuth"), rotor.range.first},
        {QStringLiteral("maxAzimuth"), rotor.range.second},
        {QStringLiteral("sent"), JsonOrNull(rotor.sentDeg)},
        {QStringLiteral("stopped"), rotor.stopped},
        {QStringLiteral("tracking"), rotor.tracking
                                         ? QJsonValue(QLatin1String(SkyBodyName(*rotor.tracking)))
                                         : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("controlledBy"), holderOf(rotor.lease)},
        {QStringLiteral("controlledSince"), sinceOf(rotor.lease)},
        {QStringLiteral("overTheTop"), rotor.overTheTop},
        {QStringLiteral("windHold"), windHoldJson(rotor.windHold)},
        {QStringLiteral("hasElevation"), rotor.hasElevation},
    };
    // A reader has to look at hasElevation before these keys. Even when they are there,
    // targetElevation can be null.
    if (rotor.hasElevation) {
        entry.insert(QStringLiteral("targetElevation"), JsonOrNull(rotor.targetElevationDeg));
        entry.insert(QStringLiteral("elevationRange"),
                     QJsonArray{rotor.elevationRange.first, rotor.elevationRange.second});
    }
    return entry;
}

// The position of a rotor in "rotors" is its index in the station, and "selectedRotor" is such an
// index too, so the page can look one up by the other. "id" is a separate value.
QJsonObject WebStateJson(const StationAccess &station, bool map)
{
    QJsonArray rotors;
    for (int index = 0; index < station.rotorCount(); ++index) {
        // Held for the whole pass, so the shared keys and the page's own keys of an entry come
        // from one reading of the rotor.
        const StationAccess::RotorState rotor = station.rotorState(index);
        // Inserting a key that RotorStateJson() already wrote would replace its value, so the
        // names added below must differ from those.
        QJsonObject entry = RotorStateJson(rotor);
        entry.insert(QStringLiteral("id"), rotor.id);
        // The station on the shack network that owns it; empty for one's own.
        entry.insert(QStringLiteral("station"), rotor.station);
        // Why its owner refused the last request passed on to it, and when.
        entry.insert(QStringLiteral("ownerRefused"),
                     rotor.ownerRefusal
                         ? QJsonValue(QJsonObject{
                             {QStringLiteral("reason"), rotor.ownerRefusal->reason},
                             {QStringLiteral("at"),
                              rotor.ownerRefusal->at.toString(Qt::ISODateWithMs)}})
                         : QJsonValue(QJsonValue::Null));
        entry.insert(QStringLiteral("trackingNote"), rotor.trackingNote);
        entry.insert(QStringLiteral("trackingEnded"), rotor.trackingEnded);
        entry.insert(QStringLiteral("body"),
                     rotor.body ? QJsonValue(
                         QJsonObject{{QStringLiteral("azimuth"), rotor.body->azimuthDeg},
                                     {QStringLiteral("elevation"), rotor.body->elevationDeg}})
                                : QJsonValue(QJsonValue::Null));
        // The one read, else the one asked for.
        if (rotor.hasElevation)
            entry.insert(QStringLiteral("elevation"), rotor.elevation());
        rotors.append(entry);
    }
    // Who holds the selected rotor, whichever door they came by.
    const StationAccess::RotorState selected = station.rotorState(station.selectedRotor());
    const QString aimed = station.aimedLocator();
    // Stays null unless the station has a call it was aimed at.
    QJsonValue aimedCall(QJsonValue::Null);
    if (const std::optional<StationAccess::AimedCall> call = station.aimedCall())
        aimedCall = QJsonObject{{QStringLiteral("call"), call->call},
                                {QStringLiteral("entity"), call->entity},
                                {QStringLiteral("latitude"), call->latitudeDeg},
                                {QStringLiteral("longitude"), call->longitudeDeg}};
    // Without presets this is an empty array, not null.
    QJsonArray presets;
    for (const StationAccess::Preset &preset : station.presets())
        presets.append(QJsonObject{{QStringLiteral("name"), preset.name},
                                   {QStringLiteral("azimuth"), preset.azimuthDeg}});
    // The keys from target to controlledSince repeat the selected rotor's entry at the top level,
    // for a reader that looks at one rotor only.
    return {{QStringLiteral("target"), selected.targetDeg},
            {QStringLiteral("heading"), JsonOrNull(selected.headingDeg)},
            {QStringLiteral("headingStale"), selected.headingStale()},
            {QStringLiteral("link"), selected.link},
            {QStringLiteral("controlledBy"), holderOf(selected.lease)},
            {QStringLiteral("controlledSince"), sinceOf(selected.lease)},
            {QStringLiteral("locator"), station.stationLocator()},
            {QStringLiteral("rotors"), rotors},
            {QStringLiteral("selectedRotor"), station.selectedRotor()},
            {QStringLiteral("aimedLocator"),
             aimed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(aimed)},
            {QStringLiteral("aimedAzimuth"), JsonOrNull(aimedAzimuth(station))},
            {QStringLiteral("aimedCall"), aimedCall},
            {QStringLiteral("presets"), presets},
            {QStringLiteral("map"), map}};
}

} // namespace vurn
