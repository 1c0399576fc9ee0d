// Bill costing without a window, on real databases: the computation of a bill's cost, the
// cost write that refuses stale lines, the roll-up of "調整", and the all-levels update.
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "access/SqlQuery.h"
#include "bom/BomArithmetic.h"
#include "bom/BomCosting.h"
#include "bom/UpperCosts.h"
#include "support/ErrorOf.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::bom;

namespace {

// P001 the component (cost 10); M1 uses it once (2 ÷ 4), M2 twice (1 ÷ 1 and 3 ÷ empty)
// beside P003; one add-on of 0.1.
const char *const oneLevel[] = {
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('M1', '蛋糕', 1)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('M2', '麵包', 2)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('P001', '砂糖', 10)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('P002', '鹽', 5)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('P003', '麵粉', 20)",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M1', 'P001', 2, 4, 10, 5, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M2', 'P001', 1, 1, 10, 10, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M2', 'P001', 3, null, 10, 30, '2')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M2', 'P003', 1, 1, 20, 20, '3')",
    "insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.1)",
};

// Items C (10) and X (5), a pack P of C and X, a set S of packs, a gift G of sets; with
// `twoLevels` the set also holds C itself. Two add-ons.
QStringList levels(bool twoLevels)
{
    // The parents' stored costs 1, 2 and 3 do not fit their lines: P's subtotals 15 and 5 make 20,
    // not 1. A costing run therefore has to change P, S and G, and a test can tell an update that
    // ran from one that did nothing.
    QStringList s{
        "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('C', '茶葉', 10)",
        "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('X', '茶罐', 5)",
        "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('P', '茶包組', 1)",
        "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('S', '茶禮盒', 2)",
        "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('G', '年節禮', 3)",
        "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('P', 'C', 3, 2, 10, 15, '1')",
        "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('P', 'X', 1, 1, 5, 5, '2')",
        "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('S', 'P', 2, 1, 1, 2, '1')",
        "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('G', 'S', 4, 3, 2, 2.6, '1')",
        "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('G', 'X', 1, null, 5, 5, '2')",
        "insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.05)",
        "insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('02', '運費', 0.1)",
    };
    // With this line C reaches S by two routes, directly and through P, so S can be costed
    // correctly only after P. Its stored subtotal is 0.5 × 10 ÷ 1 = 5.
    if (twoLevels)
        s << "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('S', 'C', 0.5, 1, 10, 5, '2')";
    return s;
}

// Quantity, cost and ratio are QVariants so that a row can pass either a number or an empty value.
// A ratio left out means 1.0, which is not the same input as an empty ratio.
LineFigures line(const QString &component, const QVariant &quantity, const QVariant &cost, const QVariant &ratio = 1.0)
{
    return {component, quantity, cost, ratio};
}

// Default-built, so both null and invalid; the computation's rows use it for an empty quantity,
// cost, ratio or factor. The roll-up rows need a different kind of empty, a null of type double,
// because there validity itself is the switch.
const QVariant null;

} // namespace

// Lets a list of lines travel as a QTest column. The macro specialises a Qt template, so it stands
// at global scope and ahead of the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(QVector<LineFigures>)

