// Bills of materials seen from the main window, through real keys and clicks on a temporary
// database: a product is deleted only while nothing refers to it, the bill window opens from
// the product list's menu, and "調整" carries a component's cost into every bill using it.
#include "access/Connection.h"
#include "access/SqlQuery.h"
#include "bom/TFormBomDefine.h"
#include "controls/DBSBtn.h"
#include "product/TFormProdItem.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "support/Sql.h"
#include "support/ProductWindow.h"
#include "support/TestDatabase.h"
#include "support/TestInput.h"
#include "support/WindowSuite.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::product;
using namespace prodmaster::controls;

namespace {

// Category A01 of group 1 (the window's first): P001 the component (cost 10), P002 free of
// references, P003 another component; M1 uses P001 once (2 ÷ 4), M2 twice beside P003.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '原料', '1')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('M1', '蛋糕', 1, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('M2', '麵包', 2, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('P001', '砂糖', 10, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('P002', '鹽', 5, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('P003', '麵粉', 20, 'A01')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) "
    "values ('M1', 'P001', 'P001', 2, 4, 10, 5, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) "
    "values ('M2', 'P001', 'P001', 1, 1, 10, 10, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) "
    "values ('M2', 'P001', 'P001', 3, null, 10, 30, '2')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, TEMPPRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) "
    "values ('M2', 'P003', 'P003', 1, 1, 20, 20, '3')",
    "insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.1)",
};

// Index of the product list's code column: rowOf() looks codes up in it, and the tests click there
// to make a product current.
enum { ColId = 1 };

} // namespace

// Each test starts from its own database holding the fixture, opens the product window into w and
// drives it by clicks, keys and menu actions. The answers to the expected questions are queued
// first, because the boxes come up while the click or key is still being handled. Afterwards a
// test compares what the user was told, what the database stores and what the window's data set
// still holds.
class TestBomProduct : public QObject, protected WindowSuite
{
    Q_OBJECT

    std::unique_ptr<TFormProdItem> w;

    // Every line using P001 as "parent:unit cost:subtotal", in a fixed order.
    QStringList p001Lines()
    {
        // Casting to two decimals gives both numbers one text form, as in "M1:10.00:5.00". M2 uses
        // P001 twice, so PROD_ID alone would leave the order of its two lines open; KEYINTIME
        // settles it.
        return column(QStringLiteral("select PROD_ID || ':' || cast(DE_COST as numeric(9,2)) || ':' || "
                                     "cast(SUB_AMT as numeric(9,2)) from PD_BOM where DE_PRODID = 'P001' order by PROD_ID, KEYINTIME"));
    }

    // Hands the outcome back for the caller to QVERIFY, since that macro leaves only the function
    // it stands in.
    bool openWindow() { return openProductWindow(w); }
    DBGrid *products() const { return child<DBGrid>(w, "DBGrid3"); }
    // Gives -1 for a code that is not listed, which deleteProduct() uses to see that a row has
    // gone. The texts are read again on every call, as rows move up after a deletion.
    int rowOf(const QString &id) const { return columnTexts(products(), ColId).indexOf(id); }

private slots:
    // A failure here makes Qt Test skip every test of the class, so none runs without its own
    // settings.
    void initTestCase() { QVERIFY(useOwnSettings()); }

