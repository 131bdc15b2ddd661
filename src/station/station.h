#pragma once

// The station: the controller link, the target azimuth, the heading the
// controller reports, the settings in use and the programs that aim through
// it. The one owner of every request to the rotator, whoever asks (the
// window, the network module, a headless service). Qt Core only: it runs
// with or without a screen.
//
// The target is the azimuth last asked for, in whole degrees: Rotate sends
// it, the jogs and the long path change it and send it, a Calculate stores
// it without sending.
//
// When the link fails:
//   - with reconnect on, the station reports it once (linkFailed, not
//     final), answers other programs that there is no link, and tries to
//     open the same device name again every kReopenInterval until it opens;
//   - with reconnect off, a link whose failure is final (the built-in
//     line) is closed and reported as final: the program has nothing left
//     to do but end. Any other link (Hamlib) is reported and opens again on
//     the next command by itself.

#include "station/settings.h"
#include "station/stationaccess.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class NetworkService;
class RotatorLink;

// The text a whole number is shown and sent in: a sign position (a space,
// or a minus), then its digits: " 42", " 0", "-12".
QString shownNumber(double value);

class Station : public QObject, public StationAccess
{
    Q_OBJECT

public:
    enum class LinkState {
        Closed,   // never opened, or failed for good
        Open,     // commands go out
        Lost,     // failed; reopened as soon as the device is back
    };

    // How often a lost link is tried again.
    static constexpr std::chrono::milliseconds kReopenInterval = std::chrono::seconds(2);

    // A station for `settings`; nothing is opened until openLink().
    explicit Station(const StationSettings &settings, QObject *parent = nullptr);
    ~Station() override;

    // The folder the network module is loaded from: the program's own
    // module folder. Set once, before any station listens.
    static void setModuleFolder(const QString &folder);

    const StationSettings &settings() const { return m_settings; }
    // The device (or HOST:PORT) of the controller in use.
    QString device() const;
    LinkState linkState() const { return m_linkState; }

    // Opens the controller the settings name. Returns an empty text, or the
    // report of why it cannot be opened; `missingAdvice` ends the report for
    // a serial device that does not exist (where the user names another).
    QString openLink(const QString &missingAdvice);
    // After a failed openLink(): tries the same device again every
    // kReopenInterval until it opens, whatever the reconnect setting.
    void keepTryingLink();
    // Listens for other programs as the settings say; the reports of what
    // cannot listen, or an empty text.
    QString openNetwork();

    // Puts `next` in use whole, or nothing of it: the network listeners
    // first, then the link (a new one only when the controller, its device
    // or speed changed, or the link is not open), and then writes the
    // settings file. Returns the report of what failed, or an empty text;
    // after a failure the station is as it was.
    QString apply(const StationSettings &next, const QString &missingAdvice);

    // The target azimuth, whole degrees.
    double target() const override { return m_target; }
    // The last heading the controller reported, degrees; nothing when it is
    // not read.
    std::optional<double> heading() const override { return m_heading; }

    // Stores `azimuthDeg` as the target without sending it (a Calculate).
    void setTarget(double azimuthDeg);
    // Sends the target. Returns an empty text, or why the controller
    // cannot point there (nothing is sent then).
    QString rotate();
    // The target moved and sent: 2 degrees clockwise or anticlockwise, or
    // turned round by 180 degrees.
    QString jogClockwise();
    QString jogAnticlockwise();
    QString longPath();
    // `azimuthDeg` becomes the target and is sent.
    QString turnTo(double azimuthDeg);
    // Stops the rotator where it is, ahead of any turn still waiting.
    void stopRotator();

    // StationAccess: requests from other programs. They never wait and
    // never ask the user anything; a refused one changes nothing and is
    // noted on standard error, at most once a second.
    Outcome turn(double azimuthDeg) override;
    Outcome stop() override;
    // GS-232 knows no park position: parking points the antenna north.
    Outcome park() override;
    double position() const override;
    std::pair<double, double> azimuthRange() const override;
    bool linkAvailable() const override;
    QString linkStateText() const override;
    Outcome jog(bool clockwise) override;
    Outcome turnLongPath() override;
    QString locator() const override { return m_settings.locator; }

    // Requests from other programs refused (out of range, no link) since
    // the station started.
    quint64 refusedRequests() const { return m_refusedRequests; }

signals:
    void targetChanged(double azimuthDeg);
    void headingChanged(double azimuthDeg);
    void linkStateChanged(Station::LinkState state);
    // The link failed. `final`: it is closed for good and the program has
    // nothing left to do but end; otherwise it comes back by itself.
    void linkFailed(const QString &report, bool final);
    // A new choice was put in use (apply()).
    void settingsChanged();

private:
    // Opens a link for `choice`; the link, or nothing and the report.
    std::unique_ptr<RotatorLink> makeOpenLink(const ControllerChoice &choice,
                                              const QString &missingAdvice, QString *report,
                                              RotatorLink *giveWay);
    void useLink(std::unique_ptr<RotatorLink> link);
    void setLinkState(LinkState state);
    void handleLinkFailure(const QString &report);
    // Closes the link and tries it again every kReopenInterval.
    void startReopening();
    void reopenLink();
    void followHeading(bool readHeading);
    QString applyNetwork(const NetworkChoice &network, const WebChoice &web);
    Outcome remote(Outcome outcome, const QString &what);
    void tellNetwork();

    StationSettings m_settings;
    std::unique_ptr<RotatorLink> m_link;
    LinkState m_linkState = LinkState::Closed;
    QTimer m_reopenTimer;
    double m_target = 0.0;
    std::optional<double> m_heading;
    std::unique_ptr<NetworkService> m_network;
    quint64 m_refusedRequests = 0;
    QElapsedTimer m_lastRefusalNote;
};
