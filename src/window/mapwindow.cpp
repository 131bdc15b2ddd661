/*
 * Draws the great-circle map in a window and turns clicks, keys and menu choices into stop and aim
 * signals. Setters keep the station's state in members and ask for a repaint; paintEvent() gathers
 * that state into one MapInput, draws a stored picture of the geography and paints the bearings
 * over it. Single-shot timers cover what changes with time alone: headings that grow old and the
 * minute that moves the night. centre() decides what the map is drawn around, and mapInput() may
 * be called only when it holds a value. The geometry and the unit go through the map settings.
 */
#include "window/mapwindow.h"

#include "geometry/azimuth.h"
#include "geometry/locator.h"
#include "map/azimuthalprojection.h"
#include "station/mapsettings.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace {

const QString kTitle = QStringLiteral("VURN map");
constexpr int kDefaultSidePx = 600;
constexpr int kSmallestSidePx = 200; // room for the disc inside its compass labels
constexpr int kBesideGapPx = 8;      // between the main window's frame and the map's
using vurn::kHalfTurnDeg;

// Where the window's size and place, and the unit, are kept between runs
// ([map] in the settings file).
const QString kGeometryKey = QStringLiteral("geometry");
const QString kUnitsKey = QStringLiteral("units");
const QString kMilesValue = QStringLiteral("mi");
const QString kKilometresValue = QStringLiteral("km");

// Pictures of the geography kept for going back to a recent centre: each
// is the window's size, 1.4 MiB at the default size; fewer of a very large
// window, within a budget, and always the one on show.
constexpr std::size_t kKeptGeographies = 4;
constexpr qsizetype kGeographyBudgetBytes = 64 * 1024 * 1024;

const QString kNoPathText = QStringLiteral("Calculate a path to see it on the map.");
constexpr std::size_t kLocatorLength = 6;

// The locator as typed, upper-cased and cut to six characters (a short one
// stays short): what the map names the station by.
QString shownLocator(const std::string &normalised, const std::string &typed)
{
    // The cut follows the typed length: four typed characters show four of the normalised locator,
    // eight show six.
    return QString::fromLatin1(normalised.substr(0, std::min(typed.size(), kLocatorLength)));
}

constexpr qint64 kMsecsPerMinute = 60'000;

// The present moment in UTC, to the minute: the night moves on each minute.
QDateTime thisMinute()
{
    // 12:34:56.789 becomes 12:34:00.000. Repaints within one minute thus carry equal times, which
    // lets geographyFor() find its stored picture again.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(now - now % kMsecsPerMinute, Qt::UTC);
}

// Compares exactly, without a tolerance: the same locator decodes to the same two numbers, and the
// smallest difference counts as another place.
bool samePlace(const vurn::GeoPoint &a, const vurn::GeoPoint &b)
{
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

// The station at a locator that passes Calculate's checks on its own;
// nothing for one that does not.
std::optional<vurn::MapStation> checkedStation(const QString &locator)
{
    const std::string bytes = vurn::ToLocatorBytes(locator.toStdString());
    // The check takes a pair, so the one locator stands at both ends and fromNorm is its
    // normalised form.
    const vurn::LocatorCheck check = vurn::CheckLocators(bytes, bytes);
    if (check.failed)
        return std::nullopt;
    return vurn::MapStation{shownLocator(check.fromNorm, bytes),
                            vurn::DecodeLocator(check.fromNorm)};
}

} // namespace

