/*
 * Defines the log category shared by Guard, SavePath and QtTexts.
 */
#include "widgets/Logging.h"

namespace prodmaster::widgets {

Q_LOGGING_CATEGORY(lcWidgets, "prodmaster.widgets", QtWarningMsg)

} // namespace prodmaster::widgets
