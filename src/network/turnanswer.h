#pragma once

// The station's coded answer to a command (TurnResult) as the doors that
// speak HTTP's statuses give it: the web page's status and the shack
// network's reply (docs/mqtt.md) say the same of the same result.

#include "station/aim.h"

#include <QString>

namespace vurn {

struct TurnAnswer {
    // 200 done; 503 no controller link; 409 another holds the rotor's
    // lease; 404 no heading of that name, a call placed in no entity; 501
    // the rotor's link cannot do that; 423 the rotors are parked for the
    // wind; 400 any other refusal.
    int status = 200;
    // "done", "no link" or "refused".
    QString outcome;
    // Why not, in the station's own words; empty when done.
    QString reason;
};

TurnAnswer AnswerOf(const TurnResult &result);

} // namespace vurn
