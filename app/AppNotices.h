#pragma once

namespace prodmaster::access {
class Connection;
}

namespace prodmaster::app {

// Tells the user, once each time, that a connection lost with the server was made again. The
// reconnect happens inside an action that goes on: the box shows when that action returns.
void tellUserOnReconnect(access::Connection &connection);

// Says once at start-up that no installed face can draw the captions (and which package to
// install), on standard error and in a box; returns whether it had to.
bool tellUserIfNoCaptionFont();

} // namespace prodmaster::app
