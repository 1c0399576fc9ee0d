#pragma once

#include <QString>

#include <stdexcept>

namespace prodmaster::preview {

// The preview library could not be loaded from any of its places.
class EDLLLoadError : public std::runtime_error
{
public:
    EDLLLoadError() : std::runtime_error("Unable to Load DLL") {}
};

// Loads the preview library by absolute path (libraryCandidates(programFolder)), calls its
// "ShowPreview" and unloads it, also when the call or the look-up fails. Throws EDLLLoadError
// when no candidate loads; a library without the export is unloaded without a word. Returns
// whether ShowPreview was called.
bool runPreviewLibrary(const QString &programFolder);

} // namespace prodmaster::preview
