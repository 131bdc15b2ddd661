#pragma once

// What the user chose for the station, remembered between sessions in an INI
// file at the platform's place for it (on Linux $XDG_CONFIG_HOME/vurn/vurn.conf,
// else ~/.config/vurn/vurn.conf):
//
//   [rotator]
//   port=/dev/serial/by-id/usb-FTDI_…   device, HOST:PORT for Hamlib's network model
//   speed=9600                          serial speed in baud (default 38400)
//   model=builtin                       builtin (our GS-232 line) or a Hamlib model number;
//                                         none: no rotor of its own, only other stations'
//                                         through [mqtt] broker (an operating position)
//   heading=false                       ask the controller its heading once a second
//   reconnect=false                     reopen a lost controller when it comes back
//   name=Tribander                      what loggers call the rotor (default "Rotor 1")
//   bands=14,21,28                      the bands it serves, as N1MM writes them
//   offset=0                            degrees the antenna points clockwise of the
//                                         controller's zero
//   bidirectional=false                 the antenna works both ways
//   min=0                               the controller's range, degrees (each defaults to
//   max=450                               the model's own; above 360: an overlap
//                                         controller; the built-in line carries 0 to 450)
//   beamwidth=60                        the beam's width on the map, degrees
//   elevation=false                     an azimuth-elevation rotor (a G-5500): elevation
//                                         is turned and read
//   elmin=0                             its elevation range, degrees (default 0 to 90; up
//   elmax=180                             to 180 for a rotor that turns over the top)
//   azspeed=6                           how fast each axis turns, degrees per second,
//   elspeed=3                             for choosing the position reached soonest
//   tolerance=0                         an aim within this many degrees of the last one
//                                         sent is not sent (0: every aim is sent)
//   park=180,10                         where it parks: AZ or AZ,EL (default: 0, at its
//                                         lowest elevation)
//   [rotator2] … [rotator8]             further rotors, with the same keys, and
//   listen=127.0.0.1:4534                 each its own rotctld-compatible server
//   [station]
//   locator=EM13NA                      the station's own locator
//   countryFile=                        the AD1C country file calls are placed
//                                         with; empty: Debian's, from hamradio-files
//   [network]
//   listen=127.0.0.1:4533               rotctld-compatible server; empty: none
//   udp=false                           N1MM and PstRotator UDP rotor requests
//   udpRotor=                           a name the first rotor answers to in N1MM packets
//   udpAddress=                         the IP address of the UDP ports; empty: 127.0.0.1
//   n1mmStatus=127.0.0.1:13010          HOST:PORT the rotors' positions go to; empty: none
//   n1mmPort=12040                      the UDP port N1MM Logger+ rotor packets come to
//   pstPort=12000                       the UDP port PstRotator-style packets come to (its
//                                         answers go to the port after it)
//   [wsjtx]
//   listen=                             [ADDRESS:]PORT WSJT-X and JTDX send to (a multicast
//                                         group is joined); empty: none
//   follow=false                        turn the selected rotor towards each new DX locator
//   [presets]                           named headings, at most 32, kept in the
//   Europe=45                             order the file has them (read from its
//   Japan=330                             text: QSettings sorts keys); azimuths
//                                         0 to 360 degrees
//   [web]
//   listen=127.0.0.1:8080               the station's web page; empty: none
//   certificate=                        its TLS certificate (PEM); empty: self-signed
//   key=                                the certificate's private key (PEM)
//   controlIdle=300                     seconds control stays with a web user who sends no
//                                         command and has no page open (1 to 43200)
//   hosts=station.example.org,10.0.0.5  further names (or addresses) the page is reached as,
//                                         besides its address and localhost; requests for
//                                         any other name are refused (421)
//   [mqtt]                              the shack network (docs/mqtt.md)
//   broker=10.0.0.2:8883                HOST:PORT of the MQTT broker; empty: none
//   station=shack-1                     this station's name on it; default the host name
//   position=op2                        this operating position's name; default user
//   user=op2                            the broker account, and its password: the
//   passwordFile=~/.config/vurn/mqtt.pw   file's first line (only the user may read it)
//   cafile=/etc/vurn/shack-ca.pem       the broker's CA; empty: the system's
//   certfile=  keyfile=                 a client certificate and key (PEM), if it asks
//   tls=auto                            auto (TLS off the loopback), on or off
//   listen=tribander@shack-1=4535       rotctld listeners for other stations' rotors:
//                                         ROTOR@STATION=[ADDRESS:]PORT, comma-separated
//   windTopic=weather/wind              a topic a wind speed is read on (the storm park)
//   windField=wind.speed                its member in a JSON object; empty: the payload
//   stormPark=60 km/h                   every rotor is parked at this speed and above
//   stormQuiet=600                      seconds below it before turns are taken again
//
// The command line overrides the file, the file overrides the defaults. The
// file is written only when the user confirms a choice in the window.
//
// The values here are what the station is given; around them, one file a
// part: the reader (settingsreader.h: the file, read once into these), the
// checks of every key (settingschecks.h: the reader's, the dialogs' and the
// command line's), the writer (settingswriter.h, through the INI text of
// ini/initext.h, which keeps every line it does not own), what older files
// held elsewhere (settingsmigration.h), the command line laid over the file
// (commandlinechoice.h), the map window's values (mapsettings.h) and the
// storm park's keys (stormchoice.h). The sections' and keys' names are in
// settingskeys.h.

