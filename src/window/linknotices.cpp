#include "window/linknotices.h"

#include "station/station.h"
#include "window/applicationtitle.h"

#include <QMessageBox>
#include <QScreen>

#include <algorithm>

LinkNotices::LinkNotices(Station &station, QWidget &window)
    : QObject(&window)
    , m_station(station)
    , m_window(window)
{
    connect(&m_station, &Station::rotorChanged, this, &LinkNotices::update);
    connect(&m_station, &Station::settingsChanged, this, &LinkNotices::update);
}

LinkNotices::~LinkNotices()
{
    for (auto &[rotor, notice] : m_notices)
        delete notice.box;
}

void LinkNotices::lost(int rotor, const QString &report)
{
    Notice &notice = m_notices[rotor];
    notice.lost = report;
    notice.notSent.clear();
    show(rotor);
}

void LinkNotices::notSent(int rotor, const QString &what)
{
    m_notices[rotor].notSent = what;
    show(rotor);
}

QMessageBox *LinkNotices::notice(int rotor) const
{
    const auto found = m_notices.find(rotor);
    return found != m_notices.end() && found->second.box && found->second.box->isVisible()
               ? found->second.box.data()
               : nullptr;
}

void LinkNotices::show(int rotor)
{
    const Rotor *shown = m_station.rotor(rotor);
    if (!shown)
        return;
    Notice &notice = m_notices[rotor];
    QStringList lines;
    if (!notice.lost.isEmpty())
        lines << notice.lost;
    if (!notice.notSent.isEmpty())
        lines << notice.notSent;
    const QString text = shown->name() + QStringLiteral(": ") + lines.join(QStringLiteral("\n\n"));
    const bool created = !notice.box;
    if (created) {
        notice.box = new QMessageBox(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok,
                                     &m_window);
        notice.box->setObjectName(QStringLiteral("linkNotice"));
        notice.box->setTextFormat(Qt::PlainText);
        // Beside the window, never in its way: the other rotors and the
        // window's own commands go on while it is up.
        notice.box->setWindowModality(Qt::NonModal);
        // Nor does it take the keyboard: Ctrl+2 or a jog typed next still
        // reaches the window.
        notice.box->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    notice.box->setText(text);
    if (created)
        place(*notice.box);
    notice.box->show();
    notice.box->raise();
}

void LinkNotices::place(QMessageBox &box) const
{
    // Space between the window, its notices and the screen's edge, pixels.
    constexpr int kGapPx = 8;
    box.adjustSize();
    const QSize size = box.size();
    const QRect window = m_window.frameGeometry();
    // Below the notices already shown, so that none covers another.
    int top = window.top();
    for (const auto &[rotor, other] : m_notices) {
        if (other.box && other.box != &box && other.box->isVisible())
            top = std::max(top, other.box->frameGeometry().bottom() + 1 + kGapPx);
    }
    // Right of the window, else left of it, else below it.
    const int right = window.right() + 1 + kGapPx;
    const int left = window.left() - kGapPx - size.width();
    QPoint at(right, top);
    if (const QScreen *screen = m_window.screen()) {
        const QRect room = screen->availableGeometry();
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
        const Rotor *rotor = m_station.rotor(it->first);
        if (rotor && rotor->linkState() != Rotor::LinkState::Open) {
            ++it;
            continue;
        }
        if (QMessageBox *box = it->second.box) {
            box->hide();
            box->deleteLater();
        }
        it = m_notices.erase(it);
    }
}
