#pragma once

// The dialog of "Aim at callsign…" and "Long path to callsign…": a call
// sign typed, and where the country file places it, shown as it is typed:
// the entity, the bearing and the distance. It names the rotor that will
// turn, and grows to show the whole answer. OK is there only while the
// call is placed; the window turns the rotor once the dialog is accepted.

#include "station/stationaccess.h"

#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

class CallDialog : public QDialog
{
    Q_OBJECT

public:
    // Where a call is (the station's callBearing(), from the window's locator).
    using Lookup = std::function<StationAccess::CallBearing(const QString &call)>;

    // `rotor`: the name of the rotor OK turns.
    CallDialog(bool longPath, const QString &rotor, Lookup lookup, QWidget *parent = nullptr);

    // The call as last looked up: found, once the dialog is accepted.
    const StationAccess::CallBearing &bearing() const { return m_bearing; }

private:
    void lookUp();

    Lookup m_lookup;
    StationAccess::CallBearing m_bearing;
    QLineEdit *m_call = nullptr;
    QLabel *m_answer = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
