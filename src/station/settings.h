#pragma once

// What the user chose for the station, remembered between sessions in an INI
// file at the platform's place for it (on Linux $XDG_CONFIG_HOME/vurn/vurn.conf,
// else ~/.config/vurn/vurn.conf):
//
//   [rotator]
//   port=/dev/serial/by-id/usb-FTDI_…   device, HOST:PORT for Hamlib's network model
//   speed=9600                          serial speed in baud (default 38400)
//   model=builtin                       builtin (our GS-232 line) or a Hamlib model number
//   heading=false                       ask the controller its heading once a second
//   reconnect=false                     reopen a lost controller when it comes back
//   [network]
//   listen=127.0.0.1:4533               rotctld-compatible server; empty: none
//   udp=false                           N1MM and PstRotator UDP rotor requests
//   udpRotor=                           the N1MM rotor name to obey; empty: any
//   [web]
//   listen=127.0.0.1:8080               the station's web page; empty: none
//   certificate=                        its TLS certificate (PEM); empty: self-signed
//   key=                                the certificate's private key (PEM)
//   [station]
//   locator=JO65HP                      this station's locator, for turns to a locator
//
// The command line overrides the file, the file overrides the defaults. The
// file is written only when the user confirms a choice in the window.

#include "station/controllercatalogue.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

struct ControllerChoice {
    QString model = kBuiltinModel;  // builtin, or a Hamlib rotator model number
    QString port;                   // empty: the model's default device
    std::optional<qint32> speed;    // baud; empty: the model's default
    bool readHeading = false;
    // Reopen the device when a lost line comes back, rather than end.
    bool reconnect = false;

    bool isBuiltin() const { return model == kBuiltinModel; }
    // The device in use: the port, or the model's default when none is set.
    QString device() const;
    // The speed in use; 0 leaves it to the Hamlib model.
    qint32 baudRate() const;
};

struct NetworkChoice {
    QString listen;     // [ADDRESS:]PORT of the rotctld-compatible server; empty: off
    bool udp = false;   // N1MM and PstRotator rotor requests
    QString udpRotor;   // the rotor name N1MM packets must carry; empty: any
};

// The station's web page. The file's values are read, never written: the
// window has no place to change them.
struct WebChoice {
    QString listen;       // [ADDRESS:]PORT; empty: off
    QString certificate;  // PEM files; both empty: a self-signed pair in the settings folder
    QString key;
};

struct StationSettings {
    ControllerChoice controller;
    NetworkChoice network;
    WebChoice web;
    QString locator;  // this station's Maidenhead locator; empty: not known
};

// What the command line says; each option that was given overrides the file.
struct CommandLineChoice {
    std::optional<QString> port;
    std::optional<qint32> speed;
    std::optional<QString> model;
    bool readHeading = false;  // --read-heading turns reading on
    std::optional<QString> listen;
    bool udp = false;          // --udp turns the UDP listeners on
    std::optional<QString> web;
    std::optional<QString> webCertificate;
    std::optional<QString> webKey;
};

// The settings file as read at start-up.
struct LoadedSettings {
    StationSettings settings;
    // One line each: the file could not be read, or is not an INI file; the
    // defaults stand in for it.
    QStringList warnings;
    // Values VURN cannot use (an unknown model, a speed the line cannot
    // take): the key ("rotator/model") and a report naming the file and it.
    QList<QPair<QString, QString>> problems;
};

// The file's path.
QString settingsFilePath();

// Reads the settings file; a missing or empty one gives the defaults.
LoadedSettings loadSettings();

// Writes every key of `settings`. The file is replaced whole (written to a
// temporary file and renamed), so an interrupted write leaves the old file.
// Returns an error text, or an empty one on success.
QString saveSettings(const StationSettings &settings);

// `file` with the command line's options laid over it.
StationSettings applyCommandLine(StationSettings file, const CommandLineChoice &commandLine);
// The reports of the file's unusable values that the command line does not
// override, one per line; empty when there are none.
QString remainingProblems(const LoadedSettings &loaded, const CommandLineChoice &commandLine);

// Why `model` is no controller VURN can name (neither builtin nor a whole
// positive number); empty when it is one.
QString modelProblem(const QString &model);
// Why `baudRate` is no speed the serial line can be set to; empty when it is one.
QString speedProblem(qint32 baudRate);
// Splits "[ADDRESS:]PORT" (IPv6 addresses in brackets) into its parts, the
// address defaulting to 127.0.0.1; nothing when it is not of that form.
std::optional<std::pair<QString, quint16>> parseListenAddress(const QString &text);
