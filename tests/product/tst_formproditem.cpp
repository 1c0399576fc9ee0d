// The main window driven through real keys and clicks on a temporary database: groups and
// categories, the product pages, keys and wheel, sorting, new product defaults and the field
// checks. What the database holds afterwards is read through a connection of the test's own.
#include "access/Connection.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "controls/DBSBtn.h"
#include "product/TFormProdItem.h"
#include "support/GuiHelpers.h"
#include "support/ProductWindow.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "support/TestInput.h"
#include "support/WindowSuite.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBLookupCombo.h"
#include "widgets/FetchProgress.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::controls;
using namespace prodmaster::product;

namespace {

// Three groups (the last without categories), categories of which A03 has no products and
// B02 a name longer than a product's category name field, a few products, one package
// barcode, two units and two suppliers.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('2', '百貨')",
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('5', '空組')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '零食', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A03', '空類', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('B01', '清潔', '2')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('B02', '進口餅乾糖果巧克力零嘴類', '2')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID, PROVIDER_ID, PROVIDER_NAME) "
    "values ('P001', '1111', '紅茶', 10, '商品', 'A01', 'S001', '統一企業')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('P002', '2222', '綠茶', 30, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('P003', '3333', '奶茶', 20, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID, PROD_ID2) "
    "values ('Q001', '4444', '洋芋片', 5, '商品', 'A02', 'X2')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('Q002', '4445', '餅乾', 8, '商品', 'A02')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('R001', '5555', '洗衣粉', 50, '商品', 'B01')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('R002', '6666', '贈品袋', 1, '贈品', 'B01')",
    "insert into PROD_SALE (PROD_ID, SAL_BARCODE, SAL_NAME) values ('P001', '9999', '紅茶六入')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('PCS', '個')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('BOX', '盒')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S001', '統一', '統一企業')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S002', '味全', '味全食品')",
};

// Grid columns of the product list.
enum { ColId = 1, ColName = 2, ColBarcode = 3, ColCost = 5, ColProviderName = 13 };

} // namespace

// Each test opens the main window on the fixture rows, drives it with mouse, key and wheel events,
// and then compares three views of the result: the widgets, the datasets behind them, and the
// stored rows read through count() and scalar(). Message boxes end up in dialogs.shown as texts
// starting with "confirm: ", "warning: " or "error: ", and a test that expects a question puts its
// reply in dialogs.answers before the action. QtTest calls a _data function first and then runs
// its test once per row, with init() and cleanup() around each row, so no row builds on another.
class TestFormProdItem : public QObject, protected WindowSuite
{
    Q_OBJECT

    std::unique_ptr<TFormProdItem> w;

    // The queries passed here are all "select count(*)", which return a row even when nothing
    // matches, so 0 really means that no row was found.
    int count(const QString &sql) { return scalar(sql).toInt(); }

    // Products Z0000..Z{n-1} in category Z01 of group 8, named so that their names sort the
    // other way round from their codes.
    void fillBigCategory(int n)
    {
        // The group and the category are stored before the products that refer to them by code.
        // Callers run this before openWindow(), and then show the category by typing group code 8,
        // since the window starts on group 1.
        exec(QStringLiteral("insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('8', '大量')"));
        exec(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('Z01', '大類', '8')"));
        // The products go in as one transaction on the test's own connection, which spares a
        // commit per row for up to 9000 rows. It has to be committed before the window opens,
        // because the window is meant to find the rows as stored data.
        Transaction t(*conn);
        SqlQuery q(*conn);
        // The statement is set once and only its three parameters change in the loop. The flag is
        // the constant that marks ordinary products in the fixture, and the category is always
        // Z01, so all the rows land in one list.
        q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
                                "values (:A, :B, :C, '商品', 'Z01')"));
        for (int i = 0; i < n; ++i) {
            // Padding to four digits makes text order equal to number order: Z0999 comes before
            // Z1000, where an unpadded Z999 would come after it. This holds up to 10000 products;
            // the largest fill here is 9000.
            q.setParam(QStringLiteral("A"), QStringLiteral("Z%1").arg(i, 4, 10, QLatin1Char('0')));
            // The number in the name runs backwards. With n = 2500, Z0000 is named with 2499 and
            // Z2499 with 0000, so an ascending sort by name gives the codes in descending order,
            // and a sorted list can't be mistaken for an unsorted one.
            q.setParam(QStringLiteral("B"), QStringLiteral("品%1").arg(n - 1 - i, 4, 10, QLatin1Char('0')));
            q.setParam(QStringLiteral("C"), double(i));
            q.exec(&t);
        }
        t.commit();
    }

    // Tests call this themselves instead of leaving it to init(), so that they can first add rows
    // with fillBigCategory() or exec(), which the window then finds when it loads its lists.
    bool openWindow() { return openProductWindow(w); }

    // The numbers in the widget names don't follow the order of the lists: groups are DBGrid2,
    // categories DBGrid1 and products DBGrid3. The three accessors keep that mapping in one place.
    DBGrid *groups() const { return child<DBGrid>(w, "DBGrid2"); }
    DBGrid *categories() const { return child<DBGrid>(w, "DBGrid1"); }
    DBGrid *products() const { return child<DBGrid>(w, "DBGrid3"); }
    // Reads the current record of the product dataset, not the control on the edit page. Comparing
    // the two shows whether typed text has been committed to the record or is still only in the
    // box. Numbers come back as text, so a cost of 10 is "10".
    QString productField(const char *name) const
    {
        return productSet(w).fieldByName(QLatin1String(name))->asString();
    }
    QString currentProduct() const { return productField("PROD_ID"); }

    // The tab is clicked with the mouse at the centre of its rectangle rather than chosen with
    // setCurrentIndex(), because the window's page rule, which starts an edit or a new product, is
    // meant to run only for a page the user shows.
    void clickTab(int index)
    {
        QTabBar *bar = child<QTabWidget>(w, "PageControl1")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        settle();
    }
    // The leading :: is needed: inside the class the plain name finds this member first, which
    // takes one argument, and the call to the two-argument helper would not compile.
    bool openProduct(const QString &id) { return ::openProduct(*w, id); }
    // Uses the popup menu of the product list at row 0, whichever row is current, so a caller
    // can't rely on the current row staying the place the menu was opened on.
    bool newProduct() { return chooseFromMenu(products(), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "N4")); }
    // The click gives the code box the focus, retype() replaces what it holds, and Enter submits
    // it. Without Enter the code is only text in the box, a case that
    // renameOfUnknownCodeChangesNothing() depends on. Returns false when the typing or the key
    // fails, so callers wrap it in QVERIFY.
    bool typeGroupCode(const QString &text)
    {
        QTest::mouseClick(child<QLineEdit>(w, "Ed_Grpid"), Qt::LeftButton);
        if (!retype(text) || !key(Qt::Key_Return))
            return false;
        settle();
        return true;
    }

