#pragma once

#include "access/Connection.h"
#include "support/TestDatabase.h"

#include <QObject>
#include <QVariant>

#include <memory>

// A suite whose every test starts on a fresh database with one connection to it; after each
// test the connection goes before the database. A suite derives from it and adds its tests.
class DatabaseSuite : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<prodmaster::access::Connection> conn;

    void exec(const QString &sql);
    QVariant scalar(const QString &sql);

private slots:
    void init();
    void cleanup();
};
