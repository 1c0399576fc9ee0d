#pragma once

#include <QString>

namespace prodmaster::access {
class Connection;
}

// The benchmark's database: PRODUCT from sql/schema.sql with a large and a small category.
namespace bench {

inline constexpr int largeRows = 100000;
inline constexpr int smallRows = 1000;
inline const QString largeCategory = QStringLiteral("B01");
inline const QString smallCategory = QStringLiteral("B02");
inline const QString benchUser = QStringLiteral("SYSDBA");

// Makes the database at `path` from the schema script unless a complete one is there already;
// prints what it did and how long it took.
void ensureDatabase(const QString &path, const QString &schemaPath);
// Connects to the database file as the benchmark's user, without a connection store.
void connectTo(prodmaster::access::Connection &connection, const QString &path);

} // namespace bench
