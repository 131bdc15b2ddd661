#pragma once

// The great-circle map in a window of its own, beside the main window: the
// earth centred on the From station, the path to the To station, the
// heading VURN last sent and the heading the controller reports, the
// station's other rotors, the DX station WSJT-X reports, and the night as
// it is now, moving on each minute.

#include "map/mappicture.h"
#include "station/stationaccess.h"
#include "window/mapview.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QMenu;

class MapWindow : public QWidget, public MapView
{
    Q_OBJECT

public:
    // A top-level window whatever its parent, at the size and place it had
    // when last closed (settings group "map", key "geometry"), drawing
    // distances in the unit of key "units" ("mi", the default, or "km").
    explicit MapWindow(QWidget *parent = nullptr);
    ~MapWindow() override;

    // MapView.
    QWidget *widget() override { return this; }
    void onStop(std::function<void()> stop) override;
    void onAim(std::function<void(double azimuthDeg)> aim) override;

    // Whether the last reported heading is older than the stale time (and
    // drawn grey); false before any heading came.
    bool headingStale() const { return m_headingStale; }
    // What the needles show: the heading VURN last sent, and the one the
    // controller last reported (nothing before the first), compass degrees.
    double storedAzimuth() const { return m_storedAzimuthDeg; }
    std::optional<double> reportedHeading() const { return m_headingDeg; }
    // The stored azimuth's figure as the map writes it: "Sent 42°", "Target
    // 42° (not sent)", "Stopped at 120°".
    QString storedAzimuthText() const;
    // Every line of figures in the corner, as it is written.
    QStringList figureTexts() const;
    // The rotors' names by their needles, as they are written (none for
    // fewer than two rotors), the selected rotor's first.
    QStringList rotorNameTexts() const;
    // The unit of the range rings and distances.
    vurn::DistanceUnit unit() const { return m_unit; }
    // The marked place's bearing and distance as the map writes them
    // ("Marker 123° 4567 mi"); empty before a click on the map.
    QString markerText() const;
    // The DX station's bearing and distance as the map writes them ("DX
    // K1ABC 42° 1234 mi"); empty without one.
    QString dxText() const;

    // Places the window beside `anchor`'s frame, on its right or else on its
    // left, top edges level, within the available part of the anchor's
    // screen (moved and, when larger than that, shrunk to stay inside).
    // Nothing when the window has a size and place of its own: remembered
    // from an earlier run, or kept since it was last hidden.
    void placeBeside(const QWidget *anchor) override;

    // How long a reported heading stays fresh without a new one, in ms.
    static constexpr int kHeadingStaleMs = StationAccess::kHeadingStaleMs;

public slots:
    // The two typed locators, as after each Calculate. They go through the
    // same checks as Calculate; when those fail the map keeps the last path
    // that passed them (before any, it asks for a Calculate).
    void setPath(const QString &fromLocator, const QString &toLocator) override;
    // The heading VURN last sent to the rotator, compass degrees.
    void setStoredAzimuth(double deg) override;
    // A heading the controller reported, compass degrees. Fresh for
    // kHeadingStaleMs; grey after that until the next one.
    void setHeading(double deg) override;
    // Draws range rings and distances in `unit` from now on, and keeps the
    // choice in the settings file. The context menu's Miles and Kilometres
    // call it.
    void setUnit(vurn::DistanceUnit unit);
    // The operator's own locator: before any path the map centres on it,
    // with no path drawn. A locator the checks reject is ignored.
    void setHomeLocator(const QString &locator) override;
    // The width of the antenna's beam drawn round its needle, degrees.
    void setBeamWidth(double deg) override;
    // The station's rotors: with two or more, each has a needle with its
    // name. Another selected rotor brings its heading to the heading
    // needle, or none where it reports none.
    void setRotors(const QList<MapViewRotor> &rotors, int selected) override;
    // The DX station, with the path to it; a locator the checks reject, an
    // empty one included, shows none.
    void setDx(const QString &call, const QString &grid) override;
    // The entity of the call last aimed at, marked with its name.
    void setAimedEntity(const QString &name, double latitudeDeg, double longitudeDeg) override;

signals:
    // Escape was pressed in the window: stop the rotator.
    void stopRequested();
    // The operator asked to turn the antenna to `azimuthDeg`, a compass
    // heading in whole degrees (0 to 359) on the map's own geodesic from
    // its centre: the marker's bearing, on a double-click or tap on the map,
    // Enter, or "Turn here" in the context menu; or its long path, the
    // bearing plus 180 (wrapped), from "Long path here". The window knows no
    // rotator: whoever shows it turns the antenna.
    void aimRequested(double azimuthDeg);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void markHeadingStale();
    // Greys the other rotors whose headings have gone unread for
    // kHeadingStaleMs, and waits for the next one to.
    void markRotorsStale();
    void saveGeometrySetting();
    // Moves the night on at the start of the next minute.
    void scheduleNextMinute();
    // The station at the map's centre: the path's From, else home; none
    // before either.
    const std::optional<vurn::MapStation> &centre() const;
    vurn::MapInput mapInput() const;
    // The stored azimuth, the heading, and what was sent of them.
    void fillRotorFigures(vurn::MapInput &input) const;
    // Marks the place under a point of the window; false when the point is
    // off the disc (or there is no map yet), and the marker stays.
    bool markAt(const QPointF &point);
    // Asks to turn to the marker's bearing, or to its long path.
    void aimAtMarker(bool longPath);

    std::optional<vurn::MapStation> m_home;
    std::optional<vurn::MapStation> m_from;
    std::optional<vurn::MapStation> m_to;
    std::optional<vurn::GeoPoint> m_marker;
    std::optional<vurn::MapDx> m_dx;
    std::optional<vurn::MapEntity> m_entity;
    std::vector<vurn::MapRotor> m_rotors;
    // When each rotor's heading goes stale without another reading; never
    // for one that reports none.
    std::vector<QDeadlineTimer> m_rotorsFreshUntil;
    QTimer m_rotorsStaleTimer;
    int m_selectedRotor = 0;
    double m_storedAzimuthDeg = 0.0;
    // The selected rotor's azimuth last sent, and whether it was stopped since.
    std::optional<double> m_sentDeg;
    // The selected rotor's elevation, for an azimuth-elevation rotor.
    std::optional<double> m_elevationDeg;
    // The selected rotor's following of a body, in a line.
    QString m_trackingLine;
    // Who has control of the selected rotor, or that it cannot be reached.
    QString m_controlLine;
    bool m_stopped = false;
    std::optional<double> m_headingDeg;
    bool m_headingStale = false;
    QTimer m_staleTimer;
    QTimer m_minuteTimer;
    bool m_geometryRemembered = false;
    vurn::DistanceUnit m_unit = vurn::DistanceUnit::Miles;

    QMenu *m_menu = nullptr;
    QAction *m_milesAction = nullptr;
    QAction *m_kilometresAction = nullptr;
    QAction *m_turnHereAction = nullptr;
    QAction *m_longPathHereAction = nullptr;

    // The geography drawn for one centre at one size: it changes only with
    // those, so a heading repaints the needles over it and nothing more, and
    // going back to a recent path draws no land.
    struct Geography {
        vurn::GeoPoint centre;
        QSize pixels;
        qreal ratio = 1.0;
        vurn::DistanceUnit unit = vurn::DistanceUnit::Miles;
        QDateTime time; // the minute of the night drawn
        QImage image;
    };
    const QImage &geographyFor(const vurn::MapInput &input);

    vurn::MapPicture m_picture;
    std::vector<Geography> m_geographies; // the most recently used first
};
