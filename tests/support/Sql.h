#pragma once

// One statement on a test's own connection: fixtures, and checks of what was stored.

#include "access/SqlQuery.h"

#include <cstddef>

inline void execSql(prodmaster::access::Connection &connection, const QString &sql)
{
    prodmaster::access::SqlQuery q(connection);
    q.setSql(sql);
    q.exec();
}

// Each statement of a fixture, in order.
template<std::size_t N>
inline void execSql(prodmaster::access::Connection &connection, const char *const (&statements)[N])
{
    for (const char *sql : statements)
        execSql(connection, QString::fromUtf8(sql));
}

// The first column of the first row; null when there is none.
inline QVariant scalarSql(prodmaster::access::Connection &connection, const QString &sql)
{
    prodmaster::access::SqlQuery q(connection);
    q.setSql(sql);
    return q.scalar();
}
