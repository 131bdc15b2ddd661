#pragma once

// Where the Sun and the Moon stand is the sky part's now, below the station
// and the map alike; include "sky/skyposition.h". This header stays for
// code not yet moved over, and goes once none includes it.

#include "sky/skyposition.h"
