// Products to a spreadsheet file: the demo category through .xlsx and both CSV encodings and
// back (every field as stored), the file as an independent reader sees it, which products a
// scope and a search take, a cancel that leaves no file, and the menu item with its dialog.
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "product/ProductExport.h"
#include "product/ProductExportDialog.h"
#include "product/ProductImport.h"
#include "product/TFormProdItem.h"
#include "sheet/RowReader.h"
#include "support/ErrorOf.h"
#include "support/FakeDialogs.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "support/ProductWindow.h"
#include "support/SheetFiles.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "widgets/DBGrid.h"
#include "widgets/RunProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::product;
using namespace prodmaster::sheet;
using namespace prodmaster::widgets;

namespace {

// The first column of every row after the two header rows.
QStringList firstColumn(const QString &path)
{
    // The reader's own row number tells data from headers: rows 1 and 2 hold the labels and the
    // field names. A row that comes back without cells still adds an empty string, so the list
    // keeps one entry for each data row and can be compared by position.
    const std::unique_ptr<RowReader> reader = RowReader::open(path);
    QVector<Cell> row;
    QStringList ids;
    while (reader->nextRow(row))
        if (reader->rowNumber() > 2)
            ids << (row.isEmpty() ? QString() : row[0].text);
    return ids;
}

} // namespace

// QtTest calls init() and cleanup() around each data row as well as each plain test, so a case may
// change products, replace tables or leave changes unposted without touching the next one. The
// temporary folder, in contrast, is shared by the whole run.
class TestProductExport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before the connection, so that it is destroyed after it; cleanup() keeps the same
    // order.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    // Stands in for the message boxes. `shown` collects each text behind its kind ("confirm: ",
    // "warning: ", "message: ") and `answers` holds the replies to the questions, used in order.
    FakeDialogs dialogs;

    // Leaves scope, fields and search at the defaults of ExportRequest, which tests rely on for
    // the default columns. The group is filled in even for a category export, so a test can switch
    // the scope alone.
    ExportRequest request(const QString &name, SheetFormat format = SheetFormat::Xlsx,
                          TextEncoding encoding = TextEncoding::Utf8)
    {
        ExportRequest r;
        r.categoryId = QStringLiteral("A01");
        r.groupId = QStringLiteral("1");
        r.path = dir.filePath(name);
        r.file.format = format;
        r.file.csvEncoding = encoding;
        return r;
    }
    // The file's cells against the database's values, field by field; the first difference.
    QString compareWithDatabase(const QString &path, const QString &categoryId, int *rows);

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The window tests write their connection definition into this same folder, so a
        // TFormProdItem opened later works on the test's database and not on the settings of
        // whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        // With no delay the progress display does not depend on how long an export happens to
        // take.
        prodmaster::widgets::RunProgress::setShowDelay(0);
    }
    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        runScript(*conn, sqlDirectory() + QStringLiteral("/demo.sql"));
        // Tests compare the whole list of shown texts, and a reply left over from one test would
        // answer the first question of the next, so both lists start empty.
        dialogs.shown.clear();
        dialogs.answers.clear();
    }
    void cleanup()
    {
        // The connection closes before the database it is connected to is let go.
        conn.reset();
        db.reset();
    }

    void roundTripOfTheDemoCategory_data();
    void roundTripOfTheDemoCategory();
    void independentReaderSeesCodesAsText();
    void scopeAndSearch_data();
    void scopeAndSearch();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();
    void dialogRefuses_data();
    void dialogRefuses();
    void throughTheMenu();
    void keptChangesAreNamed_data();
    void keptChangesAreNamed();
};