MapWindow::MapWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("MapWindow"));
    setWindowTitle(kTitle);
    setMinimumSize(kSmallestSidePx, kSmallestSidePx);
    // The picture covers every pixel: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // With nothing saved the byte array is empty and restoreGeometry() returns false. The result
    // also decides whether placeBeside() may move the window.
    m_geometryRemembered = restoreGeometry(mapSetting(kGeometryKey).toByteArray());
    if (!m_geometryRemembered)
        resize(kDefaultSidePx, kDefaultSidePx);
    // Anything but "km" is the default, miles.
    if (mapSetting(kUnitsKey).toString() == kKilometresValue)
        m_unit = vurn::DistanceUnit::Kilometres;

    m_menu = new QMenu(this);
    m_turnHereAction =
        m_menu->addAction(QStringLiteral("Turn here"), this, [this] { aimAtMarker(false); });
    m_longPathHereAction =
        m_menu->addAction(QStringLiteral("Long path here"), this, [this] { aimAtMarker(true); });
    m_turnHereAction->setObjectName(QStringLiteral("turnHereAction"));
    m_longPathHereAction->setObjectName(QStringLiteral("longPathHereAction"));
    m_menu->addSeparator();
    // The group is exclusive by default: checking one unit unchecks the other.
    auto *units = new QActionGroup(this);
    m_milesAction = m_menu->addAction(QStringLiteral("Miles"), this,
                                      [this] { setUnit(vurn::DistanceUnit::Miles); });
    m_kilometresAction = m_menu->addAction(QStringLiteral("Kilometres"), this,
                                           [this] { setUnit(vurn::DistanceUnit::Kilometres); });
    for (QAction *action : {m_milesAction, m_kilometresAction}) {
        action->setCheckable(true);
        units->addAction(action);
    }
    m_milesAction->setObjectName(QStringLiteral("milesAction"));
    m_kilometresAction->setObjectName(QStringLiteral("kilometresAction"));
    (m_unit == vurn::DistanceUnit::Miles ? m_milesAction : m_kilometresAction)->setChecked(true);

    m_staleTimer.setSingleShot(true);
    connect(&m_staleTimer, &QTimer::timeout, this, &MapWindow::markHeadingStale);
    m_rotorsStaleTimer.setSingleShot(true);
    connect(&m_rotorsStaleTimer, &QTimer::timeout, this, &MapWindow::markRotorsStale);

    m_minuteTimer.setSingleShot(true);
    // Qt's coarse timers may be off by 5%, up to three seconds in a minute. Firing that early
    // would repaint with the old minute still current.
    m_minuteTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_minuteTimer, &QTimer::timeout, this, [this] {
        update();
        scheduleNextMinute();
    });
    scheduleNextMinute();
}

// Virtual calls made by the base class's destructor no longer reach hideEvent() here, so a window
// still visible has to save its geometry now.
MapWindow::~MapWindow()
{
    // Closing the program with the map still open keeps its place as well.
    if (isVisible())
        saveGeometrySetting();
}

void MapWindow::placeBeside(const QWidget *anchor)
{
    // A place restored or saved earlier wins over the one worked out here.
    if (m_geometryRemembered || !anchor || !anchor->screen())
        return;
    const QRect available = anchor->screen()->availableGeometry();
    const QRect beside = anchor->frameGeometry();
    // The window manager's frame round a window is known once it is shown:
    // this window's own, else the anchor's, as a window of the same program.
    const QWidget *framed = isVisible() ? this : anchor;
    // The frame's thickness on each side: frameGeometry() includes the window manager's decoration
    // and geometry() does not.
    const QMargins frame(framed->geometry().left() - framed->frameGeometry().left(),
                         framed->geometry().top() - framed->frameGeometry().top(),
                         framed->frameGeometry().right() - framed->geometry().right(),
                         framed->frameGeometry().bottom() - framed->geometry().bottom());
    // The minimum size is applied last, so it holds even on a screen too small for it.
    resize(size().boundedTo(available.marginsRemoved(frame).size()).expandedTo(minimumSize()));

    // The side with room for it, the right first; else the roomier one,
    // the window made smaller to fit there where it can be, so that it
    // covers nothing of the main window.
    const int rightRoom = available.right() - beside.right() - kBesideGapPx;
    // Free pixels on each side, less the gap. On a screen from 0 to 1919 with the anchor from 400
    // to 1599, the right has 1919 - 1599 - 8 = 312 and the left 400 - 8 - 0 = 392.
    const int leftRoom = beside.left() - kBesideGapPx - available.left();
    // The widest content the roomier side can hold. With rooms of 312 and 392 and a frame of 1
    // pixel left and right, this is 390: a window 600 pixels square becomes 390 square, 392 with
    // its frame, and lands on the left at 400 - 8 - 392 = 0.
    const int fitting = std::max(rightRoom, leftRoom) - frame.left() - frame.right();
    if (width() + frame.left() + frame.right() > std::max(rightRoom, leftRoom)
        && fitting >= minimumWidth())
        resize(fitting, std::min(height(), fitting));
    const QSize outer = size().grownBy(frame);
    // The right is taken when the window fits there, and also when it fits nowhere but the right
    // is at least as roomy.
    const bool right = outer.width() <= rightRoom || rightRoom >= leftRoom;
    int left =
        right ? beside.right() + 1 + kBesideGapPx : beside.left() - kBesideGapPx - outer.width();
    // The upper limit is kept from falling below the lower one, which std::clamp does not allow. A
    // window wider than the screen therefore starts at the left edge; the top below is treated
    // alike.
    left = std::clamp(left, available.left(),
                      std::max(available.left(), available.right() + 1 - outer.width()));
    const int top = std::clamp(beside.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - outer.height()));
    // move() places the outer frame, which is why the sums above use the size with the frame.
    move(left, top);
}

