// The main window keeps what is stored and what is typed: values wider than our own schema
// shown and written back whole, typing stopped at the column's width, saves the database
// refuses told and kept (never dropped or marked applied unasked), the group rename written
// only over the name shown, and where the focus goes after a new product or a barcode that
// moves the list. Two desks are the window's connection and the test's own.
#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/SqlQuery.h"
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
#include "widgets/TextWidthValidator.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::controls;
using namespace prodmaster::product;

namespace {

// Only group 1 has categories, and of these A03 has no products, so moving to group 2 or 3 empties
// both lists below. PRODUCT.UNITNAME holds the unit's code (BOX, PCS), not its Chinese name, and
// P003 has none. The tests rely on the order shown: P001, P002, P003 are rows 0 to 2 under A01,
// and the three groups are counted in barcodeOnFileLeavesTheFocusInTheList.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('2', '百貨')",
    "insert into PROD_HIITEM (PD_GRPID) values ('3')", // a group whose name is null
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '零食', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A03', '空類', '1')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('P001', '1111', '紅茶', 'BOX', 10, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('P002', '2222', '綠茶', 'PCS', 30, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('P003', '3333', '奶茶', 20, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_BARCODE, PROD_NAME, STD_COST, FLAG, PD_ITEMID) "
    "values ('Q001', '4444', '洋芋片', 5, '商品', 'A02')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('PCS', '個')",
    "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('BOX', '盒')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S001', '統一', '統一企業')",
};

// Positions of columns in the product list DBGrid3, counted from 0. The enum is unscoped so that
// its values pass straight into clickCell, columnTexts and the model's index().
enum { ColId = 1, ColName = 2, ColCost = 5 };

// Widths are compared in bytes because a Chinese character takes two in Big5: 一二三 has a size() of
// 3 but fills 6 bytes of a column.
qsizetype big5Bytes(const QString &s) { return big5::byteLength(s); }

} // namespace

// A test stores its rows, opens the window in w and drives it with mouse and keys, then compares
// three places: what the widgets show, what the data set holds, and what a query reads from the
// database. Answers to message boxes are queued in dialogs.answers before the step that raises
// them; the texts that appeared are read afterwards from dialogs.shown, each starting with its
// kind, such as "confirm: " or "warning: ".
class TestProdSaving : public QObject, protected WindowSuite
{
    Q_OBJECT

    std::unique_ptr<TFormProdItem> w;

    // A null value becomes an empty string here, so a comparison through text() does not tell the
    // two apart.
    QString text(const QString &sql) { return scalar(sql).toString(); }

    // The leading :: is needed because this member hides the free function of the same name;
    // without it the call would not compile.
    void useWideSuiteTables() { ::useWideSuiteTables(*conn); }

    bool openWindow() { return openProductWindow(w); }
    // The grids' numbers do not follow the hierarchy: groups are DBGrid2, their categories DBGrid1
    // and the products DBGrid3.
    DBGrid *groups() const { return child<DBGrid>(w, "DBGrid2"); }
    DBGrid *categories() const { return child<DBGrid>(w, "DBGrid1"); }
    DBGrid *products() const { return child<DBGrid>(w, "DBGrid3"); }
    // Reads the current row of the window's data set, not the database, so it also shows values
    // that were typed but not stored. Compare with text(), which asks the database.
    QString productField(const char *name) const { return productSet(w).fieldByName(QLatin1String(name))->asString(); }

    // Dereferences w, so openWindow() must have succeeded before.
    bool openProduct(const QString &id) { return ::openProduct(*w, id); }
    // Any question the save may raise has to be answered in dialogs.answers beforehand, since the
    // click and settle() run through it before returning.
    void save()
    {
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
    }

private slots:
    void initTestCase() { QVERIFY(useOwnSettings()); }