private slots:
    // Runs once, before the first window is opened, so that every window of the run works with the
    // suite's settings from the start.
    void initTestCase() { QVERIFY(useOwnSettings()); }

    void init()
    {
        // A database is prepared again before every data row, so deletes and renames don't carry
        // over. The fixed counts in the tests come from the fixture: 3 groups, 5 categories and 7
        // products, of which P001 to P003 are in category A01, the first one shown.
        PRODMASTER_FRESH_DATABASE(db);
        QVERIFY(startOn(fixture));
    }

    void cleanup()
    {
        // The window is destroyed before finish() runs, so it is gone when the suite winds up.
        // QtTest calls cleanup() after a failed test too; w may then hold a window in the middle
        // of an edit, or nothing at all, and reset() accepts both.
        w.reset();
        finish();
    }

    // ------------------------------------------------------------ groups and categories

    void groupCodeEnter_data()
    {
        // "typed" goes into the code box and "code" is what the box must show afterwards.
        // "created" tells whether a group row is added, and the two lists are the complete first
        // columns of the group and category grids after Enter.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("groupList");
        QTest::addColumn<QStringList>("categoryList");

        const QStringList before{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5")};
        const QStringList withZ = before + QStringList{QStringLiteral("Z")};
        QTest::newRow("unknown code: created at once") << "Z" << "Z" << true << "" << withZ << QStringList();
        QTest::newRow("lower case becomes upper case") << "z" << "Z" << true << "" << withZ << QStringList();
        QTest::newRow("existing code: its name") << "1" << "1" << false << "食品" << before
                                                 << QStringList{"A01", "A02", "A03"};
        // The lookup ignores the blanks and finds group 2, yet the box keeps the text as typed.
        // newCategory() shows where that matters: a new category takes its group code from the
        // box, blanks included.
        QTest::newRow("blanks around an existing code") << " 2 " << " 2 " << false << "百貨" << before
                                                        << QStringList{"B01", "B02"};
        // Five Chinese characters at two bytes each in Big5 make the ten bytes. The code must come
        // back whole in the box, the list and the database.
        QTest::newRow("a code of ten Big5 bytes") << "乙組一二三" << "乙組一二三" << true << ""
                                                  << (before + QStringList{"乙組一二三"}) << QStringList();
        // An empty code is treated as a code of its own: a group with an empty code is created,
        // and it sorts before group 1 in the list.
        QTest::newRow("empty code: the empty group") << "" << "" << true << "" << (QStringList{""} + before)
                                                     << QStringList();
    }
    void groupCodeEnter()
    {
        // The highlighted group and the typed group are deliberately different here: group 2 is
        // highlighted at row 1 first, and then another code is entered. This shows that the name
        // box and the category list follow the code box, while the highlight stays where it was.
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(bool, created);
        QFETCH(QString, name);
        QFETCH(QStringList, groupList);
        QFETCH(QStringList, categoryList);
        QVERIFY(openWindow());
        clickCell(groups(), 1, 0); // group 2 highlighted
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("2"));

        QVERIFY(typeGroupCode(typed));
        // The stored code is looked up without blanks, so " 2 " is searched as "2". Exactly one
        // match is required both for a created and for an existing group, which also rules out a
        // second row for a known code.
        const QString trimmed = code.trimmed();
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM where PD_GRPID = '%1'").arg(trimmed)), 1);
        if (created)
            QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM where PD_GRPID = '%1' and PD_GRPNAME = ''")
                               .arg(trimmed)),
                     1);
        // Three groups come from the fixture, and a created one makes four. An existing code typed
        // with blanks must therefore leave three.
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM")), created ? 4 : 3);
        QVERIFY(dialogs.shown.isEmpty());

        // The boxes and the categories follow the typed group; the list shows the new group
        // but its highlighted row keeps its position.
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), code);
        QCOMPARE(child<QLineEdit>(w, "Ed_GrpName")->text(), name);
        QVERIFY(child<QLineEdit>(w, "Ed_GrpName")->hasFocus());
        QCOMPARE(columnTexts(categories(), 0), categoryList);
        QCOMPARE(columnTexts(groups(), 0), groupList);
        // It is the position that stays, not the group. When the empty code is created, the list
        // becomes "", 1, 2, 5, and row 1 now holds group 1 instead of group 2. The dataset's own
        // index is checked next, since grid and dataset must agree on the current row.
        QCOMPARE(groups()->currentIndex().row(), 1);
        QCOMPARE(groupSet(w).currentIndex(), 1);
        if (categoryList.isEmpty())
            QCOMPARE(products()->model()->rowCount(), 0);
    }

    void leavingNameBoxRenames_data()
    {
        // Three ways out of the name box, each with the control that must have the focus
        // afterwards. Enter and a click both end in the category grid; Esc goes back to the code
        // box and still saves the name.
        QTest::addColumn<int>("leaveKey"); // 0: a click on the category list
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("Enter: to the category list") << int(Qt::Key_Return) << "DBGrid1";
        QTest::newRow("Esc: back to the code box") << int(Qt::Key_Escape) << "Ed_Grpid";
        QTest::newRow("a click elsewhere") << 0 << "DBGrid1";
    }
    void leavingNameBoxRenames()
    {
        // The new name is typed with a blank on either side and must be stored without them. The
        // group list has to show the new name in the same row, with row 1 still highlighted, so
        // the rename may not move the user to another group.
        QFETCH(int, leaveKey);
        QFETCH(QString, focusAfter);
        QVERIFY(openWindow());
        clickCell(groups(), 1, 0);
        QTest::mouseClick(child<QLineEdit>(w, "Ed_GrpName"), Qt::LeftButton);
        QVERIFY(retype(QStringLiteral(" 新百貨 ")));
        if (leaveKey)
            QVERIFY(key(leaveKey));
        else
            clickCell(categories(), 0, 1);
        settle();
        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
        QCOMPARE(scalar(QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = '2'")).toString(),
                 QStringLiteral("新百貨"));
        QCOMPARE(columnTexts(groups(), 1).value(1), QStringLiteral("新百貨"));
        QCOMPARE(groups()->currentIndex().row(), 1);
        QVERIFY(dialogs.shown.isEmpty());
    }

    // A code box that names no group (typed but not entered): leaving the name box writes
    // nothing anywhere and says nothing.
    void renameOfUnknownCodeChangesNothing()
    {
        // The code is left in the box without Enter, so no group is created for it, unlike in
        // groupCodeEnter(). The rename then has no row to act on: the count must stay at 3, and
        // group 1, which is still highlighted, must keep its name.
        QVERIFY(openWindow());
        QTest::mouseClick(child<QLineEdit>(w, "Ed_Grpid"), Qt::LeftButton);
        QVERIFY(retype(QStringLiteral("NONE")));
        QTest::mouseClick(child<QLineEdit>(w, "Ed_GrpName"), Qt::LeftButton);
        QVERIFY(retype(QStringLiteral("別名")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM")), 3);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM where PD_GRPNAME = '別名'")), 0);
        QCOMPARE(columnTexts(groups(), 1), (QStringList{"食品", "百貨", "空組"}));
    }

    void groupListNeverInserts()
    {
        // Tries the two gestures that add a row in the other grids: Insert, as in newCategory(),
        // and Down on the last row, as in downOnTheLastRowKeepsACurrentCell(). In the group list
        // both must leave the dataset browsing with three rows, and Down must stay on row 2.
        QVERIFY(openWindow());
        clickCell(groups(), 1, 0);
        QVERIFY(key(Qt::Key_Insert));
        settle();
        QCOMPARE(groupSet(w).state(), DataSetState::Browse);
        QCOMPARE(groups()->model()->rowCount(), 3);
        clickCell(groups(), 2, 0);
        QVERIFY(key(Qt::Key_Down));
        settle();
        QCOMPARE(groupSet(w).state(), DataSetState::Browse);
        QCOMPARE(groups()->model()->rowCount(), 3);
        QCOMPARE(groupSet(w).currentIndex(), 2);
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM")), 3);
    }

    void deleteGroup_data()
    {
        // Row 0 is group 1, which has categories, and row 2 is group 5, which has none. "shown"
        // lists the messages in order: the question comes first, and the refusal follows only
        // after a Yes, so a No leaves the question alone.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typedCode"); // entered in the code box first, when set
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("byKey"); // the grid's own Ctrl+Delete instead of the menu

        // The menu and the grid's own Ctrl+Delete ask with different texts, but both ways must
        // reach the same check and give the same refusal.
        const QString ask = QStringLiteral("confirm: 確定刪除該資料..?");
        const QString gridAsks = QStringLiteral("confirm: Delete record?");
        const QString refused = QStringLiteral("warning: 子類尚有資料,不可刪除");
        QTest::newRow("answered No") << 2 << QString() << false << QStringList{ask} << false << false;
        QTest::newRow("group with categories") << 0 << QString() << true << QStringList{ask, refused} << false << false;
        // Typing code 5 empties the category grid while group 1 stays highlighted. The delete
        // concerns the highlighted group, so it must still be refused; a check that merely looked
        // at the category grid would find it empty and let the delete through.
        QTest::newRow("categories of another group shown")
            << 0 << "5" << true << QStringList{ask, refused} << false << false;
        QTest::newRow("empty group") << 2 << QString() << true << QStringList{ask} << true << false;
        QTest::newRow("Ctrl+Delete: group with categories")
            << 0 << QString() << true << QStringList{gridAsks, refused} << false << true;
        QTest::newRow("Ctrl+Delete: empty group") << 2 << QString() << true << QStringList{gridAsks} << true << true;
    }
    void deleteGroup()
    {
        QFETCH(int, row);
        QFETCH(QString, typedCode);
        QFETCH(bool, answer);
        QFETCH(QStringList, shown);
        QFETCH(bool, deleted);
        QFETCH(bool, byKey);
        QVERIFY(openWindow());
        clickCell(groups(), row, 0);
        // The code is taken from the highlighted row before anything is typed in the code box,
        // because the box may then name another group than the one about to be deleted.
        const QString code = groupSet(w).fieldByName(QStringLiteral("PD_GRPID"))->asString();
        // Tests for null rather than empty, so a data row without a typed code skips this step,
        // while an empty string would still count as typed. The only code used here is 5, hence
        // the empty category list.
        if (!typedCode.isNull()) {
            QVERIFY(typeGroupCode(typedCode));
            QCOMPARE(categories()->model()->rowCount(), 0);
        }
        // The reply is queued before the action, since the question is asked while the menu choice
        // or the key press is still being handled.
        dialogs.answers << answer;
        if (byKey) {
            // Ctrl+Delete goes to whichever widget has the focus, so the grid is clicked right
            // before the key is sent.
            clickCell(groups(), row, 0);
            QVERIFY(key(Qt::Key_Delete, Qt::ControlModifier));
            settle();
        } else {
            QVERIFY(chooseFromMenu(groups(), row, child<QMenu>(w, "PopupMenu2"), child<QAction>(w, "MenuItem1")));
        }
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_HIITEM where PD_GRPID = '%1'").arg(code)), deleted ? 0 : 1);
        QCOMPARE(groups()->model()->rowCount(), deleted ? 2 : 3);
        // A refused delete must not stay behind in the dataset as a pending change, or a later
        // apply would send it again. So the count has to be 0 whether the group was deleted or
        // not.
        QCOMPARE(groupSet(w).changeCount(), 0);
        QCOMPARE(groupSet(w).state(), DataSetState::Browse);
        if (deleted) {
            // The row before the removed last one is current and its categories show.
            QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("2"));
            QCOMPARE(columnTexts(categories(), 0), (QStringList{"B01", "B02"}));
            // Nothing is pending: the group list re-reads cleanly.
            QVERIFY(typeGroupCode(QStringLiteral("1")));
            QVERIFY(dialogs.shown == shown);
        }
    }

    void newCategory()
    {
        // Follows one category from the Insert key to the stored row: the default group code, a
        // code that is refused, a free code, the name, and the post caused by leaving the last
        // column.
        QVERIFY(openWindow());
        // A blank after the code: looked up trimmed, but a new category takes it as it is.
        QTest::mouseClick(child<QLineEdit>(w, "Ed_Grpid"), Qt::LeftButton);
        // The box holds "1", the code of the first group. End puts the cursor behind it, so the
        // blank makes it "1 ". The category list still shows A01 to A03, as the lookup ignores the
        // blank.
        QVERIFY(key(Qt::Key_End));
        QVERIFY(typeText(QStringLiteral(" ")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(columnTexts(categories(), 0), (QStringList{"A01", "A02", "A03"}));

        clickCell(categories(), 0, 0);
        QVERIFY(key(Qt::Key_Insert));
        QCOMPARE(categorySet(w).state(), DataSetState::Insert);
        // The new row has taken its group code from the code box with the blank, before anything
        // was typed into the row.
        QCOMPARE(categorySet(w).fieldByName(QStringLiteral("PD_GRPID"))->asString(), QStringLiteral("1 "));

        // A code another group uses is refused with its holder's name; the row stays new.
        QVERIFY(typeText(QStringLiteral("B01")));
        // B01 belongs to group 2 and isn't among the categories shown, so the check has to look
        // further than the visible list. The warning names the holder, not the code.
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 代號已被使用於清潔, 可按ESC 取消編輯!")});
        QCOMPARE(categorySet(w).state(), DataSetState::Insert);
        // The refused code stays out of the record while the cell editor remains open on it, so
        // retype() below can replace the text without starting a new edit.
        QVERIFY(categorySet(w).fieldByName(QStringLiteral("PD_ITEMID"))->value().isNull());
        QVERIFY(categories()->isEditingCell());

        QVERIFY(retype(QStringLiteral("A09")));
        QVERIFY(key(Qt::Key_Return)); // on to the name
        settle();
        QCOMPARE(categories()->currentIndex().column(), 1);
        QVERIFY(typeText(QStringLiteral("新類")));
        QVERIFY(key(Qt::Key_Return)); // the last column: on to the next row, which posts the new one
        settle();
        QCOMPARE(categorySet(w).state(), DataSetState::Browse);
        QCOMPARE(dialogs.shown.size(), 1);
        // The group code and the name are joined with a bar, so the blank behind the code shows up
        // in the comparison as "1 |". It was stored as it stood in the box.
        QCOMPARE(scalar(QStringLiteral("select PD_GRPID || '|' || PD_ITEMNAME from PROD_ITEM where PD_ITEMID = 'A09'"))
                     .toString(),
                 QStringLiteral("1 |新類"));
        QCOMPARE(categorySet(w).changeCount(), 0);
    }

    void deleteCategory_data()
    {
        // The rows are the categories of group 1: row 0 is A01, row 1 is A02 with two products,
        // and row 2 is A03 without any. Only A03 can be deleted.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("byKey"); // the grid's own Ctrl+Delete instead of the menu
        const QString ask = QStringLiteral("confirm: 確定刪除該資料..?");
        const QString gridAsks = QStringLiteral("confirm: Delete record?");
        const QString refused = QStringLiteral("warning: 商品尚有該類資料,不可刪除");
        QTest::newRow("answered No") << 2 << false << QStringList{ask} << false << false;
        QTest::newRow("category with products") << 1 << true << QStringList{ask, refused} << false << false;
        QTest::newRow("empty category") << 2 << true << QStringList{ask} << true << false;
        QTest::newRow("Ctrl+Delete: category with products") << 1 << true << QStringList{gridAsks, refused} << false << true;
        QTest::newRow("Ctrl+Delete: empty category") << 2 << true << QStringList{gridAsks} << true << true;
    }
    void deleteCategory()
    {
        // Works like deleteGroup(), one level down. No second click is needed before Ctrl+Delete,
        // since nothing takes the focus from the category grid between the click and the key.
        QFETCH(int, row);
        QFETCH(bool, answer);
        QFETCH(QStringList, shown);
        QFETCH(bool, deleted);
        QFETCH(bool, byKey);
        QVERIFY(openWindow());
        clickCell(categories(), row, 0);
        const QString code = categorySet(w).fieldByName(QStringLiteral("PD_ITEMID"))->asString();
        dialogs.answers << answer;
        if (byKey) {
            QVERIFY(key(Qt::Key_Delete, Qt::ControlModifier));
            settle();
        } else {
            QVERIFY(chooseFromMenu(categories(), row, child<QMenu>(w, "PopupMenu1"), child<QAction>(w, "N1")));
        }
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_ITEM where PD_ITEMID = '%1'").arg(code)), deleted ? 0 : 1);
        QCOMPARE(categorySet(w).changeCount(), 0);
        // Deleting a category must leave the products alone, so all seven must remain in each of
        // the cases.
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT")), 7);
        if (deleted) {
            // The previous category is current again, with its products.
            QCOMPARE(columnTexts(categories(), 0), (QStringList{"A01", "A02"}));
            QCOMPARE(columnTexts(products(), ColId), (QStringList{"Q001", "Q002"}));
        }
    }

    void movingReloadsCategoriesAndProducts()
    {
        // Moves through the lists with both the mouse and the arrow keys, and checks after each
        // move that the dependent lists follow at once. Group 5 has no categories and A03 has no
        // products, so the walk also shows that the lists are emptied rather than left with the
        // rows of the previous choice.
        QVERIFY(openWindow());
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"P001", "P002", "P003"}));
        clickCell(groups(), 1, 1);
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("2"));
        QCOMPARE(child<QLineEdit>(w, "Ed_GrpName")->text(), QStringLiteral("百貨"));
        QCOMPARE(columnTexts(categories(), 0), (QStringList{"B01", "B02"}));
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"R001", "R002"}));
        QVERIFY(key(Qt::Key_Down));
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("5"));
        QCOMPARE(categories()->model()->rowCount(), 0);
        QCOMPARE(products()->model()->rowCount(), 0);
        // Two steps up lead from group 5 at row 2 over group 2 to group 1 at row 0. Only the end
        // of the walk is checked.
        QVERIFY(key(Qt::Key_Up));
        QVERIFY(key(Qt::Key_Up));
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("1"));
        clickCell(categories(), 1, 0);
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"Q001", "Q002"}));
        QVERIFY(key(Qt::Key_Down));
        QCOMPARE(products()->model()->rowCount(), 0);
        QVERIFY(dialogs.shown.isEmpty());
    }

    // ------------------------------------------------------------ pages and states

    void doubleClickOpensEditPage_data()
    {
        QTest::addColumn<int>("categoryRow");
        QTest::newRow("a product") << 0;
        QTest::newRow("empty list: a new product") << 2;
    }
    void doubleClickOpensEditPage()
    {
        // Row 2 of the categories is A03, which has no products. The product list is then empty,
        // and the double click must start a new product instead of an edit.
        QFETCH(int, categoryRow);
        QVERIFY(openWindow());
        clickCell(categories(), categoryRow, 0);
        const bool empty = products()->model()->rowCount() == 0;
        // With no rows there is no cell to aim at, so the double click lands on a fixed point in
        // the blank area. Otherwise the target is the name cell of row 1, which is P002.
        QPoint at(40, 10);
        if (!empty)
            at = products()->visualRect(products()->model()->index(1, ColName)).center();
        doubleClick(products()->viewport(), at);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 1);
        if (empty) {
            QCOMPARE(productSet(w).state(), DataSetState::Insert);
            QCOMPARE(productField("PD_ITEMID"), QStringLiteral("A03"));
            QCOMPARE(productField("FLAG"), QStringLiteral("商品"));
        } else {
            QCOMPARE(productSet(w).state(), DataSetState::Edit);
            QCOMPARE(currentProduct(), QStringLiteral("P002"));
            QCOMPARE(child<DBEdit>(w, "DBEdit2")->text(), QStringLiteral("綠茶"));
            // Opening a product puts it in the Edit state, but that alone is no change. If it
            // counted as one, leaving the page untouched would write the product back.
            QVERIFY(!productSet(w).modified());
        }
    }

    void newProductFromMenu()
    {
        // Row 1 is current when the menu is used, yet the new row must come last: three products
        // are listed, so it has index 3 of four. Its position doesn't depend on the current row or
        // on the row the menu was opened on.
        QVERIFY(openWindow());
        clickCell(products(), 1, ColName);
        QVERIFY(newProduct());
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 1);
        QCOMPARE(products()->model()->rowCount(), 4);
        QCOMPARE(productSet(w).currentIndex(), 3); // appended
        QVERIFY(child<DBEdit>(w, "DBEdit1")->text().isEmpty());
        QVERIFY(dialogs.shown.isEmpty());
    }

    void clickingOtherTab_data()
    {
        // "start" names the state that is set up before the click, "tab" the page clicked, and
        // "state" the dataset state expected after it. Going to the edit page starts something;
        // going back to the list ends nothing.
        QTest::addColumn<QString>("start"); // browse, empty, edit, insert
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("state");
        QTest::newRow("browsing: edit page") << "browse" << 1 << int(DataSetState::Edit);
        QTest::newRow("browsing an empty list: a new product") << "empty" << 1 << int(DataSetState::Insert);
        QTest::newRow("editing: browse page, still editing") << "edit" << 0 << int(DataSetState::Edit);
        QTest::newRow("inserting: browse page, still inserting") << "insert" << 0 << int(DataSetState::Insert);
    }
    void clickingOtherTab()
    {
        // The page rule is checked from each starting state. The setup always picks a row first,
        // since both an edit and a new product begin from the list.
        QFETCH(QString, start);
        QFETCH(int, tab);
        QFETCH(int, state);
        QVERIFY(openWindow());
        if (start == QLatin1String("empty"))
            clickCell(categories(), 2, 0);
        else
            clickCell(products(), 1, ColName);
        if (start == QLatin1String("edit"))
            QVERIFY(openProduct(QStringLiteral("P002")));
        if (start == QLatin1String("insert"))
            QVERIFY(newProduct());
        // The row count is taken before the tab is clicked, so a row that the click itself added
        // would show up as a difference.
        const int rows = products()->model()->rowCount();
        clickTab(tab);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), tab);
        QCOMPARE(int(productSet(w).state()), state);
        // Holds in all four cases, the new products included: their default values don't count as
        // something the user changed.
        QVERIFY(!productSet(w).modified());
        if (start == QLatin1String("browse")) {
            QCOMPARE(currentProduct(), QStringLiteral("P002")); // no other change
            QCOMPARE(products()->model()->rowCount(), rows);
        }
        if (start == QLatin1String("empty"))
            QCOMPARE(productField("PD_ITEMID"), QStringLiteral("A03"));
    }

    // A new product without a code is refused when it is saved, with the code's label; the
    // user stays on it.
    void productWithoutCodeRefused()
    {
        // A name is typed first, because a new row nobody typed into counts as unchanged. The
        // message must use the field's label rather than its column name, and the product must
        // still be open for the user to add the code.
        QVERIFY(openWindow());
        QVERIFY(newProduct());
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("無代號")));
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("error: 錯誤: Field '商品編號' must have a value")});
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 1);
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT")), 7);
    }

    // Only a page the user shows runs the page rule: a right click on a tab changes nothing, so
    // "新增商品" still ends on the edit page; the keyboard on the tabs counts as the user's own.
    void pageRuleFollowsTheUser_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("state");
        QTest::newRow("right click on the edit tab, then a new product") << "right" << int(DataSetState::Insert);
        QTest::newRow("arrow key on the tabs") << "keys" << int(DataSetState::Edit);
    }
    void pageRuleFollowsTheUser()
    {
        // Both rows end on the edit page but in different states. After the right click the window
        // itself switches the page for the new product, which must stay an insert; with the arrow
        // key the user switches it, and that begins an edit of the current product.
        QFETCH(QString, how);
        QFETCH(int, state);
        QVERIFY(openWindow());
        clickCell(products(), 1, ColName);
        if (how == QLatin1String("right")) {
            QTabBar *bar = child<QTabWidget>(w, "PageControl1")->tabBar();
            QTest::mouseClick(bar, Qt::RightButton, {}, bar->tabRect(1).center());
            settle();
            QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
            QCOMPARE(productSet(w).state(), DataSetState::Browse);
            QVERIFY(newProduct());
        } else {
            // The tab bar gets the focus as if by Tab, so the arrow key reaches it. Right then
            // moves from the list page, tab 0, to the edit page, tab 1.
            child<QTabWidget>(w, "PageControl1")->tabBar()->setFocus(Qt::TabFocusReason);
            QVERIFY(key(Qt::Key_Right));
            settle();
        }
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 1);
        QCOMPARE(int(productSet(w).state()), state);
    }

    // A change the database refuses when it is applied: its message, the browse page, and the
    // change still pending (nothing lost).
    void refusedApplyStillShowsTheList()
    {
        // For an existing product the used code isn't refused while typing, as productCode() shows
        // as well; the conflict appears only when the change is applied. The answer No keeps the
        // change, so changeCount stays 1 while the database still holds P001.
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), QStringLiteral("P002"))); // another product's code: the key refuses it
        QVERIFY(key(Qt::Key_Return));
        settle();
        QVERIFY(dialogs.shown.isEmpty());
        dialogs.answers << false; // keep the typed values
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("confirm: 商品「P002")), qPrintable(dialogs.shown.first()));
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(productSet(w).changeCount(), 1);
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT where PROD_ID = 'P001'")), 1);
    }

    // Another window taking the focus for a while (a message box, another program) does not
    // leave the edit: nothing is committed or checked then, and the typed text stays.
    void focusToAnotherWindowLeavesNothing_data()
    {
        // Two controls times two focus reasons give four rows. Each typed value would be refused
        // if it were checked: P002 is another product's code, which clashes as a barcode, and S999
        // is not a supplier. A message box therefore shows that a check took place.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // refused when committed
        QTest::addColumn<int>("reason");
        for (const auto &[reason, name] : {std::pair{Qt::ActiveWindowFocusReason, "another window"},
                                           std::pair{Qt::PopupFocusReason, "a popup"}}) {
            QTest::newRow(qPrintable(QStringLiteral("edit, ") + QLatin1String(name)))
                << "DBEdit3" << "PROD_BARCODE" << "P002" << int(reason);
            QTest::newRow(qPrintable(QStringLiteral("combo, ") + QLatin1String(name)))
                << "wwDBLookupCombo1" << "PROVIDER_ID" << "S999" << int(reason);
        }
    }
    void focusToAnotherWindowLeavesNothing()
    {
        QFETCH(QString, control);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(int, reason);
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        const QString before = productField(field.toLatin1().constData());
        auto *target = w->findChild<QWidget *>(control);
        QVERIFY(typeInto(target, typed));
        // Only the event is sent; the focus itself stays in the control. The click further down is
        // then a real departure from it, with the typed text still there to be checked.
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(target, &out);
        settle();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(productField(field.toLatin1().constData()), before);
        QCOMPARE(productSet(w).state(), DataSetState::Edit);
        // Leaving it for another control does check it.
        QTest::mouseClick(child<DBEdit>(w, "DBEdit2"), Qt::LeftButton);
        settle();
        // The same text that caused no message above now gives exactly one, which shows that the
        // check was put off and not dropped.
        QCOMPARE(dialogs.shown.size(), 1);
    }

    // An edited product left on the browse page: moving to another row posts and applies it.
    void editLeftOnBrowsePagePostsOnMove()
    {
        // Switching to the list with clickTab() leaves the edit open. The click on P003 is what
        // ends it: changeCount 0 together with the new name in the database shows that the change
        // was applied as well as posted.
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("紅茶新")));
        clickTab(0);
        QCOMPARE(productSet(w).state(), DataSetState::Edit);
        clickCell(products(), 2, ColName);
        settle();
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(productSet(w).changeCount(), 0);
        QCOMPARE(scalar(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")).toString(),
                 QStringLiteral("紅茶新"));
        QCOMPARE(currentProduct(), QStringLiteral("P003"));
    }

    // A new row nobody typed into counts as unchanged: leaving it makes it vanish.
    void untouchedNewProductVanishes()
    {
        // The counterpart of the test above: the new row is left for another row without any
        // typing. Instead of an error about the missing code, the row disappears, the list is back
        // to three rows, and nothing is stored.
        QVERIFY(openWindow());
        QVERIFY(newProduct());
        clickTab(0);
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        clickCell(products(), 0, ColName);
        settle();
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(products()->model()->rowCount(), 3);
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT")), 7);
        QVERIFY(dialogs.shown.isEmpty());
    }

    void saveAndCancelButtons_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("cancel") << false;
    }
    void saveAndCancelButtons()
    {
        // Both buttons must be disabled while browsing and enabled during an edit. The same two
        // fields are changed in both runs and only the button differs, so the stored values show
        // what that button did.
        QFETCH(bool, save);
        QVERIFY(openWindow());
        QVERIFY(!child<TDBSpeedButton>(w, "dbSBtnSave")->isEnabled());
        QVERIFY(!child<TDBSpeedButton>(w, "dbSBtnCancel")->isEnabled());
        QVERIFY(openProduct(QStringLiteral("P001")));
        QVERIFY(child<TDBSpeedButton>(w, "dbSBtnSave")->isEnabled());
        QVERIFY(child<TDBSpeedButton>(w, "dbSBtnCancel")->isEnabled());
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("新紅茶")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit4"), QStringLiteral("12.5")));
        QTest::mouseClick(save ? child<TDBSpeedButton>(w, "dbSBtnSave") : child<TDBSpeedButton>(w, "dbSBtnCancel"), Qt::LeftButton);
        settle();
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(productSet(w).changeCount(), 0);
        QVERIFY(!child<TDBSpeedButton>(w, "dbSBtnSave")->isEnabled());
        QVERIFY(!child<TDBSpeedButton>(w, "dbSBtnCancel")->isEnabled());
        QCOMPARE(scalar(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")).toString(),
                 save ? QStringLiteral("新紅茶") : QStringLiteral("紅茶"));
        // The cost is compared as a number, so the text 12.5 must have been converted on its way
        // to the database. After a cancel it is the fixture's 10 again.
        QCOMPARE(scalar(QStringLiteral("select STD_COST from PRODUCT where PROD_ID = 'P001'")).toDouble(), save ? 12.5 : 10.0);
        QCOMPARE(productField("PROD_NAME"), save ? QStringLiteral("新紅茶") : QStringLiteral("紅茶"));
        QVERIFY(dialogs.shown.isEmpty());
    }

    // Save or cancel clicked while the typed text is still in a combo: the save writes it, the
    // cancel drops it, and in both cases the edit ends and stays ended.
    void buttonsWithTextStillInACombo_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        // Two buttons times two combos give four rows. Both typed codes exist, BOX as a unit and
        // S002 as a supplier, so a save has no reason to refuse them.
        for (const bool save : {true, false}) {
            const char *button = save ? "save, " : "cancel, ";
            QTest::newRow(qPrintable(QString::fromLatin1(button) + "unit")) << save << "wwDBLookupCombo2" << "UNITNAME" << "BOX";
            QTest::newRow(qPrintable(QString::fromLatin1(button) + "supplier"))
                << save << "wwDBLookupCombo1" << "PROVIDER_ID" << "S002";
        }
    }
    void buttonsWithTextStillInACombo()
    {
        // typeInto() leaves the text in the combo without Enter or a change of focus, and the
        // button is clicked straight away. A save has to fetch the text from the control first; a
        // cancel must keep it from being written later, when the combo loses the focus.
        QFETCH(bool, save);
        QFETCH(QString, combo);
        QFETCH(QString, column);
        QFETCH(QString, typed);
        const QString select = QStringLiteral("select %1 from PRODUCT where PROD_ID = 'P001'").arg(column);
        const QString before = scalar(select).toString();
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        auto *box = w->findChild<DBLookupCombo *>(combo);
        QVERIFY(typeInto(box, typed));
        QTest::mouseClick(save ? child<TDBSpeedButton>(w, "dbSBtnSave") : child<TDBSpeedButton>(w, "dbSBtnCancel"), Qt::LeftButton);
        settle();
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        products()->setFocus(); // the focus leaves the combo now, if it had not yet
        settle();
        // Checked only after the focus has moved. Text committed late would put the dataset back
        // into an edit, or leave a pending change behind.
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(productSet(w).changeCount(), 0);
        QCOMPARE(scalar(select).toString(), save ? typed : before);
        QCOMPARE(productField(column.toLatin1().constData()), save ? typed : before);
        QCOMPARE(box->currentText(), save ? typed : before);
        QVERIFY(dialogs.shown.isEmpty());
    }

    // Esc in the list cancels the edit, also when it was begun from the edit page.
    void escInListCancels()
    {
        // The edit begins on the edit page with a new name and goes on in the list with a new
        // cost. Cancelling there has to bring back both values, not just the cell that was open.
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("不要")));
        clickTab(0);
        // This is the row being edited, so the click doesn't post the product, whereas a click on
        // another row would, as editLeftOnBrowsePagePostsOnMove() shows.
        clickCell(products(), 0, ColCost);
        QVERIFY(typeText(QStringLiteral("99")));
        QVERIFY(key(Qt::Key_Escape)); // closes the cell editor
        QVERIFY(key(Qt::Key_Escape)); // cancels the product
        settle();
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        QCOMPARE(productField("PROD_NAME"), QStringLiteral("紅茶"));
        QCOMPARE(productField("STD_COST"), QStringLiteral("10"));
        QCOMPARE(productSet(w).changeCount(), 0);
    }

    // A barcode that another product holds, typed into a new row's barcode cell: the row is
    // cancelled after one warning (the Tab that Enter posts arrives while the box is up), and
    // the user lands on the holder's row with the keys working, also when the cell was left by
    // a click on another row.
    void barcodeOnFileInTheList_data()
    {
        // Both rows type the barcode of P002 into a new row and differ only in how the cell is
        // left. "holder" is the product the user must end up on.
        QTest::addColumn<bool>("inserting");
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("leaveBy");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("holder");
        const QStringList onFile{QStringLiteral("warning: 2222條碼已經建檔..!")};
        QTest::newRow("new row, Enter") << true << "2222" << "Enter" << onFile << "P002";
        QTest::newRow("new row, click on another row") << true << "2222" << "click" << onFile << "P002";
    }
    void barcodeOnFileInTheList()
    {
        QFETCH(bool, inserting);
        QFETCH(QString, barcode);
        QFETCH(QString, leaveBy);
        QFETCH(QStringList, shown);
        QFETCH(QString, holder);
        QVERIFY(openWindow());
        const int stored = count(QStringLiteral("select count(*) from PRODUCT"));
        clickCell(products(), 0, ColBarcode);
        if (inserting) {
            // The new row is put in at the position of the current one, row 0, which pushes P001
            // down to row 1. That is why the click further down aims at row 1 when inserting.
            QVERIFY(key(Qt::Key_Insert));
            QCOMPARE(productSet(w).state(), DataSetState::Insert);
        }
        QVERIFY(typeText(barcode));
        QVERIFY(products()->isEditingCell());
        if (leaveBy == QLatin1String("Enter"))
            QVERIFY(key(Qt::Key_Return));
        else
            clickCell(products(), inserting ? 1 : 0, ColName); // P001's row, not the holder's
        settle();
        QCOMPARE(dialogs.shown, shown);
        // One warning is expected, so the boxes may not be stacked more than one deep. A second
        // check that ran while the first box was still open would show up here.
        QCOMPARE(dialogs.deepest, shown.size());
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(products()->model()->rowCount(), 3);
        QCOMPARE(currentProduct(), holder);
        QVERIFY(!products()->isEditingCell());
        QVERIFY(products()->hasFocus());
        // currentProduct() reads the dataset; this line reads the code shown in the grid's
        // highlighted row. Both must name the holder, or the next key would start from a different
        // row than the one the user sees.
        QCOMPARE(columnTexts(products(), ColId).value(products()->currentIndex().row()), holder);
        // P002 is at row 1, so Up must lead to P001. This shows that the grid takes keys again
        // after the warning and the cancelled row.
        QVERIFY(key(Qt::Key_Up));
        QCOMPARE(currentProduct(), holder == QLatin1String("P002") ? QStringLiteral("P001") : QStringLiteral("P002"));
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT")), stored);
    }

    // Down on the last row adds a row with a current cell the keys and the wheel go on from.
    void downOnTheLastRowKeepsACurrentCell()
    {
        // Three products are listed, so Down on row 2 makes a new row 3, in the same column. Going
        // up removes that row again, and one wheel notch of 120 then moves on from P003 to P002,
        // which needs a valid current row to start from.
        QVERIFY(openWindow());
        clickCell(products(), 2, ColName);
        QVERIFY(key(Qt::Key_Down));
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        QCOMPARE(products()->currentIndex().row(), 3);
        QCOMPARE(products()->currentIndex().column(), ColName);
        QVERIFY(key(Qt::Key_Up)); // the untouched new row goes
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(currentProduct(), QStringLiteral("P003"));
        QCOMPARE(products()->currentIndex().row(), 2);
        sendWheel(products()->viewport(), QPoint(0, 120));
        QCOMPARE(currentProduct(), QStringLiteral("P002"));
        QCOMPARE(products()->currentIndex().row(), 1);
    }

    void closingWhileEditingDiscards_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::newRow("edit") << false;
        QTest::newRow("insert") << true;
    }
    void closingWhileEditingDiscards()
    {
        // Closing must succeed without any question and drop what was typed, for an edit as well
        // as for a new product that already has a code and a name.
        QFETCH(bool, insert);
        QVERIFY(openWindow());
        if (insert) {
            QVERIFY(newProduct());
            QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), QStringLiteral("NEW1")));
        } else {
            QVERIFY(openProduct(QStringLiteral("P001")));
        }
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("關閉")));
        QVERIFY(w->close());
        settle();
        QVERIFY(!w->isVisible());
        // The window is destroyed before the database is read, so anything written during its
        // destruction would be caught by the counts too.
        w.reset();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT")), 7);
        QCOMPARE(scalar(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")).toString(),
                 QStringLiteral("紅茶"));
    }

    // ------------------------------------------------------------ keys and wheel

    void enterInGridMovesAsTab_data()
    {
        // A row gives the grid, the starting cell, an optional text and the cell expected after
        // Enter. From the last column Enter goes to the next row: to column 0 in the categories,
        // but to column 1, the code, in the products.
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rowAfter");
        QTest::addColumn<int>("columnAfter");
        QTest::newRow("categories: code to name") << "DBGrid1" << 0 << 0 << "" << 0 << 1;
        QTest::newRow("categories: typed name, last column") << "DBGrid1" << 0 << 1 << "飲品" << 1 << 0;
        QTest::newRow("products: typed name") << "DBGrid3" << 0 << int(ColName) << "紅茶王" << 0 << int(ColBarcode);
        QTest::newRow("products: last column") << "DBGrid3" << 0 << int(ColProviderName) << "" << 1 << int(ColId);
    }
    void enterInGridMovesAsTab()
    {
        // Enter must close any open cell editor, keep the focus in the grid and move one cell on.
        // When something was typed, its value is checked in the dataset as well.
        QFETCH(QString, grid);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(int, rowAfter);
        QFETCH(int, columnAfter);
        QVERIFY(openWindow());
        DBGrid *g = grid == QLatin1String("DBGrid1") ? categories() : products();
        clickCell(g, row, column);
        if (!typed.isEmpty())
            QVERIFY(typeText(typed));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QVERIFY(g->hasFocus());
        QVERIFY(!g->isEditingCell());
        QCOMPARE(g->currentIndex().row(), rowAfter);
        QCOMPARE(g->currentIndex().column(), columnAfter);
        if (typed.isEmpty())
            return;
        ClientDataSet *ds = g->clientDataSet();
        // The column is turned into its field name through the grid, and the value is read by row
        // number rather than from the current record, because Enter may already have moved on to
        // the next row.
        const QString field = g->columns().value(column).fieldName;
        QCOMPARE(ds->valueAt(row, ds->fieldByName(field)->index()).toString(), typed);
        // Of the cases that type something, only the category name leaves its row, so the query
        // can name A01 directly. The product name stays in its row, where nothing has to be stored
        // yet.
        if (rowAfter != row) // leaving the row posted and applied it
            QCOMPARE(scalar(QStringLiteral("select PD_ITEMNAME from PROD_ITEM where PD_ITEMID = 'A01'")).toString(), typed);
    }

    void editPageEnterAndEsc_data()
    {
        // Each row is one step in the edit page's own order of fields: Enter goes forward, Esc
        // goes back. The combos take part in it: barcode, unit and cost follow one another, and so
        // do the mini quantity and the supplier.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<QString>("to");
        QTest::newRow("code, Enter") << "DBEdit1" << int(Qt::Key_Return) << "DBEdit2";
        QTest::newRow("name, Esc") << "DBEdit2" << int(Qt::Key_Escape) << "DBEdit1";
        QTest::newRow("barcode, Enter: the unit") << "DBEdit3" << int(Qt::Key_Return) << "wwDBLookupCombo2";
        QTest::newRow("unit, Enter") << "wwDBLookupCombo2" << int(Qt::Key_Return) << "DBEdit4";
        QTest::newRow("cost, Esc: the unit") << "DBEdit4" << int(Qt::Key_Escape) << "wwDBLookupCombo2";
        QTest::newRow("mini qty, Enter: the supplier") << "DBEdit10" << int(Qt::Key_Return) << "wwDBLookupCombo1";
        QTest::newRow("supplier, Esc") << "wwDBLookupCombo1" << int(Qt::Key_Escape) << "DBEdit10";
    }
    void editPageEnterAndEsc()
    {
        QFETCH(QString, from);
        QFETCH(int, pressed);
        QFETCH(QString, to);
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        auto *source = w->findChild<QWidget *>(from);
        auto *target = w->findChild<QWidget *>(to);
        QVERIFY(source && target);
        QWidget *clickable = source;
        // An editable combo takes its text in an inner line edit, so the click goes there;
        // focusIn() is used for the check because the focus may be on that inner widget.
        if (auto *combo = qobject_cast<QComboBox *>(source))
            clickable = combo->lineEdit();
        QTest::mouseClick(clickable, Qt::LeftButton);
        QVERIFY(focusIn(source));
        QVERIFY(key(pressed));
        settle();
        QVERIFY2(focusIn(target), qPrintable(QApplication::focusWidget()->objectName()));
        // Esc on this page only steps back one field. It must not cancel the edit, as it does in
        // the product list.
        QCOMPARE(productSet(w).state(), DataSetState::Edit);
        QVERIFY(dialogs.shown.isEmpty());
    }

    // Leaving an edit by Enter commits its text, and the next control takes the focus.
    void editPageEnterCommits()
    {
        // The name is compared before anything is saved, so it shows that Enter alone carries the
        // text from the control into the record.
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("紅茶二")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QVERIFY(child<DBEdit>(w, "DBEdit3")->hasFocus());
        QCOMPARE(productField("PROD_NAME"), QStringLiteral("紅茶二"));
    }

    // One row per whole notch, however finely the wheel reports it.
    void wheelMovesOneRow_data()
    {
        // One wheel notch is 120. Eight steps of -15 add up to -120 and move one row down, four
        // steps of 15 give only 60 and move nothing, and a single message of -240 still counts as
        // one row.
        QTest::addColumn<QList<int>>("angles");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one notch away: up") << QList<int>{120} << "P001";
        QTest::newRow("one notch towards: down") << QList<int>{-120} << "P003";
        QTest::newRow("a fine wheel's notch in eight steps: one row") << QList<int>(8, -15) << "P003";
        QTest::newRow("half a notch: no move") << QList<int>(4, 15) << "P002";
        QTest::newRow("two notches in one message: still one row") << QList<int>{-240} << "P003";
    }
    void wheelMovesOneRow()
    {
        QFETCH(QList<int>, angles);
        QFETCH(QString, expected);
        QVERIFY(openWindow());
        // Starts on P002, the middle of three products, so that a move of one row shows in either
        // direction. A move of two rows would not show for the -240 case by its position alone, as
        // P003 is the last row.
        clickCell(products(), 1, ColName);
        QVERIFY(products()->hasFocus());
        for (int angle : std::as_const(angles))
            sendWheel(products()->viewport(), QPoint(0, angle));
        settle();
        QCOMPARE(currentProduct(), expected);
        QCOMPARE(columnTexts(products(), ColId).value(products()->currentIndex().row()), expected);
    }

    // ------------------------------------------------------------ sorting

    void titleClickSequence()
    {
        // The direction alternates from click to click, whichever column is clicked: name
        // ascending, cost descending, cost ascending, name descending. So the first click on the
        // cost title sorts it descending.
        QVERIFY(openWindow());
        const QString name = QStringLiteral("商品名稱"), cost = QStringLiteral("進價");
        struct Step
        {
            int column;
            QString nameTitle, costTitle;
            QStringList order;
        };
        // The arrow stands only in the title of the column sorted by; the other title goes back to
        // its plain text. The costs are 10, 30 and 20 for P001, P002 and P003, so no two steps in
        // a row give the same order.
        const Step steps[] = {
            {ColName, QStringLiteral("▲") + name, cost, {"P003", "P001", "P002"}},  // 奶 < 紅 < 綠 (Big5)
            {ColCost, name, QStringLiteral("▼") + cost, {"P002", "P003", "P001"}},  // 30, 20, 10
            {ColCost, name, QStringLiteral("▲") + cost, {"P001", "P003", "P002"}},
            {ColName, QStringLiteral("▼") + name, cost, {"P002", "P001", "P003"}},
        };
        clickCell(products(), 1, ColName);
        for (const Step &s : steps) {
            clickTitle(products(), s.column);
            QCOMPARE(products()->columnTitle(ColName), s.nameTitle);
            QCOMPARE(products()->columnTitle(ColCost), s.costTitle);
            QCOMPARE(columnTexts(products(), ColId), s.order);
            // The current product stays current, wherever the sort puts it.
            QCOMPARE(currentProduct(), QStringLiteral("P002"));
            // P002 is last after the first step, first after the second, last after the third and
            // first after the fourth, so the highlight has to move with it each time.
            QCOMPARE(products()->currentIndex().row(), s.order.indexOf(QStringLiteral("P002")));
        }
        QVERIFY(dialogs.shown.isEmpty());
    }

    void sortKeptForOtherCategories()
    {
        // The sort belongs to the list and not to a category: after a change of category, the new
        // rows appear in the same order with the same arrow. In A02 the costs are 5 for Q001 and 8
        // for Q002, so descending gives Q002 first.
        QVERIFY(openWindow());
        clickTitle(products(), ColName);
        clickTitle(products(), ColCost); // descending by cost
        clickCell(categories(), 1, 0);
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"Q002", "Q001"}));
        QCOMPARE(products()->columnTitle(ColCost), QStringLiteral("▼進價"));
        QCOMPARE(products()->columnTitle(ColName), QStringLiteral("商品名稱"));
        clickCell(categories(), 0, 0);
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"P002", "P003", "P001"}));
        QCOMPARE(products()->columnTitle(ColCost), QStringLiteral("▼進價"));
        // The next click still alternates: ascending.
        clickTitle(products(), ColName);
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"P003", "P001", "P002"}));
    }

    void packetsThenSortFetchesAll_data()
    {
        // The two rows start the sort with 1000 and with 2000 of the 2500 products loaded. In both
        // cases the sort has to cover all of them.
        QTest::addColumn<bool>("movePast");
        QTest::newRow("sort right after opening") << false;
        QTest::newRow("sort after the second packet") << true;
    }
    void packetsThenSortFetchesAll()
    {
        // Products are read in packets of 1000. A sort of only the loaded part would give a wrong
        // first row, since the product with the lowest name is the last one in code order.
        QFETCH(bool, movePast);
        fillBigCategory(2500);
        QVERIFY(openWindow());
        QVERIFY(typeGroupCode(QStringLiteral("8")));
        QCOMPARE(columnTexts(categories(), 0), QStringList{QStringLiteral("Z01")});
        QCOMPARE(productSet(w).recordCount(), 1000);
        QCOMPARE(products()->model()->rowCount(), 1000);
        if (movePast) {
            products()->setFocus();
            // Row 999 is the last one loaded, Z0999. Down has to read the next packet and land on
            // Z1000, instead of adding a new row as it does at the real end of a list.
            products()->setCurrentIndex(products()->model()->index(999, ColName));
            QVERIFY(key(Qt::Key_Down));
            QCOMPARE(productSet(w).recordCount(), 2000);
            QCOMPARE(currentProduct(), QStringLiteral("Z1000"));
        }
        clickTitle(products(), ColName);
        QCOMPARE(productSet(w).recordCount(), 2500);
        QCOMPARE(products()->model()->rowCount(), 2500);
        const QStringList ids = columnTexts(products(), ColId);
        QCOMPARE(ids.first(), QStringLiteral("Z2499"));
        QCOMPARE(ids.last(), QStringLiteral("Z0000"));
        // The sorted list runs from Z2499 down, so index 1500 holds 2499 - 1500 = 999. This checks
        // a place in the middle, where rows from different packets meet.
        QCOMPARE(ids.value(1500), QStringLiteral("Z0999"));
        // The current product stays current in its sorted place.
        const QString current = movePast ? QStringLiteral("Z1000") : QStringLiteral("Z0000");
        QCOMPARE(currentProduct(), current);
        QCOMPARE(products()->currentIndex().row(), ids.indexOf(current));
    }

    // A long fetch shows its progress with a Cancel, and the window paints meanwhile; a cancel
    // leaves the list as it was (rows, order, titles, current row), and the next action takes
    // up the rows read meanwhile, none lost or twice.
    void longFetchCancelled_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("sort by a title click") << QStringLiteral("sort");
        QTest::newRow("Ctrl+End") << QStringLiteral("end");
    }
    void longFetchCancelled()
    {
        QFETCH(QString, action);
        // With no delay, the progress box appears however fast the machine fetches; otherwise a
        // quick fetch could end before there was anything to cancel. The guard puts the delay back
        // to 500 even when a failed check leaves the test early.
        FetchProgress::setShowDelay(0);
        const auto restoreDelay = qScopeGuard([] { FetchProgress::setShowDelay(500); });
        fillBigCategory(3000);
        QVERIFY(openWindow());
        QVERIFY(typeGroupCode(QStringLiteral("8")));
        products()->setFocus();
        products()->setCurrentIndex(products()->model()->index(5, ColName));
        const QStringList before = columnTexts(products(), ColId);
        const QString titleBefore = products()->columnTitle(ColName);
        const QString currentBefore = currentProduct();
        QCOMPARE(before.size(), 1000);

        // The action is kept in a lambda because it is run twice: once to be cancelled, and once
        // more to show that the list can be completed afterwards. Both variants need all 3000
        // rows, of which 1000 are loaded.
        const auto act = [&] {
            if (action == u"sort")
                clickTitle(products(), ColName);
            else
                key(Qt::Key_End, Qt::ControlModifier);
        };
        int paintsWhileFetching = 0;
        bool cancelled = false;
        // act() returns only when the fetch has ended, so the cancel has to come from inside it.
        // The timer does that: it fires whenever events are processed during the fetch, and its
        // handler does nothing outside one.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!productSet(w).fetching())
                return;
            ++paintsWhileFetching;
            products()->viewport()->repaint(); // reads rows while the fetch is under way
            if (auto *progress = w->findChild<QProgressDialog *>(QStringLiteral("FetchProgress"));
                progress && progress->isVisible() && !cancelled) {
                // The flag is set before the click, because handling the click may let the timer
                // fire again while the box is still visible.
                cancelled = true;
                auto *cancel = progress->findChild<QPushButton *>();
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        poll.start(0);
        act();
        poll.stop();
        // Makes sure that the cancel really took place. Without it, a fetch that ended before the
        // box appeared would make the checks below fail for a misleading reason.
        QVERIFY(cancelled);
        QVERIFY(paintsWhileFetching > 0);
        // The list still has its first 1000 rows, although more may have been read before the
        // cancel. Those are kept back until the next action, whose result is checked for gaps and
        // doubles further down.
        QCOMPARE(productSet(w).recordCount(), 1000);
        QCOMPARE(columnTexts(products(), ColId), before);
        QCOMPARE(products()->columnTitle(ColName), titleBefore);
        QCOMPARE(currentProduct(), currentBefore);
        QCOMPARE(products()->currentIndex().row(), 5);
        QVERIFY(!w->findChild<QProgressDialog *>(QStringLiteral("FetchProgress")));
        // The progress box was a window of its own, so the main window has to become active again
        // before its focus widget can be compared.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), products());

        act(); // not cancelled this time
        QCOMPARE(productSet(w).recordCount(), 3000);
        QStringList ids = columnTexts(products(), ColId);
        // 3000 records with 3000 different codes mean that none is missing and none appears twice,
        // even though the rows came from the first packet, the cancelled fetch and the second run.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 3000);
        // After the sort, the lowest name comes first, which is that of Z2999. After Ctrl+End the
        // list is still in code order and the same product is the last and current one.
        if (action == u"sort")
            QCOMPARE(ids.first(), QStringLiteral("Z2999"));
        else
            QCOMPARE(currentProduct(), QStringLiteral("Z2999"));
    }

    // A cancel while the sort runs, after the rest of the list was fetched: the order, the titles
    // and the current row stay as they were, and the grid shows every row fetched, once each.
    void sortCancelledInItsSteps_data()
    {
        QTest::addColumn<bool>("ascendingFirst"); // a first click sorted ascending: the cancelled one is descending
        QTest::newRow("first click") << false;
        QTest::newRow("second click, descending") << true;
    }
    void sortCancelledInItsSteps()
    {
        // Unlike in longFetchCancelled(), the cancel comes after the fetch has finished. The rows
        // read remain in the list, so it grows to 9000, but the order, index, titles and current
        // row must be those from before the click.
        QFETCH(bool, ascendingFirst);
        FetchProgress::setShowDelay(0);
        const auto restoreDelay = qScopeGuard([] { FetchProgress::setShowDelay(500); });
        fillBigCategory(9000); // more than a sort does in one step
        QVERIFY(openWindow());
        QVERIFY(typeGroupCode(QStringLiteral("8")));
        // This first sort already reads all the rows and isn't cancelled, since the timer doesn't
        // exist yet. The click that is cancelled later is then the second one, with nothing left
        // to fetch.
        if (ascendingFirst)
            clickTitle(products(), ColName);
        products()->setFocus();
        products()->setCurrentIndex(products()->model()->index(5, ColName));
        const QString currentBefore = currentProduct();
        const QString titleBefore = products()->columnTitle(ColName);
        const QString indexBefore = productSet(w).indexFieldNames();
        QStringList before;
        // The expected order is worked out rather than read, because before the cancelled click
        // only the first packet may be loaded. After an ascending sort by name the codes run
        // backwards, so row 0 is Z8999; without one, row 0 is Z0000.
        for (int i = 0; i < 9000; ++i) // every row, in the order shown after the fetch
            before << QStringLiteral("Z%1").arg(ascendingFirst ? 8999 - i : i, 4, 10, QLatin1Char('0'));

        bool cancelled = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Sorting: every row is in, and the dataset is still busy.
            if (!productSet(w).fetching() || !productSet(w).allFetched() || cancelled)
                return;
            if (auto *progress = w->findChild<QProgressDialog *>(QStringLiteral("FetchProgress")); progress && progress->isVisible()) {
                cancelled = true;
                QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
            }
        });
        poll.start(0);
        clickTitle(products(), ColName);
        poll.stop();
        QVERIFY(cancelled);
        QCOMPARE(productSet(w).recordCount(), 9000);
        QCOMPARE(columnTexts(products(), ColId), before);
        // The index fields must be those of the old order. A new index left in place would sort
        // later changes by a column that the titles don't show.
        QCOMPARE(productSet(w).indexFieldNames(), indexBefore);
        QCOMPARE(productSet(w).indexName(), QString());
        QCOMPARE(products()->columnTitle(ColName), titleBefore);
        QCOMPARE(currentProduct(), currentBefore);
        QCOMPARE(products()->currentIndex().row(), 5);
        QVERIFY(!w->findChild<QProgressDialog *>(QStringLiteral("FetchProgress")));

        // The cancelled click doesn't use up its turn in the alternation: this one sorts in the
        // direction that the cancelled click would have had, ascending for a first click and
        // descending after an ascending sort.
        clickTitle(products(), ColName); // not cancelled this time
        const QStringList ids = columnTexts(products(), ColId);
        QCOMPARE(ids.size(), 9000);
        QCOMPARE(ids.first(), ascendingFirst ? QStringLiteral("Z0000") : QStringLiteral("Z8999"));
        QCOMPARE(products()->columnTitle(ColName), (ascendingFirst ? QStringLiteral("▼") : QStringLiteral("▲")) +
                                                       QStringLiteral("商品名稱"));
        QCOMPARE(currentProduct(), currentBefore);
        QCOMPARE(products()->currentIndex().row(), ids.indexOf(currentBefore));
    }

    void titleClickEndsEdit_data()
    {
        // "posted" tells whether the new name must reach the database. A changed cell is saved
        // whether or not its editor was closed first, while an untouched edit and an untouched new
        // row leave nothing behind.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("posted");
        QTest::newRow("changed cell, committed") << "committed" << true;
        QTest::newRow("changed cell, editor still open") << "open" << true;
        QTest::newRow("unchanged edit") << "unchanged" << false;
        QTest::newRow("untouched new row") << "new" << false;
    }
    void titleClickEndsEdit()
    {
        QFETCH(QString, how);
        QFETCH(bool, posted);
        QVERIFY(openWindow());
        // Going to the edit page and back leaves the product in the Edit state without a change,
        // which is the case wanted here.
        if (how == QLatin1String("unchanged")) {
            clickTab(1);
            clickTab(0);
        } else if (how == QLatin1String("new")) {
            QVERIFY(newProduct());
            clickTab(0);
        } else {
            clickCell(products(), 0, ColName);
            QVERIFY(typeText(QStringLiteral("咖啡")));
            if (how == QLatin1String("committed")) {
                QVERIFY(key(Qt::Key_Return));
                settle();
            }
        }
        // While the cell editor is open, the typed text is still in the editor, so it is the
        // editor that is checked. In the other cases the dataset itself must already be in an edit
        // or an insert.
        if (how == QLatin1String("open"))
            QVERIFY(products()->isEditingCell());
        else
            QVERIFY(productSet(w).state() != DataSetState::Browse);
        clickTitle(products(), ColCost);
        settle();
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QCOMPARE(productSet(w).changeCount(), 0);
        QCOMPARE(products()->model()->rowCount(), 3);
        QCOMPARE(products()->columnTitle(ColCost), QStringLiteral("▲進價"));
        QVERIFY(!products()->isEditingCell());
        QCOMPARE(scalar(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")).toString(),
                 posted ? QStringLiteral("咖啡") : QStringLiteral("紅茶"));
        // The list is now sorted by cost in ascending order, and P001 with a cost of 10 comes
        // first, so row 0 is still the product that was edited.
        QCOMPARE(columnTexts(products(), ColName).value(0), posted ? QStringLiteral("咖啡") : QStringLiteral("紅茶"));
        QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT")), 7);
        QVERIFY(dialogs.shown.isEmpty());
    }

    // ------------------------------------------------------------ new product defaults

    void newProductDefaults_data()
    {
        // The rows choose a group and a category by position. Group row 1 with category row 1 is
        // B02, whose name has 12 characters; the product keeps the first 10, which at two bytes
        // each fill the 20 bytes.
        QTest::addColumn<int>("groupRow");
        QTest::addColumn<int>("categoryRow");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QString>("itemName");
        QTest::newRow("category A01") << 0 << 0 << "A01" << "飲料";
        // 24 bytes in Big5: cut to the product field's 20.
        QTest::newRow("long category name") << 1 << 1 << "B02" << "進口餅乾糖果巧克力零";
    }
    void newProductDefaults()
    {
        QFETCH(int, groupRow);
        QFETCH(int, categoryRow);
        QFETCH(QString, itemId);
        QFETCH(QString, itemName);
        QVERIFY(openWindow());
        clickCell(groups(), groupRow, 0);
        clickCell(categories(), categoryRow, 0);
        QVERIFY(newProduct());
        QVERIFY(!productSet(w).modified()); // defaults alone are no change
        // The code is required for saving, and the name is the only other thing typed. All the
        // other values compared below must therefore have been set by the window.
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), QStringLiteral("NEW1")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("新品")));
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(productSet(w).state(), DataSetState::Browse);

        // Every default as stored (numbers as text; an empty text is stored as null).
        const QList<std::pair<const char *, QString>> defaults{
            {"PD_ITEMID", itemId}, {"PD_ITEMNAME", itemName}, {"BUY_Q", "1"}, {"BUY_G", "0"}, {"STK_PRN", "Y"},
            {"POINT_YN", "Y"}, {"SEND_YN", "N"}, {"CR_DATE", QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))},
            {"MS", "N"}, {"PUT_FACE", "1"}, {"PUT_X", "1"}, {"PUT_Y", "1"}, {"DE_RATE", "0"}, {"ERN_RATE", "0"},
            {"P_VALUE", "0"}, {"HEA_TAX", "0"}, {"DEF_PROFIT", "0"}, {"P_LOWQTY", "1"}, {"MAKE_POINT", "0"},
            {"ADV_MON_DIS_YN", "N"}, {"ADV_MON_DIS", "0"}, {"GIVE_QTY2", "0"}, {"FLAG", "商品"}, {"BEFORE_QTY", "0"},
            {"NOW_QTY", "0"}, {"STD_COST", "0"}, {"STOCK_QTY", "Y"}, {"SHOW_QTY", "True"}, {"TAX_KIND", "應稅"},
            {"BUY_CLASS", "S"}, {"AVG_COST", "0"}, {"IN_TAG", "0"}, {"SAL_TAG", "0"}, {"DEL_FLAG", "False"},
            {"SAFE_DAY", "0"}, {"SAFE_QTY", "0"}, {"P_PU", "1"}, {"P_PRICE", "0"}, {"N_PRICE", "0"}, {"P_PRICE2", "0"},
            {"NET_COST", "0"}, {"ADD_COST", "0"}, {"LEND_QTY", "0"}, {"SALE_PRICE", "0"}, {"PACK1", ""}, {"PACK2", ""},
            {"SAL_PACK", ""}, {"IN_PACK", ""}, {"PACK1_QTY", "1"}, {"PACK2_QTY", "1"}, {"PROD_BARCODE", ""},
            {"UNITNAME", ""}, {"PROVIDER_ID", ""}, {"PROD_ID2", ""}};
        // The select list is built from the same table as the expected values, so value i of the
        // row belongs to entry i, and a default can be added in one place. A failure names its
        // column.
        QStringList columns;
        for (const auto &[column, value] : defaults)
            columns << QLatin1String(column);
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select %1 from PRODUCT where PROD_ID = 'NEW1'").arg(columns.join(u',')));
        q.open();
        QVERIFY(q.next());
        for (int i = 0; i < defaults.size(); ++i)
            QVERIFY2(q.value(i).toString() == defaults[i].second,
                     qPrintable(QStringLiteral("%1: %2").arg(columns[i], q.value(i).toString())));
        QVERIFY(!q.next());
    }

    // ------------------------------------------------------------ checks

    void productCode_data()
    {
        // The first two rows use a code from the list shown and one from another category, so the
        // check has to cover all products. The last row changes an existing product to a used
        // code, which draws no warning at this point; the refusal comes when it is applied.
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("new: code of the same category")
            << false << "P002" << QStringList{QStringLiteral("warning: 代號已被使用於綠茶, 可按ESC 取消編輯!")};
        QTest::newRow("new: code of another category")
            << false << "R001" << QStringList{QStringLiteral("warning: 代號已被使用於洗衣粉, 可按ESC 取消編輯!")};
        QTest::newRow("new: free code") << false << "NEW1" << QStringList();
        QTest::newRow("existing: changed to a used code") << true << "P002" << QStringList();
    }
    void productCode()
    {
        QFETCH(bool, existing);
        QFETCH(QString, code);
        QFETCH(QStringList, shown);
        QVERIFY(openWindow());
        if (existing)
            QVERIFY(openProduct(QStringLiteral("P001")));
        else
            QVERIFY(newProduct());
        // The state is remembered because it differs, Insert for a new product and Edit for an
        // existing one, and neither the warning nor an accepted code may end it.
        const DataSetState state = productSet(w).state();
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), code));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(productSet(w).state(), state);
        // After a refusal the box still shows the typed code and keeps the focus, so that the user
        // can correct it, while the record's code stays empty. An accepted code goes into the
        // record, and the focus moves on to the name.
        const bool refused = !shown.isEmpty();
        QCOMPARE(productField("PROD_ID"), refused ? QString() : code);
        QCOMPARE(child<DBEdit>(w, "DBEdit1")->text(), code);
        QVERIFY(refused ? child<DBEdit>(w, "DBEdit1")->hasFocus() : child<DBEdit>(w, "DBEdit2")->hasFocus());
    }

    void barcode_data()
    {
        QTest::addColumn<QString>("extraSql");
        QTest::addColumn<QString>("edited");  // empty: a new product
        QTest::addColumn<QString>("code");    // typed first when not null
        QTest::addColumn<QString>("name");    // typed first when not null
        QTest::addColumn<QString>("barcode"); // empty: the barcode is cleared
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("outcome"); // accepted, refused, cancelled
        QTest::addColumn<QString>("current"); // the product current after a cancel

        // Both null strings read differently in the rows: one means that nothing is typed in that
        // box, the other that a new product is made instead of opening one. An empty but non-null
        // barcode means that the box is cleared.
        const QString none;
        const QStringList clash{QStringLiteral("warning: 商品條碼與現有代號重複..!")};
        const QStringList package{QStringLiteral("warning: 條碼已經建檔在包裝品..!")};
        const QString noProduct;

        // A new product with its code typed first: all three tests.
        QTest::newRow("new: another's code") << none << noProduct << "NEW1" << none << "P002" << clash << "refused" << none;
        // X2 is the second code of Q001, in another category than the new product, so the clash
        // test covers second codes and isn't limited to the list shown.
        QTest::newRow("new: another's second code") << none << noProduct << "NEW1" << none << "X2" << clash << "refused" << none;
        QTest::newRow("new: another's barcode") << none << noProduct << "NEW1" << none << "2222" << clash << "refused" << none;
        // 9999 is held only by a package row, not by a product, so it passes the clash test and is
        // stopped by the package test with a message of its own.
        QTest::newRow("new: package barcode") << none << noProduct << "NEW1" << none << "9999" << package << "refused" << none;
        QTest::newRow("new: free barcode") << none << noProduct << "NEW1" << none << "7777" << QStringList() << "accepted" << none;

        // Typed before the code: the code clash test is skipped, the other two run.
        QTest::newRow("before code: another's code only") << none << noProduct << none << none << "P002" << QStringList()
                                                          << "accepted" << none;
        // The barcode belongs to P002, which is in the list shown. The new product is given up
        // after the warning, and the holder becomes current.
        QTest::newRow("before code: on file in this category")
            << none << noProduct << none << none << "2222" << QStringList{QStringLiteral("warning: 2222條碼已經建檔..!")}
            << "cancelled" << "P002";
        // The barcode belongs to R001 of category B01, which isn't in the list shown. There is no
        // row of the holder to go to, so after the cancel the first product, P001, is current.
        QTest::newRow("before code: on file in another category")
            << none << noProduct << none << none << "5555" << QStringList{QStringLiteral("warning: 5555條碼已經建檔..!")}
            << "cancelled" << "P001";
        // R002 holds this barcode but carries another flag than the products do, so it doesn't
        // count as a product already on file.
        QTest::newRow("before code: barcode of an item that is no product")
            << none << noProduct << none << none << "6666" << QStringList() << "accepted" << none;
        QTest::newRow("before code: package barcode") << none << noProduct << none << none << "9999" << package << "refused"
                                                      << none;
        QTest::newRow("before code: cleared, a product has the empty barcode")
            << "update PRODUCT set PROD_BARCODE = '' where PROD_ID = 'R001'" << noProduct << none << none << "" << QStringList()
            << "accepted" << none;
        // Clearing the box doesn't skip the package test: a package row with an empty barcode
        // matches the empty text and causes the refusal.
        QTest::newRow("before code: cleared, a package has the empty barcode")
            << "insert into PROD_SALE (PROD_ID, SAL_BARCODE) values ('Q001', '')" << noProduct << none << none << ""
            << package << "refused" << none;

        // An existing product being edited.
        QTest::newRow("edit: own barcode again keeps the other changes")
            << none << "P001" << none << "紅茶改" << "1111" << QStringList() << "accepted" << none;
        QTest::newRow("edit: another's barcode") << none << "P001" << none << none << "2222" << clash << "refused" << none;
        // P002 keeps its own barcode 2222, but P003 now has 2222 as its second code. Typing the
        // same value again is therefore still checked against the other products.
        QTest::newRow("edit: own barcode, also another's second code")
            << "update PRODUCT set PROD_ID2 = '2222' where PROD_ID = 'P003'" << "P002" << none << none << "2222" << clash
            << "refused" << none;
        // P001 is given the code P003 and then the barcode 3333, which P003 holds. The outcome is
        // a cancel without any message, after which P003 is current and P001 keeps its stored
        // barcode.
        QTest::newRow("edit: code changed to the holder's, holder's barcode")
            << none << "P001" << "P003" << none << "3333" << QStringList() << "cancelled" << "P003";
        QTest::newRow("edit: cleared, nothing empty on file")
            << none << "P001" << none << none << "" << QStringList() << "accepted" << none;
        // An empty barcode is compared like any other text: the empty second code of R001 makes it
        // a clash. In the unchanged fixture no second code is stored as empty text, so the case
        // before this one passes.
        QTest::newRow("edit: cleared, another's second code is empty")
            << "update PRODUCT set PROD_ID2 = '' where PROD_ID = 'R001'" << "P001" << none << none << "" << clash << "refused"
            << none;
        QTest::newRow("edit: cleared, a package has the empty barcode")
            << "insert into PROD_SALE (PROD_ID, SAL_BARCODE) values ('Q001', '')" << "P001" << none << none << "" << package
            << "refused" << none;
    }
    void barcode()
    {
        QFETCH(QString, extraSql);
        QFETCH(QString, edited);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, barcode);
        QFETCH(QStringList, shown);
        QFETCH(QString, outcome);
        QFETCH(QString, current);
        // The extra row or change is stored before the window opens, so it is there from the
        // window's first read on.
        if (!extraSql.isEmpty())
            exec(extraSql);
        QVERIFY(openWindow());
        if (edited.isEmpty()) {
            QVERIFY(newProduct());
        } else {
            QVERIFY(openProduct(edited));
        }
        const DataSetState state = productSet(w).state();
        // The code and the name are typed before the barcode on purpose, since the checks depend
        // on whether the new product already has a code.
        if (!code.isNull())
            QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), code));
        if (!name.isNull())
            QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), name));
        const QString before = productField("PROD_BARCODE");
        QTest::mouseClick(child<DBEdit>(w, "DBEdit3"), Qt::LeftButton);
        // In a new product the box is already empty, and erasing nothing would not count as a
        // change. A character is typed first, so that clearing it is an actual edit for the box to
        // commit.
        if (barcode.isEmpty() && before.isEmpty())
            QVERIFY(typeText(QStringLiteral("x"))); // something to erase
        QVERIFY(retype(barcode));
        QCOMPARE(child<DBEdit>(w, "DBEdit3")->text(), barcode);
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown, shown);

        // This outcome goes back to the list: the edit is over, a new row is gone again, and
        // nothing is pending. The stored barcode of P001 is checked as well, because one of the
        // rows edits that product.
        if (outcome == QLatin1String("cancelled")) {
            QCOMPARE(productSet(w).state(), DataSetState::Browse);
            QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
            QCOMPARE(currentProduct(), current);
            QCOMPARE(products()->model()->rowCount(), 3);
            QCOMPARE(productSet(w).changeCount(), 0);
            QCOMPARE(count(QStringLiteral("select count(*) from PRODUCT where PROD_ID = 'P001' and PROD_BARCODE = '1111'")), 1);
            // Nothing typed is left over for the next product opened.
            QVERIFY(openProduct(current));
            QCOMPARE(child<DBEdit>(w, "DBEdit3")->text(), productField("PROD_BARCODE"));
            QCOMPARE(child<DBEdit>(w, "DBEdit1")->text(), current);
            return;
        }
        QCOMPARE(productSet(w).state(), state);
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 1);
        if (!name.isNull())
            QCOMPARE(productField("PROD_NAME"), name);
        // A refusal leaves the record as it was before the typing, but the box keeps the rejected
        // text and the focus, so the user can correct it or give up with Esc.
        if (outcome == QLatin1String("refused")) {
            QCOMPARE(productField("PROD_BARCODE"), before);
            QVERIFY(child<DBEdit>(w, "DBEdit3")->hasFocus());
            QCOMPARE(child<DBEdit>(w, "DBEdit3")->text(), barcode);
            return;
        }
        QCOMPARE(productField("PROD_BARCODE"), barcode);
        QVERIFY(!child<DBEdit>(w, "DBEdit3")->hasFocus());
        // Only edited products are saved here; the new ones in these rows may have no code yet and
        // could not be stored.
        if (!edited.isEmpty()) {
            QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
            settle();
            QCOMPARE(dialogs.shown, shown);
            // An empty barcode is stored as null, and null joined with text would make the whole
            // result null, so coalesce gives it a visible mark. The accepted edits all concern
            // P001, whose name in the fixture is the fallback here.
            QCOMPARE(scalar(QStringLiteral("select coalesce(PROD_BARCODE, '<null>') || '|' || PROD_NAME from PRODUCT "
                                           "where PROD_ID = '%1'")
                                .arg(edited))
                         .toString(),
                     (barcode.isEmpty() ? QStringLiteral("<null>") : barcode) + u'|' +
                         (name.isNull() ? QStringLiteral("紅茶") : name));
        }
    }

    void unitCopiesIntoPacks_data()
    {
        QTest::addColumn<bool>("fromList");
        QTest::addColumn<QString>("unit");
        QTest::newRow("chosen from the list") << true << "PCS";
        QTest::newRow("typed") << false << "BOX";
    }
    void unitCopiesIntoPacks()
    {
        // The unit must reach the four pack fields both when it is picked from the list and when
        // it is typed, so the two ways only differ up to the point where the fields are compared.
        QFETCH(bool, fromList);
        QFETCH(QString, unit);
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        DBLookupCombo *combo = child<DBLookupCombo>(w, "wwDBLookupCombo2");
        if (fromList) {
            QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
            QVERIFY(key(Qt::Key_Down, Qt::AltModifier));
            QTRY_VERIFY(combo->view()->isVisible());
            // The row is looked up by its text instead of a fixed number, so the test doesn't
            // depend on how the units are sorted. It stays -1 when the unit is missing, which the
            // check after the loop catches.
            int row = -1;
            for (int r = 0; r < combo->view()->model()->rowCount(); ++r)
                if (combo->view()->model()->index(r, 0).data().toString() == unit)
                    row = r;
            QVERIFY(row >= 0);
            combo->view()->setCurrentIndex(combo->view()->model()->index(row, 0));
            QTest::keyClick(combo->view(), Qt::Key_Return);
            settle();
        } else {
            QVERIFY(typeInto(combo, unit));
            QVERIFY(key(Qt::Key_Return));
            settle();
        }
        QVERIFY(dialogs.shown.isEmpty());
        for (const char *f : {"UNITNAME", "PACK1", "PACK2", "SAL_PACK", "IN_PACK"})
            QCOMPARE(productField(f), unit);
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        // The five columns are joined into one text, so PCS must give PCS five times over. A
        // single column left null would make the whole result null and fail the comparison.
        QCOMPARE(scalar(QStringLiteral("select UNITNAME || PACK1 || PACK2 || SAL_PACK || IN_PACK from PRODUCT "
                                       "where PROD_ID = 'P001'"))
                     .toString(),
                 unit.repeated(5));
    }

    void supplierCode_data()
    {
        // An unknown code and an empty one are refused alike: a product that has a supplier can't
        // have it cleared here. Only a known code also brings its name along.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("known");
        QTest::newRow("unknown") << "S999" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("known: its name copied") << "S002" << true;
    }
    void supplierCode()
    {
        QFETCH(QString, typed);
        QFETCH(bool, known);
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBLookupCombo>(w, "wwDBLookupCombo1"), typed));
        // Checks that the text really is in the combo before Enter, which matters for the empty
        // case, where the box must have been cleared of S001.
        QCOMPARE(child<DBLookupCombo>(w, "wwDBLookupCombo1")->currentText(), typed);
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown, known ? QStringList() : QStringList{QStringLiteral("warning: 廠商代號錯誤!")});
        QCOMPARE(productSet(w).state(), DataSetState::Edit);
        // After a refusal the record keeps both the old code and the old name, so the two can't
        // drift apart. The focus stays in the combo in that case and moves on only when the code
        // is known.
        QCOMPARE(productField("PROVIDER_ID"), known ? typed : QStringLiteral("S001"));
        QCOMPARE(productField("PROVIDER_NAME"), known ? QStringLiteral("味全食品") : QStringLiteral("統一企業"));
        QCOMPARE(child<DBEdit>(w, "bsSkinDBEdit16")->text(), productField("PROVIDER_NAME"));
        QCOMPARE(focusIn(child<DBLookupCombo>(w, "wwDBLookupCombo1")), !known);
        if (!known)
            return;
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        QCOMPARE(scalar(QStringLiteral("select PROVIDER_ID || '|' || PROVIDER_NAME from PRODUCT where PROD_ID = 'P001'"))
                     .toString(),
                 QStringLiteral("S002|味全食品"));
    }

    // A supplier chosen from the drop-down list is checked like a typed one: its name comes along.
    void supplierChosenFromTheList()
    {
        // The list is opened with Alt+Down and the row is confirmed with Enter in the popup, so
        // nothing is typed into the edit. The name must then appear in the record and in its own
        // box, as it does in supplierCode().
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        DBLookupCombo *combo = child<DBLookupCombo>(w, "wwDBLookupCombo1");
        QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
        QVERIFY(key(Qt::Key_Down, Qt::AltModifier));
        QTRY_VERIFY(combo->view()->isVisible());
        combo->view()->setCurrentIndex(combo->view()->model()->index(1, 0)); // S002
        QTest::keyClick(combo->view(), Qt::Key_Return);
        settle();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(productField("PROVIDER_ID"), QStringLiteral("S002"));
        QCOMPARE(productField("PROVIDER_NAME"), QStringLiteral("味全食品"));
        QCOMPARE(child<DBEdit>(w, "bsSkinDBEdit16")->text(), QStringLiteral("味全食品"));
    }

    void supplierComboOpensListBeforeDropDown()
    {
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        // The supplier list is closed behind the window's back, so Alt+Down has to open it again
        // before the popup is filled. Otherwise the popup would have no rows instead of the two
        // suppliers of the fixture.
        supplierSet(w).close();
        QTest::mouseClick(child<DBLookupCombo>(w, "wwDBLookupCombo1")->lineEdit(), Qt::LeftButton);
        QVERIFY(key(Qt::Key_Down, Qt::AltModifier));
        QTRY_VERIFY(child<DBLookupCombo>(w, "wwDBLookupCombo1")->view()->isVisible());
        QVERIFY(supplierSet(w).active());
        QCOMPARE(child<DBLookupCombo>(w, "wwDBLookupCombo1")->view()->model()->rowCount(), 2);
        // The popup is closed without a choice, so the test ends with no list left open, and no
        // supplier check may have been set off on the way.
        child<DBLookupCombo>(w, "wwDBLookupCombo1")->hidePopup();
        QVERIFY(dialogs.shown.isEmpty());
    }
};

#include "tst_formproditem.moc"
// QTEST_MAIN creates the QApplication that the widgets need and runs the private slots in the
// order they are declared. The moc file is included above because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestFormProdItem)