// Walks the file and a query in step and returns an empty string when they agree. `rows` is set to
// 0 once both header rows have passed, and then counts the data rows reached, so the caller can
// check it against the number the export returned.
QString TestProductExport::compareWithDatabase(const QString &path, const QString &categoryId, int *rows)
{
    const QStringList fields = ProductExport::allFields();
    SqlQuery stored(*conn);
    // Selecting the fields in the order of allFields() lets one index stand for the same field in
    // `fields`, the query and the file's row. The sort by PROD_ID has to match the order of the
    // export, or the first rows would already differ.
    stored.setSql(QStringLiteral("select ") + fields.join(u',') + QStringLiteral(" from PRODUCT where PD_ITEMID = :A order by PROD_ID"));
    stored.setParam(QStringLiteral("A"), categoryId);
    stored.open();
    const std::unique_ptr<RowReader> reader = RowReader::open(path);
    QVector<Cell> row;
    // The size is checked before the loop below indexes the row.
    if (!reader->nextRow(row) || row.size() != fields.size())
        return QStringLiteral("no header row");
    for (int i = 0; i < fields.size(); ++i)
        if (row[i].text != ProductExport::labelOf(fields[i]))
            return QStringLiteral("label %1: %2").arg(fields[i], row[i].text);
    if (!reader->nextRow(row) || row.size() != fields.size())
        return QStringLiteral("no names row");
    for (int i = 0; i < fields.size(); ++i)
        if (row[i].text != fields[i])
            return QStringLiteral("name %1: %2").arg(fields[i], row[i].text);
    *rows = 0;
    while (stored.next()) {
        if (!reader->nextRow(row))
            return QStringLiteral("the file ends before %1").arg(stored.value(0).toString());
        ++*rows;
        // A row may come back shorter than the field list when its last cells are empty; padding
        // it with default cells keeps the indexing below in range.
        row.resize(fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant value = stored.value(i);
            const Cell &cell = row[i];
            const QString where = QStringLiteral("%1 %2: file %3, database %4")
                                      .arg(stored.value(0).toString(), fields[i], cell.text, value.toString());
            // A null and an empty string both end up as an empty cell, so the file cannot tell
            // them apart and they are treated alike here.
            if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
                if (!cell.isEmpty())
                    return where;
            } else if (value.typeId() == QMetaType::QString) {
                // The kind matters as well as the characters: a barcode such as 4710748858233 read
                // back as a number would look the same but fail here.
                if (cell.kind != Cell::Kind::Text || cell.text != value.toString())
                    return where;
            } else {
                // CSV holds numbers as text; .xlsx as numbers, to 16 digits.
                bool ok = true;
                const double n = cell.kind == Cell::Kind::Number ? cell.number : cell.text.toDouble(&ok);
                if (!ok || !sameAsWritten(n, value.toDouble()))
                    return where;
            }
        }
    }
    // Rows beyond the last stored product, for instance from another category, would otherwise go
    // unnoticed, since the loop above ends with the query.
    if (reader->nextRow(row))
        return QStringLiteral("the file has more rows");
    return QString();
}

void TestProductExport::roundTripOfTheDemoCategory_data()
{
    // The two enums travel as int, which needs no metatype declaration, and are cast back in the
    // test.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("wide");
    QTest::newRow("xlsx") << int(SheetFormat::Xlsx) << int(TextEncoding::Utf8) << false;
    QTest::newRow("csv UTF-8") << int(SheetFormat::Csv) << int(TextEncoding::Utf8) << false;
    QTest::newRow("csv Big5") << int(SheetFormat::Csv) << int(TextEncoding::Big5) << false;
    QTest::newRow("xlsx, the suite's wider tables") << int(SheetFormat::Xlsx) << int(TextEncoding::Utf8) << true;
}

// Every field of every product of the category comes back as stored.
void TestProductExport::roundTripOfTheDemoCategory()
{
    QFETCH(int, format);
    QFETCH(int, encoding);
    QFETCH(bool, wide);
    if (wide) {
        // This replaces the tables init() has filled, so the demo's products have to be inserted
        // again below.
        useWideSuiteTables(*conn);
        // The demo's products on the wider tables (the tables come with rows of their own).
        QFile demo(sqlDirectory() + QStringLiteral("/demo.sql"));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        // Works because each product's insert stands on one line of the script. The space after
        // PRODUCT in the prefix keeps out tables whose names merely begin that way. The line is
        // trimmed first, so that chopped(1) removes the statement's terminator and not a line end.
        for (const QByteArray &line : demo.readAll().split('\n'))
            if (line.startsWith("INSERT INTO PRODUCT "))
                execSql(*conn, QString::fromUtf8(line.trimmed().chopped(1)));
        // Makes a code of 7 + 16 = 23 characters, to show that a long code is written whole.
        execSql(*conn, "update PRODUCT set PROD_ID = PROD_ID || '-012345678901234' where PROD_ID = 'A010001'");
    }
    // The name holds a quote, a comma and a line break, which a CSV field can carry only when it
    // is quoted. The cost needs 17 significant digits; written with an exponent, it is a double
    // precision literal in Firebird and not an exact decimal.
    execSql(*conn, "update PRODUCT set E_NAME = 'say \"hi\", ok\nnext', STD_COST = 3.0000000000000004e-1 where PROD_ID = 'A010002'");
    // The extension has to fit the format, because the reader is later given nothing but the path.
    ExportRequest r = request(format == int(SheetFormat::Xlsx) ? QStringLiteral("trip.xlsx") : QStringLiteral("trip.csv"),
                              SheetFormat(format), TextEncoding(encoding));
    r.fields = ProductExport::allFields();
    const int written = ProductExport(*conn).write(r);
    // Guards against a comparison that would pass because hardly anything was exported.
    QVERIFY(written > 10);
    int rows = 0;
    QCOMPARE(compareWithDatabase(r.path, QStringLiteral("A01"), &rows), QString());
    QCOMPARE(rows, written);

    // And the import, reading the file back, finds nothing to change.
    if (wide)
        return;
    // A fresh reader, since the one in compareWithDatabase() has been read to its end. The import
    // is only planned, never applied, so the database stays as it was.
    const std::unique_ptr<RowReader> reader = RowReader::open(r.path);
    const ImportPlan plan = ProductImport(*conn, QStringLiteral("A01"), QStringLiteral("飲料類")).plan(rowsOf(*reader));
    QCOMPARE(plan.unchanged.size(), written);
    QCOMPARE(plan.changed.size() + plan.added.size() + plan.refused.size(), 0);
}

