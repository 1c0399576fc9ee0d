#include "TestDatabase.h"
#include "Connection.h"
#include "DatabaseCreator.h"
#include "DatabaseError.h"
#include "SqlQuery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

namespace {

void createFromSchema(const QString &database, const QString &user, const QString &password)
{
    NewDatabase target;
    target.database = database;
    target.user = user;
    target.password = password;
    // A test database need not survive a crash of the machine, and a suite whose every commit
    // waits for the disk crawls on a busy one.
    target.forcedWrites = false;
    createDatabase(target, {SqlScript::fromFile(sqlDirectory() + QStringLiteral("/schema.sql"))});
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
        const QString p = tempDir().path() + QStringLiteral("/template.fdb");
        createFromSchema(p, QStringLiteral("SYSDBA"), QString());
        return p;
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
    const QString ini = qEnvironmentVariable("PRODMASTER_TEST_SERVER");
    if (ini.isEmpty() || !QFile::exists(ini)) {
        if (whyNot)
            *whyNot = QStringLiteral("no test server (PRODMASTER_TEST_SERVER not set)");
        return nullptr;
    }
    QSettings s(ini, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("TestServer"));
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    db->m_server = true;
    db->m_user = s.value(QStringLiteral("User_Name"), QStringLiteral("SYSDBA")).toString();
    db->m_password = s.value(QStringLiteral("Password")).toString();
    const QString directory = s.value(QStringLiteral("Directory")).toString();
    const QString file = directory + QStringLiteral("/%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    db->m_database = s.value(QStringLiteral("Host"), QStringLiteral("localhost")).toString() + u':' + file;
    const QFileInfo folder(directory);
    if (folder.isDir() && folder.isWritable()) {
        // Our own test server, running as this user: its database folder is ours to copy into.
        copyTemplate(file);
        db->m_file = file;
    } else {
        createFromSchema(db->m_database, db->m_user, db->m_password);
    }
    return db;
}

std::unique_ptr<TestDatabase> TestDatabase::fresh(QString *whyNot)
{
    if (qEnvironmentVariable("PRODMASTER_TEST_TARGET") == QLatin1String("server"))
        return onServer(whyNot);
    return embedded();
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

void TestDatabase::exec(const QString &sql) const
{
    Connection c;
    connect(c);
    SqlQuery q(&c);
    q.setSql(sql);
    q.exec();
}
