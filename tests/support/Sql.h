#pragma once

// One statement on a test's own connection: fixtures, and checks of what was stored.

#include "access/SqlQuery.h"

inline void execSql(prodmaster::access::Connection &connection, const QString &sql)
{
    prodmaster::access::SqlQuery q(connection);
    q.setSql(sql);
    q.exec();
}

// The first column of the first row; null when there is none.
inline QVariant scalarSql(prodmaster::access::Connection &connection, const QString &sql)
{
    prodmaster::access::SqlQuery q(connection);
    q.setSql(sql);
    return q.scalar();
}
