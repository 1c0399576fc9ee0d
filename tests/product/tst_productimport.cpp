// Products from a sheet: what the preview lists, what the edit page's checks refuse, and a write
// that is all or nothing (also against a second desk and a cancel).
#include "access/Connection.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/RegularFile.h"
#include "product/ProductExport.h"
#include "product/ProductImport.h"
#include "product/ProductImportDialog.h"
#include "product/TFormProdItem.h"
#include "sheet/RowReader.h"
#include "support/FakeDialogs.h"
#include "support/FileSizeLimit.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "support/SheetFiles.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "widgets/DBGrid.h"
#include "widgets/RunProgress.h"

#include <QComboBox>
#include <QDir>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

using namespace prodmaster::access;
using namespace prodmaster::product;
using namespace prodmaster::sheet;
using namespace prodmaster::widgets;

namespace {

// Rows that others refer to come first. Both products belong to A01, while A02 stays empty so that
// a test can delete it. PRODUCT.UNITNAME holds the unit's code (PCS), not its name, and 4719999 is
// a barcode taken by a package only. Many tests count on exactly two products at the start.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料類', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '餅乾類', '1')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('PCS', '個')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('BOX', '盒')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('P01', '甲', '甲供應商')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, UNITNAME, SALE_PRICE, STD_COST, FLAG, PD_ITEMID) "
    "values ('A010001', '紅茶', '4710001', 'PCS', 10, 6, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, UNITNAME, SALE_PRICE, STD_COST, FLAG, PD_ITEMID) "
    "values ('A010002', '綠茶', '4710002', 'PCS', 20, 12, '商品', 'A01')",
    "insert into PROD_SALE (PROD_ID, SAL_BARCODE) values ('A010001', '4719999')",
};

Cell text(const QString &s) { return Cell::ofText(s); }
Cell number(double d) { return Cell::ofNumber(d); }

// A sheet in memory: rows of cells, read one by one.
SheetRows sheetOf(QVector<QVector<Cell>> rows)
{
    // The rows and the position live on the heap because the returned function outlives this call.
    // Copies of the function share both, so a copy goes on where the other stopped.
    auto data = std::make_shared<QVector<QVector<Cell>>>(std::move(rows));
    auto next = std::make_shared<int>(0);
    return [data, next](QVector<Cell> &out, int &line) {
        if (*next >= data->size())
            return false;
        out = (*data)[(*next)++];
        line = *next;
        return true;
    };
}

QVector<Cell> texts(const QStringList &cells)
{
    QVector<Cell> out;
    for (const QString &c : cells)
        out << text(c);
    return out;
}

// The order of these six labels is the order of the cells in the rows built by
// newChangedUnchanged() and refusedRows_data().
const QStringList header{QStringLiteral("商品編號"), QStringLiteral("商品名稱"), QStringLiteral("商品條碼"),
                         QStringLiteral("基本單位"), QStringLiteral("售價"), QStringLiteral("廠商代號")};

// Writes each change as field number, old and new value: "7:10>12" is a sale price going from 10
// to 12, and field 2 is the product name. The two texts go in with a single arg() call, so a
// percent sign in the first cannot be taken for a place marker.
QString changesText(const ImportRow &r)
{
    QStringList out;
    for (const ImportChange &c : r.changes)
        out << QStringLiteral("%1:%2>%3").arg(c.field).arg(c.before.toString(), c.after.toString());
    return out.join(u' ');
}

// Gives "line|field|reason" for each refusal, with the field as its label. Comparing these texts
// instead of a count makes a failing test print the reasons.
QStringList refusalTexts(const ImportPlan &plan)
{
    QStringList out;
    for (const ImportRefusal &r : plan.refused)
        out << QStringLiteral("%1|%2|%3").arg(r.line).arg(r.field, r.reason);
    return out;
}

} // namespace

// Lets these two types be columns of the data-driven tests and be fetched by QFETCH.
Q_DECLARE_METATYPE(Cell)
Q_DECLARE_METATYPE(prodmaster::sheet::TextEncoding)

