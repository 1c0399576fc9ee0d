#include "Logging.h"

Q_LOGGING_CATEGORY(lcWidgets, "prodmaster.widgets", QtWarningMsg)