void MapWindow::setPath(const QString &fromLocator, const QString &toLocator)
{
    const std::string fromBytes = vurn::ToLocatorBytes(fromLocator.toStdString());
    const std::string toBytes = vurn::ToLocatorBytes(toLocator.toStdString());
    const vurn::LocatorCheck check = vurn::CheckLocators(fromBytes, toBytes);
    if (check.failed)
        return; // the last good path stays; the main window shows the complaints
    const vurn::MapStation from{shownLocator(check.fromNorm, fromBytes),
                                vurn::DecodeLocator(check.fromNorm)};
    const vurn::MapStation to{shownLocator(check.toNorm, toBytes),
                              vurn::DecodeLocator(check.toNorm)};
    // Name and point are both compared: the name is cut to six characters, while the point is
    // decoded from the whole normalised locator.
    if (m_from && m_to && m_from->locator == from.locator && m_to->locator == to.locator
        && samePlace(m_from->point, from.point) && samePlace(m_to->point, to.point))
        return;
    m_from = from;
    m_to = to;
    update();
}

// A locator that fails the check leaves the earlier home in place. A repaint is needed only while
// no path is set, since centre() prefers the path's start.
void MapWindow::setHomeLocator(const QString &locator)
{
    std::optional<vurn::MapStation> home = checkedStation(locator);
    if (!home)
        return;
    m_home = std::move(home);
    if (!m_from)
        update();
}

