#pragma once

// The remote control on the network: the rotctld-compatible server and the
// UDP rotor listener, as the station's settings turn them on.

#include "window/remotecontrol.h"

class RotctldServer;
class UdpRotorListener;

class NetworkControl : public RemoteControl
{
    Q_OBJECT

public:
    explicit NetworkControl(QObject *parent = nullptr);
    ~NetworkControl() override;

    QString apply(const NetworkChoice &choice) override;
    void setHeading(double azimuthDeg) override;
    void setAzimuthRange(double minDeg, double maxDeg) override;

private:
    RotctldServer *m_server;
    UdpRotorListener *m_udp;
    QString m_listening;  // [ADDRESS:]PORT the server listens on; empty: none
};
