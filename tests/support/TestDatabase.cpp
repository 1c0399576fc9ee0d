#include "support/TestDatabase.h"
#include "access/Connection.h"
#include "access/DatabaseCreator.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

using namespace prodmaster::access;

namespace {

bool onServerRun() { return qEnvironmentVariable("PRODMASTER_TEST_TARGET") == QLatin1String("server"); }

SqlScript schemaScript() { return SqlScript::fromFile(sqlDirectory() + QStringLiteral("/schema.sql")); }

// A new name in the test server's database folder, with the server's login; nullopt with the
// reason when no test server is configured.
std::optional<NewDatabase> placeOnServer(QString *whyNot)
{
    const QString ini = qEnvironmentVariable("PRODMASTER_TEST_SERVER");
    if (ini.isEmpty() || !QFile::exists(ini)) {
        if (whyNot)
            *whyNot = QStringLiteral("no test server (PRODMASTER_TEST_SERVER not set)");
        return std::nullopt;
    }
    QSettings s(ini, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("TestServer"));
    NewDatabase place;
    place.user = s.value(QStringLiteral("User_Name"), QStringLiteral("SYSDBA")).toString();
    place.password = s.value(QStringLiteral("Password")).toString();
    place.database = QStringLiteral("%1:%2/%3.fdb")
                         .arg(s.value(QStringLiteral("Host"), QStringLiteral("localhost")).toString(),
                              s.value(QStringLiteral("Directory")).toString(),
                              QUuid::createUuid().toString(QUuid::Id128));
    // A test database need not survive a crash of the machine, and a suite whose every commit
    // waits for the disk crawls on a busy one.
    place.forcedWrites = false;
    return place;
}

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/prodmaster-test-XXXXXX"));
    return dir;
}

// Made once per test program and copied for every test, on the embedded engine and on the
// test server alike (the same engine version writes the same file either way).
const QString &templateFile()
{
    static const QString path = [] {
        NewDatabase place;
        place.database = tempDir().path() + QStringLiteral("/template.fdb");
        place.forcedWrites = false; // and so its every copy
        createDatabase(place, {schemaScript()});
        return place.database;
    }();
    return path;
}

// A private copy of the template at `file`, readable by its owner only.
void copyTemplate(const QString &file)
{
    if (!QFile::copy(templateFile(), file))
        throw DatabaseError(QStringLiteral("cannot copy the template database to %1").arg(file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

QString sqlDirectory() { return QStringLiteral(PRODMASTER_SOURCE_DIR "/sql"); }

void runScript(Connection &connection, const QString &path)
{
    runSqlScript(connection, SqlScript::fromFile(path));
}

void useWideSuiteTables(Connection &connection)
{
    for (const char *table : {"PRODUCT", "PROD_ITEM", "PROD_HIITEM", "PROVIDER", "PROD_UNIT", "PROD_SALE"}) {
        SqlQuery q(connection);
        q.setSql(QStringLiteral("drop table ") + QLatin1String(table));
        q.exec();
    }
    runScript(connection, QStringLiteral(PRODMASTER_SOURCE_DIR "/tests/product/wide_suite.sql"));
}

TestDatabase::~TestDatabase()
{
    if (!m_file.isEmpty()) {
        // A server that still has it open keeps its own handle; the name goes all the same.
        QFile::remove(m_file);
    } else if (m_server) {
        try {
            dropDatabase(m_database, m_user, m_password);
        } catch (const DatabaseError &) {
        }
    }
}

std::unique_ptr<TestDatabase> TestDatabase::embedded()
{
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    db->m_file = tempDir().path() + QStringLiteral("/%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    copyTemplate(db->m_file);
    db->m_database = db->m_file;
    return db;
}

std::unique_ptr<TestDatabase> TestDatabase::onServer(QString *whyNot)
{
    const std::optional<NewDatabase> place = placeOnServer(whyNot);
    if (!place)
        return nullptr;
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    db->m_server = true;
    db->m_user = place->user;
    db->m_password = place->password;
    db->m_database = place->database;
    const QString file = place->database.section(u':', 1);
    const QFileInfo folder(QFileInfo(file).path());
    if (folder.isDir() && folder.isWritable()) {
        // Our own test server, running as this user: its database folder is ours to copy into.
        copyTemplate(file);
        db->m_file = file;
    } else {
        createDatabase(*place, {schemaScript()});
    }
    return db;
}

std::unique_ptr<TestDatabase> TestDatabase::fresh(QString *whyNot)
{
    if (onServerRun())
        return onServer(whyNot);
    return embedded();
}

std::optional<NewDatabase> TestDatabase::placeForNew(QString *whyNot)
{
    if (onServerRun())
        return placeOnServer(whyNot);
    NewDatabase place;
    place.database = tempDir().path() + QStringLiteral("/%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    place.forcedWrites = false;
    return place;
}

ConnectionParams TestDatabase::params() const
{
    ConnectionParams p;
    p.set(QStringLiteral("Database"), m_database);
    p.set(QStringLiteral("User_Name"), m_user);
    if (!m_password.isEmpty())
        p.set(QStringLiteral("Password"), m_password);
    return p;
}

void TestDatabase::connect(Connection &connection) const
{
    connection.loadParamsOnConnect = false;
    const ConnectionParams own = params();
    for (const auto &[key, value] : own.items())
        connection.params().set(key, value);
    connection.open();
}

std::unique_ptr<Connection> TestDatabase::connected() const
{
    auto connection = std::make_unique<Connection>();
    connect(*connection);
    return connection;
}

bool TestDatabase::writeConnectionDefinition(const QString &configDir) const
{
    if (!QDir(configDir).mkpath(QStringLiteral("prodmaster")))
        return false;
    QFile f(configDir + QStringLiteral("/prodmaster/connections.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    QString store = QStringLiteral("[Quellon]\n");
    const ConnectionParams own = params(); // items() refers into it
    for (const auto &[key, value] : own.items())
        store += key + QLatin1Char('=') + value + QLatin1Char('\n');
    return f.write(store.toUtf8()) >= 0 && f.flush();
}

void TestDatabase::exec(const QString &sql) const
{
    Connection c;
    connect(c);
    SqlQuery q(c);
    q.setSql(sql);
    q.exec();
}