// Takes the station's whole list at once, works out until when each heading counts as fresh, and
// copies the selected rotor's figures into members of their own. Old values are compared before
// they are overwritten, so an identical list causes no repaint.
void MapWindow::setRotors(const QList<MapViewRotor> &rotors, int selected)
{
    std::vector<vurn::MapRotor> shown;
    std::vector<QDeadlineTimer> freshUntil;
    for (const MapViewRotor &rotor : rotors) {
        // An unreachable rotor's deadline has already passed. A heading of known age gets what is
        // left of kHeadingStaleMs, never less than zero. Without an age there is no reading to
        // grow old, so the deadline never comes.
        freshUntil.push_back(rotor.unreachable    ? QDeadlineTimer(0)
                             : rotor.headingAgeMs ? QDeadlineTimer(
                                   std::max<qint64>(0, kHeadingStaleMs - *rotor.headingAgeMs))
                                                  : QDeadlineTimer(QDeadlineTimer::Forever));
        // A rotor that reports no heading is drawn at its target instead.
        shown.push_back({rotor.name, rotor.headingDeg.value_or(rotor.targetDeg),
                         freshUntil.back().hasExpired()});
    }
    m_rotorsFreshUntil = std::move(freshUntil);

    // The heading needle is the selected rotor's: a newly selected one's
    // last reading, and fresh until the stale time passes since it was read.
    const bool reselected = selected != m_selectedRotor;
    // An index outside the list selects nothing, and the figures below are then cleared.
    const bool known = selected >= 0 && selected < rotors.size();
    const bool wasStale = m_headingStale;
    m_selectedRotor = selected;
    const std::optional<double> sentDeg = known ? rotors[selected].sentDeg : std::nullopt;
    const bool stopped = known && rotors[selected].stopped;
    const std::optional<double> elevationDeg = known ? rotors[selected].elevationDeg : std::nullopt;
    const QString trackingLine = known ? rotors[selected].trackingLine : QString();
    const QString controlLine = known ? rotors[selected].controlLine : QString();
    const bool sentChanged = sentDeg != m_sentDeg || stopped != m_stopped
                             || elevationDeg != m_elevationDeg || trackingLine != m_trackingLine
                             || controlLine != m_controlLine;
    m_trackingLine = trackingLine;
    m_controlLine = controlLine;
    m_sentDeg = sentDeg;
    m_stopped = stopped;
    m_elevationDeg = elevationDeg;
    // Another rotor's heading must not linger, so it is replaced even by none. The full stale time
    // set here is a first value, which the block below corrects where the reading's age is known.
    if (reselected) {
        m_headingDeg = known ? rotors[selected].headingDeg : std::nullopt;
        m_headingStale = false;
        m_staleTimer.stop();
        if (m_headingDeg)
            m_staleTimer.start(kHeadingStaleMs);
    }
    // The list's own deadline decides whether the heading needle is stale, also for a rotor
    // selected before. Where that deadline is forever, the timer already running is left alone.
    if (known && m_headingDeg && !m_rotorsFreshUntil[std::size_t(selected)].isForever()) {
        const QDeadlineTimer &until = m_rotorsFreshUntil[std::size_t(selected)];
        m_headingStale = until.hasExpired();
        if (m_headingStale)
            m_staleTimer.stop();
        else
            m_staleTimer.start(int(until.remainingTime()));
    }

    // The form of std::equal with both ends given treats lists of different lengths as different.
    const bool same = std::equal(shown.begin(), shown.end(), m_rotors.begin(), m_rotors.end(),
                                 [](const vurn::MapRotor &a, const vurn::MapRotor &b) {
                                     return a.name == b.name && a.azimuthDeg == b.azimuthDeg
                                            && a.stale == b.stale;
                                 });
    m_rotors = std::move(shown);
    if (!same || reselected || sentChanged || m_headingStale != wasStale)
        update();
    // Called once both lists are in place, as it walks them side by side; it also arms the timer
    // for the next deadline.
    markRotorsStale();
}

// Unlike setPath(), a locator that fails the check clears what was shown before.
void MapWindow::setDx(const QString &call, const QString &grid)
{
    std::optional<vurn::MapDx> dx;
    if (std::optional<vurn::MapStation> station = checkedStation(grid))
        dx = vurn::MapDx{call, std::move(*station)};
    // Two stations are compared by content; otherwise nothing has changed only if both are absent.
    const bool same = dx && m_dx
                          ? dx->call == m_dx->call && dx->station.locator == m_dx->station.locator
                                && samePlace(dx->station.point, m_dx->station.point)
                          : dx.has_value() == m_dx.has_value();
    if (same)
        return;
    m_dx = std::move(dx);
    update();
}

void MapWindow::setAimedEntity(const QString &name, double latitudeDeg, double longitudeDeg)
{
    std::optional<vurn::MapEntity> entity;
    if (!name.isEmpty())
        entity = vurn::MapEntity{name, {latitudeDeg, longitudeDeg}};
    const bool same = entity && m_entity ? entity->name == m_entity->name
                                               && samePlace(entity->point, m_entity->point)
                                         : entity.has_value() == m_entity.has_value();
    if (same)
        return;
    m_entity = std::move(entity);
    update();
}

