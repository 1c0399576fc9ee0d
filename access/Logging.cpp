#include "Logging.h"

Q_LOGGING_CATEGORY(lcAccess, "prodmaster.access", QtWarningMsg)
