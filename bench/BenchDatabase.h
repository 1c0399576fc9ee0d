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

inline constexpr int millionRows = 1000000; // bench_large's category

// Makes the database at `path` from the schema script, `large` rows in the large category,
// unless a complete one is there already; prints what it did and how long it took.
void ensureDatabase(const QString &path, const QString &schemaPath, int large = largeRows);
// Connects to the database file as the benchmark's user, without a connection store.
void connectTo(prodmaster::access::Connection &connection, const QString &path);

} // namespace bench
