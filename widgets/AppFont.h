#pragma once

#include <QFont>

namespace prodmaster::widgets {

// The Ming face the windows are drawn in (新細明體 on the suite's other desks), at size px.
QFont mingFont(int pixelSize = 12);

// Empty when some installed face can draw the captions; else a notice, in Chinese and in
// English (the Chinese may itself be drawn as boxes), naming the packages that bring one.
QString missingCaptionFontNotice();

} // namespace prodmaster::widgets
