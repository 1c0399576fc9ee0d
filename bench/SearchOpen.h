#pragma once

#include <QString>

namespace prodmaster::access {
class Connection;
}

namespace bench {

// The search dialog's query over the products of the large and of the small category: the time
// its result set takes to open with its first packet, beside the same statement opened raw.
void searchSection(prodmaster::access::Connection &connection, const QString &database, int repeat);

} // namespace bench
