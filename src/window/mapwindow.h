#pragma once

// The great-circle map in a window of its own, beside the main window: the
// earth centred on the From station, the path to the To station, the
// heading VURN last sent and the heading the controller reports, and the
// night as it is now, moving on each minute.

#include "map/mappicture.h"

#include <QDateTime>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QMenu;

class MapWindow : public QWidget
{
    Q_OBJECT

public:
    // A top-level window whatever its parent, at the size and place it had
    // when last closed (settings group "map", key "geometry"), drawing
    // distances in the unit of key "units" ("mi", the default, or "km").
    explicit MapWindow(QWidget *parent = nullptr);
    ~MapWindow() override;

    // Whether the last reported heading is older than the stale time (and
    // drawn grey); false before any heading came.
    bool headingStale() const { return m_headingStale; }
    // What the needles show: the heading VURN last sent, and the one the
    // controller last reported (nothing before the first), compass degrees.
    double storedAzimuth() const { return m_storedAzimuthDeg; }
    std::optional<double> reportedHeading() const { return m_headingDeg; }
    // The unit of the range rings and distances.
    vurn::DistanceUnit unit() const { return m_unit; }

    // Places the window beside `anchor`'s frame, on its right or else on its
    // left, top edges level, within the available part of the anchor's
    // screen (moved and, when larger than that, shrunk to stay inside).
    // Nothing when the window has a size and place of its own: remembered
    // from an earlier run, or kept since it was last hidden.
    void placeBeside(const QWidget *anchor);

    // How long a reported heading stays fresh without a new one, in ms.
    static constexpr int kHeadingStaleMs = 3000;

public slots:
    // The two typed locators, as after each Calculate. They go through the
    // same checks as Calculate; when those fail the map keeps the last path
    // that passed them (before any, it asks for a Calculate).
    void setPath(const QString &fromLocator, const QString &toLocator);
    // The heading VURN last sent to the rotator, compass degrees.
    void setStoredAzimuth(double deg);
    // A heading the controller reported, compass degrees. Fresh for
    // kHeadingStaleMs; grey after that until the next one.
    void setHeading(double deg);
    // Draws range rings and distances in `unit` from now on, and keeps the
    // choice in the settings file. The context menu's Miles and Kilometres
    // call it.
    void setUnit(vurn::DistanceUnit unit);

signals:
    // Escape was pressed in the window: stop the rotator.
    void stopRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void markHeadingStale();
    void saveGeometrySetting();
    // Moves the night on at the start of the next minute.
    void scheduleNextMinute();

    std::optional<vurn::MapStation> m_from;
    std::optional<vurn::MapStation> m_to;
    double m_storedAzimuthDeg = 0.0;
    std::optional<double> m_headingDeg;
    bool m_headingStale = false;
    QTimer m_staleTimer;
    QTimer m_minuteTimer;
    bool m_geometryRemembered = false;
    vurn::DistanceUnit m_unit = vurn::DistanceUnit::Miles;

    QMenu *m_menu = nullptr;
    QAction *m_milesAction = nullptr;
    QAction *m_kilometresAction = nullptr;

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