// openpyxl reads codes as text however many digits they have, prices as numbers, Chinese
// whole; the names row is grouped and the two header rows stay in view.
void TestProductExport::independentReaderSeesCodesAsText()
{
    ExportRequest r = request(QStringLiteral("browse.xlsx"));
    // A null cost lets the fourth line below show that a missing number becomes an empty cell and
    // not a 0.
    execSql(*conn, "update PRODUCT set STD_COST = null where PROD_ID = 'A010002'");
    QCOMPARE(ProductExport(*conn).write(r), int(scalarSql(*conn, "select count(*) from PRODUCT where PD_ITEMID = 'A01'").toInt()));
    // The script prints one line for each row of the sheet, its cells as "type:value" with bars
    // between them, and then a line about the sheet itself.
    const QStringList lines = QString::fromUtf8(runPython(QStringLiteral("sheet/dump_openpyxl.py"), {r.path})).split(u'\n');
    QVERIFY2(lines.size() > 4, qPrintable(lines.join(u'\n')));
    // The request names no fields, so these are the default columns, 13 of them.
    QCOMPARE(lines[0], QStringLiteral("str:商品編號 | str:商品名稱 | str:商品條碼 | str:基本單位 | str:進價 | str:英文名稱 | "
                                      "str:售價 | str:商品規格 | str:買 | str:搭 | str:最低訂量 | str:廠商代號 | str:廠商名稱"));
    QCOMPARE(lines[1], QStringLiteral("str:PROD_ID | str:PROD_NAME | str:PROD_BARCODE | str:UNITNAME | str:STD_COST | "
                                      "str:E_NAME | str:SALE_PRICE | str:PROD_SCALE | str:BUY_Q | str:BUY_G | "
                                      "str:P_LOWQTY | str:PROVIDER_ID | str:PROVIDER_NAME"));
    // The barcode is a str although it consists of digits, while the prices are numbers: 10.07
    // arrives as a float and 15 as an int.
    QCOMPARE(lines[2], QStringLiteral("str:A010001 | str:統一麥香紅茶 375ml | str:4710748858233 | str:PKG | float:10.07 | "
                                      "str:Black Tea 375ml | int:15 | str:24入/箱 | int:1 | int:0 | int:1 | str:S001 | "
                                      "str:統一企業股份有限公司"));
    // The prefix ends just after the fifth column, whose place between the bars is empty.
    QVERIFY2(lines[3].startsWith(QStringLiteral("str:A010002 | str:統一麥香奶茶 375ml | str:4710840381899 | str:PKG |  | ")),
             qPrintable(lines[3]));
    // This is the last line but one, because the output ends in a line break and split() leaves an
    // empty string after it. Freezing at A3 keeps rows 1 and 2 in view; outline 1 is the grouping
    // of the names row.
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("outline 1 freeze A3 title 商品"));
}

