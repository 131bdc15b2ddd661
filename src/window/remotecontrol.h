#pragma once

// The other programs that aim the antenna through VURN: a rotctld-compatible
// server for loggers and trackers, and the UDP rotor packets of N1MM
// Logger+ and PstRotator-style senders. Each is on only when the station's
// settings say so; nothing listens otherwise.

#include <QObject>
#include <QString>

class RotctldServer;
class UdpRotorListener;
struct NetworkChoice;

class RemoteControl : public QObject
{
    Q_OBJECT

public:
    explicit RemoteControl(QObject *parent = nullptr);
    ~RemoteControl() override;

    // Listens as `choice` says, closing what it no longer names. Returns an
    // empty text, or the reports of what could not listen. A listener on an
    // address other programs on the network can reach is the user's choice,
    // and is warned about on standard error.
    QString apply(const NetworkChoice &choice);

public slots:
    // What the rotctld clients are told: the heading (the controller's, or
    // the last one sent), and the azimuths the controller takes, degrees.
    void setHeading(double azimuthDeg);
    void setAzimuthRange(double minDeg, double maxDeg);

signals:
    void turnRequested(double azimuthDeg);
    void stopRequested();
    void parkRequested();

private:
    RotctldServer *m_server;
    UdpRotorListener *m_udp;
    QString m_listening;  // [ADDRESS:]PORT the server listens on; empty: none
};
