#pragma once

#include <QString>

// The caption of every message box and notice of the window: the
// application title.
inline const QString kApplicationTitle = QStringLiteral("TAVELON");