class TestProductImport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before the connection, so that it is destroyed after it.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    FakeDialogs dialogs;

    // Returns an empty path when the file could not be written, so the test fails at opening it
    // instead of reading a file left by an earlier case.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        return writeBytes(path, bytes) ? path : QString();
    }
    // The main window on this test's database, shown, importing `path` when it asks for a file.
    bool openWindow(std::unique_ptr<TFormProdItem> &w, const QString &path)
    {
        // Written before the window is created, because the window opens its own connection to the
        // test's database.
        if (!db->writeConnectionDefinition(dir.path()))
            return false;
        w = std::make_unique<TFormProdItem>();
        w->show();
        // Takes the place of the file dialog. The path is captured by value, since the window
        // keeps the function after this call has returned.
        w->chooseImportFile = [path](QWidget *) { return path; };
        return QTest::qWaitForWindowExposed(w.get());
    }
    // "匯入商品…" chosen from the product list's menu, on its first row.
    static bool chooseImport(TFormProdItem &w)
    {
        return chooseFromMenu(child<DBGrid>(w, "DBGrid3"), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "MenuImport"));
    }
    // The reader is closed on return; the plan stands on its own and can be applied later.
    ImportPlan planOfFile(const QString &path, TextEncoding *encoding = nullptr)
    {
        const std::unique_ptr<RowReader> reader = RowReader::open(path);
        ImportPlan plan = importer().plan(rowsOf(*reader));
        if (encoding)
            *encoding = reader->encoding();
        return plan;
    }
    void exec(const QString &sql) { execSql(*conn, sql); }
    QVariant scalar(const QString &sql) { return scalarSql(*conn, sql); }

    // Makes a new importer at each call, so plan() and apply() run on different objects. What the
    // write needs to know from the preview has to be in the plan itself.
    ProductImport importer() { return ProductImport(*conn, QStringLiteral("A01"), QStringLiteral("飲料類")); }
    // Reads through the test's own connection, so it shows what has reached the database and not
    // what a window holds.
    QVariant product(const QString &id, const char *column)
    {
        return scalar(QStringLiteral("select %1 from PRODUCT where PROD_ID = '%2'").arg(QLatin1String(column), id));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Keeps the windows away from the settings of whoever runs the tests; openWindow() writes
        // the connection definition into this same folder.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    }
    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        // Runs before each data row too, so a case may write products without undoing it.
        execSql(*conn, fixture);
        dialogs.shown.clear();
    }
    void cleanup()
    {
        // The connection closes before its database is let go.
        conn.reset();
        db.reset();
    }

    // New, changed and unchanged rows; the new one starts from the new product's values, its
    // unit goes into its packs and its supplier's name is copied; the write then holds exactly that.
    void newChangedUnchanged()
    {
        ImportPlan plan = importer().plan(sheetOf({
            texts(header),
            {text("A010001"), text("紅茶"), text("4710001"), text("PCS"), number(12), Cell{}},
            {text("A010002"), text("綠茶"), text("4710002"), text("PCS"), number(20), Cell{}},
            {text("A010003"), text("烏龍茶"), text("4710003"), text("BOX"), text("35"), text("P01")},
        }));
        QCOMPARE(plan.columns, header);
        QCOMPARE(plan.refused.size(), 0);
        QCOMPARE(plan.changed.size(), 1);
        QCOMPARE(plan.changed[0].id, QStringLiteral("A010001"));
        // Just the price is listed, although the row also carries name, barcode and unit: cells
        // equal to the stored values do not count as changes.
        QCOMPARE(changesText(plan.changed[0]), QStringLiteral("7:10>12"));
        QCOMPARE(plan.unchanged.size(), 1);
        QCOMPARE(plan.added.size(), 1);
        QCOMPARE(plan.added[0].line, 4);

        importer().apply(plan);
        QCOMPARE(product("A010001", "SALE_PRICE").toDouble(), 12.0);
        QCOMPARE(product("A010002", "SALE_PRICE").toDouble(), 20.0);
        // The price came as the text "35" and is stored as a number like the others.
        QCOMPARE(product("A010003", "SALE_PRICE").toDouble(), 35.0);
        // The sheet has no pack columns; these values follow from the unit BOX.
        QCOMPARE(product("A010003", "PACK2").toString(), QStringLiteral("BOX"));
        QCOMPARE(product("A010003", "IN_PACK").toString(), QStringLiteral("BOX"));
        QCOMPARE(product("A010003", "PROVIDER_NAME").toString(), QStringLiteral("甲供應商"));
        QCOMPARE(product("A010003", "PD_ITEMID").toString(), QStringLiteral("A01"));
        QCOMPARE(product("A010003", "PD_ITEMNAME").toString(), QStringLiteral("飲料類"));
        // From here on the values are in no column of the sheet: they are what a new product
        // starts with.
        QCOMPARE(product("A010003", "FLAG").toString(), QStringLiteral("商品"));
        QCOMPARE(product("A010003", "TAX_KIND").toString(), QStringLiteral("應稅"));
        QCOMPARE(product("A010003", "BUY_Q").toDouble(), 1.0);
        QCOMPARE(product("A010003", "PACK1_QTY").toDouble(), 1.0);
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), 3);
    }

    // Labels or names head the columns; the names row under the labels is not a product; a
    // column that names no field is listed and left alone, and so is a copy the program makes.
    void headers()
    {
        // One column is headed by its label, one by its field name in lower case, one by neither,
        // and one by a copy the program makes itself.
        ImportPlan plan = importer().plan(sheetOf({
            texts({"商品編號", "sale_price", "備註欄", "廠商名稱"}),
            texts({"PROD_ID", "SALE_PRICE", "", "PROVIDER_NAME"}),
            {text("A010002"), number(25), text("whatever"), text("別家")},
        }));
        QVERIFY(plan.namesRowSkipped);
        // Columns are reported by label, however the sheet headed them, and the ignored ones are
        // missing here.
        QCOMPARE(plan.columns, (QStringList{"商品編號", "售價"}));
        QCOMPARE(plan.ignoredColumns.size(), 2);
        QVERIFY(plan.ignoredColumns[0].contains("備註欄"));
        QVERIFY(plan.ignoredColumns[1].contains("廠商名稱"));
        QCOMPARE(plan.changed.size(), 1);
        QCOMPARE(changesText(plan.changed[0]), QStringLiteral("7:20>25"));
        // The skipped names row still counts, so the number matches what the user sees in the
        // sheet.
        QCOMPARE(plan.changed[0].line, 3);

        // Without a column for the code no row can be matched to a product, so the whole sheet is
        // refused by an exception and there is no plan with refused rows.
        bool refused = false;
        try {
            importer().plan(sheetOf({texts({"商品名稱", "售價"}), texts({"紅茶", "1"})}));
        } catch (const ImportRefused &e) {
            refused = e.message().contains("商品編號");
        }
        QVERIFY(refused);
    }

    // Each row is refused for one value, with the field and the reason; the file's other rows
    // are still taken, and nothing of a refused row is written.
    void refusedRows_data()
    {
        QTest::addColumn<QVector<QVector<Cell>>>("rows");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("reason");
        // Builds the cells in the order of `header`; price and supplier may be left out and are
        // then empty.
        const auto row = [](const QString &id, const QString &name, const QString &barcode, const QString &unit,
                            Cell price = Cell{}, const QString &supplier = {}) {
            return QVector<Cell>{text(id), text(name), text(barcode), text(unit), price, text(supplier)};
        };
        // 25 characters of 2 bytes each and one of 1 byte: the limit is counted in Big5 bytes, so
        // a text of 26 characters can be one byte too long.
        const QString longName = QString(25, QChar(0x8336)) + u'x'; // 51 bytes
        QTest::newRow("barcode twice in the file")
            << QVector<QVector<Cell>>{row("B1", "甲", "4800001", "PCS"), row("B2", "乙", "4800001", "PCS")}
            << "商品條碼" << "第 3 列";
        QTest::newRow("barcode of another product")
            << QVector<QVector<Cell>>{row("B1", "甲", "4710002", "PCS")} << "商品條碼" << "商品條碼與現有代號重複";
        // Barcodes and product codes share one space here: a barcode may not equal the code of
        // another product either.
        QTest::newRow("barcode that is another product's code")
            << QVector<QVector<Cell>>{row("B1", "甲", "A010001", "PCS")} << "商品條碼" << "商品條碼與現有代號重複";
        // 4719999 is in no row of PRODUCT, only in PROD_SALE, which has to be looked through as
        // well and has a message of its own.
        QTest::newRow("package barcode")
            << QVector<QVector<Cell>>{row("B1", "甲", "4719999", "PCS")} << "商品條碼" << "條碼已經建檔在包裝品";
        QTest::newRow("code twice in the file")
            << QVector<QVector<Cell>>{row("B1", "甲", "", "PCS"), row("B1", "乙", "", "PCS")} << "商品編號"
            << "第 3 列";
        QTest::newRow("unknown unit") << QVector<QVector<Cell>>{row("B1", "甲", "", "DOZ")} << "基本單位" << "DOZ";
        QTest::newRow("unknown supplier")
            << QVector<QVector<Cell>>{row("B1", "甲", "", "PCS", Cell{}, "P99")} << "廠商代號" << "廠商代號錯誤!";
        QTest::newRow("51-byte name") << QVector<QVector<Cell>>{row("B1", longName, "", "PCS")} << "商品名稱"
                                      << "50 個位元組";
        // The emoji has no Big5 code, so it is refused and quoted instead of being replaced.
        QTest::newRow("emoji") << QVector<QVector<Cell>>{row("B1", QStringLiteral("茶😀"), "", "PCS")}
                               << "商品名稱" << "😀";
        // Beyond the range of a double, where a conversion would give infinity.
        QTest::newRow("1e999") << QVector<QVector<Cell>>{row("B1", "甲", "", "PCS", text("1e999"))} << "售價"
                               << "1e999";
        QTest::newRow("nan") << QVector<QVector<Cell>>{row("B1", "甲", "", "PCS", text("nan"))} << "售價" << "nan";
        // Digits to the eye and to Unicode, but not accepted as a number.
        QTest::newRow("full-width digits")
            << QVector<QVector<Cell>>{row("B1", "甲", "", "PCS", text("１２３"))} << "售價" << "１２３";
        QTest::newRow("empty code") << QVector<QVector<Cell>>{row("", "甲", "", "PCS")} << "商品編號" << "空白";
        // One byte more than the 20 the column takes.
        QTest::newRow("code longer than the column")
            << QVector<QVector<Cell>>{row(QString(21, u'9'), "甲", "", "PCS")} << "商品編號" << "20 個位元組";
    }
    void refusedRows()
    {
        QFETCH(QVector<QVector<Cell>>, rows);
        QFETCH(QString, field);
        QFETCH(QString, reason);
        QVector<QVector<Cell>> sheet{texts(header)};
        sheet << rows;
        // A good row after them, which is written.
        sheet << QVector<Cell>{text("C1"), text("好的"), text("4899999"), text("PCS"), number(5), Cell{}};
        ImportPlan plan = importer().plan(sheetOf(sheet));
        const QStringList refusals = refusalTexts(plan);
        QVERIFY2(!refusals.isEmpty(), "nothing refused");
        QVERIFY2(refusals.first().startsWith(QStringLiteral("2|%1|").arg(field)), qPrintable(refusals.join('\n')));
        QVERIFY2(refusals.first().contains(reason), qPrintable(refusals.join('\n')));
        // No row may get lost: the rows of the case and the good one are either added or refused.
        // Where two rows clash, this leaves open whether the second is refused too.
        QCOMPARE(plan.added.size() + plan.refusedRows(), rows.size() + 1);
        QCOMPARE(plan.added.last().id, QStringLiteral("C1"));

        importer().apply(plan);
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), 2 + static_cast<int>(plan.added.size()));
        // When the plan takes another row besides C1, that row is expected under the code B1;
        // otherwise neither B1 nor an empty code may have been written.
        QCOMPARE(scalar("select count(*) from PRODUCT where PROD_ID = 'B1' or PROD_ID = ''").toInt(),
                 plan.added.size() > 1 ? 1 : 0);
    }

    // Numbers as a spreadsheet holds them, and as text that the edit page would take.
    void numbers_data()
    {
        QTest::addColumn<Cell>("cell");
        // A null value in this column stands for "refused", which the test checks first.
        QTest::addColumn<QVariant>("stored"); // null: refused
        QTest::newRow("number") << number(12.5) << QVariant(12.5);
        QTest::newRow("1e308") << number(1e308) << QVariant(1e308);
        QTest::newRow("text") << text("12.5") << QVariant(12.5);
        QTest::newRow("trailing space") << text("7 ") << QVariant(7.0);
        // The comma is taken as a thousands separator, so this is 1000 and not 1.
        QTest::newRow("1,000") << text("1,000") << QVariant(1000.0);
        QTest::newRow("--5") << text("--5") << QVariant();
        QTest::newRow("inf") << text("inf") << QVariant();
        QTest::newRow("-1e308") << number(-1e308) << QVariant(-1e308);
        // Below the normal range of a double but not zero; some conversions report such a value as
        // an underflow, and here it has to be kept.
        QTest::newRow("subnormal 1e-310") << text("1e-310") << QVariant(1e-310);
        // The smallest positive double there is.
        QTest::newRow("subnormal 4.9e-324") << number(4.9e-324) << QVariant(4.9e-324);
        // A number cell skips the parsing of text, so values that are not finite have to be caught
        // on this way too.
        QTest::newRow("NaN as a number cell") << number(qQNaN()) << QVariant();
        QTest::newRow("infinity as a number cell") << number(qInf()) << QVariant();
        QTest::newRow("-infinity as a number cell") << number(-qInf()) << QVariant();
        QTest::newRow("full-width digits") << text("１２３") << QVariant();
    }
    void numbers()
    {
        QFETCH(Cell, cell);
        QFETCH(QVariant, stored);
        // The sheet is headed by field names, while the refusal below names the field by its
        // label.
        ImportPlan plan = importer().plan(sheetOf({texts({"PROD_ID", "SALE_PRICE"}), {text("A010001"), cell}}));
        if (stored.isNull()) {
            QCOMPARE(plan.refusedRows(), 1);
            QCOMPARE(plan.refused[0].field, QStringLiteral("售價"));
            return;
        }
        QCOMPARE(plan.changed.size(), 1);
        importer().apply(plan);
        QCOMPARE(product("A010001", "SALE_PRICE"), stored);
    }

    // An integer field takes whole numbers only: 1.5 is refused, not rounded, and 1e308 does
    // not fit.
    void wholeNumbers_data()
    {
        QTest::addColumn<Cell>("cell");
        QTest::addColumn<bool>("taken");
        QTest::newRow("3") << number(3) << true;
        QTest::newRow("1.5") << number(1.5) << false;
        // This is a whole number in value, so a check for a fraction alone would let it through;
        // the range has to be checked as well.
        QTest::newRow("1e308") << number(1e308) << false;
        QTest::newRow("text 1e308") << text("1e308") << false;
    }
    void wholeNumbers()
    {
        QFETCH(Cell, cell);
        QFETCH(bool, taken);
        ImportPlan plan = importer().plan(sheetOf({texts({"PROD_ID", "SAFE_QTY"}), {text("A010001"), cell}}));
        QCOMPARE(plan.changed.size(), taken ? 1 : 0);
        // The row has the code and this one cell, so refusing the cell leaves nothing else to
        // write.
        QCOMPARE(plan.refusedRows(), taken ? 0 : 1);
    }

    // The suite's wider columns in another order, with columns of their own: a code, name and
    // barcode as wide as the database's columns are taken whole, the columns the import does
    // not know keep what the database gives them, and a changed row keeps its long values.
    void wideSuiteTables()
    {
        // Replaces the fixture's tables by ones with rows of their own, among them the product
        // `oldId`, which this test does not insert.
        useWideSuiteTables(*conn);
        const QString oldId = QStringLiteral("PRD-0000-0000-0000-0023");
        // Both codes have 23 characters. Two more make 25 and pass the 24 bytes that these tables
        // allow, where the narrower table stops at 20.
        const QString newId = QStringLiteral("NEW-0000-0000-0000-0024");
        const QString longName = QString(28, QChar(0x8336)); // 56 bytes: more than our 50, within the suite's 60
        ImportPlan plan = importer().plan(sheetOf({
            texts({"PROD_ID", "PROD_NAME", "PROD_BARCODE", "UNITNAME", "PROVIDER_ID", "SALE_PRICE"}),
            {text(newId), text(longName), text("4712345678901234567891"), text("PKG"), text("S00000000011"), number(5)},
            {text(newId + "99"), text("太長"), Cell{}, Cell{}, Cell{}, Cell{}},
        }));
        QCOMPARE(refusalTexts(plan).size(), 1); // the 25-character code
        QVERIFY(refusalTexts(plan).join('\n').contains("24 個位元組"));
        QCOMPARE(plan.added.size(), 1);
        // Value 2 is the product name, the same numbering as in changesText().
        QCOMPARE(plan.added[0].values[2].toString(), longName);

        // The first plan is dropped without being applied, so `newId` is still a new product here,
        // this time without a name. The barcode and unit given for `oldId` are those already
        // stored, which leaves the price as its one change.
        plan = importer().plan(sheetOf({
            texts({"PROD_ID", "PROD_BARCODE", "UNITNAME", "SALE_PRICE"}),
            {text(oldId), text("4712345678901234567890"), text("PKG"), number(210)},
            {text(newId), text("4712345678901234567891"), text("PKG"), number(5)},
        }));
        QCOMPARE(plan.refused.size(), 0);
        QCOMPARE(plan.changed.size(), 1);
        QCOMPARE(changesText(plan.changed[0]), QStringLiteral("7:199>210"));
        importer().apply(plan);
        QCOMPARE(product(oldId, "SALE_PRICE").toDouble(), 210.0);
        // The name was not in the sheet. It still has its 56 bytes, so the update did not cut it
        // to the narrower width.
        QCOMPARE(big5::byteLength(product(oldId, "PROD_NAME").toString()), 56);
        QCOMPARE(product(newId, "PROD_BARCODE").toString(), QStringLiteral("4712345678901234567891"));
        QCOMPARE(product(newId, "PACK1").toString(), QStringLiteral("PKG"));
        // The import does not know these two columns; their values come from the table's own
        // defaults.
        QCOMPARE(product(newId, "STORE_NO").toInt(), 1);
        QCOMPARE(product(newId, "PROD_MEMO").toString(), QStringLiteral("無"));
    }

    // A CSV file in UTF-8 with or without the mark, or in Big5: found out and read as such,
    // Big5's edge characters included.
    void csvFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        // One text for the three cases, so a difference in the plan can come only from how the
        // bytes were read. The second product's name is made of characters that Big5 converters
        // disagree on or leave out.
        const QString text = QStringLiteral("商品編號,商品名稱,售價\r\nA010001,紅茶（大）,15\r\nA010005,碁銹裏恒€,8\r\n");
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << TextEncoding::Utf8;
        QTest::newRow("UTF-8") << text.toUtf8() << TextEncoding::Utf8;
        QTest::newRow("Big5") << big5::encode(text) << TextEncoding::Big5;
    }
    void csvFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        const QString path = writeFile(QStringLiteral("products.csv"), bytes);
        // Starts as Detect, which no case expects, so the comparison fails if the encoding is
        // never reported.
        TextEncoding read = TextEncoding::Detect;
        ImportPlan plan = planOfFile(path, &read);
        QCOMPARE(read, encoding);
        QCOMPARE(plan.refused.size(), 0);
        QCOMPARE(plan.changed.size(), 1);
        // Name and price differ from the fixture; columns that are missing in the file are not
        // taken as cleared.
        QCOMPARE(changesText(plan.changed[0]), QStringLiteral("2:紅茶>紅茶（大） 7:10>15"));
        QCOMPARE(plan.added.size(), 1);
        importer().apply(plan);
        QCOMPARE(product("A010005", "PROD_NAME").toString(), QStringLiteral("碁銹裏恒€"));
        QCOMPARE(product("A010005", "SALE_PRICE").toDouble(), 8.0);
    }

    // What the export writes reads back as it was: every field of every product unchanged,
    // numbers that need all their digits, Big5's edge characters and empty fields included.
    void roundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::newRow("CSV, UTF-8") << int(SheetFormat::Csv) << TextEncoding::Utf8;
        QTest::newRow("CSV, Big5") << int(SheetFormat::Csv) << TextEncoding::Big5;
        QTest::newRow(".xlsx") << int(SheetFormat::Xlsx) << TextEncoding::Utf8;
    }
    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(TextEncoding, encoding);
        // Puts in what a file format tends to spoil: a cost with 17 significant digits, a quote
        // and a comma, a line break, and texts that begin with =, @ or an apostrophe, which
        // spreadsheets treat in a special way. They must come back without a character added or
        // lost. The tripled quote is SQL for a value that itself begins with an apostrophe.
        exec("update PRODUCT set STD_COST = 0.30000000000000004, SAFE_QTY = -7, E_NAME = '碁銹裏恒 \"x\", y', "
             "PROVIDER_ID = 'P01', PROVIDER_NAME = '甲供應商', DESCRIPTION = '一行\n二行', PHOTO_PATH = '=1+1', "
             "PROD_SCALE = '@SUM(A1)', PROD_NAME = '''-5折' where PROD_ID = 'A010001'");
        // Bound as parameters, so the largest and smallest magnitudes reach the database as
        // doubles and not through SQL text.
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("update PRODUCT set SALE_PRICE = :A, NOW_QTY = :B where PROD_ID = 'A010002'"));
        q.setParam(QStringLiteral("A"), 1e308);
        q.setParam(QStringLiteral("B"), 4.9e-324);
        q.exec();
        ExportRequest r;
        r.categoryId = QStringLiteral("A01");
        r.fields = ProductExport::allFields();
        r.path = dir.filePath(format == int(SheetFormat::Xlsx) ? QStringLiteral("trip.xlsx") : QStringLiteral("trip.csv"));
        r.file.format = SheetFormat(format);
        r.file.csvEncoding = encoding;
        // Both fixture products are in A01.
        QCOMPARE(ProductExport(*conn).write(r), 2);

        // Read through the path alone, so the format and the CSV encoding have to be found out
        // from the file. The plan is not applied.
        const ImportPlan plan = planOfFile(r.path);
        QVERIFY(plan.namesRowSkipped);
        QCOMPARE(plan.columns.size(), 104); // every field but the two copies
        // The plan's parts are compared as texts, so a field that does not survive is printed with
        // its old and new value.
        QCOMPARE(refusalTexts(plan), QStringList());
        QCOMPARE(plan.added.size(), 0);
        QStringList changed;
        for (const ImportRow &row : plan.changed)
            changed << row.id + u' ' + changesText(row);
        QCOMPARE(changed, QStringList());
        QCOMPARE(plan.unchanged.size(), 2);
    }

    // An .xlsx file made by another program (openpyxl): strings shared and inline, numbers, a
    // barcode typed as a number, a date, and an empty row that the file leaves out.
    void xlsxOfAnotherProgram()
    {
        const QString path = dir.filePath(QStringLiteral("other.xlsx"));
        const QByteArray made = runPython(QStringLiteral("product/make_import_xlsx.py"), {path, QStringLiteral("B5")});
        // The helper reports a failed script in its output, so this is checked before the file is
        // opened.
        QVERIFY2(!made.startsWith("<python failed"), made.constData());

        ImportPlan plan = planOfFile(path);
        QCOMPARE(refusalTexts(plan), QStringList());
        QCOMPARE(plan.changed.size(), 1);
        // Nothing between the colon and the sign, as in "43:>3", means the field was empty before.
        QCOMPARE(changesText(plan.changed[0]), QStringLiteral("2:紅茶>紅茶（大） 7:10>16 43:>3"));
        QCOMPARE(plan.added.size(), 2);
        // The line is the row of the sheet, not the position among the rows read.
        QCOMPARE(plan.added[1].line, 5);
        importer().apply(plan);
        QCOMPARE(product("A010006", "SALE_PRICE").toDouble(), 25.5);
        QCOMPARE(product("A010007", "PROD_NAME").toString(), QStringLiteral("綠茶（行內）"));
        // A barcode held as a number in the sheet has to become plain digits, without decimals or
        // an exponent.
        QCOMPARE(product("A010007", "PROD_BARCODE").toString(), QStringLiteral("4710007"));
        QCOMPARE(product("A010007", "SAFE_QTY").toInt(), 4);
        QCOMPARE(product("A010007", "CR_DATE").toString(), QStringLiteral("2024/01/03"));
    }

    // Through the menu as a user: the file, the preview with its lists, "匯入", and the list of
    // the category read again with what was written.
    void throughTheMenu()
    {
        // One product changed, one unchanged and two new ones, the last without a price. The third
        // column is headed by no known field and is ignored.
        const QString path = writeFile(QStringLiteral("menu.csv"),
                                       QStringLiteral("商品編號,售價,備註\nA010001,11,x\nA010002,20,\nA010003,30,\nA010004,,\n")
                                           .toUtf8());
        std::unique_ptr<TFormProdItem> window;
        QVERIFY(openWindow(window, path));
        TFormProdItem &w = *window;
        QStringList tabs, refused;
        QTimer poll;
        // The preview is modal and holds up the menu call below, so the timer, started beforehand,
        // works it from inside its event loop.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *preview = qobject_cast<ProductImportDialog *>(QApplication::activeModalWidget());
            if (!preview)
                return;
            // Stopped before the click, because the import runs from that click and further ticks
            // could find the dialog again.
            poll.stop();
            for (int i = 0; i < preview->lists()->count(); ++i)
                tabs << preview->lists()->tabText(i);
            // List 3 is the one of the refusals; column 0 is its line and column 3 its reason.
            const QAbstractItemModel *m = preview->list(3)->model();
            for (int r = 0; r < m->rowCount(); ++r)
                refused << m->index(r, 0).data().toString() + u' ' + m->index(r, 3).data().toString();
            preview->importButton()->click();
        });
        poll.start(20);
        QVERIFY(chooseImport(w));
        // The closing message is the sign that the write is through; the database is looked at
        // after it.
        QVERIFY(QTest::qWaitFor([&] { return dialogs.count("message") > 0; }));
        QCOMPARE(tabs, (QStringList{"新增 (2)", "修改 (1)", "不變 (1)", "拒絕 (0)"}));
        QCOMPARE(refused, QStringList());
        QCOMPARE(dialogs.shown.last(), QStringLiteral("message: 匯入完成：新增 2 筆、修改 1 筆商品。"));
        QCOMPARE(product("A010001", "SALE_PRICE").toDouble(), 11.0);
        QCOMPARE(product("A010004", "SALE_PRICE").toDouble(), 0.0); // the new product's own price
        // Read from the grid, not from the database: it shows that the list was loaded again, with
        // the new codes in their place.
        QCOMPARE(columnTexts(child<DBGrid>(w, "DBGrid3"), 1), (QStringList{"A010001", "A010002", "A010003", "A010004"}));
    }

    // 取消 in the progress box while the rows are written: nothing is written, and the window
    // goes on as before.
    void cancelThroughTheProgressBox()
    {
        // 5,000 new products, N00000 to N04999, keep the write busy long enough for the progress
        // box to be caught.
        QByteArray csv("PROD_ID,PROD_NAME,SALE_PRICE\n");
        for (int i = 0; i < 5000; ++i)
            csv += QStringLiteral("N%1,新品,%2\n").arg(i, 5, 10, QChar(u'0')).arg(i).toUtf8();
        const QString path = writeFile(QStringLiteral("cancel.csv"), csv);
        std::unique_ptr<TFormProdItem> window;
        QVERIFY(openWindow(window, path));
        TFormProdItem &w = *window;
        // Shows the box at once. The delay is shared by the whole program and is set back to 500
        // further down for the tests that follow.
        RunProgress::setShowDelay(0);
        bool importClicked = false, cancelClicked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto *preview = qobject_cast<ProductImportDialog *>(QApplication::activeModalWidget()); preview && !importClicked) {
                // Set before the click, since the import runs inside it and later ticks must go on
                // to look for the progress box.
                importClicked = true;
                preview->importButton()->click();
                return;
            }
            // A progress box seen while the file is still being read and checked is left alone;
            // the cancel is meant for the write.
            if (!importClicked)
                return;
            for (QProgressDialog *box : w.findChildren<QProgressDialog *>())
                if (box->isVisible() && !cancelClicked) {
                    // Set before the click for the same reason as above: one cancel is enough.
                    cancelClicked = true;
                    box->findChild<QPushButton *>()->click();
                }
        });
        poll.start(5);
        QVERIFY(chooseImport(w));
        // Waits until the box is gone too, which means that the cancelled run has come to its end.
        QVERIFY(QTest::qWaitFor([&] { return cancelClicked && w.findChildren<QProgressDialog *>().isEmpty(); }));
        RunProgress::setShowDelay(500);
        QCOMPARE(dialogs.count("message"), 0);
        // The two products of the fixture; none of the 5,000 stayed behind.
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), 2);
    }

    // Another desk changes a product while the preview is up: "匯入" writes nothing, and the
    // warning names the row.
    void otherDeskThroughTheMenu()
    {
        const QString path = writeFile(QStringLiteral("desks.csv"), QByteArray("PROD_ID,SALE_PRICE\nA010001,11\nA010002,21\nA010003,5\n"));
        std::unique_ptr<TFormProdItem> window;
        QVERIFY(openWindow(window, path));
        TFormProdItem &w = *window;
        const std::unique_ptr<Connection> other = db->connected();
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *preview = qobject_cast<ProductImportDialog *>(QApplication::activeModalWidget());
            if (!preview)
                return;
            poll.stop();
            // Changes a column that the file does not contain. The row counts as changed all the
            // same, because the whole row is compared and not just the fields to be written. It
            // runs while the preview is open, after the plan was made.
            execSql(*other, "update PRODUCT set STD_COST = 7 where PROD_ID = 'A010002'");
            preview->importButton()->click();
        });
        poll.start(20);
        QVERIFY(chooseImport(w));
        QVERIFY(QTest::qWaitFor([&] { return dialogs.count("warning") > 0; }));
        QVERIFY2(dialogs.shown.last().contains(QStringLiteral("第 3 列 A010002：預覽之後已被其他使用者修改")),
                 qPrintable(dialogs.shown.last()));
        // Nobody touched this row and its new price was fine, but it is not written without the
        // other.
        QCOMPARE(product("A010001", "SALE_PRICE").toDouble(), 10.0);
        QCOMPARE(product("A010002", "STD_COST").toDouble(), 7.0);
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), 2);
    }

    // The preview's choices: the refusals saved to a file, and another encoding for a CSV
    // file; one that does not read the file is told and the preview comes back as it was.
    void previewChoices()
    {
        // The unit DOZ does not exist, so the new product is refused, and its line gives the list
        // of refusals something to save.
        const QString path = writeFile(QStringLiteral("big5.csv"),
                                       big5::encode(QStringLiteral("商品編號,商品名稱,基本單位\nA010001,紅茶改,PCS\nA010009,新品,DOZ\n")));
        const QString refusals = dir.filePath(QStringLiteral("拒絕.csv"));
        std::unique_ptr<TFormProdItem> window;
        QVERIFY(openWindow(window, path));
        TFormProdItem &w = *window;
        QStringList previews;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *preview = qobject_cast<ProductImportDialog *>(QApplication::activeModalWidget());
            // The timer keeps running and meets the same dialog several times. The mark makes each
            // one count once, and a preview that comes back is a new dialog without it.
            if (!preview || preview->property("seen").toBool())
                return;
            preview->setProperty("seen", true);
            previews << preview->encodingBox()->currentText() + u' ' + preview->lists()->tabText(3);
            if (previews.size() == 1) {
                preview->chooseRefusalsFile = [&](QWidget *) { return refusals; };
                preview->saveRefusalsButton()->click();
                // Comes last in this round, since changing the encoding ends this preview and has
                // the file read again.
                preview->encodingBox()->setCurrentIndex(0); // UTF-8: the file is not
            } else {
                preview->findChild<QPushButton *>(QStringLiteral("Cancel"))->click();
                poll.stop();
            }
        });
        poll.start(20);
        QVERIFY(chooseImport(w));
        QVERIFY(QTest::qWaitFor([&] { return !poll.isActive(); }));
        // The second preview is in Big5 again with the same refusal, though UTF-8 had been chosen
        // in between.
        QCOMPARE(previews, (QStringList{"Big5 拒絕 (1)", "Big5 拒絕 (1)"}));
        // The message is about the saved list and the warning about the encoding that did not fit.
        QCOMPARE(dialogs.count("message"), 1);
        QCOMPARE(dialogs.count("warning"), 1);
        QVERIFY2(dialogs.shown.last().contains("改回以 Big5 讀取"), qPrintable(dialogs.shown.join('\n')));
        const std::optional<QByteArray> saved = readRegularFile(refusals, fileLimit::settings, QStringLiteral("拒絕清單"));
        // The mark tells a spreadsheet that the list is UTF-8, although the imported file was
        // Big5.
        QVERIFY(saved && saved->startsWith("\xEF\xBB\xBF"));
        QVERIFY(QString::fromUtf8(*saved).contains(QStringLiteral("3,\"A010009\",\"基本單位\"")));
        QCOMPARE(product("A010001", "PROD_NAME").toString(), QStringLiteral("紅茶"));
    }

    // A refusal list that cannot be saved (a full disk, a folder not writable, a folder of that
    // name) says why and keeps an old file whole; the preview stays, to try elsewhere.
    void refusalsNotSaved_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << "full" << "無法";
        QTest::newRow("folder not writable") << "readOnly" << "無法";
        QTest::newRow("a folder of that name") << "folder" << "資料夾";
    }
    void refusalsNotSaved()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        // Permission bits do not hold root back, so the case could not fail as it should.
        if (how == QLatin1String("readOnly") && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        // 200 rows with an unknown unit give 200 refusals. At well over 20 bytes a line the list
        // is larger than the 4,096 bytes allowed in the "disk full" case.
        QVector<QVector<Cell>> sheet{texts({"PROD_ID", "UNITNAME"})};
        for (int i = 0; i < 200; ++i)
            sheet << texts({QStringLiteral("N%1").arg(i), QStringLiteral("DOZ")});
        const ImportPlan plan = importer().plan(sheetOf(sheet));
        QCOMPARE(plan.refusedRows(), 200);
        // Each case has its own folder, so its permissions and leftovers do not reach the others.
        const QString folder = dir.filePath(QStringLiteral("refusals-") + how);
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/拒絕.csv");
        // A folder takes the place of the file; in the other cases an old file is there and has to
        // survive.
        if (how == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(target));
        else
            QVERIFY(writeBytes(target, "old"));
        if (how == QLatin1String("readOnly"))
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        ProductImportDialog preview(plan, dir.filePath(QStringLiteral("x.csv")), {}, -1);
        preview.chooseRefusalsFile = [&](QWidget *) { return target; };
        {
            // The limit holds for the click alone and ends with this block, before the checks read
            // and list files again.
            std::unique_ptr<FileSizeLimit> full;
            if (how == QLatin1String("full"))
                full = std::make_unique<FileSizeLimit>(4096);
            preview.saveRefusalsButton()->click();
        }
        // Makes the folder writable again, or the temporary folder could not be removed at the
        // end.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(dialogs.count("message"), 0);
        // One box, and not a message of success: a failure is told once.
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().contains(QStringLiteral("拒絕.csv")) && dialogs.shown.first().contains(reason),
                 qPrintable(dialogs.shown.first()));
        if (how != QLatin1String("folder"))
            QCOMPARE(bytesOf(target), QByteArray("old"));
        // At most the old file is left. Where the target is a folder the count is 0, as folders
        // are not listed.
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() <= 1); // no scratch file left
    }

    // The database is asked in sets: a file of 1,000 rows (new products, changed ones, barcodes
    // and suppliers set and cleared) takes a few dozen statements, not one or more a row.
    void lookUpsInSets()
    {
        // 998 new products and the two of the fixture make 1,000 rows. Each new one has its own
        // barcode, "48" and 11 digits, and the units alternate, so there are many values to look
        // up.
        QVector<QVector<Cell>> sheet{texts({"PROD_ID", "PROD_BARCODE", "UNITNAME", "PROVIDER_ID", "SALE_PRICE"})};
        for (int i = 0; i < 998; ++i)
            sheet << QVector<Cell>{text(QStringLiteral("N%1").arg(i, 5, 10, QChar(u'0'))), text(QStringLiteral("48%1").arg(i, 11, 10, QChar(u'0'))),
                                   text(i % 2 ? "PCS" : "BOX"), text("P01"), number(i)};
        sheet << QVector<Cell>{text("A010001"), Cell{}, text("PCS"), Cell{}, number(11)};
        sheet << QVector<Cell>{text("A010002"), text("4710002"), text("PCS"), text("P01"), number(21)};
        // Gives A010001 a supplier, so that its empty supplier cell really clears something. It
        // runs before the messages are recorded and is not counted.
        exec("update PRODUCT set PROVIDER_ID = 'P01' where PROD_ID = 'A010001'");
        // Static because the handler below has to be a plain function pointer, and a lambda can
        // become one only without captures.
        static QStringList statements;
        statements.clear();
        // The statements are known only through the debug messages of the access layer, which are
        // off by default.
        QLoggingCategory::setFilterRules(QStringLiteral("prodmaster.access.debug=true"));
        const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.startsWith(QLatin1String("execute:")) || text.startsWith(QLatin1String("open:")))
                statements << text;
        });
        ImportPlan plan = importer().plan(sheetOf(sheet));
        // Marks where planning ends, so the two phases can be held to different limits.
        const qsizetype planned = statements.size();
        importer().apply(plan);
        // Handler and filter are put back before the checks, so a failing check cannot leave them
        // changed for later tests.
        qInstallMessageHandler(before);
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(plan.added.size(), 998);
        QCOMPARE(plan.changed.size(), 1);    // A010002
        QCOMPARE(plan.refusedRows(), 1);     // A010001: its barcode cleared, its supplier too (refused)
        QVERIFY2(planned <= 40, qPrintable(QString::number(planned) + u'\n' + statements.mid(0, 60).join(u'\n')));
        // Writing may take one statement for each row and a fixed number beside them. With 998 new
        // and 1 changed product, a second statement for each row would go far over the limit.
        QVERIFY2(statements.size() - planned <= 1000 + 20, qPrintable(QString::number(statements.size() - planned)));
    }

    // A row another desk changed after the preview is not overwritten: nothing is written, and
    // the row is named.
    void otherDeskChangedARow()
    {
        ImportPlan plan = importer().plan(sheetOf({
            texts({"PROD_ID", "SALE_PRICE"}),
            {text("A010001"), number(11)},
            {text("A010002"), number(21)},
            {text("A010009"), number(99)},
        }));
        QCOMPARE(plan.changed.size(), 2);
        QCOMPARE(plan.added.size(), 1);
        {
            const std::unique_ptr<Connection> other = db->connected();
            // Changes the name, while the sheet sets the price. The fields do not overlap and the
            // row is still refused, because the user decided on a preview that no longer holds.
            execSql(*other, "update PRODUCT set PROD_NAME = '綠茶改' where PROD_ID = 'A010002'");
        }
        QStringList refused;
        try {
            importer().apply(plan);
        } catch (const ImportRefused &e) {
            // The exception carries the refused rows, each with its line and code.
            for (const ImportRefusal &r : e.rows())
                refused << QStringLiteral("%1 %2").arg(r.line).arg(r.id);
        }
        QCOMPARE(refused, QStringList{"3 A010002"});
        // Neither this change, which had no conflict, nor the new A010009 was written.
        QCOMPARE(product("A010001", "SALE_PRICE").toDouble(), 10.0);
        QCOMPARE(product("A010002", "SALE_PRICE").toDouble(), 20.0);
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), 2);
    }

    // A new product that another desk added meanwhile is not written over either.
    void otherDeskAddedTheCode()
    {
        ImportPlan plan = importer().plan(sheetOf({texts({"PROD_ID", "PROD_NAME"}), texts({"A010009", "新品"})}));
        QCOMPARE(plan.added.size(), 1);
        exec("insert into PRODUCT (PROD_ID, PROD_NAME) values ('A010009', '別人的')");
        // The code was free when the plan was made, so the write itself has to find out that it is
        // taken.
        QVERIFY_THROWS_EXCEPTION(ImportRefused, importer().apply(plan));
        QCOMPARE(product("A010009", "PROD_NAME").toString(), QStringLiteral("別人的"));
    }

    // What a row refers to, taken away or taken by another desk between the preview and the
    // write: the row is refused and nothing is written, as for a row changed meanwhile.
    void otherDeskMeanwhile_data()
    {
        // `columns` and `values` make up a sheet of one product, and `otherDesk` is the statement
        // run between preview and write.
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("otherDesk");
        QTest::addColumn<QString>("reason");
        // With PD_ITEMID in the sheet a row can name a category other than the importer's A01. The
        // cases use A02, which has no products and can be deleted.
        const QStringList newWith{"PROD_ID", "PROD_NAME", "PROD_BARCODE", "UNITNAME", "PROVIDER_ID", "PD_ITEMID"};
        QTest::newRow("category deleted")
            << newWith << QStringList{"N1", "新品", "", "", "", "A02"}
            << "delete from PROD_ITEM where PD_ITEMID = 'A02'" << "類別「A02」";
        QTest::newRow("unit deleted")
            << newWith << QStringList{"N1", "新品", "", "BOX", "", ""}
            << "delete from PROD_UNIT where UNIT_ID = 'BOX'" << "單位「BOX」";
        QTest::newRow("supplier deleted")
            << newWith << QStringList{"N1", "新品", "", "", "P01", ""}
            << "delete from PROVIDER where PROVIDER_ID = 'P01'" << "廠商「P01」";
        // This and the next two cases take the barcode in the three places where one can be in
        // use: as a product's barcode, as a product's code and as a package's barcode.
        QTest::newRow("barcode taken by a new product")
            << newWith << QStringList{"N1", "新品", "4800001", "", "", ""}
            << "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG) values ('X1', '別人的', '4800001', '商品')"
            << "條碼「4800001」";
        QTest::newRow("barcode taken as a code")
            << newWith << QStringList{"N1", "新品", "4800001", "", "", ""}
            << "insert into PRODUCT (PROD_ID, PROD_NAME) values ('4800001', '別人的')" << "條碼「4800001」";
        QTest::newRow("barcode taken by a package")
            << newWith << QStringList{"N1", "新品", "4800001", "", "", ""}
            << "insert into PROD_SALE (PROD_ID, SAL_BARCODE) values ('A010002', '4800001')" << "條碼「4800001」";
        // The same check for a product that exists already: its row is unchanged in the database,
        // but the new barcode has gone to another.
        QTest::newRow("changed barcode taken")
            << QStringList{"PROD_ID", "PROD_BARCODE"} << QStringList{"A010001", "4800001"}
            << "insert into PRODUCT (PROD_ID, PROD_NAME, PROD_BARCODE, FLAG) values ('X1', '別人的', '4800001', '商品')"
            << "條碼「4800001」";
        QTest::newRow("changed product deleted")
            << QStringList{"PROD_ID", "SALE_PRICE"} << QStringList{"A010001", "11"}
            << "delete from PRODUCT where PROD_ID = 'A010001'" << "刪除";
        QTest::newRow("changed category deleted")
            << QStringList{"PROD_ID", "PD_ITEMID"} << QStringList{"A010001", "A02"}
            << "delete from PROD_ITEM where PD_ITEMID = 'A02'" << "類別「A02」";
    }
    void otherDeskMeanwhile()
    {
        QFETCH(QStringList, columns);
        QFETCH(QStringList, values);
        QFETCH(QString, otherDesk);
        QFETCH(QString, reason);
        ImportPlan plan = importer().plan(sheetOf({texts(columns), texts(values)}));
        // The plan has to be free of refusals at this point, or the case would test the preview
        // and not the write.
        QVERIFY2(plan.refused.isEmpty(), qPrintable(refusalTexts(plan).join(u'\n')));
        QCOMPARE(plan.added.size() + plan.changed.size(), 1);
        {
            const std::unique_ptr<Connection> other = db->connected();
            execSql(*other, otherDesk);
        }
        // Counted after the other desk's statement, which may itself have added or deleted a
        // product.
        const int before = scalar("select count(*) from PRODUCT").toInt();
        QStringList refused;
        try {
            importer().apply(plan);
        } catch (const ImportRefused &e) {
            for (const ImportRefusal &r : e.rows())
                refused << QStringLiteral("%1 %2 %3").arg(r.line).arg(r.id, r.reason);
        }
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused[0].startsWith(QStringLiteral("2 %1 ").arg(values[0])) && refused[0].contains(reason),
                 qPrintable(refused[0]));
        QCOMPARE(scalar("select count(*) from PRODUCT where PROD_ID = 'N1'").toInt(), 0);
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), before);
        if (scalar("select count(*) from PRODUCT where PROD_ID = 'A010001'").toInt() == 0)
            return; // the row the other desk deleted stays deleted
        // The fixture's values: of the fields that the cases try to change in this product, none
        // was written.
        QCOMPARE(product("A010001", "PROD_BARCODE").toString(), QStringLiteral("4710001"));
        QCOMPARE(product("A010001", "PD_ITEMID").toString(), QStringLiteral("A01"));
        QCOMPARE(product("A010001", "SALE_PRICE").toDouble(), 10.0);
    }

    // A cancel while reading, checking or writing leaves the database as it was.
    void cancelWritesNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("checking") << "檢查資料";
        QTest::newRow("writing") << "寫入資料";
    }
    void cancelWritesNothing()
    {
        QFETCH(QString, step);
        QVector<QVector<Cell>> sheet{texts({"PROD_ID", "PROD_NAME", "SALE_PRICE"})};
        for (int i = 0; i < 1000; ++i)
            sheet << QVector<Cell>{text(QStringLiteral("N%1").arg(i, 5, 10, QChar(u'0'))), text("新品"), number(i)};
        sheet << QVector<Cell>{text("A010001"), text("紅茶"), number(99)};
        // Lets the other steps pass and says no in the named one from the first report beyond 500,
        // so the cancel comes when part of the work is done.
        const auto cancelAt = [&](int done, int, const QString &what) { return !(what == step && done > 500); };
        bool aborted = false;
        try {
            // For "checking" the plan itself is cancelled and throws, so apply() is not reached.
            // For "writing" the plan gets an empty callback and runs through.
            ImportPlan plan = importer().plan(sheetOf(sheet), step == "檢查資料" ? ProductImport::Progress(cancelAt)
                                                                                  : ProductImport::Progress());
            importer().apply(plan, cancelAt);
        } catch (const Abort &) {
            aborted = true;
        }
        QVERIFY(aborted);
        QCOMPARE(scalar("select count(*) from PRODUCT").toInt(), 2);
        // The changed row is the last of the sheet; it and the new rows before the cancel are
        // equally missing.
        QCOMPARE(product("A010001", "SALE_PRICE").toDouble(), 10.0);
    }

    // The refusals as a spreadsheet reads them: quotes doubled, and a text it would take for a
    // formula kept as text.
    void refusalsCsv()
    {
        // Neither price is a number, so both rows are refused. The first puts a quote into the
        // reason, the second a code that begins with an equals sign.
        ImportPlan plan = importer().plan(
            sheetOf({texts({"PROD_ID", "SALE_PRICE"}), texts({"A010001", "12\"x"}), texts({"=1+1", "x"})}));
        const QByteArray csv = ProductImport::refusalsCsv(plan);
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // Skips the 3 bytes of the mark. The empty part after the last line end is dropped, which
        // leaves the heading and two refusals.
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("列,商品編號,欄位,原因"));
        // The value 12"x appears as 12""x within its quoted field.
        QVERIFY2(lines[1].startsWith(QStringLiteral("2,\"A010001\",\"售價\",\"「12\"\"x」")), qPrintable(lines[1]));
        // The apostrophe in front makes a spreadsheet show =1+1 as text instead of working it out.
        QVERIFY2(lines[2].startsWith(QStringLiteral("3,\"'=1+1\",")), qPrintable(lines[2]));
    }

    // A date as a spreadsheet keeps it, a number of days, goes in as the suite writes dates.
    void dates_data()
    {
        QTest::addColumn<Cell>("cell");
        QTest::addColumn<QString>("stored"); // empty: refused
        // Spreadsheets count days so that 45292 is 1 January 2024; 45294 is therefore the 3rd.
        QTest::newRow("day number") << number(45294) << "2024/01/03";
        QTest::newRow("text") << text("2024/01/03") << "2024/01/03";
        QTest::newRow("not a day") << number(-5) << "";
    }
    void dates()
    {
        QFETCH(Cell, cell);
        QFETCH(QString, stored);
        ImportPlan plan = importer().plan(sheetOf({texts({"PROD_ID", "CR_DATE"}), {text("A010001"), cell}}));
        // A refused date takes the row with it, so there is nothing to apply in that case.
        QCOMPARE(plan.refusedRows(), stored.isEmpty() ? 1 : 0);
        if (stored.isEmpty())
            return;
        importer().apply(plan);
        QCOMPARE(product("A010001", "CR_DATE").toString(), stored);
    }
};

// The test class is declared in a .cpp, so its moc output is included at the end.
QTEST_MAIN(TestProductImport)
#include "tst_productimport.moc"
