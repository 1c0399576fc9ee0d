#pragma once

#include <QFont>

// The Ming face the windows are drawn in (新細明體 on the suite's other desks), at size px.
QFont mingFont(int pixelSize = 12);
