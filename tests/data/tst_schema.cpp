// The field descriptions against the real schema, on the demo data.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DataSetProvider.h"
#include "access/SqlDataSet.h"
#include "access/SqlQuery.h"
#include "data/SchemaFields.h"
#include "support/TestDatabase.h"

#include <QTest>

using namespace prodmaster::access;
using namespace prodmaster::data;

// Opens the field descriptions over the tables of a test database and checks that fields, edits
// and totals agree with what the server holds. Each test builds a Chain, in which rows come from
// the SQL dataset through the provider to the client dataset, and edits go back the same way. The
// chains share one connection, which initTestCase() makes and fills with the demo data before the
// first test. Written data is read back over a second connection.
class TestSchema : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;

    struct Chain
    {
        explicit Chain(Connection *c, const QString &sql, const char *def) : sqlDataSet(*c), provider(sqlDataSet)
        {
            sqlDataSet.commandText = sql;
            cds.setProvider(&provider);
            // The fields are described before anything opens, so open() has to match them against
            // the columns it gets.
            schema::addFields(cds, def);
        }
        // The order matters: the provider refers to the SQL dataset and the client dataset to the
        // provider. Members are destroyed in reverse, so each outlives what refers to it.
        SqlDataSet sqlDataSet;
        DataSetProvider provider;
        ClientDataSet cds;
    };

private slots:
    void initTestCase()
    {
        db = TestDatabase::embedded();
        conn = db->connected();
        runScript(*conn, sqlDirectory() + QStringLiteral("/demo.sql"));
    }
    void cleanupTestCase()
    {
        // The connection goes before the database it is connected to.
        conn.reset();
        db.reset();
    }

    // Every description opens over its table: names and kinds match the columns.
    void descriptionsMatchTheTables_data()
    {
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("fields");
        QTest::newRow("groups") << "CDS_HIITEM" << "select PD_GRPID, PD_GRPNAME, TOP_ITEMID from PROD_HIITEM\nORDER BY PD_GRPID" << 3;
        QTest::newRow("categories") << "CDS_ProdItem" << "select * from PROD_ITEM where PD_GRPID = '1'" << 3;
        QTest::newRow("products") << "CDS_PRODUCT" << "select * from PRODUCT order by PROD_ID" << 106;
        QTest::newRow("suppliers") << "CDS_Provider" << "select PROVIDER_ID,PROVIDER_SNAME, PROVIDER_NAME from PROVIDER\norder by Provider_id" << 3;
        QTest::newRow("units") << "CDS_Unit" << "select * from PROD_UNIT" << 2;
        QTest::newRow("bom lines") << "BOM_LINES" << "select * from PD_BOM order by KEYINTIME" << 16;
        QTest::newRow("rates") << "CDS_RateDef" << "select * from RATEDEF order by RATE_ID" << 3;
        QTest::newRow("picking list") << "CDS_SimpleProd" << "select PROD_ID, PROD_BARCODE, PROD_NAME from PRODUCT" << 3;
    }
    void descriptionsMatchTheTables()
    {
        QFETCH(QString, def);
        QFETCH(QString, sql);
        QFETCH(int, fields);
        // The Latin-1 bytes are a temporary that lives until the constructor of Chain returns, so
        // the pointer to the name is good only that long.
        Chain chain(conn.get(), sql, def.toLatin1().constData());
        chain.cds.open();
        QCOMPARE(chain.cds.fieldCount(), fields);
        // With no rows, the reading of values below would pass without decoding anything.
        QVERIFY(chain.cds.recordCount() > 0);
        chain.cds.last(); // every row decodes
        for (int i = 0; i < chain.cds.fieldCount(); ++i)
            chain.cds.field(i)->displayText();
    }

    // An edited product of 106 columns is found again by all its original values and written.
    void productRoundTrip()
    {
        Chain chain(conn.get(), QStringLiteral("select * from PRODUCT where PD_ITEMID = :A order by PROD_ID"), "CDS_PRODUCT");
        // Taken from a product in the table, so the query by category has at least one row to
        // edit.
        const QString category = SqlQueryScalar(QStringLiteral("select first 1 PD_ITEMID from PRODUCT where STD_COST > 0"));
        chain.cds.setParam(QStringLiteral("A"), category);
        chain.cds.packetRecords = 1000;
        chain.cds.open();
        ClientDataSet &cds = chain.cds;
        const QString id = cds.fieldByName(QStringLiteral("PROD_ID"))->asString();
        cds.edit();
        cds.fieldByName(QStringLiteral("PROD_NAME"))->setValue(QStringLiteral("測試商品名稱"));
        cds.fieldByName(QStringLiteral("STD_COST"))->setValue(12.34);
        cds.post();
        // Two fields changed in one row count as one change.
        QCOMPARE(cds.changeCount(), 1);
        cds.applyUpdates(0);
        QCOMPARE(cds.changeCount(), 0);

        // Another connection sees only what was committed, so this shows that the edit reached the
        // database and not just the client's rows.
        Connection other;
        db->connect(other);
        SqlQuery q(other);
        q.setSql(QStringLiteral("select PROD_NAME, STD_COST, octet_length(PROD_NAME) from PRODUCT where PROD_ID = :id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("測試商品名稱"));
        QCOMPARE(q.value(1).toDouble(), 12.34);
        // Six characters in 12 bytes are two bytes each, as in Big5; UTF-8 would take 18.
        QCOMPARE(q.value(2).toInt(), 12);
    }

    // The totals that the client dataset works out over its loaded lines must equal the server's
    // own sums over the same product.
    void bomAggregates()
    {
        Chain chain(conn.get(), QStringLiteral("select * from PD_BOM where PROD_ID = :A order by KEYINTIME"), "BOM_LINES");
        const QString product = SqlQueryScalar(QStringLiteral("select first 1 PROD_ID from PD_BOM"));
        // The query names the parameter :A, so this also relies on names being found whatever
        // their case.
        chain.cds.setParam(QStringLiteral("a"), product);
        chain.cds.open();
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select sum(DE_QTY*DE_COST/DIV_C), sum(DE_QTY) from PD_BOM where PROD_ID = :p"));
        q.setParam(QStringLiteral("p"), product);
        q.open();
        QVERIFY(q.next());
        // The two sums of quotients are worked out separately and may differ in their last digits,
        // hence the tolerance.
        QVERIFY(qAbs(chain.cds.aggregateValue(QStringLiteral("totalamt")).toDouble() - q.value(0).toDouble()) < 1e-9);
        QCOMPARE(chain.cds.aggregateValue(QStringLiteral("totalqty")).toDouble(), q.value(1).toDouble());
        QCOMPARE(chain.cds.aggregateText(QStringLiteral("totalamt")), formatNumber(q.value(0).toDouble(), QStringLiteral("#0.00")));
    }

private:
    // Kept out of the private slots, as Qt Test would otherwise take it for a test.
    QString SqlQueryScalar(const QString &sql)
    {
        SqlQuery q(*conn);
        q.setSql(sql);
        return q.scalar().toString();
    }
};

#include "tst_schema.moc"
QTEST_GUILESS_MAIN(TestSchema)
