#pragma once

#include <functional>

namespace prodmaster::widgets {

// Runs an event handler so that no exception crosses Qt's event loop: the silent Abort is
// swallowed, any other error, whatever its type, is shown in the error box (and logged with
// its details, see Logging.h). Returns true when the handler finished without an exception.
bool runGuarded(const std::function<void()> &handler);

} // namespace prodmaster::widgets
