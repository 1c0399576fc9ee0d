/*
 * Passes a suite's SQL to conn, which is set only between init and cleanup, so exec and scalar
 * belong inside tests.
 */
#include "support/DatabaseSuite.h"
#include "support/Sql.h"

#include <QTest>

void DatabaseSuite::exec(const QString &sql) { execSql(*conn, sql); }
QVariant DatabaseSuite::scalar(const QString &sql) { return scalarSql(*conn, sql); }

void DatabaseSuite::init()
{
    PRODMASTER_FRESH_DATABASE(db);
    conn = db->connected();
}

void DatabaseSuite::cleanup()
{
    conn.reset();
    db.reset();
}
