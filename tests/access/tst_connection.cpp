// The store of connection definitions and connecting, embedded and to the test server.
#include "Connection.h"
#include "DatabaseError.h"
#include "SqlQuery.h"
#include "TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString writeStore(const QTemporaryDir &dir, const QString &body, QFile::Permissions perms)
{
    const QString path = dir.filePath(QStringLiteral("connections.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(body.toUtf8());
    f.close();
    f.setPermissions(perms);
    return path;
}

QString connectError(Connection &c)
{
    try {
        c.open();
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kWorldReadable = kOwnerOnly | QFile::ReadGroup | QFile::ReadOther;

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void missingStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("connections.ini"));
        Connection c;
        c.setStore(ConnectionStore({path}));
        QCOMPARE(connectError(c), QStringLiteral("Driver/Connection Registry File '%1' not found").arg(path));
    }

    void missingDatabase_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("no section") << "[Other]\nDatabase=/tmp/x.fdb\n";
        QTest::newRow("no key") << "[Quellon]\nUser_Name=SYSDBA\n";
        QTest::newRow("empty value") << "[Quellon]\nDatabase=\nUser_Name=SYSDBA\n";
    }
    void missingDatabase()
    {
        QFETCH(QString, body);
        QTemporaryDir dir;
        Connection c;
        c.setStore(ConnectionStore({writeStore(dir, body, kOwnerOnly)}));
        QCOMPARE(connectError(c), QStringLiteral("Missing Database property"));
    }

    // A stored password is only taken from a file that nobody else can read.
    void passwordFileRights_data()
    {
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<int>("perms");
        QTest::addColumn<bool>("refused");
        QTest::newRow("password, world readable") << true << int(kWorldReadable) << true;
        QTest::newRow("password, group readable") << true << int(kOwnerOnly | QFile::ReadGroup) << true;
        QTest::newRow("password, owner only") << true << int(kOwnerOnly) << false;
        QTest::newRow("no password, world readable") << false << int(kWorldReadable) << false;
    }
    void passwordFileRights()
    {
        QFETCH(bool, withPassword);
        QFETCH(int, perms);
        QFETCH(bool, refused);
        const auto db = TestDatabase::embedded();
        QTemporaryDir dir;
        const QString secret = QStringLiteral("s3cr'et;x");
        const QString path = writeStore(
            dir,
            QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=SYSDBA\n%2")
                .arg(db->database(), withPassword ? QStringLiteral("Password=%1\n").arg(secret) : QString()),
            QFile::Permissions(perms));
        Connection c;
        c.setStore(ConnectionStore({path}));
        const QString error = connectError(c);
        QCOMPARE(!error.isEmpty(), refused);
        QCOMPARE(c.connected(), !refused);
        if (refused) {
            QVERIFY2(error.contains(path), qPrintable(error));
            QVERIFY(!error.contains(secret));
        }
    }

    // The definition replaces whatever the connection carried, on the first connect only.
    void definitionReplacesParameters()
    {
        const auto db = TestDatabase::embedded();
        QTemporaryDir dir;
        const QString path = writeStore(
            dir, QStringLiteral("; the suite's definition\n[quellon]\nDatabase = %1\nUser_Name=SYSDBA\n").arg(db->database()),
            kOwnerOnly);
        Connection c;
        c.params().set(QStringLiteral("Database"), QStringLiteral("/nonexistent/elsewhere.fdb"));
        c.params().set(QStringLiteral("Custom"), QStringLiteral("x"));
        c.setStore(ConnectionStore({dir.filePath(QStringLiteral("absent.ini")), path}));
        c.open();
        QVERIFY(c.connected());
        QCOMPARE(c.params().value(QStringLiteral("database")), db->database());
        QVERIFY(!c.params().contains(QStringLiteral("Custom")));
        QVERIFY(!c.params().contains(QStringLiteral("SQLDialect")));

        // Later connects keep the loaded list, even when the file has gone.
        c.close();
        QFile::remove(path);
        c.open();
        QVERIFY(c.connected());
    }

    void unreachableServer()
    {
        QTemporaryDir dir;
        Connection c;
        c.setStore(ConnectionStore({writeStore(
            dir, QStringLiteral("[Quellon]\nDatabase=127.0.0.1/1:/var/lib/none.fdb\nUser_Name=SYSDBA\nPassword=pw\n"),
            kOwnerOnly)}));
        const QString error = connectError(c);
        QVERIFY2(error.contains(QStringLiteral("Unable to complete network request")), qPrintable(error));
        QVERIFY(!c.connected());
    }

    void embeddedConnectAndQuery()
    {
        const auto db = TestDatabase::embedded();
        Connection c;
        db->connect(c);
        SqlQuery q(&c);
        q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'PRODUCT'"));
        QCOMPARE(q.scalar().toLongLong(), 1);
    }

    void server()
    {
        QString why;
        const auto db = TestDatabase::onServer(&why);
        if (!db) {
            if (qEnvironmentVariableIsSet("PRODMASTER_REQUIRE_SERVER"))
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        Connection c;
        db->connect(c);
        SqlQuery q(&c);
        q.setSql(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values (:A, :B)"));
        q.setParam(QStringLiteral("A"), QStringLiteral("BOX"));
        q.setParam(QStringLiteral("B"), QStringLiteral("盒"));
        q.exec();
        q.setSql(QStringLiteral("select UNITNAME, octet_length(UNITNAME) from PROD_UNIT where UNIT_ID = :a"));
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("盒"));
        QCOMPARE(q.value(1).toInt(), 2);
        q.close();

        // A wrong password is refused with the server's message, which never holds the password.
        Connection wrong;
        wrong.loadParamsOnConnect = false;
        wrong.params().set(QStringLiteral("Database"), db->database());
        wrong.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        wrong.params().set(QStringLiteral("Password"), QStringLiteral("not-the-password"));
        const QString error = connectError(wrong);
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("not-the-password")));
    }
};

#include "tst_connection.moc"
QTEST_GUILESS_MAIN(TestConnection)