#include "geometry/azimuth.h"
#include "station/controllercatalogue.h"
#include "station/stormchoice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

// The elevations of a rotor that sets no range of its own, degrees.
constexpr double kHorizonDeg = 0.0;
using vurn::kZenithDeg;
// The highest elevation a rotor that turns over the top reaches: the
// horizon behind it.
constexpr double kMaxOverTheTopDeg = 180.0;

struct ControllerChoice {
    // builtin, or a Hamlib rotator model number; none (the first rotor
    // only): the station has no rotor of its own.
    QString model = kBuiltinModel;
    QString port;                // empty: the model's default device
    std::optional<qint32> speed; // baud; empty: the model's default
    bool readHeading = false;
    // Reopen the device when a lost line comes back, rather than end.
    bool reconnect = false;

    // What loggers call the rotor (N1MM's Rotor Description); empty: "Rotor N".
    QString name;
    // The bands it serves, as N1MM writes them ("14", "21", "144").
    QStringList bands;
    // Degrees the antenna points clockwise of the controller's zero.
    double offsetDeg = 0.0;
    // The antenna works both ways (a dipole, a SteppIR in 180° mode).
    bool bidirectional = false;
    // The controller's azimuth range, degrees; either end empty: the
    // model's own. A maximum above 360 is an overlap controller.
    std::optional<double> minDeg;
    std::optional<double> maxDeg;
    // The beam's width, degrees, as the map draws it.
    double beamwidthDeg = 60.0;
    // An azimuth-elevation rotor: elevation is turned and read.
    bool elevation = false;
    // Its elevation range, degrees above the horizon; either end empty:
    // 0 and 90. Past 90 the rotor turns over the top.
    std::optional<double> minElevationDeg;
    std::optional<double> maxElevationDeg;
    // How fast each axis turns, degrees per second.
    double azimuthSpeedDegPerS = 6.0;
    double elevationSpeedDegPerS = 3.0;
    // An aim within this many degrees of the last one sent is not sent;
    // 0 sends every aim.
    double toleranceDeg = 0.0;
    // Where it parks: the antenna's bearing and elevation; empty: north,
    // at the lowest elevation it takes.
    std::optional<double> parkAzimuthDeg;
    std::optional<double> parkElevationDeg;
    // [ADDRESS:]PORT of this rotor's own rotctld-compatible server (rotors
    // 2 to 8; the first rotor's is [network] listen); empty: none.
    QString listen;

    bool isBuiltin() const { return model == kBuiltinModel; }
    bool isNone() const { return model == kNoRotorModel; }
    // The device in use: the port, or the model's default when none is set.
    QString device() const;
    // The speed in use; 0 leaves it to the Hamlib model.
    qint32 baudRate() const;
    // Whether the rotor sets either end of its range.
    bool hasOwnRange() const { return minDeg || maxDeg; }
    // The controller's azimuth range, degrees: the ends the rotor sets,
    // the others those of `modelsOwn`, the model's own range.
    std::pair<double, double> azimuthRange(std::pair<double, double> modelsOwn) const;
    // The elevation range, degrees: the ends the rotor sets, the others
    // those of `modelsOwn`.
    std::pair<double, double> elevationRange(std::pair<double, double> modelsOwn) const;
};

// Where N1MM Logger+ hears the rotors' positions unless told otherwise.
inline const QString kDefaultN1mmStatus = QStringLiteral("127.0.0.1:13010");
// The UDP ports N1MM Logger+ and PstRotator-style senders send their rotor
// packets to unless told otherwise (N1MM's and PstRotator's own defaults).
constexpr quint16 kDefaultN1mmPort = 12040;
constexpr quint16 kDefaultPstPort = 12000;
// Where WSJT-X and JTDX send unless told otherwise: the [wsjtx] listen to
// offer when the user turns it on.
inline const QString kDefaultWsjtxListen = QStringLiteral("127.0.0.1:2237");

