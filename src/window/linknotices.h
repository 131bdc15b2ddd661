#pragma once

// The notices of rotors whose line is down, or that refused a command:
// one for each such rotor, named by the rotor, beside the window and not
// modal, so that every other rotor and the window itself go on working. A
// rotor's notice goes by itself when its line is back and nothing it
// refused is left to say. A command the user gives a rotor whose line is
// down is said in its notice at once, not dropped without a word; one
// refused because someone else has control of the rotor says who, until
// they give it up; and another station's answer that comes later (a
// rotor reached through the shack network) is said there too.

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class QMessageBox;
class QWidget;
class Station;

class LinkNotices : public QObject
{
    Q_OBJECT

public:
    // Notices for `station`'s rotors, shown over `window`; both must
    // outlive it.
    LinkNotices(Station &station, QWidget &window);
    ~LinkNotices() override;

    // Rotor `rotor`'s line was lost: `report` says how.
    void lost(int rotor, const QString &report);
    // A command for rotor `rotor` found its line down: `what` was not sent.
    void notSent(int rotor, const QString &what);
    // A command for rotor `rotor` was refused, `why` in the station's
    // words; `holder`: the one whose control of the rotor refused it (the
    // notice then goes when they no longer hold it), or empty.
    void refused(int rotor, const QString &why, const QString &holder = QString());

    // The notice shown for `rotor`, if any.
    QMessageBox *notice(int rotor) const;

private:
    // Closes the notices of rotors whose line is open again and whose
    // refusals are over (or that are gone).
    void update();
    void show(const QString &id);
    // Puts a new notice beside the window, clear of it and of the other
    // notices, on the screen where there is room.
    void place(QMessageBox &box) const;

    struct Notice {
        QPointer<QMessageBox> box;
        QString lost;    // the report of the loss
        QString notSent; // the last command that could not go out
        QString refused; // the last command refused
        QString holder;  // who held the rotor when it was refused
        bool said() const { return !lost.isEmpty() || !notSent.isEmpty() || !refused.isEmpty(); }
    };
    QString text(const QString &name, const Notice &notice) const;

    Station &m_station;
    QWidget &m_window;
    // By rotor id (RotorState::id), so that a notice stays with its rotor
    // when other stations' rotors come and go before it.
    std::map<QString, Notice> m_notices;
};
