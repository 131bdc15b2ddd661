#pragma once

// Listens for WSJT-X and JTDX (format in wsjtxmessage.h) and tells the
// station the DX station they are working: its call and locator, each time
// either changes. Following the DX, the selected rotor turns towards each
// new DX locator, from the locator the program has for this station (else
// the station's own), as the window's Calculate finds the azimuth for 4
// and 6 characters (RemoteLocatorBearing()). A new DX call that comes
// without a locator is aimed at the DXCC entity the station's country file
// places it in (StationAccess::callBearing()), from the same locator.
//
// WSJT-X sends to one UDP address: 127.0.0.1:2237 unless told otherwise,
// or a multicast group (such as 224.0.0.73:2237) that several programs
// listen to at once. A unicast port is VURN's alone; for a multicast group
// the port is shared and the group is joined on every interface that can
// take it.
//
// WSJT-X sends a Status for every keystroke in its DX Call and DX Grid
// boxes: typing G4ABC reports G, G4, G4A, G4AB and G4ABC. Following the DX
// acts on a call and grid only once they have stood unchanged for the
// settle time (kSettleTime unless set otherwise), so that one typed call is
// one turn; the station is told of each change at once all the same.
//
// Malformed and oversized datagrams are counted and otherwise ignored (a
// Status whose DX or DE grid is neither empty nor a Maidenhead locator
// among them); so are other messages (heartbeats, decodes), and the turns
// that cannot be made (no locator to turn from, a call in no entity, a
// turn the station refuses). Whatever the station does may close or delete
// the listener: nothing more is then read or done.

#include "station/stationaccess.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class DatagramReader;

class WsjtxListener : public QObject
{
    Q_OBJECT

public:
    // Reports go to `station`, which must outlive the listener.
    explicit WsjtxListener(StationAccess *station, QObject *parent = nullptr);
    ~WsjtxListener() override;

    // Binds `port` on `address` (0: any free port), a multicast group
    // joined. Returns an empty text, or the reason, e.g. "Cannot listen
    // for WSJT-X on 127.0.0.1:2237: The bound address is already in use".
    QString listen(const QHostAddress &address, quint16 port);
    void close();
    bool isListening() const;
    // The bound port, 0 while not listening.
    quint16 port() const;

    // How long a DX call and grid must stand unchanged before following
    // acts on them: longer than the pause between keystrokes, short enough
    // that the antenna is on its way before the first reply is sent.
    static constexpr std::chrono::milliseconds kSettleTime{1500};

    // Turn the selected rotor towards each new DX locator.
    void setFollow(bool follow);
    // The settle time; zero acts on each change at once. The timer that
    // counts it down is the child named "settle".
    void setSettleTime(std::chrono::milliseconds settle);

    // Datagrams ignored as malformed or oversized since construction.
    quint64 malformedCount() const;
    // Other messages, and follow turns not made, since construction.
    quint64 ignoredCount() const { return m_ignored; }

private:
    // Whether a DX call is one a station could have: a Status with any
    // other call is counted as malformed, never shown or acted on.
    static bool plausibleCall(const QString &call);
    // The same for a grid: none, or a Maidenhead locator (StrictLocator()).
    static bool plausibleGrid(const QString &grid);
    void take(const QByteArray &datagram);
    // Follows a DX call without a grid: the selected rotor turns to its
    // entity, from `deGrid` (else the station's locator).
    void aimAtEntity(const QString &call, const QString &deGrid);
    // Follows the DX reported last, once it has settled: a new grid is
    // turned to, a new call without one aimed at its entity.
    void settle();

    StationAccess *m_station;
    DatagramReader *m_reader;
    bool m_follow = false;
    quint64 m_malformed = 0;
    quint64 m_ignored = 0;
    // The DX last reported to the station.
    QString m_dxCall;
    QString m_dxGrid;
    QString m_deGrid;
    // The DX following last acted on, and the timer of the settle time.
    QString m_followedCall;
    QString m_followedGrid;
    QTimer m_settle;
};
