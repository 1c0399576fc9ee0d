#pragma once

#include <QLoggingCategory>

namespace prodmaster::preview {

// The catalogue print's log: where the hand-off files and the preview library were looked for,
// why a library did not load, how long laying out a report took. Warnings only unless turned
// on (QT_LOGGING_RULES="prodmaster.preview.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcPreview)

} // namespace prodmaster::preview
