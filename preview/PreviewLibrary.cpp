/*
 * Tries the candidate paths in order, calls ShowPreview in the first library that loads, and
 * unloads it on the way out.
 */
#include "preview/PreviewLibrary.h"
#include "preview/HandOff.h"
#include "preview/Logging.h"

#include <QFileInfo>
#include <QLibrary>
#include <QScopeGuard>

namespace prodmaster::preview {

bool runPreviewLibrary(const QString &programFolder)
{
    QLibrary library;
    bool loaded = false;
    for (const QString &path : libraryCandidates(programFolder)) {
        // A path with no file is passed over without a log line of its own; only a failed load
        // gives a reason.
        if (!QFileInfo(path).isFile())
            continue;
        library.setFileName(path);
        if (library.load()) {
            loaded = true;
            break;
        }
        // What the user is told stays short; why it failed is for the maintainer.
        qCWarning(lcPreview).noquote() << "preview library not loaded:" << library.errorString();
    }
    if (!loaded) {
        qCWarning(lcPreview).noquote() << "preview library not found in" << libraryCandidates(programFolder);
        throw EDLLLoadError();
    }
    // Set before the look-up, so the early return below unloads the library as well as the normal
    // end.
    const auto unload = qScopeGuard([&] { library.unload(); });
    using ShowPreviewFn = void (*)();
    const auto show = reinterpret_cast<ShowPreviewFn>(library.resolve("ShowPreview"));
    if (!show) {
        qCDebug(lcPreview).noquote() << library.fileName() << "has no ShowPreview";
        return false;
    }
    show();
    return true;
}

} // namespace prodmaster::preview