void TestProductExport::scopeAndSearch_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // The expected codes come from a select run on the same database, so the cases hold no list
    // that a change of demo.sql would make stale.
    QTest::addColumn<QString>("expected"); // a select of the PROD_IDs expected, in order

    QTest::newRow("category") << false << QString() << QString()
                              << "select PROD_ID from PRODUCT where PD_ITEMID = 'A01' order by PROD_ID";
    QTest::newRow("group") << true << QString() << QString()
                           << "select PROD_ID from PRODUCT where PD_ITEMID in (select PD_ITEMID from PROD_ITEM "
                              "where PD_GRPID = '1') order by PROD_ID";
    QTest::newRow("name begins with, in the category")
        << false << "PROD_NAME" << "統一麥香"
        << "select PROD_ID from PRODUCT where PD_ITEMID = 'A01' and PROD_NAME starting with '統一麥香' order by PROD_ID";
    // The search text is in mixed case on purpose; the expected side compares upper case with
    // upper case.
    QTest::newRow("any letter case, in the group")
        << true << "E_NAME" << "gREEN"
        << "select PROD_ID from PRODUCT where PD_ITEMID in (select PD_ITEMID from PROD_ITEM where PD_GRPID = '1') "
           "and upper(E_NAME) starting with 'GREEN' order by PROD_ID";
    QTest::newRow("a column not exported") << false << "PROVIDER_ID" << "s001"
                                           << "select PROD_ID from PRODUCT where PD_ITEMID = 'A01' and "
                                              "PROVIDER_ID = 'S001' order by PROD_ID";
    // Expects an export of 0 products that still succeeds and leaves a readable file without data
    // rows.
    QTest::newRow("nothing found") << false << "PROD_ID" << "ZZ"
                                   << "select PROD_ID from PRODUCT where 1 = 0";
}

void TestProductExport::scopeAndSearch()
{
    QFETCH(bool, group);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    ExportRequest r = request(QStringLiteral("scope.csv"), SheetFormat::Csv);
    r.scope = group ? ExportRequest::Scope::Group : ExportRequest::Scope::Category;
    r.matchField = field;
    r.matchText = text;
    // Narrows the columns so that the one searched is not among them. PROD_ID stays first, as
    // firstColumn() needs.
    if (field == QLatin1String("PROVIDER_ID"))
        r.fields = {QStringLiteral("PROD_ID"), QStringLiteral("PROD_NAME")};
    QStringList ids;
    SqlQuery q(*conn);
    q.setSql(expected);
    q.open();
    while (q.next())
        ids << q.value(0).toString();
    QCOMPARE(ProductExport(*conn).write(r), ids.size());
    // Comparing lists checks the order too, not just which products were taken.
    QCOMPARE(firstColumn(r.path), ids);
    if (field == QLatin1String("PROVIDER_ID")) {
        const std::unique_ptr<RowReader> reader = RowReader::open(r.path);
        QVector<Cell> row;
        QVERIFY(reader->nextRow(row));
        QCOMPARE(row.size(), 2); // the column searched is not written
    }
}

void TestProductExport::cancelLeavesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("atTheEnd"); // while the file is packed, after the last row
    QTest::newRow("xlsx, in the rows") << QStringLiteral("cancel.xlsx") << false;
    QTest::newRow("csv, in the rows") << QStringLiteral("cancel.csv") << false;
    QTest::newRow("xlsx, at the end") << QStringLiteral("cancel.xlsx") << true;
    QTest::newRow("csv, at the end") << QStringLiteral("cancel.csv") << true;
}

