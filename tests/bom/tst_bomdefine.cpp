// The bill-of-materials window driven through real keys and clicks on a temporary database:
// entering components, subtotals and totals, inserted keys, copying, deleting, the add-on
// costs and the cost written to the product. The database is read back through a connection
// of the test's own.
#include "access/Connection.h"
#include "access/SqlQuery.h"
#include "bom/AggregateEdit.h"
#include "bom/TFormBomDefine.h"
#include "search/TFormSearchData.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "support/Sql.h"
#include "support/SearchDialogDriver.h"
#include "support/TestDatabase.h"
#include "support/TestInput.h"
#include "support/WindowSuite.h"
#include "widgets/DBGrid.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::bom;
using namespace prodmaster::search;

namespace {

// A parent A (cost 99) and B whose bill has two lines; components C10 (barcode 4710), C20,
// C100, NC without a cost, and X1 whose barcode is C10's code.
const char *const fixture[] = {
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('A', '組合品', 99)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('B', '禮盒', 50)",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST) values ('C10', '4710', '砂糖', 'KG', 10)",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST) values ('C20', '4720', '麵粉', 'KG', 20)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, UNITNAME, STD_COST) values ('C100', '奶油', 'BOX', 100)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, UNITNAME) values ('NC', '清水', 'L')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST) values ('X1', 'C10', '假貨', 'PCS', 7)",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, KEYINTIME) "
    "values ('B', 'C20', 'C20', 3, 2, 20, '250314-093005 001')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, KEYINTIME) "
    "values ('B', 'C10', '4710', 5, 4, 10, '250314-093005 002')",
};

// These are the grid's model column numbers, in display order; moving a column in the window means
// moving its name here.
enum { ColRecId, ColCode, ColName, ColQty, ColUnit, ColCost, ColSubtotal, ColRatio, ColRemark };

} // namespace

class TestBomDefine : public QObject, protected WindowSuite
{
    Q_OBJECT

    std::unique_ptr<TFormBomDefine> w;
    SearchDialogDriver searchDialog;

