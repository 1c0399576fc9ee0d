#pragma once

#include <QLoggingCategory>

namespace prodmaster::access {

// The access layer's log: connects (database location and user), statements (their text,
// never parameter values) and applies. Warnings only unless turned on, for instance with
// QT_LOGGING_RULES="prodmaster.access.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcAccess)

} // namespace prodmaster::access
