#pragma once

// What the window suites share: the windows connect through the connection definition in a
// settings folder of the suite's own, to a fresh database holding the suite's fixture; the
// test reads and writes that database through a connection of its own (also the other desk),
// and `dialogs` answers the boxes. A suite derives from QObject first, then from this:
//
//     void initTestCase() { QVERIFY(useOwnSettings()); }
//     void init() { PRODMASTER_FRESH_DATABASE(db); QVERIFY(startOn(fixture)); }
//     void cleanup() { w.reset(); finish(); }

#include "access/Connection.h"
#include "access/SqlQuery.h"
#include "support/FakeDialogs.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"

#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <memory>

class WindowSuite
{
protected:
    QTemporaryDir config;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<prodmaster::access::Connection> conn;
    FakeDialogs dialogs;

    // The windows read their settings (the connection definition, Search.ini) from `config`.
    bool useOwnSettings()
    {
        if (!config.isValid())
            return false;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        return true;
    }

    // After db is made: the test's connection, the fixture stored, the windows' connection
    // definition written, and no box shown or answer queued yet.
    template <std::size_t N>
    bool startOn(const char *const (&fixture)[N])
    {
        if (!startOn())
            return false;
        execSql(*conn, fixture);
        return true;
    }
    bool startOn()
    {
        conn = db->connected();
        dialogs.reset();
        return db->writeConnectionDefinition(config.path());
    }

    // Once the windows are gone: the connection before the database.
    void finish()
    {
        conn.reset();
        db.reset();
    }

    void exec(const QString &sql) { execSql(*conn, sql); }
    QVariant scalar(const QString &sql) { return scalarSql(*conn, sql); }
    // The first column of every row.
    QStringList column(const QString &sql)
    {
        prodmaster::access::SqlQuery q(*conn);
        q.setSql(sql);
        q.open();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // The product's stored cost.
    double cost(const QString &id)
    {
        return scalar(QStringLiteral("select STD_COST from PRODUCT where PROD_ID = '%1'").arg(id)).toDouble();
    }
};