struct NetworkChoice {
    QString listen;     // [ADDRESS:]PORT of the rotctld-compatible server; empty: off
    bool udp = false;   // N1MM and PstRotator rotor requests
    QString udpRotor;   // a name the first rotor also answers to in N1MM packets
    QString udpAddress; // the IP address the UDP ports are opened on; empty: loopback
    // HOST:PORT (an IP address) the rotors' positions are sent to while udp
    // is on; empty: none.
    QString n1mmStatus = kDefaultN1mmStatus;
    // The UDP ports the rotor packets come to, one each; PST answers go to
    // the port after pstPort.
    quint16 n1mmPort = kDefaultN1mmPort;
    quint16 pstPort = kDefaultPstPort;
};

struct WsjtxChoice {
    QString listen;      // [ADDRESS:]PORT WSJT-X sends to; empty: off
    bool follow = false; // the selected rotor turns towards each new DX locator
};

// The most rotors a station drives.
constexpr int kMaxRotors = 8;

// A named heading ([presets] NAME=AZIMUTH), such as Europe=45.
struct HeadingPreset {
    QString name;
    double azimuthDeg = 0.0; // the antenna's bearing, 0 to 360

    bool operator==(const HeadingPreset &other) const
    {
        return name == other.name && azimuthDeg == other.azimuthDeg;
    }
};

// The most named headings the settings file keeps.
constexpr int kMaxPresets = 32;
// The longest name of a heading, in characters: the web page turns to one
// by its name, in a request body the page's limit must carry escaped.
constexpr qsizetype kMaxPresetNameChars = 64;

// The station's web page. The file's values are read, never written: the
// window has no place to change them.
struct WebChoice {
    QString listen;      // [ADDRESS:]PORT; empty: off
    QString certificate; // PEM files; both empty: a self-signed pair in the settings folder
    QString key;
    // Seconds control stays with a user who sends no command and has no
    // live page open; empty: the web server's default.
    std::optional<std::chrono::seconds> controlIdle;
    // Host names and IP addresses the page is also reached as (a name in
    // DNS, a forwarded address): requests naming another host are refused.
    QStringList hosts;
};

// The shack network: an MQTT broker the station publishes its rotors on and
// takes commands from. Read from the file, never written.
struct MqttChoice {
    enum class Tls { Auto, On, Off };
    QString host; // empty: no broker
    quint16 port = 0;
    QString station;  // empty: the host name
    QString position; // empty: the user
    QString user;
    QString passwordFile;
    QString cafile;
    QString certfile;
    QString keyfile;
    Tls tls = Tls::Auto;
    // rotctld listeners for other stations' rotors ([mqtt] listen=): each
    // one's id ("tribander@shack-1") and the [ADDRESS:]PORT its clients
    // reach it on.
    QList<std::pair<QString, QString>> listen;

    bool operator==(const MqttChoice &other) const
    {
        return host == other.host && port == other.port && station == other.station
               && position == other.position && user == other.user
               && passwordFile == other.passwordFile && cafile == other.cafile
               && certfile == other.certfile && keyfile == other.keyfile && tls == other.tls
               && listen == other.listen;
    }
};

struct StationSettings {
    // The first rotor ([rotator]), and the others ([rotator2] … [rotator8]).
    ControllerChoice controller;
    QList<ControllerChoice> moreRotors;
    NetworkChoice network;
    WsjtxChoice wsjtx;
    WebChoice web;
    MqttChoice mqtt;
    // The storm park ([mqtt] windTopic, stormPark ...).
    StormChoice storm;
    // The station's own Maidenhead locator ([station] locator); empty: none.
    QString locator;
    // The first rotor's port in the file, where --port stands in for it
    // (`commandLine`): the file keeps its own while that one is in use.
    struct PortOverride {
        QString commandLine;
        QString file;
    };
    std::optional<PortOverride> portOverride;
    // The country file ([station] countryFile); empty: kDefaultCountryFile.
    QString countryFile;
    // The named headings ([presets]), in the file's order.
    QList<HeadingPreset> presets;

    // Every rotor, the first first.
    QList<ControllerChoice> rotors() const
    {
        return QList<ControllerChoice>{controller} + moreRotors;
    }
    // The rotors the station drives itself: every rotor, or none at all
    // where the first's model is none.
    QList<ControllerChoice> ownRotors() const
    {
        return controller.isNone() ? QList<ControllerChoice>{} : rotors();
    }
    // The name of rotor `index` (0 for the first): its own, or "Rotor N".
    QString rotorName(int index) const;
};

// The settings file's path.
QString settingsFilePath();

// A station of one rotor on the built-in GS-232 line on `device`, everything
// else as the defaults have it.
StationSettings builtinLineOn(const QString &device);