    // Qt Test calls this before every data row as well, not just once per test function, so a
    // deletion or new cost in one row cannot reach the next.
    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        QVERIFY(startOn(fixture));
    }

    // Qt Test calls this after a failed check too, which is why closing down is not left to the
    // end of each test. The window is destroyed before finish() winds up the rest.
    void cleanup()
    {
        w.reset();
        finish();
    }

    // ------------------------------------------------------------ deletion guard

    void deleteProduct_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("reference"); // a statement run first, when set
        // One answer per question, in the order asked. A warning takes none: the refused rows list
        // two boxes but queue a single answer.
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("byKey");         // the grid's own Ctrl+Delete instead of the menu
        // Every box in order, as its kind, a colon and its text; a missing, extra or reordered box
        // fails the row.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("deleted");

        // The guard works between the two questions: a refused product gets the first question and
        // the warning, and only a free one reaches the second.
        const QString ask = QStringLiteral("confirm: 確定刪除該資料..?");
        const QString again = QStringLiteral("confirm: 確定刪除該筆資料.  Exit now?");
        const QString refused = QStringLiteral("warning: 商品資料已有交易");
        // One row per table, each storing a single line for P002. The fixture has no reference to
        // P002, so the table that names the row is the only possible cause of the refusal.
        for (const char *table : {"BUYBILL_SUB", "INSTORAGE_SUB", "INSTORAGEBK_SUB", "POS_SUB", "SAL_SUB", "SALBK_SUB", "ORDER_SUB"})
            QTest::newRow(table) << "P002"
                                 << QStringLiteral("insert into %1 (BILL_ID, ITEM_NO, PROD_ID) values ('B1', 1, 'P002')").arg(QLatin1String(table))
                                 << QList<bool>{true} << false << QStringList{ask, refused} << false;
        // M1 stands in PD_BOM only as PROD_ID and P003, in the next row, only as DE_PRODID, so the
        // two rows prove the two columns separately.
        QTest::newRow("PD_BOM: it has a bill") << "M1" << QString() << QList<bool>{true} << false << QStringList{ask, refused} << false;
        QTest::newRow("PD_BOM: it is a component") << "P003" << QString() << QList<bool>{true} << false
                                                   << QStringList{ask, refused} << false;
        QTest::newRow("free: Yes twice") << "P002" << QString() << QList<bool>{true, true} << false << QStringList{ask, again} << true;
        QTest::newRow("free: No first") << "P002" << QString() << QList<bool>{false} << false << QStringList{ask} << false;
        // Yes to the first question alone must not delete: the product has to survive a No at the
        // second.
        QTest::newRow("free: No second") << "P002" << QString() << QList<bool>{true, false} << false << QStringList{ask, again}
                                         << false;
        // The grid asks its own first question here, but the guard and the second question are the
        // same as from the menu.
        QTest::newRow("Ctrl+Delete: free") << "P002" << QString() << QList<bool>{true, true} << true
                                           << QStringList{QStringLiteral("confirm: Delete record?"), again} << true;
        QTest::newRow("Ctrl+Delete: a component") << "P001" << QString() << QList<bool>{true} << true
                                                  << QStringList{QStringLiteral("confirm: Delete record?"), refused} << false;
    }
    void deleteProduct()
    {
        QFETCH(QString, id);
        QFETCH(QString, reference);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, byKey);
        QFETCH(QStringList, shown);
        QFETCH(bool, deleted);
        // Stored before the window opens, so the reference is there whenever the guard looks for
        // it.
        if (!reference.isEmpty())
            exec(reference);
        QVERIFY(openWindow());
        const int row = rowOf(id);
        QVERIFY(row >= 0);
        // Ctrl+Delete works on the grid's current row and needs the grid to have the focus; the
        // click provides both.
        clickCell(products(), row, ColId);
        dialogs.answers = answers;
        if (byKey) {
            QVERIFY(key(Qt::Key_Delete, Qt::ControlModifier));
            settle();
        } else {
            QVERIFY(chooseFromMenu(products(), row, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "MenuItem2")));
        }
        QCOMPARE(dialogs.shown, shown);
        // The database and the list are checked separately, since a row could vanish from the
        // screen and still be stored, or the reverse. The fixture has 5 products, so 4 are left
        // after a deletion.
        QCOMPARE(scalar(QStringLiteral("select count(*) from PRODUCT where PROD_ID = '%1'").arg(id)).toInt(), deleted ? 0 : 1);
        QCOMPARE(rowOf(id) < 0, deleted);
        QCOMPARE(products()->model()->rowCount(), deleted ? 4 : 5);
        // Holds for every outcome: a completed deletion has been stored already, and a refused or
        // declined one leaves nothing behind for a later save to send.
        QCOMPARE(productSet(w).changeCount(), 0);
    }

    // A new product not stored yet just goes: no guard, no second question.
    void newUnsavedProductIsDiscarded()
    {
        QVERIFY(openWindow());
        // N4 starts a new product, which the next check sees as the Insert state; nothing is
        // stored for it yet.
        QVERIFY(chooseFromMenu(products(), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "N4")));
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        dialogs.answers << true;
        // Triggered directly, without a click in the grid, so the unsaved product is still the
        // current record when the action runs.
        child<QAction>(w, "MenuItem2")->trigger();
        settle();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("confirm: 確定刪除該資料..?")});
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        // Both counts are back at the fixture's 5: the blank row has left the list and nothing was
        // inserted.
        QCOMPARE(products()->model()->rowCount(), 5);
        QCOMPARE(scalar(QStringLiteral("select count(*) from PRODUCT")).toInt(), 5);
    }

    // Later saves carry only their own change after a deletion.
    void saveAfterDeletion()
    {
        QVERIFY(openWindow());
        clickCell(products(), rowOf(QStringLiteral("P002")), ColId);
        // Both questions are answered Yes, so P002 is really deleted before P003 is edited.
        dialogs.answers = {true, true};
        QVERIFY(chooseFromMenu(products(), rowOf(QStringLiteral("P002")), child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "MenuItem2")));
        QVERIFY(openProduct(*w, QStringLiteral("P003")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("高筋麵粉")));
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        // These two are the deletion's questions; the save itself must bring up no box.
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(scalar(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P003'")).toString(), QStringLiteral("高筋麵粉"));
        QCOMPARE(productSet(w).changeCount(), 0);
    }

    // ------------------------------------------------------------ the bill window

    void billOpensFromMenu()
    {
        QVERIFY(openWindow());
        const int row = rowOf(QStringLiteral("M2"));
        clickCell(products(), row, ColId);
        QString seenId, seenName, seenTitle;
        // -1 means the window has not been seen yet. Zero would not do, as it could also be the
        // count of an empty bill.
        int seenLines = -1;
        bool modal = false;
        QTimer poll;
        // The bill window is modal and waits for the user, so it is read and closed from a timer
        // that fires while it is open. The lambda holds the locals by reference; poll is declared
        // after them and so destroyed first, and cannot fire once they are gone.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *form = qobject_cast<prodmaster::bom::TFormBomDefine *>(QApplication::activeModalWidget());
            if (!form)
                return;
            // Stopped before anything else, so that no further tick handles the same window again
            // while it closes.
            poll.stop();
            modal = form->isModal() && form->parent() == w.get();
            seenId = form->Ed_Prodid->text();
            seenName = form->Ed_ProdName->text();
            seenTitle = form->windowTitle();
            seenLines = child<DBGrid>(form, "DBGrid1")->clientDataSet()->recordCount();
            form->reject();
        });
        // Has to run before the menu item is chosen, because by then the modal window may already
        // be holding up the test.
        poll.start(20);
        QVERIFY(chooseFromMenu(products(), row, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "N2")));
        QTRY_VERIFY(seenLines >= 0);
        QVERIFY(modal);
        QCOMPARE(seenId, QStringLiteral("M2"));
        QCOMPARE(seenName, QStringLiteral("麵包"));
        QCOMPARE(seenTitle, QStringLiteral("物料組合"));
        // M2 has three lines, P001 twice and P003 once: a component used twice is not merged into
        // one line.
        QCOMPARE(seenLines, 3);
        QTRY_VERIFY(!w->findChild<prodmaster::bom::TFormBomDefine *>()); // freed when it closed
        // Opening it computed M2's cost again: (10 + 30 + 20) × 1.1.
        QCOMPARE(cost(QStringLiteral("M2")), 66.0);
        // Opening, computing and closing the bill all went through without a question or warning.
        QVERIFY(dialogs.shown.isEmpty());
    }

    // A new product without a code yet has no bill to show.
    void noBillWithoutCode()
    {
        QVERIFY(openWindow());
        QVERIFY(chooseFromMenu(products(), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "N4")));
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        // Called directly, with no click on a stored product, so the record without a code stays
        // current.
        child<QAction>(w, "N2")->trigger();
        // Pending events are handled first; otherwise the checks for an absent window could pass
        // just because it had not come up yet.
        settle();
        QVERIFY(!w->findChild<prodmaster::bom::TFormBomDefine *>());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(dialogs.shown.isEmpty());
    }

    // ------------------------------------------------------------ cost roll-up

    void rollUp_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("typedCost"); // into the cost box first; empty: erased
        // Three cases in one column: an invalid QVariant adds no row, a valid one adds a second
        // RATEDEF row, and a valid but null one makes that row's RATE_PERS null.
        QTest::addColumn<QVariant>("extraFactor"); // a second add-on, when valid (null: an empty factor)
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("m1");
        QTest::addColumn<double>("m2");
        QTest::addColumn<QStringList>("shown");

        const QString ask = QStringLiteral("confirm: 確定更新所有商品成本..?");
        const QString done = QStringLiteral("message: 異動結束!");
        // The lines as the fixture stores them. The parents' stored costs, 1 and 2, deliberately
        // differ from what these lines would give (M1: 5 × 1.1 = 5.5), so an unwanted
        // recalculation shows.
        const QStringList before{"M1:10.00:5.00", "M2:10.00:10.00", "M2:10.00:30.00"};
        // M1: 12.5 × 2 ÷ 4 = 6.25, × 1.1 = 6.875 → 6.9; M2: 12.5 + 37.5 (no ratio: 1) + 20 = 70 → 77.
        QTest::newRow("12.5 x 2 / 4, and twice in one bill") << "P001" << "12.5" << QVariant() << true
                                                            << QStringList{"M1:12.50:6.25", "M2:12.50:12.50", "M2:12.50:37.50"}
                                                            << 6.9 << 77.0 << QStringList{ask, done};
        // M2 still has its line of P003: 0 + 0 + 20 = 20, × 1.1 = 22. M1 has nothing but P001 and
        // drops to 0.
        QTest::newRow("empty cost box: 0") << "P001" << "" << QVariant() << true
                                           << QStringList{"M1:0.00:0.00", "M2:0.00:0.00", "M2:0.00:0.00"} << 0.0 << 22.0
                                           << QStringList{ask, done};
        // The run still asks and reports its end, but M1 and M2 do not contain P002 and keep their
        // costs.
        QTest::newRow("used nowhere") << "P002" << "7" << QVariant() << true << before << 1.0 << 2.0 << QStringList{ask, done};
        QTest::newRow("answered No") << "P001" << "12.5" << QVariant() << false << before << 1.0 << 2.0 << QStringList{ask};
        // The lines do not depend on the factors and take the new cost, while M1 and M2 stay at 1
        // and 2. The error box is left out of this list, as rollUp() checks it by itself.
        QTest::newRow("an empty factor: lines changed, no parent's cost")
            << "P001" << "12.5" << QVariant(QMetaType::fromType<double>()) << true
            << QStringList{"M1:12.50:6.25", "M2:12.50:12.50", "M2:12.50:37.50"} << 1.0 << 2.0 << QStringList{ask, done};
    }
    void rollUp()
    {
        QFETCH(QString, id);
        QFETCH(QString, typedCost);
        QFETCH(QVariant, extraFactor);
        QFETCH(bool, answer);
        QFETCH(QStringList, lines);
        QFETCH(double, m1);
        QFETCH(double, m2);
        QFETCH(QStringList, shown);
        if (extraFactor.isValid()) {
            SqlQuery q(*conn);
            q.setSql(QStringLiteral("insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('02', '運費', :A)"));
            // Bound as a parameter, so a null QVariant arrives as a database null and not as some
            // text or 0.
            q.setParam(QStringLiteral("A"), extraFactor);
            q.exec();
        }
        QVERIFY(openWindow());
        QVERIFY(openProduct(*w, id));
        // The cost is typed but not saved: the roll-up has to take it from the box, not from the
        // stored product.
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit4"), typedCost));
        dialogs.answers << answer;
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        settle();
        if (extraFactor.isValid()) {
            // The error comes after the closing message.
            QCOMPARE(dialogs.shown.size(), 3);
            // Only the kind of box is compared. It is then removed, so that the list can be held
            // against the row's expected boxes.
            QVERIFY(dialogs.shown[2].startsWith(QLatin1String("error: ")));
            dialogs.shown.removeLast();
        }
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(p001Lines(), lines);
        QCOMPARE(cost(QStringLiteral("M1")), m1);
        QCOMPARE(cost(QStringLiteral("M2")), m2);
        // The component's own cost is the user's to save.
        QCOMPARE(cost(id), id == QLatin1String("P001") ? 10.0 : 5.0);
        // The typed cost is still an open edit after the run, whichever way the question was
        // answered.
        QCOMPARE(productSet(w).state(), DataSetState::Edit);
        QVERIFY(!w->findChild<prodmaster::bom::TFormBomDefine *>());
    }

    // Two desks: a bill window left open on M1 while the other desk rolls P001's cost up. Its
    // change to the line read before the roll-up is refused, not written over the new cost.
    void rollUpBesideAnOpenBill()
    {
        QVERIFY(openWindow());
        prodmaster::bom::TFormBomDefine other;
        // Set before show(), because showing the window loads the lines of the product named here.
        other.Ed_Prodid->setText(QStringLiteral("M1"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The line is now in this window's memory with the old cost of 10, which is what makes its
        // later change out of date.
        QCOMPARE(child<DBGrid>(other, "DBGrid1")->clientDataSet()->recordCount(), 1);

        w->activateWindow();
        // Typed keys go to the active window, so each change of desk waits for the activation
        // before typing.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(openProduct(*w, QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit4"), QStringLiteral("12.5")));
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        settle();
        QCOMPARE(p001Lines().first(), QStringLiteral("M1:12.50:6.25"));

        // Drops the roll-up's own boxes, so that the counts below cover the refused save alone.
        dialogs.shown.clear();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Quantity 8 is typed over the stored 2 and confirmed in the cell, but the line is not
        // posted until Enter on the remark column.
        clickCell(child<DBGrid>(other, "DBGrid1"), 0, 3); // the quantity
        QVERIFY(typeText(QStringLiteral("8")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        clickCell(child<DBGrid>(other, "DBGrid1"), 0, 8); // Enter on the remark posts the line
        QVERIFY(key(Qt::Key_Return));
        settle();
        // Told as a refused save (back to what is stored, by default here), in Chinese.
        QCOMPARE(dialogs.count(QStringLiteral("confirm")), 1);
        QVERIFY(dialogs.shown.first().contains(QStringLiteral("這筆資料已被其他使用者修改或刪除。")));
        // Neither half of the stale line got through: cost and subtotal are still the rolled-up
        // 12.50 and 6.25, and the quantity is 2, not 8.
        QCOMPARE(p001Lines().first(), QStringLiteral("M1:12.50:6.25"));
        QCOMPARE(scalar(QStringLiteral("select DE_QTY from PD_BOM where PROD_ID = 'M1'")).toDouble(), 2.0);
    }
};

QTEST_MAIN(TestBomProduct)
#include "tst_bomproduct.moc"
