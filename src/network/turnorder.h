#pragma once

// A turn order as the doors that take JSON write it: the web page's
// POST /api/turn and the shack network's turn command (docs/mqtt.md). The
// body is a JSON object with exactly one aim and its options:
//
//   {"azimuth": N}          any number of degrees: the station rounds it,
//                           brings it into 0 to 360 and judges it
//   {"locator": "JO01AA"}   a Maidenhead locator of 2, 4, 6 or 8 characters
//                           (StrictLocator()), white space around it trimmed
//   {"call": "JA1ABC"}      a call sign, 1 to StationAccess::kMaxCallChars
//                           letters, digits and "/" in any case, trimmed;
//                           "path": "short" (the default) or "long" beside it
//   {"preset": "Europe"}    the name of a named heading, as written
//   "elevation": N          beside any aim: degrees above the horizon
//   "rotor": N              the web page's rotor commands: the rotor's
//                           index from 0 (the shack network names the rotor
//                           in the topic)
//
// Read here alone, with nothing of the station: what only the station
// knows (whether the rotor has an elevation axis, its locator, the country
// file, the named headings) is the next step (turnaim.h). Every text a
// reader returns is the sentence the client is answered with (status 400).

#include "sky/skyposition.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vurn {

struct TurnOrder {
    enum class Kind { Azimuth, Locator, Call, Preset };
    Kind kind = Kind::Azimuth;
    double azimuthDeg = 0.0;            // Kind::Azimuth: the number sent, unjudged
    QString locator;                    // Kind::Locator: upper case (StrictLocator())
    QString call;                       // Kind::Call: upper case, trimmed
    bool longPath = false;              // Kind::Call: along the long path
    QString preset;                     // Kind::Preset: the name sent
    std::optional<double> elevationDeg; // none: azimuth only

    bool operator==(const TurnOrder &other) const;
};

// A track order, the web page's {"body": WORD} and the shack network's
// plain-text payload: "sun" or "moon" (as SkyBodyNamed() reads them), or
// "off" for none.
struct TrackOrder {
    std::optional<SkyBody> body; // none: stop following
};
// The track order `word` gives, or (`why`) that it gives none.
std::optional<TrackOrder> ParseTrackOrder(const QString &word, QString *why);

// `text` as a JSON object, or (`why`) that it is none.
std::optional<QJsonObject> ParseJsonObject(const QByteArray &text, QString *why);
// The turn `body` orders, or (`why`) what is wrong with it.
std::optional<TurnOrder> ParseTurnOrder(const QJsonObject &body, QString *why);
// The rotor `body` names at a station of `rotorCount` rotors ({rotor},
// a whole number from 0), `unnamed` when it names none, or (`why`) what is
// wrong with it.
std::optional<int> ParseRotorIndex(const QJsonObject &body, int rotorCount, int unnamed,
                                   QString *why);

} // namespace vurn
