/*
 * Keeps, for each troubled rotor, a record of what went wrong and a message box that shows it.
 * lost(), notSent() and refused() write their part of the record and call show(), which composes
 * the text and creates the box when there is none. Station signals work the other way through
 * update(), which clears the parts that no longer hold and drops a record with its box once
 * nothing is left to say. A user closing a box only hides it; the record stays until update()
 * removes it.
 */
#include "window/linknotices.h"

#include "station/station.h"
#include "window/applicationtitle.h"

#include <QMessageBox>
#include <QScreen>

#include <QStringList>

#include <algorithm>
#include <optional>

LinkNotices::LinkNotices(Station &station, QWidget &window)
    : QObject(&window)
    , m_station(station)
    , m_window(window)
{
    // None of these passes a rotor on: update() goes through the whole map whichever signal came.
    connect(&m_station, &Station::rotorChanged, this, &LinkNotices::update);
    connect(&m_station, &Station::settingsChanged, this, &LinkNotices::update);
    connect(&m_station, &Station::selectedRotorChanged, this, &LinkNotices::update);
}

LinkNotices::~LinkNotices()
{
    // The boxes are children of the window, which may have deleted some already; the QPointer is
    // then null, and deleting null does nothing.
    for (auto &[id, notice] : m_notices)
        delete notice.box;
}

void LinkNotices::lost(int rotor, const QString &report)
{
    const QString id = m_station.rotorState(rotor).id;
    Notice &notice = m_notices[id];
    notice.lost = report;
    // A new loss drops the command left unsent earlier, but a refusal still standing is kept and
    // shown with it.
    notice.notSent.clear();
    show(id);
}

void LinkNotices::notSent(int rotor, const QString &what)
{
    const QString id = m_station.rotorState(rotor).id;
    m_notices[id].notSent = what;
    show(id);
}

void LinkNotices::refused(int rotor, const QString &why, const QString &holder)
{
    const QString id = m_station.rotorState(rotor).id;
    Notice &notice = m_notices[id];
    notice.refused = why;
    // With an empty holder update() has no lease to watch, so the refusal stays until the user
    // closes the box or the rotor is gone.
    notice.holder = holder;
    show(id);
}

// Null also when the user has closed the box, even though its record remains.
QMessageBox *LinkNotices::notice(int rotor) const
{
    const auto found = m_notices.find(m_station.rotorState(rotor).id);
    return found != m_notices.end() && found->second.box && found->second.box->isVisible()
               ? found->second.box.data()
               : nullptr;
}

// The parts keep a fixed order with a blank line between them: "Tower" with a loss "Line down" and
// a refusal "In use" gives "Tower: Line down", a blank line, then "In use".
QString LinkNotices::text(const QString &name, const Notice &notice) const
{
    QStringList lines;
    for (const QString *line : {&notice.lost, &notice.notSent, &notice.refused}) {
        if (!line->isEmpty())
            lines << *line;
    }
    return name + QStringLiteral(": ") + lines.join(QStringLiteral("\n\n"));
}

void LinkNotices::show(const QString &id)
{
    const std::optional<int> rotor = m_station.rotorWithId(id);
    // The caller has already made the record; if the rotor is unknown, the next update() erases
    // it.
    if (id.isEmpty() || !rotor)
        return;
    Notice &notice = m_notices[id];
    const QString text = this->text(m_station.rotorState(*rotor).name, notice);
    const bool created = !notice.box;
    if (created) {
        notice.box = new QMessageBox(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok,
                                     &m_window);
        notice.box->setObjectName(QStringLiteral("linkNotice"));
        // Reports are shown literally; by default the box would guess, and could take one for rich
        // text.
        notice.box->setTextFormat(Qt::PlainText);
        // Beside the window, never in its way: the other rotors and the
        // window's own commands go on while it is up.
        notice.box->setWindowModality(Qt::NonModal);
        // Nor does it take the keyboard: Ctrl+2 or a jog typed next still
        // reaches the window.
        notice.box->setAttribute(Qt::WA_ShowWithoutActivating);
        // A refusal read and put away is not said again with the next loss.
        connect(notice.box, &QMessageBox::finished, this, [this, id] {
            // Looked up again by id, since the record may have been erased after the box was made.
            if (const auto found = m_notices.find(id); found != m_notices.end()) {
                found->second.refused.clear();
                found->second.holder.clear();
            }
        });
    }
    notice.box->setText(text);
    // Placed only when new, so a box the user has moved stays where they put it.
    if (created)
        place(*notice.box);
    notice.box->show();
    notice.box->raise();
}

void LinkNotices::place(QMessageBox &box) const
{
    // Space between the window, its notices and the screen's edge, pixels.
    constexpr int kGapPx = 8;
    // The box has not been shown yet, so it must be laid out now for its size to be usable below.
    box.adjustSize();
    const QSize size = box.size();
    const QRect window = m_window.frameGeometry();
    // Below the notices already shown, so that none covers another.
    int top = window.top();
    for (const auto &[rotor, other] : m_notices) {
        // QRect's bottom() is the last row inside, hence the 1: a notice at y 100, 150 high, ends
        // at row 249, and the next starts at 258.
        if (other.box && other.box != &box && other.box->isVisible())
            top = std::max(top, other.box->frameGeometry().bottom() + 1 + kGapPx);
    }
    // Right of the window, else left of it, else below it.
    const int right = window.right() + 1 + kGapPx;
    const int left = window.left() - kGapPx - size.width();
    QPoint at(right, top);
    if (const QScreen *screen = m_window.screen()) {
        const QRect room = screen->availableGeometry();
        // On a screen 1920 wide starting at 0, a box 320 wide placed at 1608 would reach 1928, so
        // the left side is tried; at 1600 it would just fit.
        if (right + size.width() > room.right() + 1)
            at = left >= room.left()
                     ? QPoint(left, top)
                     : QPoint(window.left(), std::max(top, window.bottom() + 1 + kGapPx));
    }
    box.move(at);
}

void LinkNotices::update()
{
    for (auto it = m_notices.begin(); it != m_notices.end();) {
        Notice &notice = it->second;
        const std::optional<int> rotor = m_station.rotorWithId(it->first);
        const StationAccess::RotorState state =
            rotor ? m_station.rotorState(*rotor) : StationAccess::RotorState();
        const QString before = notice.box ? notice.box->text() : QString();
        if (!rotor || state.link == QLatin1String("open")) {
            notice.lost.clear();
            notice.notSent.clear();
        }
        // Control given up, or taken by another: the refusal is over.
        if (!rotor || (!notice.holder.isEmpty() && state.lease.holder != notice.holder)) {
            // A refusal held by "A" stays while the lease names "A", and ends when it names "B" or
            // nobody.
            notice.refused.clear();
            notice.holder.clear();
        }
        if (notice.said()) {
            // A closed box is not rewritten or reopened here; show() sets its text when there is
            // something new to say.
            if (notice.box && notice.box->isVisible() && text(state.name, notice) != before)
                notice.box->setText(text(state.name, notice));
            ++it;
            continue;
        }
        if (QMessageBox *box = notice.box) {
            box->hide();
            // Deletion waits for the event loop, so a box still handling an event can finish.
            box->deleteLater();
        }
        // erase() returns the next record, which is why the loop header has no increment.
        it = m_notices.erase(it);
    }
}
