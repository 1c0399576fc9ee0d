#pragma once

#include <QLoggingCategory>

namespace prodmaster::widgets {

// The widgets' log: errors that the guard shows, with what a maintainer needs beside the
// user's message. Warnings are on by default; QT_LOGGING_RULES="prodmaster.widgets.debug=true"
// adds the rest.
Q_DECLARE_LOGGING_CATEGORY(lcWidgets)

} // namespace prodmaster::widgets
