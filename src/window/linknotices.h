#pragma once

// The notices of rotors whose line is down: one for each such rotor, named
// by the rotor, beside the window and not modal, so that every other rotor
// and the window itself go on working. A rotor's notice goes by itself
// when its line is back. A command the user gives a rotor whose line is
// down is said in its notice at once, not dropped without a word.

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

    // The notice shown for `rotor`, if any.
    QMessageBox *notice(int rotor) const;

private:
    // Closes the notices of rotors whose line is open again (or that are
    // gone).
    void update();
    void show(int rotor);
    // Puts a new notice beside the window, clear of it and of the other
    // notices, on the screen where there is room.
    void place(QMessageBox &box) const;

    struct Notice {
        QPointer<QMessageBox> box;
        QString lost;    // the report of the loss
        QString notSent; // the last command that could not go out
    };

    Station &m_station;
    QWidget &m_window;
    std::map<int, Notice> m_notices;
};