QString MapWindow::dxText() const
{
    return centre() ? vurn::MapLayout::dxText(mapInput()) : QString();
}

// The path's start, else the home locator, else an empty optional. The reference is to a member,
// so it follows later changes.
const std::optional<vurn::MapStation> &MapWindow::centre() const
{
    return m_from ? m_from : m_home;
}

QString MapWindow::markerText() const
{
    return centre() ? vurn::MapLayout::markerText(mapInput()) : QString();
}

// Sets the marker under a window position and returns whether it did; false, for a point off the
// disc or a map without a centre, lets the mouse handlers pass the event on.
bool MapWindow::markAt(const QPointF &point)
{
    if (!centre())
        return false;
    const vurn::MapDisc disc = vurn::MapLayout::discIn(size());
    const vurn::DiscPoint onDisc =
        vurn::AzimuthalProjection::fromPixels(point, disc.centre, disc.radius);
    if (std::hypot(onDisc.east, onDisc.north) > vurn::AzimuthalProjection::rimMetres())
        return false;
    // The marker is kept as a place on the ground, not in pixels, so resizing the window does not
    // shift it.
    m_marker = vurn::AzimuthalProjection(centre()->point).fromDisc(onDisc);
    update();
    return true;
}

void MapWindow::aimAtMarker(bool longPath)
{
    if (!m_marker || !centre())
        return;
    // Worked out afresh from the present centre, so it is right even if the centre changed after
    // the marker was set. For the long path half a turn is added: from 250, wholeDegrees() is
    // handed 430.
    const int bearing = vurn::MapLayout::markerBearing(mapInput());
    emit aimRequested(longPath ? vurn::MapLayout::wholeDegrees(bearing + kHalfTurnDeg) : bearing);
}

void MapWindow::setStoredAzimuth(double deg)
{
    if (deg == m_storedAzimuthDeg)
        return;
    m_storedAzimuthDeg = deg;
    update();
}

void MapWindow::setHeading(double deg)
{
    // Restarted before the early return, because an unchanged heading is still a new reading. An
    // equal heading that had gone stale passes the test below, so that its needle is drawn fresh
    // again.
    m_staleTimer.start(kHeadingStaleMs);
    if (m_headingDeg && *m_headingDeg == deg && !m_headingStale)
        return;
    m_headingDeg = deg;
    m_headingStale = false;
    update();
}

// setChecked() does not emit the triggered signal the menu entries are connected to, so this does
// not call itself again.
void MapWindow::setUnit(vurn::DistanceUnit unit)
{
    (unit == vurn::DistanceUnit::Miles ? m_milesAction : m_kilometresAction)->setChecked(true);
    setMapSetting(kUnitsKey, unit == vurn::DistanceUnit::Miles ? kMilesValue : kKilometresValue);
    if (unit == m_unit)
        return;
    m_unit = unit;
    update();
}

// Waits for what is left of this minute: 23,500 ms into it gives 36,500 ms. Measuring from the
// clock each time keeps delays from adding up.
void MapWindow::scheduleNextMinute()
{
    const qint64 intoMinuteMs = QDateTime::currentMSecsSinceEpoch() % kMsecsPerMinute;
    m_minuteTimer.start(int(kMsecsPerMinute - intoMinuteMs));
}

// The heading itself is kept and drawn as stale until a new reading arrives or another rotor is
// selected.
void MapWindow::markHeadingStale()
{
    m_headingStale = true;
    update();
}

