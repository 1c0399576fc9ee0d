// A text field's width comes from the open statement's column, and an apply one change at a
// time keeps what the database refused: the refused rows stay pending with their values, the
// others leave the log; a refused row can be reverted, and forgetting deletions made by
// statement leaves every other pending change.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetProvider.h"
#include "access/Field.h"
#include "access/SqlDataSet.h"
#include "access/SqlQuery.h"
#include "support/DataSetChain.h"
#include "support/TestDatabase.h"

#include <QTest>

using namespace prodmaster::access;

namespace {

struct Chain : DataSetChain
{
    Chain(Connection *connection, const QString &select) : DataSetChain(connection, select)
    {
        cds.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10, QStringLiteral("單位"), true);
        cds.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 4, QStringLiteral("單位說明"));
    }
};

} // namespace

class TestApplyRefusals : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;   // the window's desk
    std::unique_ptr<Connection> other;  // another desk

    void exec(Connection &c, const QString &sql)
    {
        SqlQuery q(c);
        q.setSql(sql);
        q.exec();
    }
    QString name(const QString &id)
    {
        SqlQuery q(*other);
        q.setSql(QStringLiteral("select coalesce(UNITNAME, '<null>') from PROD_UNIT where UNIT_ID = :A"));
        q.setParam(QStringLiteral("A"), id);
        return q.scalar().toString();
    }