    // Presses the ellipsis of the component cell of the row.
    void pressEllipsis(int row)
    {
        clickCell(lines(), row, ColCode);
        // The cell is measured after the click, and the second click lands 6 pixels inside its
        // right edge, at mid-height, where the button sits.
        const QRect cell = lines()->visualRect(lines()->model()->index(row, ColCode));
        QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 6, cell.center().y()));
        settle();
    }

    void rates(const QList<QVariant> &factors)
    {
        for (int i = 0; i < factors.size(); ++i) {
            SqlQuery q(*conn);
            q.setSql(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values (:A, :B, :C)"));
            q.setParam(QStringLiteral("A"), QStringLiteral("R%1").arg(i));
            q.setParam(QStringLiteral("B"), QStringLiteral("費用%1").arg(i));
            q.setParam(QStringLiteral("C"), factors[i]);
            q.exec();
        }
    }

    bool openBom(const QString &id, const QString &name = QString())
    {
        w = std::make_unique<TFormBomDefine>();
        w->Ed_Prodid->setText(id);
        w->Ed_ProdName->setText(name);
        w->show();
        w->activateWindow();
        return QTest::qWaitForWindowActive(w.get());
    }
    DBGrid *lines() const { return child<DBGrid>(w, "DBGrid1"); }
    ClientDataSet &bomLines() const { return *lines()->clientDataSet(); }
    ClientDataSet &addOns() const { return *child<DBGrid>(w, "DBGrid2")->clientDataSet(); }
    QString line(const char *name) const { return bomLines().fieldByName(QLatin1String(name))->asString(); }

    // Goes to the cell (a click, unless it is current: a click there would open its editor
    // after a while) and types over it, then Enter (on to the next column).
    bool typeCell(int row, int column, const QString &text)
    {
        if (lines()->currentIndex() != lines()->model()->index(row, column))
            clickCell(lines(), row, column);
        lines()->setFocus();
        settle();
        if (text.isEmpty()) {
            if (!key(Qt::Key_F2) || !retype(QString()))
                return false;
        } else if (!typeText(text)) {
            return false;
        }
        const bool ok = key(Qt::Key_Return);
        settle();
        return ok;
    }
    // Enter on the remark, the last column: on to the next row, which posts this one.
    bool postLine(int row)
    {
        clickCell(lines(), row, ColRemark);
        settle();
        key(Qt::Key_Return);
        settle();
        // The new row Enter opens below is left again untouched.
        if (bomLines().state() == DataSetState::Insert && !bomLines().modified() && bomLines().currentIndex() == row + 1) {
            key(Qt::Key_Escape);
            settle();
        }
        return bomLines().state() == DataSetState::Browse;
    }
    bool newLine()
    {
        clickCell(lines(), 0, ColCode);
        return chooseFromMenu(lines(), 0, child<QMenu>(w, "PopupMenu1"), child<QAction>(w, "N1")) && bomLines().state() == DataSetState::Insert;
    }

private slots:
    void initTestCase() { QVERIFY(useOwnSettings()); }

    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        QVERIFY(startOn(fixture));
        QFile::remove(TFormSearchData::settingsPath());
        searchDialog.reset();
    }

    void cleanup()
    {
        searchDialog.reset();
        w.reset();
        finish();
    }

    // ------------------------------------------------------------ entering a line

    void enterLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("ratio"); // empty: the ratio erased
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("unitCost");
        QTest::addColumn<QString>("subtotal");
        QTest::addColumn<QString>("total");

        QTest::newRow("3 x 10 / 4") << "C10" << "3" << "4" << "C10" << "砂糖" << 10.0 << "7.5" << "7.50";
        QTest::newRow("a barcode names its product") << "4710" << "2" << "1" << "C10" << "砂糖" << 10.0 << "20" << "20.00";
        QTest::newRow("one's code and another's barcode: the code") << "C10" << "1" << "1" << "C10" << "砂糖" << 10.0 << "10"
                                                                    << "10.00";
        QTest::newRow("an empty ratio counts as 1 in the total too") << "C20" << "3" << "" << "C20" << "麵粉" << 20.0 << "60"
                                                                      << "60.00";
        QTest::newRow("a component without a cost costs 0") << "NC" << "5" << "2" << "NC" << "清水" << 0.0 << "0" << "0.00";
    }
    void enterLine()
    {
        QFETCH(QString, typed);
        QFETCH(QString, quantity);
        QFETCH(QString, ratio);
        QFETCH(QString, component);
        QFETCH(QString, name);
        QFETCH(double, unitCost);
        QFETCH(QString, subtotal);
        QFETCH(QString, total);
        QVERIFY(openBom(QStringLiteral("A"), QStringLiteral("組合品")));
        QVERIFY(newLine());
        QVERIFY(typeCell(0, ColCode, typed));
        QCOMPARE(lines()->currentIndex().column(), ColName); // Enter moves on as Tab
        QCOMPARE(line("DE_PRODID"), component);
        QCOMPARE(line("TEMPPRODID"), typed);
        QVERIFY(typeCell(0, ColQty, quantity));
        QVERIFY(typeCell(0, ColRatio, ratio));
        QCOMPARE(lines()->model()->index(0, ColSubtotal).data().toString(), subtotal);
        QVERIFY(postLine(0));
        QVERIFY(dialogs.shown.isEmpty());

        QCOMPARE(child<AggregateEdit>(w, "DBEdit1")->text(), total);
        QCOMPARE(child<AggregateEdit>(w, "DBEdit2")->text(), quantity);
        QCOMPARE(lines()->model()->index(0, ColRecId).data().toString(), QStringLiteral("1"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'A'")).toInt(), 1);
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select DE_PRODID, TEMPPRODID, DE_PRODNAME, DE_COST, SUB_AMT, DE_QTY, DIV_C, ITEM_CHG "
                                "from PD_BOM where PROD_ID = 'A'"));
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), component);
        QCOMPARE(q.value(1).toString(), typed);
        QCOMPARE(q.value(2).toString(), name);
        QCOMPARE(q.value(3).toDouble(), unitCost);
        QCOMPARE(q.value(4).toDouble(), subtotal.toDouble());
        QCOMPARE(q.value(5).toDouble(), quantity.toDouble());
        QCOMPARE(q.value(6).isNull(), ratio.isEmpty());
        QCOMPARE(q.value(7).toString(), QStringLiteral("N"));
        q.close();

        // "更新" writes the total (no add-ons) as the product's cost.
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(w, "Ed_Total")->text(), total);
        QCOMPARE(cost(QStringLiteral("A")), total.toDouble());
    }

    void refusedEntries_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // the one box
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("kept");
        QTest::newRow("unknown code") << int(ColCode) << "NOPE" << "warning: 代號錯誤!" << "TEMPPRODID" << "";
        QTest::newRow("ratio 0") << int(ColRatio) << "0" << "warning: 採購比例不可為 0!" << "DIV_C" << "1";
        // A scanner's 25 characters in a 20-byte column: never cut into another product's code.
        QTest::newRow("a code longer than the column") << int(ColCode) << "4710000000000000000000001"
                                                       << "warning: 子項品號只能存放 20 個位元組，「4710000000000000000000001」有 25 個位元組，請重新輸入。"
                                                       << "TEMPPRODID" << "";
        // Refused by the field before any look-up, never sent as "?"; bad input, so a warning.
        QTest::newRow("a character Big5 cannot hold") << int(ColCode) << "C10堃"
                                                      << "warning: 子項品號含有 Big5 無法儲存的字元「堃」(U+5803)，請改用其他字。"
                                                      << "TEMPPRODID" << "";
    }
    void refusedEntries()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, field);
        QFETCH(QString, kept);
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(newLine());
        QVERIFY(typeCell(0, column, typed));
        QCOMPARE(dialogs.shown, QStringList{shown});
        QCOMPARE(line(field.toLatin1().constData()), kept);
        QVERIFY(lines()->isEditingCell()); // the typed text stays for correction
        QCOMPARE(bomLines().state(), DataSetState::Insert);
        QVERIFY(key(Qt::Key_Escape)); // the cell
        QVERIFY(key(Qt::Key_Escape)); // the new line
        QVERIFY(key(Qt::Key_Escape)); // nothing more: the window stays
        settle();
        QVERIFY(w->isVisible());
        QCOMPARE(bomLines().state(), DataSetState::Browse);
        QCOMPARE(bomLines().recordCount(), 0);
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'A'")).toInt(), 0);
    }

    // Numbers whose subtotal cannot be made: one warning naming the field, the line keeps
    // what it had, and the window goes on (and paints).
    void overflowingNumbersRefused_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("quantity 1e308") << int(ColQty) << "1e308" << "數量";
        QTest::newRow("quantity -1e308") << int(ColQty) << "-1e308" << "數量";
        QTest::newRow("ratio 1e-310") << int(ColRatio) << "1e-310" << "採購比例";
    }
    void overflowingNumbersRefused()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(newLine());
        QVERIFY(typeCell(0, ColCode, QStringLiteral("C10")));
        QVERIFY(typeCell(0, column, typed));
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown[0].startsWith(QStringLiteral("warning: ") + label + QStringLiteral("不能是「") + typed),
                 qPrintable(dialogs.shown[0]));
        QVERIFY(lines()->isEditingCell());
        QVERIFY(!w->grab().isNull());
        QVERIFY(key(Qt::Key_Escape)); // the cell goes back to its value
        QVERIFY(postLine(0));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(scalar(QStringLiteral("select DE_QTY * DIV_C from PD_BOM where PROD_ID = 'A'")).toDouble(), 1.0);
        QCOMPARE(child<AggregateEdit>(w, "DBEdit1")->text(), QStringLiteral("10.00"));
    }

    // The bill of a product whose code (from a suite whose PRODUCT codes are wider) does not
    // fit the bill's column: such a product can have no lines. The bill opens empty, without a
    // box and without writing a cost; every way of starting a line is refused with one box
    // naming the widths, and nothing is stored.
    void codeWiderThanTheBillsColumn_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("插入") << "menu";
        QTest::newRow("the grid's Insert key") << "key";
        QTest::newRow("複製從") << "copy";
    }
    void codeWiderThanTheBillsColumn()
    {
        QFETCH(QString, start);
        useWideSuiteTables(*conn);
        const QString id = QStringLiteral("PRD-0000-0000-0000-0023"); // 23 bytes: fits PRODUCT, not PD_BOM
        QVERIFY(openBom(id));
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(bomLines().recordCount(), 0);
        QCOMPARE(cost(id), 120.0);
        if (start == u"menu") {
            QVERIFY(chooseFromMenu(lines(), 0, child<QMenu>(w, "PopupMenu1"), child<QAction>(w, "N1")));
        } else if (start == u"key") {
            lines()->setFocus();
            QVERIFY(key(Qt::Key_Insert));
        } else {
            QVERIFY(typeInto(child<QLineEdit>(w, "Edit1"), QStringLiteral("B")));
            QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        }
        settle();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 商品代號「PRD-0000-0000-0000-0023」有 23 個位元組，"
                                                           "物料組合的商品代號只能存放 20 個位元組，這個商品不能新增物料。")});
        QCOMPARE(bomLines().state(), DataSetState::Browse);
        QCOMPARE(bomLines().recordCount(), 0);
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM")).toInt(), 2); // B's lines only
        QVERIFY(w->isVisible());
    }

    // Another desk changed a line after this window read it (its roll-up wrote a new cost):
    // the save is refused in Chinese and the user reverts or keeps; other lines still save;
    // closing asks before a kept line would be dropped.
    void lineChangedByAnotherDesk_data()
    {
        QTest::addColumn<bool>("revert");
        QTest::newRow("back to what is stored") << true;
        QTest::newRow("kept to correct") << false;
    }
    void lineChangedByAnotherDesk()
    {
        QFETCH(bool, revert);
        QVERIFY(openBom(QStringLiteral("B")));
        exec(QStringLiteral("update PD_BOM set DE_COST = 21 where PROD_ID = 'B' and DE_PRODID = 'C20'"));
        dialogs.answers << revert;
        QVERIFY(typeCell(0, ColQty, QStringLiteral("4")));
        postLine(0);
        settle();
        QCOMPARE(dialogs.count(QStringLiteral("confirm")), 1);
        const QString box = dialogs.shown.first();
        QVERIFY2(box.contains(QStringLiteral("物料「C20")) && box.contains(QStringLiteral("這筆資料已被其他使用者修改或刪除"))
                     && !box.contains(QStringLiteral("Record")),
                 qPrintable(box));
        QCOMPARE(bomLines().state(), DataSetState::Browse);
        const QModelIndex first = lines()->model()->index(0, ColQty);
        if (revert) {
            QCOMPARE(first.data().toString(), QStringLiteral("3"));
            QCOMPARE(lines()->model()->index(0, ColCost).data().toString(), QStringLiteral("21"));
            QCOMPARE(bomLines().changeCount(), 0);
        } else {
            QCOMPARE(first.data().toString(), QStringLiteral("4"));
            QCOMPARE(bomLines().changeCount(), 1);
            QVERIFY(first.data(Qt::BackgroundRole).isValid()); // marked as not stored
            QVERIFY(first.data(Qt::ToolTipRole).toString().contains(QStringLiteral("沒有存入資料庫")));
        }
        // Another line is not held up by the kept one.
        QVERIFY(typeCell(1, ColQty, QStringLiteral("6")));
        QVERIFY(postLine(1));
        QCOMPARE(scalar(QStringLiteral("select DE_QTY from PD_BOM where PROD_ID = 'B' and DE_PRODID = 'C10'")).toDouble(), 6.0);
        QCOMPARE(scalar(QStringLiteral("select DE_QTY from PD_BOM where PROD_ID = 'B' and DE_PRODID = 'C20'")).toDouble(), 3.0);
        if (revert)
            return;
        dialogs.shown.clear();
        dialogs.answers << false;
        w->close();
        settle();
        QVERIFY(w->isVisible());
        QCOMPARE(dialogs.count(QStringLiteral("confirm")), 1);
        QVERIFY2(dialogs.shown.first().contains(QStringLiteral("C20")), qPrintable(dialogs.shown.first()));
        dialogs.answers << true;
        w->close();
        settle();
        QVERIFY(!w->isVisible());
    }

    // A component another desk deletes between its look-up and the line's save is refused
    // in the transaction that stores the line: no line refers to a product that is gone.
    void componentDeletedMeanwhile()
    {
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(newLine());
        QVERIFY(typeCell(0, ColCode, QStringLiteral("C100")));
        exec(QStringLiteral("delete from PRODUCT where PROD_ID = 'C100'"));
        dialogs.answers << true; // back to what is stored: the new line goes
        postLine(0);
        settle();
        QCOMPARE(dialogs.count(QStringLiteral("confirm")), 1);
        QVERIFY2(dialogs.shown.first().contains(QStringLiteral("代號錯誤!")), qPrintable(dialogs.shown.first()));
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'A'")).toInt(), 0);
        QCOMPARE(bomLines().changeCount(), 0);
    }

    void lineWithoutComponentIsNotPosted()
    {
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(newLine());
        QVERIFY(typeCell(0, ColQty, QStringLiteral("2")));
        QVERIFY(!postLine(0));
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("error: 錯誤: Field '材料代號' must have a value")});
        QCOMPARE(bomLines().state(), DataSetState::Insert);
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'A'")).toInt(), 0);
    }

    // A line with an empty ratio in the database counts once in the total as in its subtotal;
    // one with ratio 0 (another program's) shows no subtotal and adds nothing.
    void totalsOfStoredLines()
    {
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, KEYINTIME) values ('A', 'C10', 2, 10, '1')"));
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C, KEYINTIME) values ('A', 'C20', 3, 20, 0, '2')"));
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C, KEYINTIME) values ('A', 'C20', 1, 20, 4, '3')"));
        QVERIFY(openBom(QStringLiteral("A")));
        QCOMPARE(columnTexts(lines(), ColSubtotal), (QStringList{"20", "", "5"}));
        QCOMPARE(columnTexts(lines(), ColRecId), (QStringList{"1", "2", "3"}));
        QCOMPARE(child<AggregateEdit>(w, "DBEdit1")->text(), QStringLiteral("25.00"));
        QCOMPARE(child<AggregateEdit>(w, "DBEdit2")->text(), QStringLiteral("6"));
        QCOMPARE(cost(QStringLiteral("A")), 25.0);
    }

    // ------------------------------------------------------------ picking the component

    void pickComponent_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("typedFirst"); // typed into the cell before its ellipsis is pressed
        QTest::newRow("accepted") << true << "";
        QTest::newRow("cancelled") << false << "";
        QTest::newRow("while typing an unknown code: the pick replaces it") << true << "ZZ";
    }
    void pickComponent()
    {
        QFETCH(bool, accept);
        QFETCH(QString, typedFirst);
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(newLine());
        searchDialog.whenOpens([&](TFormSearchData &d) {
            QCOMPARE(d.TableName, QStringLiteral("PRODUCT"));
            QCOMPARE(d.IniSection, QStringLiteral("PRODUCT"));
            QCOMPARE(d.FieldList, QStringLiteral("PROD_ID,PROD_BARCODE,PROD_NAME "));
            QCOMPARE(d.LookupSet->name(), QStringLiteral("CDS_SimpleProd"));
            QVERIFY(d.DataSrc && d.DataSrc != lines()->dataSource());
            // B is the product of a bill: not offered as a component.
            const QStringList offered = columnTexts(child<DBGrid>(d, "DBGrid1"), 0);
            QCOMPARE(offered, (QStringList{"A", "C10", "C100", "C20", "NC", "X1"}));
            clickCell(child<DBGrid>(d, "DBGrid1"), int(offered.indexOf(QStringLiteral("C20"))), 2);
            QTest::mouseClick(accept ? child<QToolButton>(d, "BTCMDOK") : child<QToolButton>(d, "BDCMDNOT"), Qt::LeftButton);
        });
        if (typedFirst.isEmpty()) {
            pressEllipsis(0);
        } else {
            clickCell(lines(), 0, ColCode);
            QVERIFY(typeText(lines(), typedFirst));
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor && lines()->isEditingCell() && editor->actions().size() == 1);
            editor->actions().first()->trigger();
            settle();
        }
        QCOMPARE(searchDialog.opened, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(FormSearchData.isNull());
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(line("TEMPPRODID"), accept ? QStringLiteral("C20") : QString());
        QCOMPARE(line("DE_PRODID"), accept ? QStringLiteral("C20") : QString());
        QCOMPARE(line("DE_PRODNAME"), accept ? QStringLiteral("麵粉") : QString());
        if (!accept)
            return;
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitFor([this] { return QApplication::activeWindow() == w.get(); }));
        QVERIFY(postLine(0));
        QCOMPARE(scalar(QStringLiteral("select DE_PRODID || '|' || cast(DE_COST as numeric(9,2)) from PD_BOM where PROD_ID = 'A'")).toString(),
                 QStringLiteral("C20|20.00"));
    }

    // Only the component's column has the pick.
    void noPickFromOtherColumns()
    {
        QVERIFY(openBom(QStringLiteral("B")));
        searchDialog.whenOpens({});
        clickCell(lines(), 0, ColQty);
        emit lines()->editButtonClicked(ColQty);
        settle();
        QCOMPARE(searchDialog.opened, 0);
        QVERIFY(FormSearchData.isNull());
    }

    // ------------------------------------------------------------ inserted keys

    void insertKeys_data()
    {
        QTest::addColumn<QString>("existing"); // empty: no line
        QTest::addColumn<int>("inserts");      // each before the line the last one gave
        QTest::addColumn<QString>("expected"); // empty: the current time's key
        QTest::newRow("empty list: the current time") << "" << 1 << "";
        QTest::newRow("000 gives -001, then -001 again") << "250314-093005 000" << 2 << "250314-093005 -001";
        QTest::newRow("a key without a blank") << "250314-093005" << 1 << " 249";
    }
    void insertKeys()
    {
        QFETCH(QString, existing);
        QFETCH(int, inserts);
        QFETCH(QString, expected);
        if (!existing.isEmpty())
            exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, KEYINTIME) "
                                "values ('A', 'C20', 'C20', 1, 1, 20, '%1')").arg(existing));
        QVERIFY(openBom(QStringLiteral("A")));
        for (int i = 0; i < inserts; ++i) {
            QVERIFY(newLine());
            QCOMPARE(bomLines().currentIndex(), 0); // before the current line
            QVERIFY(typeCell(0, ColCode, QStringLiteral("C10")));
            QVERIFY(postLine(0));
        }
        const QStringList keys = column(QStringLiteral("select KEYINTIME from PD_BOM where DE_PRODID = 'C10' and PROD_ID = 'A'"));
        QCOMPARE(keys.size(), inserts);
        for (const QString &k : keys) {
            if (expected.isEmpty())
                QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}-\\d{6} \\d{3}$")).match(k).hasMatch(), qPrintable(k));
            else
                QCOMPARE(k, expected);
        }
        // Loaded again, the inserted lines come before the one they were inserted before.
        if (!existing.isEmpty()) {
            QVERIFY(openBom(QStringLiteral("A")));
            QCOMPARE(columnTexts(lines(), ColCode).last(), QStringLiteral("C20"));
        }
    }

    // ------------------------------------------------------------ copy and delete

    void copyFromAnotherProduct()
    {
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(typeInto(child<QLineEdit>(w, "Edit1"), QStringLiteral("B")));
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        settle();
        QVERIFY(dialogs.shown.isEmpty());
        // Only the code is taken over: quantities and ratios start at 1; name and cost come
        // from the products as they are now.
        QCOMPARE(columnTexts(lines(), ColCode), (QStringList{"C20", "4710"}));
        QCOMPARE(columnTexts(lines(), ColQty), (QStringList{"1", "1"}));
        QCOMPARE(columnTexts(lines(), ColRatio), (QStringList{"1", "1"}));
        QCOMPARE(columnTexts(lines(), ColName), (QStringList{"麵粉", "砂糖"}));
        // Appending the second posted the first; the last stays open until posted.
        QCOMPARE(bomLines().state(), DataSetState::Insert);
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'A'")).toInt(), 1);
        QVERIFY(postLine(1));
        QCOMPARE(column(QStringLiteral("select DE_PRODID || ':' || DE_QTY || ':' || DIV_C from PD_BOM where PROD_ID = 'A' "
                                       "order by KEYINTIME, DE_PRODID desc")),
                 (QStringList{"C20:1.000000000000000:1.000000000000000", "C10:1.000000000000000:1.000000000000000"}));
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'B'")).toInt(), 2);
    }

    // Enter in the copy box presses no button (neither the copy nor "更新").
    void enterInCopyBoxPressesNothing()
    {
        QVERIFY(openBom(QStringLiteral("A")));
        exec(QStringLiteral("update PRODUCT set STD_COST = 5 where PROD_ID = 'A'"));
        QVERIFY(typeInto(child<QLineEdit>(w, "Edit1"), QStringLiteral("B")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QVERIFY(w->isVisible());
        QCOMPARE(bomLines().recordCount(), 0);
        QCOMPARE(cost(QStringLiteral("A")), 5.0);
    }

    void copyStopsAtUnknownCode()
    {
        exec(QStringLiteral("update PD_BOM set TEMPPRODID = 'GONE' where PROD_ID = 'B' and DE_PRODID = 'C20'"));
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, KEYINTIME) values ('B', 'C10', 'C10', '0')"));
        QVERIFY(openBom(QStringLiteral("A")));
        QVERIFY(typeInto(child<QLineEdit>(w, "Edit1"), QStringLiteral("B")));
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        settle();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 代號錯誤!")});
        QCOMPARE(columnTexts(lines(), ColCode), (QStringList{"C10", ""})); // the third is never appended
        QCOMPARE(bomLines().state(), DataSetState::Insert);
        QCOMPARE(scalar(QStringLiteral("select count(*) from PD_BOM where PROD_ID = 'A'")).toInt(), 1);
    }

    void deleteLine_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void deleteLine()
    {
        QFETCH(bool, answer);
        QVERIFY(openBom(QStringLiteral("B")));
        clickCell(lines(), 1, ColCode);
        dialogs.answers << answer;
        QVERIFY(chooseFromMenu(lines(), 1, child<QMenu>(w, "PopupMenu1"), child<QAction>(w, "N2")));
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("confirm: 確定刪除該資料..?")});
        QCOMPARE(column(QStringLiteral("select DE_PRODID from PD_BOM where PROD_ID = 'B' order by KEYINTIME")),
                 answer ? QStringList{"C20"} : (QStringList{"C20", "C10"}));
        QCOMPARE(bomLines().changeCount(), 0);
        QCOMPARE(child<AggregateEdit>(w, "DBEdit1")->text(), answer ? QStringLiteral("30.00") : QStringLiteral("42.50"));
    }

    // ------------------------------------------------------------ costs

    void addOnCosts_data()
    {
        QTest::addColumn<QList<QVariant>>("factors");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<QList<double>>("running");
        QTest::addColumn<QString>("shown");
        QTest::newRow("100 with 0.05 and 0.1") << QList<QVariant>{0.05, 0.1} << QList<double>{5, 10} << QList<double>{105, 115}
                                               << "115.0";
        QTest::newRow("factor 5 is five times, not 5%") << QList<QVariant>{5.0} << QList<double>{500} << QList<double>{600}
                                                         << "600.0";
        QTest::newRow("no add-ons") << QList<QVariant>{} << QList<double>{} << QList<double>{} << "100.0";
    }
    void addOnCosts()
    {
        QFETCH(QList<QVariant>, factors);
        QFETCH(QList<double>, amounts);
        QFETCH(QList<double>, running);
        QFETCH(QString, shown);
        rates(factors);
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C, KEYINTIME) values ('A', 'C100', 1, 100, 1, '1')"));
        QVERIFY(openBom(QStringLiteral("A")));
        // Twice "更新" gives what loading gave.
        for (int press = 0; press < 3; ++press) {
            QCOMPARE(child<QLineEdit>(w, "Ed_Total")->text(), QStringLiteral("100.00"));
            QCOMPARE(child<QLineEdit>(w, "Ed_TotalCost")->text(), shown);
            QCOMPARE(cost(QStringLiteral("A")), shown.toDouble());
            QCOMPARE(addOns().recordCount(), int(factors.size()));
            for (int i = 0; i < factors.size(); ++i) {
                QCOMPARE(addOns().valueAt(i, 3).toDouble(), amounts[i]);
                QCOMPARE(addOns().valueAt(i, 4).toDouble(), running[i]);
            }
            exec(QStringLiteral("update PRODUCT set STD_COST = 1 where PROD_ID = 'A'"));
            QTest::mouseClick(child<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        }
        QVERIFY(dialogs.shown.isEmpty());
    }

    // Sums that take every digit of a double ("642.4110000000001") are read whole in the add-on
    // list, inside the window, and so are the lines' figures and codes.
    void figuresShownWhole()
    {
        rates({0.03, 0.02, 0.05});
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DE_COST, DIV_C, KEYINTIME) "
                            "values ('A', 'C100', 'C100', 1, 623.7, 1, '1')"));
        QVERIFY(openBom(QStringLiteral("A")));
        DBGrid *sums = child<DBGrid>(w, "DBGrid2");
        QCOMPARE(columnTexts(sums, 4), (QStringList{"642.4110000000001", "654.8850000000001", "686.0700000000002"}));
        settle();
        QCOMPARE(cutValues(sums), QStringList());
        QVERIFY(sums->columnViewportPosition(4) + sums->columnWidth(4) <= sums->viewport()->width());
        QCOMPARE(cutValues(lines()), QStringList());
    }

    void emptyFactorLeavesCostUnwritten()
    {
        rates({0.05, QVariant(), 0.1});
        exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C, KEYINTIME) values ('A', 'C100', 1, 100, 1, '1')"));
        QVERIFY(openBom(QStringLiteral("A")));
        QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
        QVERIFY(dialogs.shown.value(0).contains(QStringLiteral("費用1")));
        QCOMPARE(child<QLineEdit>(w, "Ed_Total")->text(), QStringLiteral("100.00"));
        QCOMPARE(child<QLineEdit>(w, "Ed_TotalCost")->text(), QString());
        QCOMPARE(cost(QStringLiteral("A")), 99.0);
        QCOMPARE(addOns().state(), DataSetState::Browse);
        QCOMPARE(bomLines().recordCount(), 1); // the lines are there to be seen and changed
    }

    // Opening the window on a product without a bill shows 0.0 but keeps its cost.
    void productWithoutBillKeepsItsCost()
    {
        rates({0.05});
        QVERIFY(openBom(QStringLiteral("C10")));
        QCOMPARE(child<QLineEdit>(w, "Ed_Total")->text(), QString());
        QCOMPARE(child<QLineEdit>(w, "Ed_TotalCost")->text(), QStringLiteral("0.0"));
        QCOMPARE(cost(QStringLiteral("C10")), 10.0);
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(cost(QStringLiteral("C10")), 10.0);
        QVERIFY(dialogs.shown.isEmpty());
    }

    void rateNamesAndGrid()
    {
        exec(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '運費保險費用', 0.1)"));
        exec(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('02', 'A包裝材料費用', 0.2)"));
        QVERIFY(openBom(QStringLiteral("A")));
        // Cut to ten Big5 bytes, never inside a character.
        QCOMPARE(columnTexts(child<DBGrid>(w, "DBGrid2"), 1), (QStringList{"運費保險費", "A包裝材料"}));
        QCOMPARE(child<DBGrid>(w, "DBGrid2")->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("項目"));
        QCOMPARE(child<DBGrid>(w, "DBGrid2")->model()->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("金額"));
        for (int hidden : {0, 2, 3})
            QVERIFY(child<DBGrid>(w, "DBGrid2")->isColumnHidden(hidden));
        QCOMPARE(w->windowTitle(), QStringLiteral("物料組合"));
    }
};

QTEST_MAIN(TestBomDefine)
#include "tst_bomdefine.moc"