// One timer serves the whole list: this marks the rotors whose deadline has passed and waits for
// the nearest one left. With 4,000 and 1,500 ms remaining it is set to 1,500, and the next run
// sets it for the other.
void MapWindow::markRotorsStale()
{
    std::optional<qint64> nextMs;
    bool changed = false;
    for (std::size_t i = 0; i < m_rotors.size() && i < m_rotorsFreshUntil.size(); ++i) {
        const QDeadlineTimer &until = m_rotorsFreshUntil[i];
        const bool stale = until.hasExpired();
        changed = changed || stale != m_rotors[i].stale;
        m_rotors[i].stale = stale;
        if (!stale && !until.isForever())
            nextMs = std::min(nextMs.value_or(until.remainingTime()), until.remainingTime());
    }
    if (nextMs)
        m_rotorsStaleTimer.start(int(*nextMs));
    else
        m_rotorsStaleTimer.stop();
    if (changed)
        update();
}

// Needs a centre, which it dereferences without a check.
vurn::MapInput MapWindow::mapInput() const
{
    vurn::MapInput input;
    input.from = *centre();
    // With the home locator as centre there is no path, so no far end is given.
    input.to = m_from ? m_to : std::nullopt;
    fillRotorFigures(input);
    input.unit = m_unit;
    input.time = thisMinute();
    input.marker = m_marker;
    input.rotors = m_rotors;
    input.selectedRotor = m_selectedRotor;
    input.dx = m_dx;
    input.entity = m_entity;
    return input;
}

// Kept apart from mapInput() because these figures need no centre; storedAzimuthText() can use
// them before any locator is known.
void MapWindow::fillRotorFigures(vurn::MapInput &input) const
{
    input.storedAzimuthDeg = m_storedAzimuthDeg;
    // Stored 120 and sent 120 reads "Sent"; storing 130 next makes it "Target" until 130 has been
    // sent too.
    input.storedAzimuthSent = m_sentDeg == m_storedAzimuthDeg;
    input.storedAzimuthName =
        input.storedAzimuthSent ? QStringLiteral("Sent") : QStringLiteral("Target");
    input.stopped = m_stopped;
    input.headingDeg = m_headingDeg;
    input.headingStale = m_headingStale;
    input.elevationDeg = m_elevationDeg;
    input.trackingLine = m_trackingLine;
    input.controlLine = m_controlLine;
}

QString MapWindow::storedAzimuthText() const
{
    vurn::MapInput input;
    fillRotorFigures(input);
    // Relies on figures() putting the stored azimuth first.
    return vurn::MapLayout::figures(input).front().text;
}

QStringList MapWindow::figureTexts() const
{
    QStringList texts;
    for (const vurn::MapFigure &figure : vurn::MapLayout::figures(mapInput()))
        texts << figure.text;
    return texts;
}

QStringList MapWindow::rotorNameTexts() const
{
    QStringList texts;
    if (!centre())
        return texts;
    for (const vurn::MapLabel &label : vurn::MapLayout::rotorLabels(size(), mapInput()))
        texts << label.text;
    return texts;
}

void MapWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!centre()) {
        // Qt erases nothing beneath an opaque window, so the background has to be filled here.
        painter.fillRect(rect(), QColor::fromRgb(vurn::MapColours::kBackground));
        painter.setPen(QColor::fromRgb(vurn::MapColours::kText));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, kNoPathText);
        return;
    }

    // Built once per paint, so that both layers show the same minute and the same centre.
    const vurn::MapInput input = mapInput();
    // The geography covers the window and goes first; the bearings, which move with the rotor, are
    // painted afresh over it each time.
    painter.drawImage(QPoint(0, 0), geographyFor(input));
    m_picture.paintBearings(painter, size(), input);
}

