// Creating databases: createDatabase on the embedded engine and on the test server, and the
// prodmaster-initdb tool built on it.
#include "access/Connection.h"
#include "access/DatabaseCreator.h"
#include "access/SqlQuery.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace prodmaster::access;

namespace {

// Turns the place a database was created at into the parameters a Connection opens it with.
// Without a password the key is left out altogether instead of being set to an empty text.
ConnectionParams paramsOf(const NewDatabase &place)
{
    ConnectionParams p;
    p.set(QStringLiteral("Database"), place.database);
    p.set(QStringLiteral("User_Name"), place.user);
    if (!place.password.isEmpty())
        p.set(QStringLiteral("Password"), place.password);
    return p;
}

// The database's file, on the embedded engine or on our own test server (its folder is ours).
// Looked at directly rather than by attaching, which cannot tell a missing file from a refusal.
QString fileOf(const NewDatabase &place)
{
    // Cuts a leading "host:" or "host/port:" off, so "localhost/3051:/data/t.fdb" becomes
    // "/data/t.fdb". A plain path such as "/tmp/t.fdb" starts with a slash, which the first
    // character class does not take, and passes unchanged.
    const QRegularExpression server(QStringLiteral("^[A-Za-z0-9._-]+(/[0-9]+)?:"));
    return QString(place.database).remove(server);
}

SqlScript script(const QString &text) { return {QStringLiteral("test.sql"), text}; }

// The outcome of one run of the tool. The exit code stays -1 when the tool did not start, ran past
// the time limit or crashed, so such a run matches none of the codes 0, 1 and 2 that the test
// expects.
struct ToolRun
{
    int exitCode = -1;
    QString out, err;
};

ToolRun runTool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral(PRODMASTER_INITDB), arguments);
    ToolRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestInitDb : public QObject
{
    Q_OBJECT

    std::optional<NewDatabase> place; // a new database of the current test, dropped afterwards

private slots:
    // Asks for a place and leaves the creating to the test, so PRODMASTER_FRESH_DATABASE, which
    // makes a database, does not fit here. QFAIL returns from init(), so the skip is reached only
    // when no server is required.
    void init()
    {
        QString whyNot;
        place = TestDatabase::placeForNew(&whyNot);
        if (!place) {
            if (qEnvironmentVariableIsSet("PRODMASTER_REQUIRE_SERVER"))
                QFAIL(qPrintable(whyNot));
            QSKIP(qPrintable(whyNot));
        }
    }
    void cleanup()
    {
        // Both checks are needed: init() may have found no place, and failureLeavesNothing() ends
        // with no file to drop.
        if (place && QFile::exists(fileOf(*place)))
            dropDatabase(place->database, place->user, place->password);
    }

    // Dialect 3, character set NONE, 8 KiB pages; forced writes as asked; the schema's tables;
    // metadata usable by the next statement; text stored as Big5 bytes.
    void createsWithTheSettings_data()
    {
        QTest::addColumn<bool>("forcedWrites");
        QTest::newRow("forced writes") << true;
        QTest::newRow("no forced writes") << false;
    }
    void createsWithTheSettings()
    {
        QFETCH(bool, forcedWrites);
        // placeForNew() hands out forced writes off; the row's own value has to replace that
        // before the database is created.
        place->forcedWrites = forcedWrites;
        // The schema goes first because the second script inserts into its PROD_UNIT. EXTRA is
        // created and filled inside one script, so both a table of an earlier script and one of
        // the statement just before are used.
        createDatabase(*place, {SqlScript::fromFile(sqlDirectory() + QStringLiteral("/schema.sql")),
                                script(QStringLiteral("create table EXTRA (S varchar(10));\n"
                                                      "insert into EXTRA values ('飲料類');\n"
                                                      "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('BOX', '盒');"))});

        Connection c;
        c.loadParamsOnConnect = false;
        c.params() = paramsOf(*place);
        c.open();
        SqlQuery q(c);
        q.setSql(QStringLiteral("select MON$SQL_DIALECT, MON$PAGE_SIZE, MON$FORCED_WRITES, "
                                "(select trim(RDB$CHARACTER_SET_NAME) from RDB$DATABASE) from MON$DATABASE"));
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QCOMPARE(q.value(1).toInt(), 8192);
        QCOMPARE(q.value(2).toInt(), forcedWrites ? 1 : 0);
        QCOMPARE(q.value(3).toString(), QStringLiteral("NONE"));
        q.close();
        q.setSql(QStringLiteral("select octet_length(S), S from EXTRA"));
        q.open();
        QVERIFY(q.next());
        // Three characters at two bytes each. In UTF-8 they would take nine, so the length shows a
        // wrong encoding that reading the same text back could hide.
        QCOMPARE(q.value(0).toInt(), 6); // B6BC AEC6 C3FE
        QCOMPARE(q.value(1).toString(), QStringLiteral("飲料類"));
        q.close();
        q.setSql(QStringLiteral("select UNITNAME from PROD_UNIT"));
        QCOMPARE(q.scalar().toString(), QStringLiteral("盒"));
    }

    // Whatever goes wrong leaves no database behind, and says which step and script failed.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        // The first insert succeeds and the second names a missing table, so the message has to
        // count to statement 2 within this script.
        QTest::newRow("failing statement")
            << QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('A');\ninsert into NO_SUCH (X) values (1);")
            << false << int(DatabaseCreationError::Running) << QStringLiteral("test.sql, statement 2: insert into NO_SUCH");
        QTest::newRow("character Big5 cannot hold")
            << QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('A', '𠮷');") << false
            << int(DatabaseCreationError::Converting) << QStringLiteral("𠮷");
        QTest::newRow("cancelled") << QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('A');") << true
                                   << int(DatabaseCreationError::Cancelled) << QStringLiteral("已取消建立資料庫");
    }
    void failureLeavesNothing()
    {
        QFETCH(QString, second);
        QFETCH(bool, cancel);
        QFETCH(int, step);
        QFETCH(QString, message);
        // Counts how often createDatabase() asks. The first time 1 > 1 is false and the work goes
        // on, the second time 2 > 1 cancels it. In rows without a cancellation the && stops before
        // the count and the answer stays false.
        int asked = 0;
        // Cancelled after the first statement: the database exists by then.
        const auto cancelled = [&] { return cancel && ++asked > 1; };
        try {
            createDatabase(*place,
                           {script(QStringLiteral("create table PROD_UNIT (UNIT_ID varchar(10), UNITNAME varchar(10));")),
                            script(second)},
                           cancelled);
            QFAIL("created");
        } catch (const DatabaseCreationError &e) {
            QCOMPARE(int(e.step()), step);
            // Scripts are counted from 0, so the second one is 1. A cancellation belongs to no
            // script and gives -1.
            QCOMPARE(e.script(), step == DatabaseCreationError::Cancelled ? -1 : 1);
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY(!e.leftBehind());
        }
        QVERIFY(!QFile::exists(fileOf(*place)));
    }

    // The engine refuses to create over an existing database; that one stays as it was.
    void existingDatabaseKept()
    {
        createDatabase(*place, {script(QStringLiteral("create table KEEP (X integer);"))});
        try {
            // Without scripts the creation itself is the step left to fail. The table KEEP then
            // shows that the first database is still the one in the file.
            createDatabase(*place, {});
            QFAIL("created over an existing database");
        } catch (const DatabaseCreationError &e) {
            QCOMPARE(int(e.step()), int(DatabaseCreationError::Creating));
        }
        Connection c;
        c.loadParamsOnConnect = false;
        c.params() = paramsOf(*place);
        SqlQuery q(c);
        q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'KEEP'"));
        QCOMPARE(q.scalar().toInt(), 1);
    }

    // The tool: the demo data as Big5, an existing file left alone, usage errors.
    void tool()
    {
        if (place->database.contains(u':'))
            QSKIP("the tool's own checks are about files; the server side is createDatabase's");
        const QString file = place->database;
        ToolRun r = runTool({QStringLiteral("--demo"), file});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QStringLiteral("prodmaster-initdb: created %1 with the demo data").arg(file));
        Connection c;
        c.loadParamsOnConnect = false;
        c.params() = paramsOf(*place);
        SqlQuery q(c);
        q.setSql(QStringLiteral("select octet_length(PD_ITEMNAME) from PROD_ITEM where PD_ITEMID = 'A01'"));
        QCOMPARE(q.scalar().toInt(), 6); // 飲料類 in Big5
        // Detaches before the file's bytes are read, so that this test's own attachment cannot
        // change them between the two readings.
        c.close();

        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        r = runTool({file});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("already exists; not overwriting it")), qPrintable(r.err));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);

        // Exit code 2 stands for a wrong command line, while 1 above stands for a well-formed
        // request that was refused.
        r = runTool({QStringLiteral("a.fdb"), QStringLiteral("b.fdb")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("only one DATABASE may be given")), qPrintable(r.err));
        r = runTool({QStringLiteral("--demo")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("no DATABASE given")), qPrintable(r.err));
    }
};

#include "tst_initdb.moc"
QTEST_GUILESS_MAIN(TestInitDb)
