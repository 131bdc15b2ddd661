#include "window/linknotices.h"

#include "station/station.h"
#include "window/applicationtitle.h"

#include <QMessageBox>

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
    if (!notice.box) {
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
    notice.box->show();
    notice.box->raise();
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
