#include "TestDatabase.h"
#include "Connection.h"
#include "DatabaseError.h"
#include "FbApi.h"
#include "SqlQuery.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

namespace {

void createEmpty(const QString &database, const QString &user, const QString &password)
{
    fb::Status status;
    Firebird::IXpbBuilder *dpb = nullptr;
    try {
        dpb = fb::util()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, user.toUtf8().constData());
        if (!password.isEmpty())
            dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_page_size, 8192);
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        dpb->insertString(&status, isc_dpb_set_db_charset, "NONE");
        Firebird::IAttachment *att = fb::provider()->createDatabase(
            &status, QFile::encodeName(database).constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        att->detach(&status);
        dpb->dispose();
    } catch (const Firebird::FbException &e) {
        if (dpb)
            dpb->dispose();
        fb::raise(e);
    }
}

void createFromSchema(const QString &database, const QString &user, const QString &password)
{
    createEmpty(database, user, password);
    Connection c;
    c.loadParamsOnConnect = false;
    c.params().set(QStringLiteral("Database"), database);
    c.params().set(QStringLiteral("User_Name"), user);
    c.params().set(QStringLiteral("Password"), password);
    c.open();
    runScript(c, sqlDirectory() + QStringLiteral("/schema.sql"));
}

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/prodmaster-test-XXXXXX"));
    return dir;
}

const QString &templateFile()
{
    static const QString path = [] {
        const QString p = tempDir().path() + QStringLiteral("/template.fdb");
        createFromSchema(p, QStringLiteral("SYSDBA"), QString());
        return p;
    }();
    return path;
}

} // namespace

QString sqlDirectory() { return QStringLiteral(PRODMASTER_SOURCE_DIR "/sql"); }

void runScript(Connection &connection, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("cannot read %1").arg(path));
    for (const QString &statement : splitSqlScript(QString::fromUtf8(f.readAll()))) {
        if (statement.compare(QStringLiteral("COMMIT"), Qt::CaseInsensitive) == 0)
            continue;
        SqlQuery q(&connection);
        q.setSql(statement);
        q.exec();
    }
}

TestDatabase::~TestDatabase()
{
    if (!m_file.isEmpty())
        QFile::remove(m_file);
    if (m_server) {
        // A raw attachment: dropDatabase releases it, which a Connection would not expect.
        fb::Status status;
        Firebird::IXpbBuilder *dpb = nullptr;
        try {
            dpb = fb::util()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0);
            dpb->insertString(&status, isc_dpb_user_name, m_user.toUtf8().constData());
            dpb->insertString(&status, isc_dpb_password, m_password.toUtf8().constData());
            Firebird::IAttachment *att = fb::provider()->attachDatabase(
                &status, m_database.toUtf8().constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
            att->dropDatabase(&status);
        } catch (const Firebird::FbException &) {
        }
        if (dpb)
            dpb->dispose();
    }
}

std::unique_ptr<TestDatabase> TestDatabase::embedded()
{
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    db->m_file = tempDir().path() + QStringLiteral("/%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (!QFile::copy(templateFile(), db->m_file))
        throw DatabaseError(QStringLiteral("cannot copy the template database"));
    QFile::setPermissions(db->m_file, QFile::ReadOwner | QFile::WriteOwner);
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
    db->m_database = QStringLiteral("%1:%2/%3.fdb")
                         .arg(s.value(QStringLiteral("Host"), QStringLiteral("localhost")).toString(),
                              s.value(QStringLiteral("Directory")).toString(),
                              QUuid::createUuid().toString(QUuid::Id128));
    createFromSchema(db->m_database, db->m_user, db->m_password);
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
