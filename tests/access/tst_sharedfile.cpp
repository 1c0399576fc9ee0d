// Two programs of one user on one embedded database file: both read and save, a row changed by
// the other is refused as it is between two desks on a server, and isql-fb reads the file
// while both have it open. The second program is this test's own child process.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "access/SqlQuery.h"
#include "access/TestSupport.h"
#include "support/DataSetChain.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace prodmaster::access;

namespace {

const QString unitsSql = QStringLiteral("select * from PROD_UNIT order by UNIT_ID");

// The units as "ID=name;..." in key order.
QString units(Connection &c)
{
    SqlQuery q(c);
    q.setSql(QStringLiteral("select list(UNIT_ID || '=' || UNITNAME, ';') from "
                            "(select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID)"));
    return q.scalar().toString();
}

// The second program: connects on its own, renames unit A and adds unit C through a client
// dataset, says SAVED and what it sees, then waits for a line before it looks again and ends.
int secondProgram(const QString &database)
{
    try {
        Connection c;
        c.loadParamsOnConnect = false;
        c.params().set(QStringLiteral("Database"), database);
        c.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        c.open();
        DataSetChain chain(&c, unitsSql);
        chain.cds.open();
        chain.cds.edit();
        chain.cds.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("甲二"));
        chain.cds.post();
        chain.cds.append();
        chain.cds.fieldByName(QStringLiteral("UNIT_ID"))->setValue(QStringLiteral("C"));
        chain.cds.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("丙"));
        chain.cds.post();
        if (chain.cds.applyUpdates(0) != 0)
            return 2;
        std::printf("SAVED %s\n", units(c).toUtf8().constData());
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        std::printf("SEES %s\n", units(c).toUtf8().constData());
        std::fflush(stdout);
        return 0;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "second program: %s\n", e.details().toUtf8().constData());
        return 1;
    }
}

// The line of the child's output that starts with `tag`, read as it comes.
QString lineOf(QProcess &p, const QByteArray &tag, QByteArray &buffer)
{
    for (;;) {
        const qsizetype start = buffer.indexOf(tag);
        if (start >= 0) {
            const qsizetype end = buffer.indexOf('\n', start);
            if (end > 0)
                return QString::fromUtf8(buffer.mid(start + tag.size(), end - start - tag.size())).trimmed();
        }
        if (!p.waitForReadyRead(60000))
            return QStringLiteral("<no %1 line; stderr: %2>")
                .arg(QString::fromLatin1(tag), QString::fromLocal8Bit(p.readAllStandardError()));
        buffer += p.readAllStandardOutput();
    }
}

} // namespace

class TestSharedFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program's default mode, which the child takes too.
        QVERIFY(Connection::embeddedMode() != EmbeddedMode::Exclusive);
    }

    void twoProgramsSaveAndRefuseTheOthersChange()
    {
        const auto db = TestDatabase::embedded();
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('A', '甲')"));
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('B', '乙')"));
        const auto conn = db->connected();
        DataSetChain mine(conn.get(), unitsSql);
        mine.cds.open(); // read before the other program changes unit A

        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-program"), db->database()});
        QVERIFY(second.waitForStarted());
        QByteArray out;
        QCOMPARE(lineOf(second, "SAVED ", out), QStringLiteral("A=甲二;B=乙;C=丙"));

        // Both programs have the file open now; isql-fb, given the program's engine settings
        // (FIREBIRD and FIREBIRD_LOCK, inherited), reads it beside them.
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (!isql.isEmpty()) {
            QProcess reader;
            reader.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), db->database()});
            reader.write("select count(*) from PROD_UNIT;\n");
            reader.closeWriteChannel();
            QVERIFY(reader.waitForFinished(60000));
            const QByteArray said = reader.readAllStandardOutput() + reader.readAllStandardError();
            QVERIFY2(reader.exitCode() == 0 && said.simplified().endsWith(" 3"), said.constData());
        }

        // Ours: a new unit is saved; the change of unit A, read before the other program
        // renamed it, is refused and stays pending with its value.
        Field *id = mine.cds.fieldByName(QStringLiteral("UNIT_ID"));
        Field *name = mine.cds.fieldByName(QStringLiteral("UNITNAME"));
        mine.cds.append();
        id->setValue(QStringLiteral("D"));
        name->setValue(QStringLiteral("丁"));
        mine.cds.post();
        QCOMPARE(mine.cds.applyUpdates(0), 0);
        QVERIFY(mine.cds.locate(QStringLiteral("UNIT_ID"), QStringLiteral("A")));
        mine.cds.edit();
        name->setValue(QStringLiteral("甲一"));
        mine.cds.post();
        QCOMPARE(mine.cds.applyUpdates(-1), 1);
        QCOMPARE(mine.cds.applyErrors().size(), 1);
        const DatabaseError &refusal = mine.cds.applyErrors().first().error;
        QVERIFY2(refusal.kind() == DatabaseError::Kind::RowChanged, qPrintable(refusal.details()));
        QCOMPARE(mine.cds.changeCount(), 1);
        QCOMPARE(name->asString(), QStringLiteral("甲一"));

        // The other program, still open, sees our unit; nothing of either was lost.
        second.write("go\n");
        QCOMPARE(lineOf(second, "SEES ", out), QStringLiteral("A=甲二;B=乙;C=丙;D=丁"));
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(units(*conn), QStringLiteral("A=甲二;B=乙;C=丙;D=丁"));
    }

    // A file another program holds with a lock folder other than ours (another user's, or one
    // given by a different FIREBIRD_LOCK) is refused before the engine touches it: two lock
    // folders would let both engines write it as their own.
    void anotherLockFolderIsRefused()
    {
        const auto db = TestDatabase::embedded();
        const QString other = QStringLiteral("/tmp/firebird-of-someone-else");
        const int held = testsupport::markAsOpenedWith(QFile::encodeName(db->database()), QFile::encodeName(other));
        QVERIFY(held >= 0);
        Connection c;
        c.loadParamsOnConnect = false;
        c.params().set(QStringLiteral("Database"), db->database());
        c.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        QString message;
        try {
            c.open();
        } catch (const DatabaseError &e) {
            message = e.message();
        }
        testsupport::releaseMark(held);
        QVERIFY2(message.startsWith(QStringLiteral("無法開啟資料庫檔案 '%1'").arg(db->database())), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("鎖定資料夾")), qPrintable(message));
        QVERIFY(!c.connected());
        // Once that program is gone the file opens.
        c.open();
        QVERIFY(c.connected());
    }

    // The engine's refusals of a file, in Chinese with the file named; its own text in the
    // details.
    void fileNotOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("engine");
        QTest::newRow("missing") << "missing" << "找不到這個檔案" << "No such file or directory";
        QTest::newRow("read-only") << "readOnly" << "這個檔案只能讀取" << "read-write access";
        QTest::newRow("not a database") << "garbage" << "不是 Firebird 資料庫檔案" << "";
    }
    void fileNotOpened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, engine);
        const auto db = TestDatabase::embedded();
        QString file = db->database();
        if (kind == QLatin1String("missing")) {
            file += QStringLiteral(".none");
        } else if (kind == QLatin1String("readOnly")) {
            if (::geteuid() == 0)
                QSKIP("root writes to a read-only file");
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(16384, 'x'));
        }
        Connection c;
        c.loadParamsOnConnect = false;
        c.params().set(QStringLiteral("Database"), file);
        c.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        DatabaseError error(QString{});
        try {
            c.open();
            QFAIL("the file was opened");
        } catch (const DatabaseError &e) {
            error = e;
        }
        QVERIFY2(error.message().startsWith(QStringLiteral("無法開啟資料庫檔案 '%1'：").arg(file)), qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        QVERIFY2(!error.engineText().isEmpty() && error.engineText().contains(engine), qPrintable(error.engineText()));
        QVERIFY(error.details().contains(error.engineText()));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--second-program") == 0) {
        QCoreApplication app(argc, argv);
        return secondProgram(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestSharedFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedfile.moc"
