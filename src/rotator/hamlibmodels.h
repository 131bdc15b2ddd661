#pragma once

// The rotator models Hamlib knows, as Hamlib describes them.

#include <QList>
#include <QString>

#include <mutex>

struct RotatorModelInfo {
    int model = 0; // Hamlib's model number, as --rotator takes it
    QString maker; // e.g. "Yaesu"
    QString name;  // e.g. "GS-232A"
    // The model's azimuth range, degrees (Hamlib's min_az and max_az).
    double minAzimuthDeg = 0.0;
    double maxAzimuthDeg = 0.0;
};

// Every rotator model of the Hamlib the program runs with, sorted by maker
// then model name (ignoring case), then number.
QList<RotatorModelInfo> hamlibRotatorModels();

// Held around Hamlib calls that load or look up its backends (the model
// list, rot_init()), which Hamlib does not guard against two threads.
std::mutex &hamlibBackendMutex();
