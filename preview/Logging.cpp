/*
 * Defines the logging category object that the header's declaration refers to.
 */
#include "preview/Logging.h"

namespace prodmaster::preview {

Q_LOGGING_CATEGORY(lcPreview, "prodmaster.preview", QtWarningMsg)

} // namespace prodmaster::preview
