// The look-ups behind a bill's lines without a window, on real databases: the product a typed
// code or barcode names, what a line copies from its component, the source lines of "複製從",
// and the bill of a product whose code its lines cannot hold. Also on the suite-shaped
// database, whose PRODUCT codes are wider than PD_BOM's.
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "bom/BomLines.h"
#include "support/DatabaseSuite.h"
#include "support/ErrorOf.h"
#include "support/Sql.h"

#include <QTest>

using namespace prodmaster::access;
using namespace prodmaster::bom;

namespace {

const char *const fixture[] = {
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST) values ('C10', '4710', '砂糖', 'KG', 10)",
    // Its barcode is C10's code.
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST) values ('X1', 'C10', '假貨', 'PCS', 7)",
    // Two holders of one barcode, the higher code stored first.
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME) values ('P8', '7777', '乙')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME) values ('P7', '7777', '甲')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, UNITNAME) values ('NC', '清水', 'L')", // no cost
    // Big5's edge characters, and a character whose second byte is a backslash.
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST) values ('碁銹裏', '恒十卅€', '裏銹', '個', 3)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('許功蓋', '功夫茶', 4)",
    // B's bill, its lines keyed in the other order than stored.
    "insert into PRODUCT (PROD_ID, PROD_NAME) values ('B', '禮盒')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, KEYINTIME) values ('B', 'C10', 'C10', '250314-093005 002')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, KEYINTIME) values ('B', 'C10', '4710', '250314-093005 001')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, KEYINTIME) values ('碁銹裏', '許功蓋', '許功蓋', '1')",
};

// In the suite-shaped database: a code of 23 bytes and a barcode of 22 (PD_BOM holds 20).
const QString wideCode = QStringLiteral("PRD-0000-0000-0000-0023");
const QString wideBarcode = QStringLiteral("4712345678901234567890");

} // namespace

class TestBomLines : public DatabaseSuite
{
    Q_OBJECT

    void prepare(bool wide)
    {
        if (wide)
            useWideSuiteTables(*conn);
        execSql(*conn, fixture);
    }

private slots:
    // ------------------------------------------------------------ the component a value names

    void componentFor_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // empty: none

