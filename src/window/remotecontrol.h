#pragma once

// The other programs that aim the antenna through VURN: a rotctld-compatible
// server for loggers and trackers, and the UDP rotor packets of N1MM
// Logger+ and PstRotator-style senders. Each is on only when the station's
// settings say so; nothing listens otherwise.
//
// The network code and the libraries it brings live in a module of their
// own (vurn-network), loaded the first time a station turns one of them on,
// so that a window that lets no other program in starts without them.

#include <QObject>
#include <QString>

struct NetworkChoice;

class RemoteControl : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Loads the network module and makes the remote control, owned by
    // `parent`; nothing when the module cannot be loaded, and then `error`
    // says why.
    static RemoteControl *create(QObject *parent, QString *error);

    // Listens as `choice` says, closing what it no longer names. Returns an
    // empty text, or the reports of what could not listen. A listener on an
    // address other programs on the network can reach is the user's choice,
    // and is warned about on standard error.
    virtual QString apply(const NetworkChoice &choice) = 0;

    // What the rotctld clients are told: the heading (the controller's, or
    // the last one sent), and the azimuths the controller takes, degrees.
    virtual void setHeading(double azimuthDeg) = 0;
    virtual void setAzimuthRange(double minDeg, double maxDeg) = 0;

signals:
    void turnRequested(double azimuthDeg);
    void stopRequested();
    void parkRequested();
};

// Signature of the network module's entry point, vurnCreateRemoteControl.
using VurnCreateRemoteControlFunction = RemoteControl *(*)(QObject *parent);