    // Qt Test runs this before every test function and again before each of its data rows, so no
    // row sees what another one stored or left pending.
    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        QVERIFY(startOn());
    }

    // Runs even when a QVERIFY has ended the test early, which is why the window is destroyed here
    // and not at the end of the tests. It goes before finish(), while what startOn() set up is
    // still there.
    void cleanup()
    {
        w.reset();
        finish();
    }

    // ------------------------------------------------------------ widths

    // Typing and pasting stop at the width in Big5 bytes; a longer value put in by the
    // program shows whole and can be shortened, never lengthened.
    void typingStopsAtTheWidth_data()
    {
        // The width is in Big5 bytes, not in characters; the other columns follow the order in
        // which the test acts: show, erase, type, paste, compare.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("erase");     // Backspaces first
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");

        // Three characters fill the 6 bytes; the fourth would make 8 and is refused whole, not cut
        // in half.
        QTest::newRow("Chinese stops at the width") << 6 << false << "" << 0 << "一二三四" << "" << "一二三";
        QTest::newRow("at the width") << 4 << false << "ABCD" << 0 << "E" << "" << "ABCD";
        QTest::newRow("longer value shown whole") << 4 << false << "ABCDEF" << 0 << "" << "" << "ABCDEF";
        // The value already has 6 bytes against 4, so neither a one-byte nor a two-byte character
        // may be added, yet nothing of the value is cut off.
        QTest::newRow("longer value does not grow") << 4 << false << "ABCDEF" << 0 << "G一" << "" << "ABCDEF";
        // Three Backspaces leave ABC, 3 bytes; X brings it to 4, and Y and Z find no room.
        QTest::newRow("longer value: erase, then typing stops at the width") << 4 << false << "ABCDEF" << 3 << "XYZ"
                                                                             << "" << "ABCX";
        // AB takes 2 of the 6 bytes, 一二 the other 4, and 三 would make 8. A paste is therefore
        // shortened at a character, not refused as a whole.
        QTest::newRow("paste keeps what fits") << 6 << false << "AB" << 0 << "" << "一二三" << "AB一二";
        QTest::newRow("paste onto a longer value adds nothing") << 4 << false << "ABCDEF" << 0 << "" << "Z"
                                                                << "ABCDEF";
        // Shows both rules at once: the letters are turned to upper case, and the fourth one no
        // longer fits.
        QTest::newRow("upper case, stops at the width") << 3 << true << "" << 0 << "abcd" << "" << "ABC";
    }
    void typingStopsAtTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, upper);
        QFETCH(QString, shown);
        QFETCH(int, erase);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        QWidget window;
        auto *edit = new QLineEdit(&window);
        // The limit is set before the text, so the rows with ABCDEF prove that setText() passes a
        // longer value through while keys and pastes are held to the width.
        limitToWidth(edit, width, upper);
        edit->setText(shown);
        window.show();
        edit->setFocus();
        // Key presses go to the focus widget of the active window; without this wait the first
        // ones could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Puts the caret behind the last character, so that Backspace shortens the value from its
        // end and typing adds to it.
        QVERIFY(key(Qt::Key_End));
        for (int i = 0; i < erase; ++i)
            QVERIFY(key(Qt::Key_Backspace));
        QVERIFY(typeText(typed));
        // An empty string means no paste. Ctrl+V must then be left out, because it would insert
        // whatever the clipboard holds from an earlier row.
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QVERIFY(key(Qt::Key_V, Qt::ControlModifier));
        }
        QCOMPARE(edit->text(), expected);
    }

    // On tables wider than ours every stored value shows whole, is written back whole, and
    // what is typed may take what the column holds.
    void widerSuiteTablesKeepEveryValue()
    {
        // The tables are replaced before the window is opened, so that the window meets the wider
        // columns from the start.
        useWideSuiteTables();
        // The expected texts are read from the database before the window has touched it, so that
        // later comparisons are against what was stored and not against a value the window has
        // already cut.
        const QString name = text(QStringLiteral("select PROD_NAME from PRODUCT where PD_ITEMID = 'CAT00000011'"));
        const QString package = text(QStringLiteral("select PROD_SCALE from PRODUCT where PD_ITEMID = 'CAT00000011'"));
        const QString english = text(QStringLiteral("select E_NAME from PRODUCT where PD_ITEMID = 'CAT00000011'"));
        const QString groupName = text(QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = 'GRP00000011'"));
        // These sizes guard the test's own data. The 56 bytes of the name leave 4 free in a column
        // of 60, and the 35 of the package leave 1 in a column of 36; the typing further down
        // depends on just that.
        QCOMPARE(big5Bytes(name), 56);
        QCOMPARE(package.size(), 35);
        QCOMPARE(big5Bytes(groupName), 55);

        QVERIFY(openWindow());
        // The order matters as well as the contents: the long code is in row 1, which is the row
        // clicked next.
        QCOMPARE(columnTexts(groups(), 0), (QStringList{"1", "GRP00000011"}));
        clickCell(groups(), 1, 0);
        settle();
        // An 11-character code in the box, so its categories show.
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("GRP00000011"));
        // The name has 55 bytes, so equality here shows that filling the box did not shorten it.
        QCOMPARE(child<QLineEdit>(w, "Ed_GrpName")->text(), groupName);
        QCOMPARE(columnTexts(categories(), 0), QStringList{"CAT00000011"});
        QCOMPARE(columnTexts(products(), ColId), QStringList{"PRD-0000-0000-0000-0023"});

        // Passing through the name box writes nothing back, cut or not.
        QTest::mouseClick(child<QLineEdit>(w, "Ed_GrpName"), Qt::LeftButton);
        // Enter in the name box is what writes a rename, so this is the moment at which a
        // shortened name would reach the database.
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(text(QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = 'GRP00000011'")), groupName);

        QVERIFY(openProduct(QStringLiteral("PRD-0000-0000-0000-0023")));
        QCOMPARE(child<DBEdit>(w, "DBEdit1")->text(), QStringLiteral("PRD-0000-0000-0000-0023"));
        QCOMPARE(child<DBEdit>(w, "DBEdit2")->text(), name);
        QCOMPARE(child<DBEdit>(w, "DBEdit7")->text(), package);
        QCOMPARE(child<DBEdit>(w, "DBEdit5")->text(), english);
        QCOMPARE(child<DBLookupCombo>(w, "wwDBLookupCombo2")->currentText(), QStringLiteral("PKG"));
        // The name's column holds 60 bytes: two more characters fit, the third does not.
        QTest::mouseClick(child<DBEdit>(w, "DBEdit2"), Qt::LeftButton);
        // The click leaves the caret where the mouse hit, so End is needed to add behind the name
        // instead of inside it.
        QVERIFY(key(Qt::Key_End));
        QVERIFY(typeText(QStringLiteral("甲乙丙")));
        QCOMPARE(child<DBEdit>(w, "DBEdit2")->text(), name + QStringLiteral("甲乙"));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit6"), QStringLiteral("250")));
        QVERIFY(key(Qt::Key_Return));
        save();
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'\n')));
        // No pending change means the database took the row; an absent message alone would not
        // show that.
        QCOMPARE(productSet(w).changeCount(), 0);

        // The shared tail of the queries below; each puts its own column in front of it.
        const QString where = QStringLiteral(" from PRODUCT where PROD_ID = 'PRD-0000-0000-0000-0023'");
        QCOMPARE(text(QStringLiteral("select PROD_NAME") + where), name + QStringLiteral("甲乙"));
        // PROD_SCALE and E_NAME were shown but not edited. They must come out of the save exactly
        // as read, which would fail if a box had cut them on the way.
        QCOMPARE(text(QStringLiteral("select PROD_SCALE") + where), package);
        QCOMPARE(text(QStringLiteral("select E_NAME") + where), english);
        QCOMPARE(scalar(QStringLiteral("select SALE_PRICE") + where).toDouble(), 250.0);
        // STORE_NO and PROD_MEMO are not edited in this test either, and have to keep their stored
        // values through the save.
        QCOMPARE(scalar(QStringLiteral("select STORE_NO") + where).toInt(), 1);
        QCOMPARE(text(QStringLiteral("select PROD_MEMO") + where), QStringLiteral("無"));

        // The list's cell editor shows PACKAGE whole and stops at its column's 36 bytes.
        enum { ColPackage = 8 };
        clickCell(products(), 0, ColPackage);
        // F2 opens the cell's editor on the existing value; the check after it makes sure the keys
        // go into an editor and not to the list itself.
        QVERIFY(key(Qt::Key_F2));
        QVERIFY(products()->isEditingCell());
        QVERIFY(key(Qt::Key_End));
        // With 35 bytes present X is the 36th, so Y and Z are refused.
        QVERIFY(typeText(QStringLiteral("XYZ")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        // The data set is asked before any save: leaving the cell editor must already have carried
        // the value into the row.
        QCOMPARE(productField("PROD_SCALE"), package + QStringLiteral("X"));
        QTabBar *bar = child<QTabWidget>(w, "PageControl1")->tabBar();
        // Tab 1 is the page with the edit boxes. DBEdit7 shows the same field as the list cell, so
        // a change made in one must appear in the other without a save.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        settle();
        QCOMPARE(child<DBEdit>(w, "DBEdit7")->text(), package + QStringLiteral("X"));
        save();
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'\n')));
        QCOMPARE(text(QStringLiteral("select PROD_SCALE") + where), package + QStringLiteral("X"));
        // The second save changes the package alone; the name written by the first one must not be
        // put back.
        QCOMPARE(text(QStringLiteral("select PROD_NAME") + where), name + QStringLiteral("甲乙"));
    }

    // The longer codes and the figures of the suite's tables are read whole in every list.
    void widerSuiteCodesShownWhole()
    {
        useWideSuiteTables();
        QVERIFY(openWindow());
        clickCell(groups(), 1, 0);
        settle();
        // Makes sure the product list has a row, since a list without rows would have no cut
        // values to report either.
        QCOMPARE(columnTexts(products(), ColId), QStringList{"PRD-0000-0000-0000-0023"});
        // All three grids are checked because each has its own columns and long codes; the failure
        // message names the grid and the values that did not fit.
        for (DBGrid *grid : {groups(), categories(), products()})
            QVERIFY2(cutValues(grid).isEmpty(), qPrintable(grid->objectName() + u' ' + cutValues(grid).join(u'|')));
    }

    // A product whose code is longer than a bill's columns (23 bytes against 20) can still be
    // deleted: no bill can name it, and the guard's look-up there must not fail.
    void wideCodeProductDeleted()
    {
        useWideSuiteTables();
        QVERIFY(openWindow());
        clickCell(groups(), 1, 0);
        settle();
        QCOMPARE(columnTexts(products(), ColId), QStringList{"PRD-0000-0000-0000-0023"});
        // Deleting a product asks twice, so two answers are queued.
        dialogs.answers << true << true;
        child<QAction>(w, "MenuItem2")->trigger();
        settle();
        // Just the two questions may appear. A warning between them would mean that the look-up in
        // the bills failed or took the product for one in use.
        QCOMPARE(dialogs.shown, (QStringList{QStringLiteral("confirm: 確定刪除該資料..?"),
                                             QStringLiteral("confirm: 確定刪除該筆資料.  Exit now?")}));
        QCOMPARE(scalar(QStringLiteral("select count(*) from PRODUCT where PROD_ID = 'PRD-0000-0000-0000-0023'")).toInt(), 0);
        // The row must leave the list as well as the table, without the window being opened again.
        QVERIFY(columnTexts(products(), ColId).isEmpty());
    }

    // The group code box follows the code column: twelve characters fit, and Enter finds
    // or makes the group with the whole code; a longer code is refused by the box's name,
    // never cut into another group's code.
    void groupCodeBoxFollowsTheColumn()
    {
        useWideSuiteTables();
        QVERIFY(openWindow());
        QTest::mouseClick(child<QLineEdit>(w, "Ed_Grpid"), Qt::LeftButton);
        // Thirteen letters, one more than the column takes. The box lets the thirteenth in, turned
        // to upper case, so that Enter can refuse the code as typed instead of finding a shortened
        // one.
        QVERIFY(retype(QStringLiteral("abcdefghijklm")));
        QCOMPARE(child<QLineEdit>(w, "Ed_Grpid")->text(), QStringLiteral("ABCDEFGHIJKLM"));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown.size(), 1);
        // The message has to begin with the box's accessible name, so that the user knows which
        // box is meant, and to state the limit of 12 bytes.
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("warning: ") + child<QLineEdit>(w, "Ed_Grpid")->accessibleName())
                     && dialogs.shown.first().contains(QStringLiteral("12 個位元組")),
                 qPrintable(dialogs.shown.first()));
        // "starting with" covers both ways to go wrong: a group stored under all thirteen letters
        // and one stored under the first twelve.
        QCOMPARE(scalar(QStringLiteral("select count(*) from PROD_HIITEM where PD_GRPID starting with 'ABCDEFGHIJKL'")).toInt(), 0);

        dialogs.shown.clear();
        // Removes the M and leaves the twelve letters that fit. This works only if the refusal
        // left the text in the box and the focus and caret at its end.
        QVERIFY(key(Qt::Key_Backspace));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'\n')));
        // The code was in no group before, so Enter has to make one, under the whole code.
        QCOMPARE(scalar(QStringLiteral("select count(*) from PROD_HIITEM where PD_GRPID = 'ABCDEFGHIJKL'")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("select GRP_ORDER from PROD_HIITEM where PD_GRPID = 'ABCDEFGHIJKL'")).toInt(), 0);
    }

    // Desk B shows a category with no products; desk A files a product under it; desk B's
    // deletion asks the database and is refused, and the product stays reachable.
    void categoryDeletedUnderAnotherDesksProduct()
    {
        // Stored before the window opens, so that its lists contain these rows from the start.
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        QVERIFY(categorySet(w).locate(QStringLiteral("PD_ITEMID"), QStringLiteral("A03")));
        settle();
        // Confirms that the window's own copy has no products under A03; the refusal below can
        // then come only from a look-up in the database.
        QCOMPARE(productSet(w).recordCount(), 0);
        // Written through the test's connection after the list was read, so the window does not
        // know of the product.
        exec(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID) values ('A099001', '新品', 'A03')"));
        child<QAction>(w, "N1")->trigger();
        settle();
        // The warning follows the first question, so the database is asked after the user has
        // agreed and before anything is deleted.
        QCOMPARE(dialogs.shown, (QStringList{QStringLiteral("confirm: 確定刪除該資料..?"),
                                             QStringLiteral("warning: 商品尚有該類資料,不可刪除")}));
        QCOMPARE(scalar(QStringLiteral("select count(*) from PROD_ITEM where PD_ITEMID = 'A03'")).toInt(), 1);
        QCOMPARE(categorySet(w).fieldByName(QStringLiteral("PD_ITEMID"))->asString(), QStringLiteral("A03"));
    }

    // A deletion the guard refuses (the product has transactions) or the user answers No to
    // leaves the row as it was being edited: nothing typed is lost.
    void refusedDeletionKeepsTheEdit_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("has transactions") << "guard";
        QTest::newRow("No to the second question") << "no";
    }
    void refusedDeletionKeepsTheEdit()
    {
        QFETCH(QString, cause);
        execSql(*conn, fixture);
        // A line of a bill that names P001 is what makes the guard refuse. In the "no" case the
        // table has no such line, and the second question is reached.
        if (cause == QLatin1String("guard"))
            exec(QStringLiteral("insert into POS_SUB (BILL_ID, ITEM_NO, PROD_ID) values ('B1', 1, 'P001')"));
        QVERIFY(openWindow());
        clickCell(products(), 0, ColName);
        QVERIFY(key(Qt::Key_F2));
        QVERIFY(retype(QStringLiteral("紅茶改")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        // Enter closes the cell but not the row: the product is still being edited and nothing has
        // been posted, which is the state the deletion must respect.
        QCOMPARE(productSet(w).state(), DataSetState::Edit);
        // The guard case uses up the first answer only, because its second message is a warning,
        // not a question.
        dialogs.answers << true << false; // "確定刪除該資料..?" Yes, the second question No
        child<QAction>(w, "MenuItem2")->trigger();
        settle();
        QVERIFY2(dialogs.shown.size() == 2, qPrintable(dialogs.shown.join(u'\n')));
        QCOMPARE(dialogs.shown.last(), cause == QLatin1String("guard") ? QStringLiteral("warning: 商品資料已有交易")
                                                                      : QStringLiteral("confirm: 確定刪除該筆資料.  Exit now?"));
        QCOMPARE(columnTexts(products(), ColId), (QStringList{"P001", "P002", "P003"}));
        // The typed name is still in the row while the database, asked next, has the old one: the
        // refused deletion neither dropped the edit nor saved it.
        QCOMPARE(productField("PROD_NAME"), QStringLiteral("紅茶改"));
        QCOMPARE(text(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")), QStringLiteral("紅茶"));
    }

    // ------------------------------------------------------------ refused saves

    // The database refuses the posted product: the user is told which and why, and either
    // goes back to what is stored or keeps the values to correct them.
    void refusedProductSave_data()
    {
        QTest::addColumn<QString>("cause"); // duplicate, otherDesk, otherDeskInsert
        QTest::addColumn<bool>("revert");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::addColumn<QString>("nameAfter"); // of the row current afterwards

        // The two reasons the user can be told: the code is taken, or the row is no longer as it
        // was read.
        const QString dup = QStringLiteral("代號與資料庫中的其他資料重複。");
        const QString changed = QStringLiteral("這筆資料已被其他使用者修改或刪除。");
        // P002 stands twice in the list: the kept row in P001's place with the code typed into it,
        // and the stored P002 after it.
        QTest::newRow("code of another product, kept") << "duplicate" << false << dup
                                                       << QStringList{"P002", "P002", "P003"} << "紅茶改";
        QTest::newRow("code of another product, reverted") << "duplicate" << true << dup
                                                           << QStringList{"P001", "P002", "P003"} << "紅茶";
        QTest::newRow("another desk changed the row, kept") << "otherDesk" << false << changed
                                                            << QStringList{"P001", "P002", "P003"} << "紅茶改";
        // Going back means the row as the database has it now, the other desk's 冰紅茶, not the 紅茶
        // that was first read.
        QTest::newRow("another desk changed the row, reverted") << "otherDesk" << true << changed
                                                                << QStringList{"P001", "P002", "P003"} << "冰紅茶";
        QTest::newRow("another desk stored the new code, kept") << "otherDeskInsert" << false << dup
                                                                << QStringList{"P001", "P002", "P003", "P009"} << "紅茶改";
        // A new row has no stored version to go back to, so it leaves the list, and the name in
        // this data row is not compared.
        QTest::newRow("another desk stored the new code, reverted") << "otherDeskInsert" << true << dup
                                                                    << QStringList{"P001", "P002", "P003"} << "紅茶";
    }
    void refusedProductSave()
    {
        QFETCH(QString, cause);
        QFETCH(bool, revert);
        QFETCH(QString, why);
        QFETCH(QStringList, idsAfter);
        QFETCH(QString, nameAfter);
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        // The code the message must name, which is the one typed where the test changes it; it is
        // also used to find the kept row again.
        QString id = QStringLiteral("P001");
        if (cause == QLatin1String("otherDeskInsert")) {
            child<QAction>(w, "N4")->trigger();
            settle();
            id = QStringLiteral("P009");
            QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), id));
            QVERIFY(key(Qt::Key_Return));
            // The other desk files its P009 under Z99, so it does not appear under A01; a P009 in
            // the list afterwards is the refused new product.
            exec(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID) values ('P009', '別人的', 'Z99')"));
        } else {
            QVERIFY(openProduct(QStringLiteral("P001")));
            if (cause == QLatin1String("duplicate")) {
                QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), QStringLiteral("P002")));
                QVERIFY(key(Qt::Key_Return));
                id = QStringLiteral("P002");
            } else {
                // Comes after the window has read P001 and before it saves, so the row written
                // back no longer matches the one that was read.
                exec(QStringLiteral("update PRODUCT set PROD_NAME = '冰紅茶' where PROD_ID = 'P001'"));
            }
        }
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("紅茶改")));
        QVERIFY(key(Qt::Key_Return));
        // True answers Yes, which goes back to the stored row; false keeps the typed values.
        dialogs.answers << revert;
        save();

        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("confirm: 商品「%1 紅茶改」沒有存入資料庫:\n%2").arg(id, why)),
                 qPrintable(dialogs.shown.first()));
        // The box speaks the user's language; the database's own words are in its details.
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{4,}"));
        // The prefix is taken off first, since "confirm" itself is a run of more than four
        // letters. Codes such as P001 have a single letter and pass.
        QVERIFY2(!dialogs.shown.first().mid(int(qstrlen("confirm: "))).contains(english), qPrintable(dialogs.shown.first()));
        if (why.contains(QStringLiteral("重複")))
            QVERIFY2(dialogs.details.last().contains(QStringLiteral("PRIMARY or UNIQUE KEY")), qPrintable(dialogs.details.last()));
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        // The state is Browse in both cases, so it does not tell whether the row was stored; a
        // kept refusal shows as one pending change.
        QCOMPARE(productSet(w).changeCount(), revert ? 0 : 1);
        QCOMPARE(columnTexts(products(), ColId), idsAfter);
        // After the new row is dropped another row becomes current, and which one is not fixed
        // here.
        if (!(revert && cause == QLatin1String("otherDeskInsert")))
            QCOMPARE(productField("PROD_NAME"), nameAfter);
        // P001 must hold what it held before the save: the refused values may not have reached the
        // table in part.
        QCOMPARE(text(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")),
                 cause == QLatin1String("otherDesk") ? QStringLiteral("冰紅茶") : QStringLiteral("紅茶"));

        // Another row saves all the same, with nothing more said.
        dialogs.shown.clear();
        QVERIFY(openProduct(QStringLiteral("P003")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit4"), QStringLiteral("25")));
        QVERIFY(key(Qt::Key_Return));
        save();
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'\n')));
        QCOMPARE(scalar(QStringLiteral("select STD_COST from PRODUCT where PROD_ID = 'P003'")).toDouble(), 25.0);
        // Saving P003 neither sends the kept row again, which would bring its question back, nor
        // counts it as applied.
        QCOMPARE(productSet(w).changeCount(), revert ? 0 : 1);
        if (revert)
            return;

        // The kept row is corrected and saved.
        QVERIFY(openProduct(id));
        QCOMPARE(productField("PROD_NAME"), QStringLiteral("紅茶改"));
        if (cause == QLatin1String("otherDesk")) {
            // Nothing to correct but the row it was read as: go back to the stored one.
            dialogs.answers << true;
            // Nothing is typed here: the save has to try the pending change again, be refused
            // again and then follow the new answer.
            save();
            QCOMPARE(text(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")), QStringLiteral("冰紅茶"));
            QCOMPARE(productField("PROD_NAME"), QStringLiteral("冰紅茶"));
        } else {
            // P010 is a free code, so the same pending row can now be stored; its typed name must
            // come along without being entered again.
            QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), QStringLiteral("P010")));
            QVERIFY(key(Qt::Key_Return));
            save();
            QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'\n')));
            QCOMPARE(text(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P010'")), QStringLiteral("紅茶改"));
        }
        // Whichever way the kept row was settled, nothing may be left pending.
        QCOMPARE(productSet(w).changeCount(), 0);
    }

    // The same in the list: leaving an edited row posts it; the refused row stays with the
    // typed value (or goes back to the stored one), and the list goes on where it was going.
    void refusedSaveLeavingARowOfTheList_data()
    {
        QTest::addColumn<bool>("revert");
        QTest::newRow("kept") << false;
        QTest::newRow("reverted") << true;
    }
    void refusedSaveLeavingARowOfTheList()
    {
        QFETCH(bool, revert);
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        // The window has read a cost of 10 and the table now says 11, so a save based on the row
        // as read has to be refused.
        exec(QStringLiteral("update PRODUCT set STD_COST = 11 where PROD_ID = 'P001'"));
        clickCell(products(), 0, ColCost);
        // Typing on a selected cell starts the edit without F2.
        QVERIFY(typeText(QStringLiteral("15")));
        dialogs.answers << revert;
        // Down ends the cell's edit and leaves the row, which posts it; the answer must therefore
        // be queued before this key.
        QVERIFY(key(Qt::Key_Down));
        settle();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("confirm: 商品「P001 紅茶」沒有存入資料庫:\n這筆資料已被其他使用者修改或刪除。")),
                 qPrintable(dialogs.shown.first()));
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
        // 11 is the other desk's figure, which a revert fetches; 15 is the typed one. The 10 first
        // read must appear in neither case.
        QCOMPARE(columnTexts(products(), ColCost).value(0), revert ? QStringLiteral("11") : QStringLiteral("15"));
        QCOMPARE(productSet(w).changeCount(), revert ? 0 : 1);

        // The next row's edit is saved on leaving it, with nothing more said.
        dialogs.shown.clear();
        clickCell(products(), 1, ColCost);
        QVERIFY(typeText(QStringLiteral("35")));
        QVERIFY(key(Qt::Key_Down));
        settle();
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(u'\n')));
        // P002 goes from 30 to 35 in the table although P001 may still be pending.
        QCOMPARE(scalar(QStringLiteral("select STD_COST from PRODUCT where PROD_ID = 'P002'")).toDouble(), 35.0);
        // P001 still has the other desk's 11: the kept 15 was not sent along with the neighbour's
        // save.
        QCOMPARE(scalar(QStringLiteral("select STD_COST from PRODUCT where PROD_ID = 'P001'")).toDouble(), 11.0);
        QCOMPARE(productSet(w).changeCount(), revert ? 0 : 1);
    }

    // A kept refusal goes only when the user says so: a category switch, a group switch and
    // closing the window ask, and No stays.
    void keptRefusalIsNeverDroppedUnasked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("drop");
        // Four ways of leaving the list, each answered once with No and once with Yes, make eight
        // rows; the row's name tells which combination failed.
        for (const char *how : {"category", "group", "groupCode", "close"}) {
            QTest::addRow("%s, No stays", how) << how << false;
            QTest::addRow("%s, Yes drops", how) << how << true;
        }
    }
    void keptRefusalIsNeverDroppedUnasked()
    {
        QFETCH(QString, how);
        QFETCH(bool, drop);
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        // These steps produce a kept refusal: the other desk renames the row after it was read,
        // the save is refused, and the answer false keeps the typed name as one pending change.
        exec(QStringLiteral("update PRODUCT set PROD_NAME = '冰紅茶' where PROD_ID = 'P001'"));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit2"), QStringLiteral("紅茶改")));
        QVERIFY(key(Qt::Key_Return));
        dialogs.answers << false; // keep
        save();
        QCOMPARE(productSet(w).changeCount(), 1);
        // The kept row stands out in the list, and says why.
        const QModelIndex kept = products()->model()->index(0, ColName);
        QVERIFY(kept.data(Qt::BackgroundRole).isValid());
        QVERIFY2(kept.data(Qt::ToolTipRole).toString().contains(QStringLiteral("這筆資料已被其他使用者修改或刪除")),
                 qPrintable(kept.data(Qt::ToolTipRole).toString()));
        // The mark belongs to the refused row alone; the next one has no background of its own.
        QVERIFY(!products()->model()->index(1, ColName).data(Qt::BackgroundRole).isValid());
        dialogs.shown.clear();

        // Here true means Yes, drop the change; false must call off the move or the closing.
        dialogs.answers << drop;
        if (how == QLatin1String("category")) {
            clickCell(categories(), 1, 1);
        } else if (how == QLatin1String("group")) {
            clickCell(groups(), 1, 1);
        } else if (how == QLatin1String("groupCode")) {
            QTest::mouseClick(child<QLineEdit>(w, "Ed_Grpid"), Qt::LeftButton);
            // Group 2 exists, so Enter would move to it, which makes this the same switch as
            // clicking its row but by way of the code box.
            QVERIFY(retype(QStringLiteral("2")));
            QVERIFY(key(Qt::Key_Return));
        } else {
            w->close();
        }
        settle();
        // Exactly one question: a switch that asks again while the lists below are refilled would
        // show up here.
        QCOMPARE(dialogs.shown.size(), 1);
        // The question gives the number of changes and names the row with the typed name, so the
        // user can see what would be lost.
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("confirm: 商品清單中有 1 筆修改沒有存入資料庫:\nP001 紅茶改\n")),
                 qPrintable(dialogs.shown.first()));
        if (drop) {
            // After closing, only the window's visibility is checked; the other ways leave a
            // window whose lists must have moved on.
            if (how == QLatin1String("close")) {
                QVERIFY(!w->isVisible());
            } else {
                QVERIFY(productSet(w).changeCount() == 0);
                QVERIFY(!columnTexts(products(), ColId).contains(QStringLiteral("P001")));
            }
        } else {
            // After No all must be as before: the window open, the category back on A01 even where
            // another row was clicked, and the product still showing the typed name.
            QVERIFY(w->isVisible());
            QCOMPARE(productSet(w).changeCount(), 1);
            QCOMPARE(columnTexts(products(), ColId), (QStringList{"P001", "P002", "P003"}));
            QCOMPARE(categorySet(w).fieldByName(QStringLiteral("PD_ITEMID"))->asString(), QStringLiteral("A01"));
            QCOMPARE(productField("PROD_NAME"), QStringLiteral("紅茶改"));
        }
        // Whatever the answer, dropping or keeping happens in the window; the table keeps the
        // other desk's name.
        QCOMPARE(text(QStringLiteral("select PROD_NAME from PRODUCT where PROD_ID = 'P001'")), QStringLiteral("冰紅茶"));
    }

    // Deleting an empty category after a refused rename of another one leaves that rename
    // pending (it is not taken as applied), and a refused new category leaves the list
    // without deleting the stored category that has its code.
    void refusedCategoryChangesSurviveDeletions()
    {
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        // Renames A02 behind the window's back, so that the window's own rename of it is refused.
        exec(QStringLiteral("update PROD_ITEM set PD_ITEMNAME = '點心' where PD_ITEMID = 'A02'"));
        clickCell(categories(), 1, 1);
        settle();
        dialogs.answers << false; // keep the rename
        QVERIFY(key(Qt::Key_F2));
        QVERIFY(retype(QStringLiteral("餅乾")));
        QVERIFY(key(Qt::Key_Return));
        QVERIFY(key(Qt::Key_Up)); // leave the row: posts and applies
        settle();
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("confirm: 類別「A02 餅乾」沒有存入資料庫:")),
                 qPrintable(dialogs.shown.first()));
        QCOMPARE(categorySet(w).changeCount(), 1);

        // Delete the empty category A03.
        dialogs.shown.clear();
        // Moves to A03 while the refused rename of A02 is still pending, so that the deletion
        // happens with two different changes in one data set.
        categorySet(w).locate(QStringLiteral("PD_ITEMID"), QStringLiteral("A03"));
        settle();
        child<QAction>(w, "N1")->trigger();
        settle();
        // Just the one question: the pending rename may not be reported again by a deletion that
        // has nothing to do with it.
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("confirm: 確定刪除該資料..?")});
        QCOMPARE(scalar(QStringLiteral("select count(*) from PROD_ITEM where PD_ITEMID = 'A03'")).toInt(), 0);
        QCOMPARE(categorySet(w).changeCount(), 1); // the refused rename is still pending
        QCOMPARE(text(QStringLiteral("select PD_ITEMNAME from PROD_ITEM where PD_ITEMID = 'A02'")), QStringLiteral("點心"));
        // The count alone would not show which change is pending, so the row is looked up again to
        // see that it still has the typed name.
        QVERIFY(categorySet(w).locate(QStringLiteral("PD_ITEMID"), QStringLiteral("A02")));
        QCOMPARE(categorySet(w).fieldByName(QStringLiteral("PD_ITEMNAME"))->asString(), QStringLiteral("餅乾"));
    }

    // ------------------------------------------------------------ group rename

    void groupRenameOnlyOverTheNameShown_data()
    {
        // The null strings in these columns mean that a step is left out, which isNull() tells
        // from an empty string.
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("typed");      // null: only passes through
        QTest::addColumn<QString>("otherDesk");  // null: nobody else renames
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("boxAfter");
        QTest::addColumn<QStringList>("shown");

        // Default-constructed and so null. An empty literal would not do: it is not null, and the
        // test would then type an empty name or store one for the other desk.
        const QString none;
        QTest::newRow("passing through writes nothing") << "2" << none << none << "百貨" << "百貨" << QStringList();
        // Nothing was typed, so there is no conflict to report: the box takes over 雜貨 quietly and
        // does not write back the 百貨 it was showing.
        QTest::newRow("passing through keeps and shows the other desk's rename") << "2" << none << "雜貨" << "雜貨" << "雜貨"
                                                                                 << QStringList();
        QTest::newRow("a new name is written") << "2" << "日用品" << none << "日用品" << "日用品" << QStringList();
        // A null name needs its own row because in SQL a comparison with null by = is never true,
        // so a check against the name shown must treat it apart.
        QTest::newRow("a null name is renamed") << "3" << "文具" << none << "文具" << "文具" << QStringList();
        // The typed name is given up, not written over the other desk's, and the message quotes
        // both so that the user can type it again.
        QTest::newRow("another desk renamed first: told, the stored name shown")
            << "2" << "日用品" << "雜貨" << "雜貨" << "雜貨"
            << QStringList{QStringLiteral("warning: 組別 2 的名稱已被改為「雜貨」,\n您輸入的「日用品」沒有存入。")};
    }
    void groupRenameOnlyOverTheNameShown()
    {
        QFETCH(QString, group);
        QFETCH(QString, typed);
        QFETCH(QString, otherDesk);
        QFETCH(QString, stored);
        QFETCH(QString, boxAfter);
        QFETCH(QStringList, shown);
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        // The row is found by the group's code, so the test does not depend on the order of the
        // group list.
        clickCell(groups(), columnTexts(groups(), 0).indexOf(group), 0);
        settle();
        // The other desk writes after the click has shown the old name in the box, since the rule
        // is about the difference between the name shown and the name stored.
        if (!otherDesk.isNull()) {
            SqlQuery q(*conn);
            q.setSql(QStringLiteral("update PROD_HIITEM set PD_GRPNAME = :A where PD_GRPID = :B"));
            q.setParam(QStringLiteral("A"), otherDesk);
            q.setParam(QStringLiteral("B"), group);
            q.exec();
        }
        QTest::mouseClick(child<QLineEdit>(w, "Ed_GrpName"), Qt::LeftButton);
        if (!typed.isNull())
            QVERIFY(retype(typed));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(text(QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = '%1'").arg(group)), stored);
        QCOMPARE(child<QLineEdit>(w, "Ed_GrpName")->text(), boxAfter);
        // The list must agree with the box, including where the name came from the other desk and
        // not from the keyboard.
        QCOMPARE(columnTexts(groups(), 1).value(columnTexts(groups(), 0).indexOf(group)), boxAfter); // the list too
    }

    // ------------------------------------------------------------ focus and the unit

    void newProductStartsOnTheCode()
    {
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        QVERIFY(openProduct(QStringLiteral("P001")));
        // Sets the trap for the next step: the page was last left from the barcode box, and a new
        // product must start on the code all the same.
        QTest::mouseClick(child<DBEdit>(w, "DBEdit3"), Qt::LeftButton); // the page remembers the barcode box
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnCancel"), Qt::LeftButton);
        settle();
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        // Goes through the real popup menu instead of triggering the action, because a closing
        // menu hands the focus back and could take it from the code box.
        QVERIFY(chooseFromMenu(products(), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "N4")));
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        QVERIFY(child<DBEdit>(w, "DBEdit1")->hasFocus());
        // The keys go to whichever widget has the focus, with no click first, as when a user
        // starts typing at once.
        QVERIFY(typeText(QStringLiteral("N001")));
        QVERIFY(key(Qt::Key_Return));
        QCOMPARE(productField("PROD_ID"), QStringLiteral("N001"));
        // An empty barcode shows that no letter landed in the box the page remembered.
        QVERIFY(productField("PROD_BARCODE").isEmpty());
    }

    // A barcode another product has moves the list to it: the focus goes to the list, never
    // to the group code box (where Enter makes groups).
    void barcodeOnFileLeavesTheFocusInTheList_data()
    {
        // The two ways to reach the barcode box, on a stored row and on one being inserted, which
        // leave the data set in different states when the list moves.
        QTest::addColumn<bool>("newProduct");
        QTest::newRow("editing a product") << false;
        QTest::newRow("a new product") << true;
    }
    void barcodeOnFileLeavesTheFocusInTheList()
    {
        QFETCH(bool, newProduct);
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        if (newProduct) {
            QVERIFY(chooseFromMenu(products(), 0, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "N4")));
        } else {
            QVERIFY(openProduct(QStringLiteral("P001")));
            QVERIFY(typeInto(child<DBEdit>(w, "DBEdit1"), QStringLiteral("P002"))); // the holder's code: no clash
            QVERIFY(key(Qt::Key_Return));
        }
        // 2222 is the barcode of P002 in the fixture.
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit3"), QStringLiteral("2222")));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(child<QTabWidget>(w, "PageControl1")->currentIndex(), 0);
        // The current row must be the holder of the barcode, for a new product as for an edited
        // one.
        QCOMPARE(productField("PROD_ID"), QStringLiteral("P002"));
        // The message names the widget that has the focus instead; the test for null is needed
        // because there may be none.
        QVERIFY2(focusIn(products()), QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
        // Enter is pressed once more to show the consequence: in the group code box it could make
        // a group, and the count would no longer be the 3 of the fixture.
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(scalar(QStringLiteral("select count(*) from PROD_HIITEM")).toInt(), 3);
    }

    // The combo must show the code stored in the product, BOX or PCS, and not the name 盒 or 個 from
    // PROD_UNIT. P003 was stored without a unit and must show an empty box, not the unit of a
    // product seen before or the first of the list.
    void unitComboShowsTheProductsUnit_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("unit");
        QTest::newRow("BOX, the list's second") << "P001" << "BOX";
        QTest::newRow("PCS") << "P002" << "PCS";
        QTest::newRow("none") << "P003" << "";
    }
    void unitComboShowsTheProductsUnit()
    {
        QFETCH(QString, product);
        QFETCH(QString, unit);
        execSql(*conn, fixture);
        QVERIFY(openWindow());
        QVERIFY(openProduct(product));
        QCOMPARE(child<DBLookupCombo>(w, "wwDBLookupCombo2")->currentText(), unit);
        // Showing the unit must not change it: the field still has the stored code, and stays
        // empty where there was none.
        QCOMPARE(productField("UNITNAME"), unit);
    }
};

// Supplies main() with the QApplication that widgets need and runs the private slots as tests. The
// moc file is included after it because the Q_OBJECT class is declared in this source and not in a
// header.
QTEST_MAIN(TestProdSaving)
#include "tst_prodsaving.moc"
