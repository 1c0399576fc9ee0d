// A client dataset under inputs that used to damage it: a file that fails to load, an order
// over a calculated field, deleting the last fetched row with packets pending, an aggregate
// that does not parse. Meant to be run under AddressSanitizer and _GLIBCXX_ASSERTIONS too.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"
#include "access/DataSetProvider.h"
#include "access/Field.h"
#include "access/SqlDataSet.h"
#include "support/ErrorOf.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace prodmaster::access;

namespace {

// Two text fields and a number, with an index by name.
DataSetFileContent units()
{
    DataSetFileContent c;
    c.fields = {{QStringLiteral("UNIT_ID"), FieldKind::Text, 10},
                {QStringLiteral("UNITNAME"), FieldKind::Text, 10},
                {QStringLiteral("QTY"), FieldKind::Float, 0}};
    c.indexes = {{QStringLiteral("ByName"), {QStringLiteral("UNITNAME")}, {}}};
    // The two nulls are relied on further down: U2 has no QTY, which shows whether an edited value
    // outlived a reload, and U3 has no name, which puts it first in the order by name.
    c.rows = {{QStringLiteral("U1"), QStringLiteral("箱"), 1.5},
              {QStringLiteral("U2"), QStringLiteral("盒"), QVariant()},
              {QStringLiteral("U3"), QVariant(), 3.0}};
    return c;
}

// Reads by row number in the dataset's present order, so the current record stays where it was;
// failedLoadLeavesTheDataSet checks recNo() after calling this. A null comes out as an empty
// string, and only the rows counted by recordCount() are listed.
QStringList column(ClientDataSet &d, int field)
{
    QStringList out;
    for (int r = 0; r < d.recordCount(); ++r)
        out << d.valueAt(r, field).toString();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus _data
// where there is one. Every test builds its own dataset; they share only the temporary directory.
class TestDataSetRobustness : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // The directory lasts as long as the test object, so a data row that writes the same name
    // again replaces the earlier file.
    QString write(const QString &name, const DataSetFileContent &content)
    {
        const QString path = dir.filePath(name);
        saveDataSetFile(path, content);
        return path;
    }

private slots:
    // A load that fails changes nothing: the rows, fields and position stay, editing works,
    // and the next good file loads.
    void failedLoadLeavesTheDataSet_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::addColumn<QString>("bad"); // damaged, missing field, outside big5, nan
        QTest::addColumn<QString>("fragment");
        for (const bool persistent : {false, true}) {
            const char *kind = persistent ? "persistent fields: " : "fields from the file: ";
            QTest::newRow(qPrintable(kind + u"damaged"_qs)) << persistent << "damaged" << "損壞";
            QTest::newRow(qPrintable(kind + u"outside big5 in the last row"_qs)) << persistent << "big5" << "😀";
            QTest::newRow(qPrintable(kind + u"nan"_qs)) << persistent << "nan" << "NaN";
        }
        // Only persistent fields can miss a column. Without them the fields are made from the
        // file, and a renamed column would simply be another field.
        QTest::newRow("persistent fields: missing field") << true << "missing" << "數量";
    }
    void failedLoadLeavesTheDataSet()
    {
        QFETCH(bool, persistent);
        QFETCH(QString, bad);
        QFETCH(QString, fragment);
        const QString good = write(QStringLiteral("good.cds"), units());
        // The bad row goes in last, after three good ones, so a loader that replaced rows while
        // still reading would already have changed the dataset when it met the error. For
        // "missing" the rows stay good and only the name of the third field differs.
        DataSetFileContent badContent = units();
        if (bad == u"big5")
            badContent.rows.append({QStringLiteral("U4"), QStringLiteral("茶😀"), 4.0});
        else if (bad == u"nan")
            badContent.rows.append({QStringLiteral("U4"), QStringLiteral("茶"), std::numeric_limits<double>::quiet_NaN()});
        else if (bad == u"missing")
            badContent.fields[2].name = QStringLiteral("OTHER");
        const QString badPath = write(QStringLiteral("bad.cds"), badContent);
        // The file is first saved whole, then loses its last 7 bytes. ReadWrite keeps the content
        // on opening, where WriteOnly alone would empty the file. The block closes the file before
        // it is loaded.
        if (bad == u"damaged") {
            QFile f(badPath);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.resize(f.size() - 7);
        }

        ClientDataSet d;
        // Same names and kinds as in units(), so the good file fits. The label given to QTY is the
        // text that the "missing field" row expects in the message.
        if (persistent) {
            d.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10);
            d.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10);
            d.addField(QStringLiteral("QTY"), FieldKind::Float, 0, QStringLiteral("數量"));
        }
        d.loadFromFile(good);
        // Moves to the second row, because a position wrongly reset to the first row would
        // otherwise go unnoticed.
        d.next();
        const QStringList ids = column(d, 0);
        // The handlers are set after the good load, so its own AfterOpen is not recorded. An empty
        // list after the failed load shows that the dataset was not even closed.
        QStringList events;
        d.BeforeClose = [&](ClientDataSet &) { events << u"BeforeClose"_qs; };
        d.AfterOpen = [&](ClientDataSet &) { events << u"AfterOpen"_qs; };

        const QString message = errorOf([&] { d.loadFromFile(badPath); });
        QVERIFY2(message.contains(fragment), qPrintable(message));
        QVERIFY(d.active());
        QCOMPARE(events, QStringList());
        QCOMPARE(d.fieldCount(), 3);
        QCOMPARE(column(d, 0), ids);
        QCOMPARE(d.recNo(), 2);
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(u"桶"_qs);
        d.fieldByName(QStringLiteral("QTY"))->setValue(9.25);
        d.post();
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"桶"_qs);

        // The next good file loads whole, over the edited rows.
        DataSetFileContent next = units();
        next.rows.removeFirst();
        d.loadFromFile(write(QStringLiteral("next.cds"), next));
        QCOMPARE(events, (QStringList{u"BeforeClose"_qs, u"AfterOpen"_qs}));
        QCOMPARE(column(d, 0), (QStringList{u"U2"_qs, u"U3"_qs}));
        // The current row is now the first of the new file, U2, whose QTY is null there. The 9.25
        // posted to U2 before this load must be gone.
        QCOMPARE(d.fieldByName(QStringLiteral("QTY"))->value(), QVariant());
        d.edit();
        d.fieldByName(QStringLiteral("QTY"))->setValue(2);
        d.post();
    }

    // Fields made from one file give way to the next file's; an order by name is taken up again
    // when the new fields have it, else dropped.
    void nextFileWithOtherFields()
    {
        ClientDataSet d;
        d.loadFromFile(write(QStringLiteral("a.cds"), units()));
        d.setIndexName(QStringLiteral("ByName"));
        // Rows sort by the Big5 bytes of the name with null first, hence U3, U2, U1, the reverse
        // of the file's order.
        QCOMPARE(column(d, 0), (QStringList{u"U3"_qs, u"U2"_qs, u"U1"_qs})); // null, 盒 B2B0, 箱 BD63

        DataSetFileContent other;
        other.fields = {{QStringLiteral("CODE"), FieldKind::Integer, 0}};
        // Deliberately not ascending: 2, 1 must come back as stored, since ByName needs UNITNAME
        // and this file has no such field.
        other.rows = {{2}, {1}};
        d.loadFromFile(write(QStringLiteral("b.cds"), other));
        QCOMPARE(d.fieldCount(), 1);
        QCOMPARE(column(d, 0), (QStringList{u"2"_qs, u"1"_qs}));
        QCOMPARE(d.indexName(), QString());
        d.edit();
        d.field(0)->setValue(5);
        d.post();
    }

    void orderByCalculatedFieldRefused()
    {
        ClientDataSet d;
        d.addField(QStringLiteral("A"), FieldKind::Integer);
        d.addCalculatedField(QStringLiteral("TWICE"), FieldKind::Integer, 0, QStringLiteral("兩倍"));
        d.OnCalcFields = [](ClientDataSet &ds) {
            ds.fieldByName(QStringLiteral("TWICE"))->setValue(ds.fieldByName(QStringLiteral("A"))->asInteger() * 2);
        };
        // The calculated field is second in the index, behind a stored one, so checking only the
        // first field of an order would not be enough.
        d.indexDefs() << IndexDef{QStringLiteral("ByTwice"), {QStringLiteral("A"), QStringLiteral("TWICE")}, {}};
        d.createDataSet();
        for (const int a : {3, 1, 2}) {
            d.append();
            d.fieldByName(QStringLiteral("A"))->setValue(a);
            d.post();
        }
        // A valid order is set first, so that there is something to keep: after both refusals the
        // rows still run 1, 2, 3 by A, which gives 2, 4, 6 in TWICE.
        d.setIndexFieldNames(QStringLiteral("A"));
        QCOMPARE(errorOf([&] { d.setIndexFieldNames(QStringLiteral("TWICE")); }), u"無法依計算欄位「兩倍」排序。"_qs);
        QCOMPARE(errorOf([&] { d.setIndexName(QStringLiteral("ByTwice")); }), u"無法依計算欄位「兩倍」排序。"_qs);
        QCOMPARE(d.indexFieldNames(), u"A"_qs);
        QCOMPARE(column(d, 1), (QStringList{u"2"_qs, u"4"_qs, u"6"_qs}));
    }

    void aggregateThatDoesNotParseReportsEveryTime()
    {
        ClientDataSet d;
        d.addField(QStringLiteral("QTY"), FieldKind::Float);
        // Adding the formula and opening the dataset raise nothing; the error comes when the value
        // is asked for.
        d.addAggregate(QStringLiteral("BAD"), QStringLiteral("SUM(QTY *)"));
        d.addAggregate(QStringLiteral("GOOD"), QStringLiteral("SUM(QTY * 2)"));
        d.createDataSet();
        d.append();
        d.fieldByName(QStringLiteral("QTY"))->setValue(1.5);
        d.post();
        const QString expected = u"無法解讀合計公式「SUM(QTY *)」。"_qs;
        QCOMPARE(errorOf([&] { d.aggregateValue(QStringLiteral("BAD")); }), expected);
        // Asked again without any change in between, so a failed parse may not leave behind a
        // result that the second call would return quietly.
        QCOMPARE(errorOf([&] { d.aggregateValue(QStringLiteral("BAD")); }), expected);
        QCOMPARE(d.aggregateValue(QStringLiteral("GOOD")).toDouble(), 3.0);
        QCOMPARE(errorOf([&] { d.aggregateText(QStringLiteral("BAD")); }), expected);
        // A new row makes the totals change: GOOD goes from 1.5 * 2 = 3 to (1.5 + 1) * 2 = 5,
        // while BAD still reports its error and does not disturb GOOD.
        d.append();
        d.fieldByName(QStringLiteral("QTY"))->setValue(1.0);
        d.post();
        QCOMPARE(errorOf([&] { d.aggregateValue(QStringLiteral("BAD")); }), expected);
        QCOMPARE(d.aggregateValue(QStringLiteral("GOOD")).toDouble(), 5.0);
    }

    // With rows still to fetch, deleting the last fetched row moves on to the next one.
    void deleteLastFetchedRowWithPacketsPending_data()
    {
        QTest::addColumn<int>("packet");
        QTest::addColumn<int>("deleteAt"); // 0-based
        QTest::addColumn<QString>("after");
        // With packets of 2 the five rows arrive as U1 U2, U3 U4, U5. Deleting U2 or U4 must fetch
        // the next packet to find a successor; after U5 nothing is left, so the position falls
        // back to U4.
        QTest::newRow("end of the first packet") << 2 << 1 << "U3";
        QTest::newRow("end of the second packet") << 2 << 3 << "U5";
        QTest::newRow("the very last row") << 2 << 4 << "U4";
    }
    void deleteLastFetchedRowWithPacketsPending()
    {
        QFETCH(int, packet);
        QFETCH(int, deleteAt);
        QFETCH(QString, after);
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_FRESH_DATABASE(db);
        for (int i = 1; i <= 5; ++i)
            db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U%1', 'N%1')").arg(i));
        // Declared in order of dependence: locals are destroyed in reverse, so the dataset goes
        // before the provider it points to, then the query, the connection and the database.
        Connection conn;
        db->connect(conn);
        SqlDataSet sql(conn);
        sql.commandText = QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID");
        DataSetProvider provider(sql);
        ClientDataSet d;
        d.setProvider(&provider);
        d.packetRecords = packet;
        d.open();
        // Moving past the fetched rows has to bring in further packets: with deleteAt 3 the second
        // one is needed to reach U4.
        d.moveBy(deleteAt);
        QCOMPARE(d.fieldByName(QStringLiteral("UNIT_ID"))->asString(), QStringLiteral("U%1").arg(deleteAt + 1));
        d.deleteRecord();
        QCOMPARE(d.fieldByName(QStringLiteral("UNIT_ID"))->asString(), after);
        // Going to the last row fetches whatever is still pending, so the count covers the whole
        // result: five rows less the deleted one. The delete is still an unapplied change, hence a
        // changeCount() of 1.
        d.last();
        QCOMPARE(d.recordCount(), 4);
        QCOMPARE(d.changeCount(), 1);
    }
};

#include "tst_datasetrobustness.moc"
// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDataSetRobustness)