class TestBomCosting : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    // Declared after the database it belongs to, so that destruction in reverse order drops the
    // connection first, the same order cleanup() keeps.
    std::unique_ptr<Connection> conn;

    void exec(const QString &sql) { execSql(*conn, sql); }
    void exec(const QStringList &sqls)
    {
        // Statements run one by one in list order, so a fixture can put its products before the
        // bill lines that refer to them.
        for (const QString &s : sqls)
            exec(s);
    }
    // The code goes into the SQL text as it is, so an id with a quote in it would break the
    // statement. An empty cost and a cost of 0 both come back as 0.0; state() is the one that
    // tells them apart.
    double cost(const QString &id)
    {
        return scalarSql(*conn, QStringLiteral("select STD_COST from PRODUCT where PROD_ID = '%1'").arg(id)).toDouble();
    }
    // Every product's cost and every line's unit cost and subtotal, exactly.
    static QStringList state(Connection &c)
    {
        QStringList out;
        SqlQuery q(c);
        // Seventeen significant digits identify a double uniquely, so equal texts mean equal
        // values, where QCOMPARE on two doubles would accept a relative difference of about 1e-12.
        // An empty value becomes "-" and cannot pass for 0. The lambda reads whichever row the
        // query stands on, so both queries below share it.
        const auto number = [&](int i) { return q.isNull(i) ? QStringLiteral("-") : QString::number(q.floating(i), 'g', 17); };
        q.setSql(QStringLiteral("select PROD_ID, STD_COST from PRODUCT order by PROD_ID"));
        q.open();
        while (q.next())
            out << q.value(0).toString() + u'=' + number(1);
        // The order by makes listings from two databases comparable line for line; KEYINTIME is
        // unique within a bill in the fixtures compared here. Quantities and ratios are not
        // listed, because the comparison is about the figures that costing writes.
        q.setSql(QStringLiteral("select PROD_ID, DE_PRODID, KEYINTIME, DE_COST, SUB_AMT from PD_BOM order by PROD_ID, KEYINTIME"));
        q.open();
        // The arg call with several strings fills the markers in a single pass, so a percent sign
        // inside a code is not taken for another marker.
        while (q.next())
            out << QStringLiteral("%1/%2/%3: %4 %5").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                         number(3), number(4));
        return out;
    }
    // Returns false when no database can be had, which the callers turn into a failed test through
    // QVERIFY. On true, both members are set and the exec and cost helpers, which dereference the
    // connection, can be used.
    bool freshDatabase()
    {
        QString whyNot;
        db = TestDatabase::fresh(&whyNot);
        if (!db)
            return false;
        conn = db->connected();
        return true;
    }

