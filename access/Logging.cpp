/*
 * Defines the lcAccess category, which lets warnings and worse through by default.
 */
#include "access/Logging.h"

namespace prodmaster::access {

Q_LOGGING_CATEGORY(lcAccess, "prodmaster.access", QtWarningMsg)

} // namespace prodmaster::access
