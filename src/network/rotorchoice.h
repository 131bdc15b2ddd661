#pragma once

// Which of a station's rotors an N1MM Logger+ packet is for, and the name
// N1MM knows each rotor by.
//
// N1MM names the rotor of each antenna (its "Rotor Description") and the
// band its radio is on. A packet goes to:
//   1. the rotor of that name (compared exactly, as N1MM compares it: its
//      own name, or "Rotor N" for one without);
//   2. else, the first rotor when the alias (the [network] udpRotor
//      setting) is that name;
//   3. else, the first rotor whose bands hold the packet's band (numbers
//      compared as numbers, so "21.0" is band 21; a band two rotors claim
//      goes to the first of them);
//   4. else none: the packet is for a rotor of another station.
// One exception keeps a simple station as it was: a station of one rotor
// with no name of its own, no bands and no alias takes every packet.

#include "station/stationaccess.h"

#include <QList>
#include <QString>

#include <optional>

namespace vurn {

// The index of the rotor a packet naming `rotor` and `band` is for, among
// `rotors` (the station's, the first first); nothing for none.
std::optional<int> ChooseN1mmRotor(const QString &rotor, const QString &band,
                                   const QList<StationAccess::RotorState> &rotors,
                                   const QString &alias);

// The name rotor `index` (in `state`) is reported to N1MM by: its own
// name, or for the first rotor without one, the alias where there is one.
QString N1mmRotorName(int index, const StationAccess::RotorState &state, const QString &alias);

// Whether two bands as N1MM writes them are the same: equal numbers, or
// equal texts where either is no number.
bool SameBand(const QString &one, const QString &other);

} // namespace vurn