private slots:
    // QTest calls this after each data row too, also when the row failed halfway, so no connection
    // or database is carried into the next one. The connection goes before the database it is open
    // on.
    void cleanup()
    {
        conn.reset();
        db.reset();
    }

    // ------------------------------------------------------------ the computation

    void compute_data()
    {
        QTest::addColumn<QVector<LineFigures>>("lines");
        QTest::addColumn<QVariantList>("factors");
        QTest::addColumn<double>("base");
        // Holds the total reached after each add-on, not the add-on's own amount; its length is
        // the number of add-ons that could be applied.
        QTest::addColumn<QList<double>>("running");
        QTest::addColumn<double>("cost");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: none

        // Both factors apply to the base: 100 × 0.05 = 5 gives 105, and 100 × 0.1 = 10 gives 115.
        // Taking the second factor from the running total would give 115.5.
        QTest::newRow("100 with 0.05 and 0.1") << QVector{line("C", 1, 100)} << QVariantList{0.05, 0.1} << 100.0
                                               << QList<double>{105, 115} << 115.0 << QString();
        // A factor is a multiple of the base and not a percentage: 100 + 5 × 100 = 600, where 5
        // percent would give 105.
        QTest::newRow("factor 5 is five times") << QVector{line("C", 1, 100)} << QVariantList{5.0} << 100.0
                                                << QList<double>{600} << 600.0 << QString();
        // The final cost has one decimal, while the base keeps two and stays 0.15. As a double
        // 0.15 lies slightly below its decimal value, so rounding the binary value would give 0.1;
        // the expected 0.2 follows the decimal digits.
        QTest::newRow("0.15 gives 0.2") << QVector{line("C", 1, 0.15)} << QVariantList{} << 0.15 << QList<double>{} << 0.2
                                        << QString();
        // 1.25 is exact in binary, so this row settles how a true half goes: to 1.3, where
        // rounding halves to even would give 1.2.
        QTest::newRow("1.25 gives 1.3") << QVector{line("C", 1, 1.25)} << QVariantList{} << 1.25 << QList<double>{} << 1.3
                                        << QString();
        // Negative costs round away from zero as well: -2.5, where rounding halves upwards would
        // give -2.4.
        QTest::newRow("-2.45 gives -2.5") << QVector{line("C", -1, 2.45)} << QVariantList{} << -2.45 << QList<double>{} << -2.5
                                          << QString();
        // 3 × 10 ÷ 4 = 7.5 and 1 × 0.125 → the total 7.625 shows as 7.63 and counts as such.
        QTest::newRow("the total at two decimals") << QVector{line("C", 3, 10, 4), line("D", 1, 0.125)} << QVariantList{0.1}
                                                   << 7.63 << QList<double>{7.63 + 0.763} << 8.4 << QString();
        QTest::newRow("an empty ratio counts as 1") << QVector{line("C", 3, 10, null)} << QVariantList{} << 30.0
                                                    << QList<double>{} << 30.0 << QString();
        // Lines C and D each lack one of their two factors and count as 0 without a refusal; the
        // base is line E alone, 1 × 4.
        QTest::newRow("empty cost or quantity adds nothing") << QVector{line("C", null, 10), line("D", 2, null), line("E", 1, 4)}
                                                             << QVariantList{} << 4.0 << QList<double>{} << 4.0 << QString();
        // The add-on before the gap is still applied, 100 + 5 = 105, and the one after it is not,
        // so the running list has one entry. Add-on names count from 0 here, which makes the empty
        // one 「費用1」.
        QTest::newRow("an empty factor stops at its add-on") << QVector{line("C", 1, 100)} << QVariantList{0.05, null, 0.1}
                                                             << 100.0 << QList<double>{105} << 0.0 << "費用「費用1」沒有設定費用比例";
        QTest::newRow("1e308 x 1e308: the line named") << QVector{line("C", 1, 1), line("D", 1e308, 1e308)} << QVariantList{}
                                                       << 0.0 << QList<double>{} << 0.0 << "第 2 行（材料 D）的小計超出可計算的範圍";
        // The ratio is not 0, so a test for zero would let it pass, yet 10 ÷ 1e-310 = 1e311 has no
        // double. The quotient has to be checked as well as the divisor.
        QTest::newRow("a ratio of 1e-310") << QVector{line("C", 1, 10, 1e-310)} << QVariantList{} << 0.0 << QList<double>{}
                                           << 0.0 << "第 1 行（材料 C）的小計";
        // Each subtotal is finite on its own; the sum of 3e308 is not. The refusal therefore
        // speaks of the total and names no line.
        QTest::newRow("a total beyond a double") << QVector{line("C", 1, 1.5e308), line("D", 1, 1.5e308)} << QVariantList{}
                                                 << 0.0 << QList<double>{} << 0.0 << "合計超出可計算的範圍";
        // The base of 1e300 is fine, but 1e300 × 1e10 = 1e310 is not, so the add-on is the one
        // named.
        QTest::newRow("an add-on beyond a double") << QVector{line("C", 1, 1e300)} << QVariantList{1e10} << 1e300
                                                   << QList<double>{} << 0.0 << "費用「費用0」的金額超出可計算的範圍";
    }
    void compute()
    {
        QFETCH(QVector<LineFigures>, lines);
        QFETCH(QVariantList, factors);
        QFETCH(QString, refusal);
        QVector<AddOn> addOns;
        // The names are made from the index, which is what lets a row's expected refusal point at
        // one add-on.
        for (int i = 0; i < factors.size(); ++i)
            addOns.append({QString::number(i), QStringLiteral("費用%1").arg(i), factors[i]});
        const BillCost c = BomCosting::compute(lines, addOns);
        QVERIFY2(refusal.isEmpty() ? c.complete() : c.refusal.contains(refusal), qPrintable(c.refusal));
        // The flag is set for a missing factor and stays false for overflow refusals, so a caller
        // can tell a bill whose base can still be shown from one that has none.
        QCOMPARE(c.emptyFactor, refusal.contains(QStringLiteral("沒有設定")));
        // After an empty factor the base and the running totals up to it remain meaningful and are
        // compared. For the overflow rows the figures in the table are placeholders and are not
        // looked at.
        if (refusal.isEmpty() || c.emptyFactor) {
            QTEST(c.base, "base");
            // Copied into the column's exact type, because QTEST fetches the expected value by the
            // type of its first argument.
            QTEST(QList<double>(c.running.begin(), c.running.end()), "running");
        }
        if (refusal.isEmpty())
            QTEST(c.cost, "cost");
    }

    // The bill's base total is the value its "#0.00" text reads back as, for any double.
    void roundToCentsIsTheShownTotal_data()
    {
        QTest::addColumn<double>("x");
        // The values sit where rounding tends to go wrong: 1.005 and 2.675 are stored just below
        // the half, 7.625 and -0.125 are exact halves, 4503599627370495.5 is the largest double
        // with a fraction of one half, 1e17 has no room for cents, and 4.9e-324 is the smallest
        // positive double.
        for (double x : {0.005, 0.015, 1.005, 2.675, 7.625, -0.125, 123456.785, 0.0049999, 99.995, 1e15 + 0.125,
                         4503599627370495.5, 1e17, 4.9e-324, -1e-7, 12345678901234.567})
            QTest::newRow(qPrintable(QString::number(x, 'g', 17))) << x;
    }
    void roundToCentsIsTheShownTotal()
    {
        QFETCH(double, x);
        // The expected value takes the long way through the displayed text. If the two ways
        // disagreed, a cost could be worked out from a base other than the one the user sees.
        const double shown = formatNumber(x, QStringLiteral("#0.00")).toDouble();
        QCOMPARE(roundToCents(x), shown);
    }

    // ------------------------------------------------------------ the cost write

    void writeCostRefusesOtherLines_data()
    {
        QTest::addColumn<QString>("otherDesk"); // run after the lines were read
        QTest::addColumn<bool>("written");
        QTest::newRow("nothing changed") << QString() << true;
        // A remark has no part in the cost, so changing it must not make the lines count as stale.
        QTest::newRow("a remark changed") << "update PD_BOM set REMARK = '改' where PROD_ID = 'M2'" << true;
        QTest::newRow("a quantity changed") << "update PD_BOM set DE_QTY = 8 where PROD_ID = 'M2' and KEYINTIME = '2'" << false;
        // Selects by component, as a roll-up does, and so changes two of M2's three lines as well
        // as the one in M1.
        QTest::newRow("a unit cost rolled up") << "update PD_BOM set DE_COST = 12.5 where DE_PRODID = 'P001'" << false;
        // The three lines already read still match what is stored, so comparing them alone would
        // miss this one; the set of lines has to match too.
        QTest::newRow("a line added")
            << "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, KEYINTIME) values ('M2', 'P002', 1, 1, 5, '4')"
            << false;
        QTest::newRow("a line deleted") << "delete from PD_BOM where PROD_ID = 'M2' and KEYINTIME = '3'" << false;
    }
    void writeCostRefusesOtherLines()
    {
        QFETCH(QString, otherDesk);
        QFETCH(bool, written);
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        execSql(*conn, oneLevel);
        // Two connections play two users. The costing under test works on this one, and the
        // competing change comes through the fixture's connection.
        std::unique_ptr<Connection> desk = db->connected();
        BomCosting costing(*desk);
        QVector<LineFigures> lines;
        // The figures are taken before the other user's statement runs. The same list is then
        // handed to writeCost, which has to find it unchanged in the database.
        for (const StoredLine &l : costing.billLines(QStringLiteral("M2")))
            lines << l.figures();
        QCOMPARE(lines.size(), 3);
        if (!otherDesk.isEmpty())
            exec(otherDesk);
        // 66 is what M2's lines really cost: 10 + 30 + 20 = 60, plus the add-on of 0.1 × 60.
        const QString error = errorOf([&] { costing.writeCost(QStringLiteral("M2"), lines, 66.0); });
        if (written) {
            QCOMPARE(error, QStringLiteral("<no error>"));
            QCOMPARE(cost(QStringLiteral("M2")), 66.0);
        } else {
            // The message has to say both that another user made a change and that the cost was
            // not written; M2 then still has the 2 of the fixture.
            QVERIFY2(error.contains(QStringLiteral("其他使用者")) && error.contains(QStringLiteral("成本未寫入")), qPrintable(error));
            QCOMPARE(cost(QStringLiteral("M2")), 2.0);
        }
    }

    // ------------------------------------------------------------ "調整"

    void rollUp_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("newCost");
        // Three states matter: invalid leaves the fixture's single add-on, while a valid value,
        // here a null double, adds a second one whose factor is empty.
        QTest::addColumn<QVariant>("extraFactor"); // a second add-on when valid (null: empty)
        QTest::addColumn<QStringList>("lines");    // every line of P001: parent, unit cost, subtotal
        QTest::addColumn<double>("m1");
        QTest::addColumn<double>("m2");
        QTest::addColumn<QString>("failure"); // a part of the report; empty: complete

        // P001's lines as the fixture stores them, in the order of parent and key: the expected
        // result wherever the roll-up must not touch them.
        const QStringList before{"M1 10 5", "M2 10 10", "M2 10 30"};
        // M1: 12.5 × 2 ÷ 4 = 6.25, × 1.1 → 6.9; M2: 12.5 + 37.5 + 20 = 70 → 77.
        QTest::newRow("12.5, twice in one bill") << "P001" << 12.5 << QVariant() << QStringList{"M1 12.5 6.25", "M2 12.5 12.5", "M2 12.5 37.5"}
                                                 << 6.9 << 77.0 << QString();
        // 0 is a real cost and not a missing one. The lines become 0, M1 costs 0, and M2 keeps
        // P003's 20, which with the add-on makes 22.
        QTest::newRow("0") << "P001" << 0.0 << QVariant() << QStringList{"M1 0 0", "M2 0 0", "M2 0 0"} << 0.0 << 22.0 << QString();
        // P002 is in no bill, so there are no lines to write and the run counts as complete with
        // both parents unchanged.
        QTest::newRow("used nowhere") << "P002" << 7.0 << QVariant() << before << 1.0 << 2.0 << QString();
        // A code this long cannot be stored in a bill line, so it is used nowhere. The run has to
        // end as complete and without a database error.
        QTest::newRow("a code longer than the bills' column") << "P0010000000000000000000001" << 7.0 << QVariant() << before
                                                              << 1.0 << 2.0 << QString();
        // The null of type double is valid, which switches the second add-on on, and it has no
        // factor. Lines are written before parents are costed, so the report shows 3 of 3 lines
        // but 0 of 3 costs, and M1 and M2 keep 1 and 2.
        QTest::newRow("an empty factor: the lines stay changed")
            << "P001" << 12.5 << QVariant(QMetaType::fromType<double>()) << QStringList{"M1 12.5 6.25", "M2 12.5 12.5", "M2 12.5 37.5"}
            << 1.0 << 2.0 << "已更新材料成本 3 / 3 筆，商品成本 0 / 3 項";
        // M2's second line gives 3 × 1e308, beyond a double. M1's line comes earlier in the order
        // and still keeps its old figures, so subtotals must be checked before the first write.
        QTest::newRow("a subtotal beyond a double: nothing written")
            << "P001" << 1e308 << QVariant() << before << 1.0 << 2.0 << "M2 的物料 P001：小計";
    }
    void rollUp()
    {
        QFETCH(QString, id);
        QFETCH(double, newCost);
        QFETCH(QVariant, extraFactor);
        QFETCH(QString, failure);
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        execSql(*conn, oneLevel);
        // Tests validity and not null: the row that wants the empty factor passes a value that is
        // valid and null at once.
        if (extraFactor.isValid())
            exec(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('02', '運費', null)"));
        BomCosting costing(*conn);
        QList<BomCosting::Step> steps;
        // The callback records each step it is told of, so the number of announcements can be
        // compared with the number of lines further down.
        const RollUpOutcome out = costing.rollUp(id, newCost, [&](const BomCosting::Step &s) { steps << s; });
        QVERIFY2(failure.isEmpty() ? out.complete() : out.report().contains(failure), qPrintable(out.report()));
        QStringList lines;
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select PROD_ID, DE_COST, SUB_AMT from PD_BOM where DE_PRODID = 'P001' order by PROD_ID, KEYINTIME"));
        q.open();
        // Chained arg calls print a double with six significant digits, enough for figures such as
        // 37.5, and leave off trailing zeros; the expected texts are written the same way.
        while (q.next())
            lines << QStringLiteral("%1 %2 %3").arg(q.value(0).toString()).arg(q.floating(1)).arg(q.floating(2));
        QTEST(lines, "lines");
        QTEST(cost(QStringLiteral("M1")), "m1");
        QTEST(cost(QStringLiteral("M2")), "m2");
        // A roll-up changes the parents and leaves the component's own cost alone, 10 for P001 and
        // 5 for P002. The overlong code has no product whose cost could be read.
        if (id.size() <= 20)
            QCOMPARE(cost(id), id == QLatin1String("P001") ? 10.0 : 5.0); // the component's own is the user's to save
        // With P001 this means 3 lines and 3 parents, six steps, M2 being announced twice because
        // it holds two of the lines. With no lines the count is 0 on both sides.
        if (out.complete()) {
            // Told before each write: lines, then one parent per line.
            QCOMPARE(steps.size(), out.linesTotal * 2);
            // A second run finds everything done and gives the same costs.
            const QStringList after = state(*conn);
            // Run without a callback, which shows that the callback is optional.
            QVERIFY(costing.rollUp(id, newCost).complete());
            QCOMPARE(state(*conn), after);
        }
    }

    // Codes and texts at Big5's edges are found by their stored bytes when a line is written.
    void rollUpFindsLinesByTheirStoredBytes()
    {
        QVERIFY(freshDatabase());
        // The doubled quote stores a single one, and the remark also holds the LIKE wildcards %
        // and _. Finding a line by its old values must treat all of these as plain text.
        exec(QStringList{
            "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('碁銹裏恒', '十卅€', 10)",
            "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('禮盒€', '禮盒', 1)",
            "insert into PD_BOM (PROD_ID, DE_PRODID, DE_PRODNAME, REMARK, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) "
            "values ('禮盒€', '碁銹裏恒', '十卅€', '含''引號%_', 2, 1, 10, 20, '1')",
        });
        BomCosting costing(*conn);
        const RollUpOutcome out = costing.rollUp(QStringLiteral("碁銹裏恒"), 12.5);
        QVERIFY2(out.complete(), qPrintable(out.report()));
        QCOMPARE(out.linesDone, 1);
        // 2 × 12.5 ÷ 1 = 25. No add-on is defined in this test, so the bill's cost is the same 25.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select SUB_AMT from PD_BOM where DE_PRODID = '碁銹裏恒'")).toDouble(), 25.0);
        QCOMPARE(cost(QStringLiteral("禮盒€")), 25.0);
        // The all-levels update has to find the same line by the same codes; at 13 the bill comes
        // to 2 × 13 = 26.
        UpperCosts upper(costing);
        const UpperPlan plan = upper.plan(QStringLiteral("碁銹裏恒"), 13);
        QCOMPARE(plan.changedLines(), 1);
        upper.apply(plan);
        QCOMPARE(cost(QStringLiteral("禮盒€")), 26.0);
    }

    // PD_BOM as another program of the suite may have made it: other column order, an extra
    // NOT NULL column, CHAR keys, a NUMERIC quantity, wider texts. Lines are still found.
    void rollUpOnAnotherProgramsTable()
    {
        QVERIFY(freshDatabase());
        exec(QStringLiteral("drop table PD_BOM"));
        exec(QStringLiteral("create table PD_BOM (LINE_NO integer default 0 not null, KEYINTIME char(20), DIV_C double precision, "
                            "DE_QTY numeric(15,4), DE_PRODID varchar(20), PROD_ID varchar(20), DE_PRODNAME varchar(80), "
                            "UNITNAME char(10), DE_COST double precision, SUB_AMT double precision, REMARK varchar(100), "
                            "PD_ITEMID varchar(12), ITEM_CHG char(1), MASTERBILLID varchar(30), TEMPPRODID varchar(30))"));
        // The fixture names its columns, so the different column order does not matter, and the
        // extra NOT NULL column is filled by its default.
        exec(levels(true));
        // Puts values into the columns whose types differ: 0.3333 uses all four decimals of the
        // NUMERIC quantity, and 'KG' is padded with blanks in a CHAR(10). A comparison with the
        // old values has to cope with both.
        exec(QStringLiteral("update PD_BOM set DE_QTY = 0.3333, UNITNAME = 'KG' where PROD_ID = 'S' and DE_PRODID = 'C'"));
        BomCosting costing(*conn);
        const RollUpOutcome out = costing.rollUp(QStringLiteral("C"), 12.5);
        QVERIFY2(out.complete(), qPrintable(out.report()));
        // C is used in P and in S, so two lines must carry the new unit cost.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select count(*) from PD_BOM where DE_COST = 12.5")).toInt(), 2);
        UpperCosts upper(costing);
        const UpperPlan plan = upper.plan(QStringLiteral("C"), 13);
        QVERIFY2(plan.refusal.isEmpty(), qPrintable(plan.refusal));
        upper.apply(plan);
        // Planning again from what was just stored finds nothing to change, so the written figures
        // read back from these column types as they were computed.
        QCOMPARE(upper.plan(QStringLiteral("C"), 13).changedLines(), 0);
    }

    // ------------------------------------------------------------ all levels

    // The all-levels update gives what "調整" run on each level in turn gives.
    void upperCostsEqualAdjustingEachLevel_data()
    {
        QTest::addColumn<bool>("twoLevels");
        QTest::newRow("a component of a pack of a set") << false;
        QTest::newRow("a component used at two levels") << true;
    }
    void upperCostsEqualAdjustingEachLevel()
    {
        QFETCH(bool, twoLevels);
        QString whyNot;
        std::unique_ptr<TestDatabase> byHandDb = TestDatabase::fresh(&whyNot);
        // Without a database the comparison cannot run and is skipped with the reason. Once the
        // first one exists, failing to get the second counts as a failure.
        if (!byHandDb)
            QSKIP(qPrintable(whyNot));
        QVERIFY(freshDatabase());
        std::unique_ptr<Connection> byHand = byHandDb->connected();
        // Both databases get the same statements, so a difference at the end can come only from
        // the two ways of updating.
        for (const QString &s : levels(twoLevels)) {
            exec(s);
            execSql(*byHand, s);
        }

        BomCosting costing(*conn);
        UpperCosts upper(costing);
        // Without the extra line, P is 18.75 + 5 = 23.75 and costs 27.3 with the add-ons; S is 2 ×
        // 27.3 = 54.6 and costs 62.8; G is 4 × 62.8 ÷ 3 + 5 = 88.73 and costs 102.0. Each level
        // works with the rounded cost of the one below.
        const UpperPlan plan = upper.plan(QStringLiteral("C"), 12.5);
        QVERIFY2(plan.refusal.isEmpty(), qPrintable(plan.refusal));
        // The level is the longest way up from C. In the second row S uses C directly and still
        // has level 2, because it must wait for P.
        QStringList order;
        for (const UpperProduct &u : plan.products)
            order << QStringLiteral("%1:%2").arg(u.id).arg(u.level);
        QCOMPARE(order, (QStringList{"P:1", "S:2", "G:3"}));
        upper.apply(plan);

        BomCosting handCosting(*byHand);
        QVERIFY(handCosting.rollUp(QStringLiteral("C"), 12.5).complete());
        // The order matters: each round reads the cost that the round before has just written and
        // rolls it one level up. Starting with S would spread its old cost.
        for (const char *level : {"P", "S", "G"}) {
            const double c = scalarSql(*byHand, QStringLiteral("select STD_COST from PRODUCT where PROD_ID = '%1'").arg(QLatin1String(level))).toDouble();
            QVERIFY(handCosting.rollUp(QLatin1String(level), c).complete());
        }
        QCOMPARE(state(*conn), state(*byHand));
        // Equal states could also mean that neither way changed anything; G's cost having left the
        // fixture's 3 rules that out.
        QVERIFY(cost(QStringLiteral("G")) != 3.0);
        QCOMPARE(cost(QStringLiteral("C")), 10.0); // the start's own cost is the user's to save
        // Nothing left to change.
        QCOMPARE(upper.plan(QStringLiteral("C"), 12.5).changedLines(), 0);
        byHand.reset();
    }

    void upperCostsRefused_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QString>("refusal");
        // The markers are parent, component, ratio and key. The ratio goes in unquoted, so a row
        // can pass "0" and have it stored as a number.
        const QString bom = QStringLiteral(
            "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, KEYINTIME) values ('%1', '%2', 1, %3, 1, '%4')");
        // A0004 uses C and B0001, and B0001 uses A0004 again. Going up from C would therefore
        // never end, and the refusal spells the loop out from a bill to its component.
        QTest::newRow("a cycle of two") << QStringList{bom.arg("A0004", "C", "1", "1"), bom.arg("A0004", "B0001", "1", "2"),
                                                       bom.arg("B0001", "A0004", "1", "1")}
                                        << "A0004 → B0001 → A0004";
        // B0002 is the bill that uses C, yet the loop is expected to be written from A0007 on. The
        // text thus does not depend on where the search entered the loop.
        QTest::newRow("a cycle of three") << QStringList{bom.arg("B0002", "C", "1", "1"), bom.arg("A0007", "B0002", "1", "1"),
                                                         bom.arg("B0002", "D0009", "1", "2"), bom.arg("D0009", "A0007", "1", "1")}
                                          << "A0007 → B0002 → D0009 → A0007";
        // The shortest loop: the starting product is a line of its own bill.
        QTest::newRow("a bill that holds its own product") << QStringList{bom.arg("C", "C", "1", "1")} << "C → C";
        QTest::newRow("an empty factor") << QStringList{"insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('03', '包材', null)"}
                                         << "費用「包材」沒有設定費用比例";
        // The new line has the key '3' but is the second line of S; the refusal gives its position
        // in the bill and not its key.
        QTest::newRow("a ratio of 0") << QStringList{bom.arg("S", "X", "0", "3")} << "S（茶禮盒）：第 2 行（材料 X）的採購比例為 0";
    }
    void upperCostsRefused()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, refusal);
        QVERIFY(freshDatabase());
        exec(levels(false));
        exec(fixture);
        // Taken after the row's own fixture went in, so the comparison at the end concerns plan
        // and apply alone.
        const QStringList before = state(*conn);
        BomCosting costing(*conn);
        UpperCosts upper(costing);
        // A refusal comes back inside the plan and is not thrown, so a caller has to look at it.
        // Applying such a plan nevertheless ends in an error with the same text, before anything
        // is written.
        const UpperPlan plan = upper.plan(QStringLiteral("C"), 12.5);
        QVERIFY2(plan.refusal.contains(refusal), qPrintable(plan.refusal));
        QVERIFY(errorOf([&] { upper.apply(plan); }).contains(refusal));
        QCOMPARE(state(*conn), before);
    }

    // Cancel while reading, while computing or while writing: nothing is written.
    void upperCostsCancelled_data()
    {
        QTest::addColumn<bool>("whileWriting");
        QTest::addColumn<int>("at"); // the call of the progress that cancels
        QTest::newRow("while reading") << false << 1;
        QTest::newRow("while reading the bills") << false << 5;
        // The cancel comes at the ninth call of apply's progress, so whatever was written before
        // it has to be taken back.
        QTest::newRow("while writing") << true << 9;
    }
    void upperCostsCancelled()
    {
        QFETCH(bool, whileWriting);
        QFETCH(int, at);
        QVERIFY(freshDatabase());
        exec(levels(true));
        const QStringList before = state(*conn);
        BomCosting costing(*conn);
        UpperCosts upper(costing);
        int calls = 0;
        // Answers true up to the call before the chosen one and false at it, which is the request
        // to cancel. With 5, calls 1 to 4 let the work go on.
        const auto cancelAt = [&](int, int, const QString &) { return ++calls < at; };
        bool aborted = false;
        try {
            // An empty Progress gives the plan nothing to ask, so in the writing row the count
            // begins with apply. In the other rows plan() is the one cancelled, and apply is not
            // reached.
            const UpperPlan plan = upper.plan(QStringLiteral("C"), 12.5, whileWriting ? UpperCosts::Progress() : cancelAt);
            upper.apply(plan, cancelAt);
        } catch (const Abort &) {
            aborted = true;
        }
        QVERIFY(aborted);
        // Equality means that progress was not asked again once it had said stop.
        QCOMPARE(calls, at);
        QCOMPARE(state(*conn), before);
    }

    // A second desk changes what the list was computed from before the write: refused with
    // the product named, nothing written.
    void upperCostsRefuseChangesOfAnotherDesk_data()
    {
        QTest::addColumn<QString>("otherDesk");
        QTest::addColumn<QString>("named");
        QTest::newRow("a line of the set") << "update PD_BOM set DE_QTY = 5 where PROD_ID = 'S' and DE_PRODID = 'P'" << "S（茶禮盒）";
        // The line for X does not depend on C at all, but G's total includes it, so the planned
        // cost of G would be wrong.
        QTest::newRow("another line of the gift") << "update PD_BOM set DIV_C = 2 where PROD_ID = 'G' and DE_PRODID = 'X'"
                                                  << "G（年節禮）";
        // The plan would overwrite this cost with its own; it is refused because the stored value
        // is no longer the one the plan was made from.
        QTest::newRow("the cost of the pack") << "update PRODUCT set STD_COST = 99 where PROD_ID = 'P'" << "P（茶包組）";
        // X was no parent of anything when the plan was made. Comparing just the planned bills
        // would miss it, so the users of each changed product have to be looked up again.
        QTest::newRow("a new bill uses the pack")
            << "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, KEYINTIME) values ('X', 'P', 1, 1, 1, '9')"
            << "X 的物料";
    }
    void upperCostsRefuseChangesOfAnotherDesk()
    {
        QFETCH(QString, otherDesk);
        QFETCH(QString, named);
        QVERIFY(freshDatabase());
        exec(levels(false));
        BomCosting costing(*conn);
        UpperCosts upper(costing);
        const UpperPlan plan = upper.plan(QStringLiteral("C"), 12.5);
        QVERIFY(plan.refusal.isEmpty());
        std::unique_ptr<Connection> desk = db->connected();
        execSql(*desk, otherDesk);
        // Read after the other user's change, so the comparison also shows that this change
        // survives the refusal.
        const QStringList before = state(*conn);
        const QString error = errorOf([&] { upper.apply(plan); });
        QVERIFY2(error.contains(named) && error.contains(QStringLiteral("沒有寫入任何資料")), qPrintable(error));
        QCOMPARE(state(*conn), before);
        desk.reset();
    }
};

QTEST_MAIN(TestBomCosting)
#include "tst_bomcosting.moc"
