#pragma once

#include <QString>

namespace prodmaster::access { class DatabaseError; }

namespace prodmaster::widgets {

// What the user reads of a database error: for the server's errors a sentence in the user's
// words chosen by the error's kind (and what became of the work); the layer's own messages,
// already written for the user, as they are.
QString userText(const access::DatabaseError &e);

// The database's own text with its codes and what was being done, for a box's details and the
// log; empty for the layer's own messages, which say it all.
QString detailText(const access::DatabaseError &e);

} // namespace prodmaster::widgets