private slots:
    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        other = db->connected();
        for (const char *sql : {"insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('A', '甲')",
                                "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('B', '乙')",
                                "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('C', '丙')"})
            exec(*conn, QString::fromUtf8(sql));
    }
    void cleanup()
    {
        other.reset();
        conn.reset();
        db.reset();
    }

    // The width the statement's column has (10 bytes here, against the declared 4): a value
    // read is whole, a value set is cut there; an in-memory dataset has the declared width.
    void widthFromTheStatement()
    {
        exec(*conn, QStringLiteral("update PROD_UNIT set UNITNAME = '一二三四五' where UNIT_ID = 'A'"));
        Chain c(conn.get(), QStringLiteral("select * from PROD_UNIT order by UNIT_ID"));
        Field *f = c.cds.fieldByName(QStringLiteral("UNITNAME"));
        c.cds.open();
        QCOMPARE(f->size(), 10);
        QCOMPARE(f->declaredSize(), 4);
        QCOMPARE(f->asString(), QStringLiteral("一二三四五"));
        c.cds.edit();
        f->setValue(QStringLiteral("一二三四五六"));
        QCOMPARE(f->asString(), QStringLiteral("一二三四五"));
        c.cds.close();
        c.cds.createDataSet();
        QCOMPARE(f->size(), 4);
    }

    // Three changes, the middle one refused (another desk changed its row or a key clashes):
    // the other two are stored and leave the log; the refused one stays with its values.
    void oneByOneKeepsTheRefused_data()
    {
        QTest::addColumn<QString>("refusal"); // otherDesk, key, deleted
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::newRow("another desk changed the row") << "otherDesk" << "這筆資料已被其他使用者修改或刪除。"
                                                      << int(UpdateStatus::Modified);
        QTest::newRow("a key another row has") << "key" << "PRIMARY or UNIQUE KEY" << int(UpdateStatus::Modified);
        QTest::newRow("a deleted row another desk changed") << "deleted" << "這筆資料已被其他使用者修改或刪除。"
                                                            << int(UpdateStatus::Deleted);
    }
    void oneByOneKeepsTheRefused()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        QFETCH(int, status);
        Chain c(conn.get(), QStringLiteral("select * from PROD_UNIT order by UNIT_ID"));
        c.cds.open();
        Field *id = c.cds.fieldByName(QStringLiteral("UNIT_ID"));
        Field *nm = c.cds.fieldByName(QStringLiteral("UNITNAME"));
        c.cds.edit();
        nm->setValue(QStringLiteral("甲一"));
        c.cds.post();
        c.cds.next();
        ClientDataSet::Bookmark refused = c.cds.bookmark();
        if (refusal == QLatin1String("deleted")) {
            c.cds.deleteRecord(); // C becomes current
        } else {
            c.cds.edit();
            if (refusal == QLatin1String("key"))
                id->setValue(QStringLiteral("C"));
            nm->setValue(QStringLiteral("乙一"));
            c.cds.post();
            c.cds.next();
        }
        c.cds.edit();
        nm->setValue(QStringLiteral("丙一"));
        c.cds.post();
        if (refusal != QLatin1String("key"))
            exec(*other, QStringLiteral("update PROD_UNIT set UNITNAME = 'x' where UNIT_ID = 'B'"));

        QCOMPARE(c.cds.applyUpdates(-1), 1);
        QCOMPARE(c.cds.applyErrors().size(), 1);
        const ClientDataSet::ApplyError &e = c.cds.applyErrors().first();
        QCOMPARE(e.row, refused);
        QCOMPARE(int(e.status), status);
        QVERIFY2(e.error.message().contains(message), qPrintable(e.error.message()));
        QCOMPARE(name(QStringLiteral("A")), QStringLiteral("甲一"));
        QCOMPARE(name(QStringLiteral("C")), QStringLiteral("丙一"));
        QCOMPARE(c.cds.changeCount(), 1);

        // Applied again, only the refused change goes (and is refused again).
        exec(*other, QStringLiteral("update PROD_UNIT set UNITNAME = 'y' where UNIT_ID = 'A'"));
        QCOMPARE(c.cds.applyUpdates(-1), 1);
        QCOMPARE(name(QStringLiteral("A")), QStringLiteral("y"));

        if (refusal == QLatin1String("deleted")) {
            c.cds.forgetDeletions();
            QCOMPARE(c.cds.changeCount(), 0);
            return;
        }
        QVERIFY(c.cds.gotoBookmark(refused));
        QCOMPARE(c.cds.updateStatus(), UpdateStatus::Modified);
        QCOMPARE(nm->asString(), QStringLiteral("乙一"));
        c.cds.revertRecord();
        QCOMPARE(c.cds.updateStatus(), UpdateStatus::Unmodified);
        QCOMPARE(id->asString(), QStringLiteral("B"));
        QCOMPARE(nm->asString(), QStringLiteral("乙"));
        QCOMPARE(c.cds.changeCount(), 0);
    }

    // A refused new row reverts by going away; forgetting a deletion done by statement
    // leaves the refused row pending; the all-or-nothing apply still writes nothing.
    void refusedInsertRevertsAndDeletionsAreForgotten()
    {
        Chain c(conn.get(), QStringLiteral("select * from PROD_UNIT order by UNIT_ID"));
        c.cds.open();
        c.cds.append();
        c.cds.fieldByName(QStringLiteral("UNIT_ID"))->setValue(QStringLiteral("A"));
        c.cds.post();
        c.cds.first();
        c.cds.edit();
        c.cds.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("甲二"));
        c.cds.post();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c.cds.applyUpdates(0));
        QCOMPARE(name(QStringLiteral("A")), QStringLiteral("甲"));
        QCOMPARE(c.cds.changeCount(), 2);

        QCOMPARE(c.cds.applyUpdates(-1), 1);
        QCOMPARE(name(QStringLiteral("A")), QStringLiteral("甲二"));
        QCOMPARE(int(c.cds.applyErrors().first().status), int(UpdateStatus::Inserted));
        QVERIFY(c.cds.gotoBookmark(c.cds.applyErrors().first().row));
        QCOMPARE(c.cds.updateStatus(), UpdateStatus::Inserted);

        // Another row deleted by statement: its deletion is forgotten, the new row stays.
        const ClientDataSet::Bookmark newRow = c.cds.bookmark();
        QVERIFY(c.cds.locate(QStringLiteral("UNIT_ID"), QStringLiteral("C")));
        exec(*conn, QStringLiteral("delete from PROD_UNIT where UNIT_ID = 'C'"));
        c.cds.deleteRecord();
        c.cds.forgetDeletions();
        QCOMPARE(c.cds.changeCount(), 1);
        QVERIFY(c.cds.gotoBookmark(newRow));
        const int rows = c.cds.recordCount();
        c.cds.revertRecord();
        QCOMPARE(c.cds.recordCount(), rows - 1);
        QCOMPARE(c.cds.changeCount(), 0);
    }
};

QTEST_MAIN(TestApplyRefusals)
#include "tst_applyrefusals.moc"