// A cancel in the middle: the old file stays as it was, nothing else is left beside it.
void TestProductExport::cancelLeavesNoFile()
{
    QFETCH(QString, name);
    QFETCH(bool, atTheEnd);
    // A folder of its own, so that the listing at the end shows what this export left and not the
    // files of other tests.
    QTemporaryDir folder;
    // Adds products X00001 to X03000, enough for the export to report progress several times. The
    // system table crossed with itself merely supplies sufficient rows to number.
    execSql(*conn, "insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID) "
                   "select 'X' || lpad(n, 5, '0'), '大量', 'A01' from (select row_number() over () as n "
                   "from rdb$types a cross join rdb$types b rows 3000) t");
    ExportRequest r = request(name, SheetFormat(*formatOfPath(name)));
    r.path = folder.filePath(name);
    QVERIFY(writeBytes(r.path, "old"));
    QList<int> steps;
    bool aborted = false;
    try {
        // Returning false from the callback asks for the cancel, which write() turns into an Abort
        // exception. In the rows the answer is false from 1500 on; at the end it is false just for
        // the step that completes the file.
        ProductExport(*conn).write(r, [&](int done, int total, const QString &what) {
            if (atTheEnd)
                return what != QStringLiteral("完成檔案");
            steps << done;
            // A call without a known total is never used to cancel. Otherwise 0, 500 and 1000 go
            // on and 1500 stops.
            return !(total > 0 && done >= 1500);
        });
    } catch (const Abort &) {
        aborted = true;
    }
    QVERIFY(aborted);
    // Nothing after 1500 also shows that the callback is not called again once it has said no.
    if (!atTheEnd)
        QCOMPARE(steps, (QList<int>{0, 500, 1000, 1500}));
    QCOMPARE(bytesOf(r.path), QByteArray("old"));
    // Hidden files are listed too, so a scratch file with a leading dot would be found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestProductExport::dialogRefuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("match");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no name") << QStringLiteral("") << false << QStringLiteral("warning: 請輸入要匯出的檔名。");
    QTest::newRow("a folder that is not there")
        << QStringLiteral("nowhere/a.xlsx") << false
        << QStringLiteral("warning: 資料夾「%1」不存在。").arg(dir.filePath(QStringLiteral("nowhere")));
    QTest::newRow("a search without its text") << QStringLiteral("a.xlsx") << true
                                               << QStringLiteral("warning: 請輸入要搜尋的文字，或取消「只匯出搜尋到的商品」。");
}

// What the dialog will not take stays in the dialog, with a word on what is missing.
void TestProductExport::dialogRefuses()
{
    QFETCH(QString, file);
    QFETCH(bool, match);
    QFETCH(QString, warning);
    ExportContext context;
    context.categoryId = QStringLiteral("A01");
    context.groupId = QStringLiteral("1");
    context.folder = dir.path();
    ProductExportDialog dialog(context);
    // An empty name has to be passed on as it is, because filePath() of an empty name gives the
    // folder itself.
    dialog.fileName->setText(file.isEmpty() ? QString() : dir.filePath(file));
    dialog.matchOnly->setChecked(match);
    // Called directly, without showing the dialog. A refused accept() returns without closing, so
    // the result keeps its initial value, Rejected.
    dialog.accept();
    QCOMPARE(dialogs.shown, QStringList{warning});
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// The menu item, after every other item of the list's menu; the dialog, which asks before it
// replaces a file and stays open when the user says no.
void TestProductExport::throughTheMenu()
{
    // Has to be there before the window is created, since the window opens its own connection.
    QVERIFY(db->writeConnectionDefinition(dir.path()));
    TFormProdItem w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList items;
    for (QAction *a : child<QMenu>(w, "PopupMenu3")->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items.mid(0, 7), (QStringList{"刪除資料", "物料組合", "-", "新增商品", "-", "更新所有上層成本…", "匯出商品…"}));
    QVERIFY(items.indexOf(QStringLiteral("匯出商品…")) < items.indexOf(QStringLiteral("匯入商品…")));

    const QString path = dir.filePath(QStringLiteral("menu.csv"));
    QVERIFY(writeBytes(path, "old"));
    // One reply for each of the two clicks on the export button: first keep the old file, then
    // replace it.
    dialogs.answers = {false, true};
    QString scopeShown;
    int round = 0;
    QTimer poll;
    // The dialog is modal and runs its own event loop inside the menu call below, so the timer has
    // to drive it from within and must be started beforehand.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<ProductExportDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (round == 0) {
            scopeShown = dialog->scopeCategory->text() + u'|' + dialog->scopeGroup->text();
            dialog->format->setCurrentIndex(2); // CSV, Big5
            // Typed without an extension; the file is expected as menu.csv, so the dialog has to
            // add it from the format chosen.
            dialog->fileName->setText(dir.filePath(QStringLiteral("menu")));
            dialog->matchOnly->setChecked(true);
            dialog->matchField->setCurrentIndex(dialog->matchField->findData(QStringLiteral("PROD_NAME")));
            dialog->matchText->setText(QStringLiteral("統一純喫茶"));
        }
        // Rounds 0 and 1 click. The second click finds the dialog only if the "no" left it open,
        // and it uses the fields filled in round 0.
        if (round++ < 2)
            QTest::mouseClick(dialog->exportButton, Qt::LeftButton); // no, then yes
        else
            poll.stop();
    });
    poll.start(20);
    QVERIFY(chooseFromMenu(child<DBGrid>(w, "DBGrid3"), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "MenuExport")));
    QVERIFY(QTest::qWaitFor([&] { return dialogs.count("message") > 0; }));
    poll.stop();
    QCOMPARE(scopeShown, QStringLiteral("目前類別：A01 飲料類|整個組別：1 食品雜貨"));
    const QString confirm = QStringLiteral("confirm: 檔案「%1」已經存在，要取代它嗎？").arg(path);
    // The same question twice, then the result: the whole list in order, so an extra box would
    // fail too.
    QCOMPARE(dialogs.shown, (QStringList{confirm, confirm, QStringLiteral("message: 已匯出 2 筆商品到「%1」。").arg(path)}));
    QCOMPARE(firstColumn(path), (QStringList{"A010004", "A010005"}));
    QVERIFY(!bytesOf(path).startsWith("\xEF\xBB\xBF")); // Big5: no mark
}

