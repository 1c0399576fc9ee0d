#pragma once

#include "access/ConnectionStore.h"
#include "access/DatabaseCreator.h"

#include <QString>
#include <memory>
#include <optional>

namespace prodmaster::access {
class Connection;
}

// A real Firebird database made from sql/schema.sql for one test: a copy of a template that the
// test program makes once (forced writes off), in a temporary folder for the embedded engine or
// in the test server's database folder (created through the server when that folder is not ours).
class TestDatabase
{
public:
    ~TestDatabase();

    static std::unique_ptr<TestDatabase> embedded();
    // nullptr with the reason when no test server is configured (PRODMASTER_TEST_SERVER names
    // an INI file with [TestServer] Host, Directory, User_Name, Password).
    static std::unique_ptr<TestDatabase> onServer(QString *whyNot);
    // The database a suite runs on: on the test server when PRODMASTER_TEST_TARGET is
    // "server" (nullptr with the reason when there is none), else embedded.
    static std::unique_ptr<TestDatabase> fresh(QString *whyNot);
    // Where a test that creates a database itself puts it on this run (as fresh() chooses), with
    // the login and forced writes off; the test drops it. nullopt with the reason as fresh().
    static std::optional<prodmaster::access::NewDatabase> placeForNew(QString *whyNot);

    const QString &database() const { return m_database; }
    // Database, User_Name and Password, as a connection definition would hold them.
    prodmaster::access::ConnectionParams params() const;
    // Points a connection at this database without a store, and connects it.
    void connect(prodmaster::access::Connection &connection) const;
    // A new connection to this database, connected; the test drops it before the database.
    std::unique_ptr<prodmaster::access::Connection> connected() const;
    // Writes CONFIG/prodmaster/connections.ini (owner only: it may hold the server's password)
    // with [Quellon] naming this database, as the program reads it from XDG_CONFIG_HOME.
    bool writeConnectionDefinition(const QString &configDir) const;
    // Runs one statement on a connection of its own (set-up of fixtures).
    void exec(const QString &sql) const;

private:
    TestDatabase() = default;
    QString m_database;
    QString m_file;   // embedded: the file to remove
    QString m_user = QStringLiteral("SYSDBA");
    QString m_password;
    bool m_server = false;
};

// In a test's init(): a fresh database into DB; without the test server the test is skipped,
// or fails when PRODMASTER_REQUIRE_SERVER says that one must be there.
#define PRODMASTER_FRESH_DATABASE(DB) PRODMASTER_DATABASE_OR_SKIP(DB, fresh)

// The same for a test that needs the server whatever the run (an outage, a second desk).
#define PRODMASTER_SERVER_DATABASE(DB) PRODMASTER_DATABASE_OR_SKIP(DB, onServer)

#define PRODMASTER_DATABASE_OR_SKIP(DB, MAKE)                                                    \
    do {                                                                                         \
        QString whyNot_;                                                                         \
        DB = TestDatabase::MAKE(&whyNot_);                                                       \
        if (!DB) {                                                                               \
            if (qEnvironmentVariableIsSet("PRODMASTER_REQUIRE_SERVER"))                          \
                QFAIL(qPrintable(whyNot_));                                                      \
            QSKIP(qPrintable(whyNot_));                                                          \
        }                                                                                        \
    } while (false)

// The source tree's sql/ folder.
QString sqlDirectory();
// Runs every statement of a script on a connected connection.
void runScript(prodmaster::access::Connection &connection, const QString &path);
// Replaces the six tables the suite shares (PRODUCT, PROD_ITEM, PROD_HIITEM, PROVIDER,
// PROD_UNIT, PROD_SALE) by the wider ones another of its programs might have made
// (tests/product/wide_suite.sql): codes of 30 bytes in PRODUCT against 20 in PD_BOM, other
// column order, extra columns.
void useWideSuiteTables(prodmaster::access::Connection &connection);