        QTest::newRow("code (also another's barcode): the code") << false << "C10" << "C10";
        QTest::newRow("barcode") << false << "4710" << "C10";
        QTest::newRow("barcode of two: the lowest code") << false << "7777" << "P7";
        QTest::newRow("trailing blank") << false << "4710 " << "C10";
        QTest::newRow("not found") << false << "NOPE" << "";
        QTest::newRow("code in other case") << false << "c10" << "";
        QTest::newRow("empty") << false << "" << "";
        QTest::newRow("wider than the columns") << false << "C1000000000000000000000" << "";
        QTest::newRow("Big5 edge characters, code") << false << "碁銹裏" << "碁銹裏";
        QTest::newRow("Big5 edge characters, barcode") << false << "恒十卅€" << "碁銹裏";
        QTest::newRow("Big5 backslash byte") << false << "許功蓋" << "許功蓋";
        QTest::newRow("Big5 cannot hold: emoji") << false << "C10😀" << "";
        QTest::newRow("Big5 cannot hold: CJK extension B") << false << "𠀀" << "";
        QTest::newRow("wide: code past ours") << true << wideCode << wideCode;
        QTest::newRow("wide: barcode past ours") << true << wideBarcode << wideCode;
        QTest::newRow("wide: one byte over the code") << true << wideCode + "AB" << "";
        QTest::newRow("wide: ours still found") << true << "4710" << "C10";
    }
    void componentFor()
    {
        QFETCH(bool, wide);
        QFETCH(QString, typed);
        QFETCH(QString, found);
        prepare(wide);
        BomLines lines(*conn);
        QCOMPARE(lines.componentFor(typed).value_or(QString()), found);
    }

    // ------------------------------------------------------------ what a line copies

    void component_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("copied"); // name|unit|cost; empty: none

        QTest::newRow("with a cost") << false << "C10" << "砂糖|KG|10";
        QTest::newRow("without a cost: 0") << false << "NC" << "清水|L|0";
        QTest::newRow("without a unit") << false << "許功蓋" << "功夫茶||4";
        QTest::newRow("Big5 edge characters") << false << "碁銹裏" << "裏銹|個|3";
        QTest::newRow("not found") << false << "NOPE" << "";
        QTest::newRow("wider than the column") << false << "C1000000000000000000000" << "";
        QTest::newRow("Big5 cannot hold") << false << "C10😀" << "";
        QTest::newRow("wide: code past ours") << true << wideCode
                                              << "比利時進口頂級黑巧克力綜合禮盒裝附提袋與賀卡限量版本含裝|PKG|120";
    }
    void component()
    {
        QFETCH(bool, wide);
        QFETCH(QString, id);
        QFETCH(QString, copied);
        prepare(wide);
        BomLines lines(*conn);
        const std::optional<BomLines::Component> c = lines.component(id);
        const QString got = c ? QStringList({c->name.toString(), c->unit.toString(), c->cost.toString()}).join(u'|') : QString();
        QCOMPARE(got, copied);
        if (c)
            QCOMPARE(c->cost.typeId(), QMetaType::Double);
    }

    // ------------------------------------------------------------ "複製從"

    void copySource_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("codes");   // in order, comma-separated
        QTest::addColumn<QString>("refusal"); // empty: none

        QTest::newRow("by key, not as stored") << "B" << "4710,C10" << "";
        QTest::newRow("Big5 edge characters") << "碁銹裏" << "許功蓋" << "";
        QTest::newRow("a product without lines") << "C10" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("wider than the column") << "B00000000000000000000" << ""
                                               << "複製從商品代號的文字有 21 個位元組，超過可存放的 20 個位元組。";
        QTest::newRow("Big5 cannot hold") << "B😀" << ""
                                          << "複製從商品代號含有 Big5 無法儲存的字元「😀」(U+1F600)，請改用其他字。";
    }
    void copySource()
    {
        QFETCH(QString, id);
        QFETCH(QString, codes);
        QFETCH(QString, refusal);
        prepare(false);
        BomLines lines(*conn);
        QStringList got;
        const QString error = errorOf([&] {
            for (const QVariant &code : lines.copySource(id, QStringLiteral("複製從商品代號")))
                got << code.toString();
        });
        QCOMPARE(error, refusal.isEmpty() ? QStringLiteral("<no error>") : refusal);
        QCOMPARE(got.join(u','), codes);
    }

    // ------------------------------------------------------------ the bill's own lines

    // The key the bill window reads its lines by, and whether lines may be added: a code the
    // lines cannot hold reads an empty bill (never a refused parameter) and adding is refused.
    void billOfCode_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("refusal"); // empty: lines may be added

        QTest::newRow("a bill") << false << "B" << 2 << "";
        QTest::newRow("trailing blank") << false << "B " << 2 << "";
        QTest::newRow("Big5 edge characters") << false << "碁銹裏" << 1 << "";
        QTest::newRow("at the width") << false << QString(20, u'9') << 0 << "";
        QTest::newRow("one byte over") << false << QString(21, u'9') << 0
                                       << "商品代號「999999999999999999999」有 21 個位元組，物料組合的商品代號只能存放 20 "
                                          "個位元組，這個商品不能新增物料。";
        QTest::newRow("Chinese at the width") << false << QString(10, QChar(u'茶')) << 0 << "";
        QTest::newRow("Chinese one character over") << false << QString(11, QChar(u'茶')) << 0
                                                    << "商品代號「茶茶茶茶茶茶茶茶茶茶茶」有 22 個位元組，物料組合的商品代號只能"
                                                       "存放 20 個位元組，這個商品不能新增物料。";
        QTest::newRow("Big5 cannot hold") << false << "B😀" << 0
                                          << "商品代號含有 Big5 無法儲存的字元「😀」(U+1F600)，請改用其他字。";
        QTest::newRow("wide: a product's code past the bill's") << true << wideCode << 0
                                                                 << "商品代號「PRD-0000-0000-0000-0023」有 23 個位元組，物料組合"
                                                                    "的商品代號只能存放 20 個位元組，這個商品不能新增物料。";
    }
    void billOfCode()
    {
        QFETCH(bool, wide);
        QFETCH(QString, id);
        QFETCH(int, lines);
        QFETCH(QString, refusal);
        prepare(wide);
        BomLines bill(*conn);
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select count(*) from PD_BOM where PROD_ID = :A"));
        q.setParam(QStringLiteral("A"), bill.billKey(id));
        QCOMPARE(q.scalar().toInt(), lines);
        QCOMPARE(bill.linesRefusal(id, QStringLiteral("商品代號")).value_or(QString()), refusal);
    }
};

QTEST_MAIN(TestBomLines)
#include "tst_bomlines.moc"