// The file (and the catalogue) holds what is stored: a change of the list the database refused
// and the user kept is not in it, so the user is told which rows and chooses; the kept change
// stays either way.
void TestProductExport::keptChangesAreNamed_data()
{
    // Chooses the way in: the button that prints the catalogue, or the export item of the menu.
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("goOn");
    QTest::newRow("export, No stays") << false << false;
    QTest::newRow("export, Yes exports what is stored") << false << true;
    QTest::newRow("catalogue, No stays") << true << false;
}

void TestProductExport::keptChangesAreNamed()
{
    QFETCH(bool, print);
    QFETCH(bool, goOn);
    QVERIFY(db->writeConnectionDefinition(dir.path()));
    TFormProdItem w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ClientDataSet &products = productSet(w);
    QVERIFY(products.active() && !products.isEmpty());
    const QString id = products.fieldByName(QStringLiteral("PROD_ID"))->asString();
    {
        // A second connection changes the row behind the window's back, so that the window's own
        // post below is refused.
        const std::unique_ptr<Connection> other = db->connected();
        execSql(*other, QStringLiteral("update PRODUCT set SALE_PRICE = 77 where PROD_ID = '%1'").arg(id));
    }
    products.edit();
    products.fieldByName(QStringLiteral("SALE_PRICE"))->setValue(99.0);
    // The reply is queued before post(), which asks its question while it runs.
    dialogs.answers << false; // keep what was typed
    products.post();
    QCOMPARE(products.changeCount(), 1);
    // Drops the texts of the refused post, so that the first text looked at below comes from the
    // export or the catalogue.
    dialogs.shown.clear();

    // The flag becomes 0 or 1 in the name, so a file exported by the "Yes" case cannot be mistaken
    // for one from a "No" case in the shared folder.
    const QString path = dir.filePath(QStringLiteral("kept-%1.csv").arg(goOn));
    dialogs.answers << goOn;
    bool dialogShown = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<ProductExportDialog *>(QApplication::activeModalWidget())) {
            poll.stop();
            dialogShown = true;
            dialog->format->setCurrentIndex(1); // CSV, UTF-8
            dialog->fileName->setText(path);
            QTest::mouseClick(dialog->exportButton, Qt::LeftButton);
        }
    });
    poll.start(20);
    if (print)
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
    else
        QVERIFY(chooseFromMenu(child<DBGrid>(w, "DBGrid3"), 0, child<QMenu>(w, "PopupMenu3"),
                               child<QAction>(w, "MenuExport")));
    // Only after a "Yes" is there a closing message to wait for.
    if (goOn)
        QVERIFY(QTest::qWaitFor([&] { return dialogs.count("message") > 0; }));
    poll.stop();
    QVERIFY2(!dialogs.shown.isEmpty(), "nothing said");
    QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("confirm: 商品清單中有 1 筆修改沒有存入資料庫:\n%1 ").arg(id)),
             qPrintable(dialogs.shown.first()));
    QVERIFY2(dialogs.shown.first().contains(QStringLiteral("不含這些修改")), qPrintable(dialogs.shown.first()));
    // The question alone, or the question and the closing message.
    QCOMPARE(dialogs.shown.size(), goOn ? 2 : 1);
    QCOMPARE(dialogShown, goOn);
    QCOMPARE(QFile::exists(path), goOn);
    QCOMPARE(products.changeCount(), 1);
    // The typed 99 is still in the list, neither lost nor replaced by the 77 of the other
    // connection.
    QCOMPARE(products.fieldByName(QStringLiteral("SALE_PRICE"))->asFloat(), 99.0);
}

// The test class is declared in a .cpp, so its moc output is included at the end.
QTEST_MAIN(TestProductExport)
#include "tst_productexport.moc"
