#pragma once

#include <QString>

#include <functional>

namespace prodmaster::widgets {

// Runs an event handler so that no exception crosses Qt's event loop: the silent Abort is
// swallowed, any other error, whatever its type, is shown in the error box (and logged with
// its details, see Logging.h). Returns true when the handler finished without an exception.
bool runGuarded(const std::function<void()> &handler);

// A notice that belongs after the action now running (the connection came back in the middle
// of it): shown once, when the outermost guarded handler returns, never in the middle of its
// work; at once (through the event loop) when no handler is running.
void noticeAfterAction(const QString &text);

} // namespace prodmaster::widgets