// Returns a stored picture that matches in centre, pixels, ratio, unit and minute, or draws one.
// The reference points into m_geographies and holds only until the next call changes that list.
const QImage &MapWindow::geographyFor(const vurn::MapInput &input)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    const auto found =
        std::find_if(m_geographies.begin(), m_geographies.end(), [&](const Geography &geography) {
            return samePlace(geography.centre, input.from.point) && geography.pixels == pixels
                   && geography.ratio == ratio && geography.unit == input.unit
                   && geography.time == input.time;
        });
    if (found != m_geographies.end()) {
        // Moves the picture found to the front and keeps the others in order: A B C becomes C A B.
        // The least recently used one is thus last, where dropping starts.
        std::rotate(m_geographies.begin(), found, found + 1);
        return m_geographies.front().image;
    }

    Geography drawn{
        input.from.point, pixels,     ratio,
        input.unit,       input.time, QImage(pixels, QImage::Format_ARGB32_Premultiplied)};
    // The image is sized in device pixels; with the ratio set, painting on it and drawing it both
    // work in the window's logical coordinates.
    drawn.image.setDevicePixelRatio(ratio);
    {
        // The inner block ends this painter before the image is moved into the list.
        QPainter painter(&drawn.image);
        m_picture.paintGeography(painter, size(), input);
    }
    // Only pictures at the window's present size and of this minute's night
    // can be used again.
    m_geographies.erase(std::remove_if(m_geographies.begin(), m_geographies.end(),
                                       [&](const Geography &geography) {
                                           return geography.pixels != pixels
                                                  || geography.ratio != ratio
                                                  || geography.time != input.time;
                                       }),
                        m_geographies.end());
    // At 600 by 600 pixels a picture takes 1,440,000 bytes and the budget would hold 46, cut to 4.
    // At 3000 by 2400 it holds 2, and at 5000 by 4000 the division gives 0, raised to 1.
    const auto kept =
        std::clamp<std::size_t>(std::size_t(kGeographyBudgetBytes
                                            / std::max<qsizetype>(1, drawn.image.sizeInBytes())),
                                1, kKeptGeographies);
    // Leaves one place free for the new picture: a limit of 4 cuts the list to 3 before the
    // insertion.
    while (m_geographies.size() >= kept)
        m_geographies.pop_back();
    m_geographies.insert(m_geographies.begin(), std::move(drawn));
    return m_geographies.front().image;
}

void MapWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        emit stopRequested();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Without a marker the key is not used here and goes on to the base class.
        if (m_marker) {
            aimAtMarker(false);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void MapWindow::mousePressEvent(QMouseEvent *event)
{
    // The button is tested first, so a right click does not move the marker that the context menu
    // acts on.
    if (event->button() != Qt::LeftButton || !markAt(event->position()))
        QWidget::mousePressEvent(event);
}

void MapWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Marks the point again before aiming, so the turn goes to where the second click fell.
    if (event->button() == Qt::LeftButton && markAt(event->position()))
        aimAtMarker(false);
    else
        QWidget::mouseDoubleClickEvent(event);
}

void MapWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // Turning needs both a marker and a centre to measure from; without them the menu offers the
    // units alone.
    m_turnHereAction->setVisible(m_marker.has_value() && centre());
    m_longPathHereAction->setVisible(m_turnHereAction->isVisible());
    m_menu->popup(event->globalPos());
}

// Closing a window hides it, so its place is saved here as well as in the destructor.
void MapWindow::hideEvent(QHideEvent *event)
{
    saveGeometrySetting();
    QWidget::hideEvent(event);
}

void MapWindow::saveGeometrySetting()
{
    // From now on placeBeside() leaves the window where the user had it.
    m_geometryRemembered = true;
    setMapSetting(kGeometryKey, saveGeometry());
}

// The width is held by m_picture and does not pass through mapInput().
void MapWindow::setBeamWidth(double deg)
{
    m_picture.setBeamWidth(deg);
    update();
}

// Each call adds a connection and replaces none, so a callback set twice runs twice. It must stay
// callable for as long as this window exists; the same holds for onAim().
void MapWindow::onStop(std::function<void()> stop)
{
    connect(this, &MapWindow::stopRequested, this, std::move(stop));
}

void MapWindow::onAim(std::function<void(double azimuthDeg)> aim)
{
    connect(this, &MapWindow::aimRequested, this, std::move(aim));
}
