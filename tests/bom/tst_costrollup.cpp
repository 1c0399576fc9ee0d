// Costs as a user computes them, with real clicks: the bill window's "更新" never writes a cost
// from lines other than the stored ones, "調整" ends with its closing message alone on screen,
// and "更新所有上層成本…" lists before it writes.
#include "access/Connection.h"
#include "bom/TFormBomDefine.h"
#include "bom/UpperCostsDialog.h"
#include "product/TFormProdItem.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "support/ProductWindow.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "support/WindowSuite.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/RunProgress.h"

#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::product;

namespace {

// Category A01 of group 1: the item C, a pack P of C, a set S of packs, a gift G of sets.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '茶', '1')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('C', '茶葉', 10, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('P', '茶包組', 1, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('S', '茶禮盒', 2, 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, PD_ITEMID) values ('G', '年節禮', 3, 'A01')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('P', 'C', 3, 2, 10, 15, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('S', 'P', 2, 1, 1, 2, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('G', 'S', 4, 1, 2, 8, '1')",
    "insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.1)",
};

// The product list's code column, used to find a product's row and to click on it.
enum { ColId = 1 };

// Counts the progress boxes that show, wherever they come from.
class ProgressWatch : public QObject
{
public:
    // Counts Show events, so a box that is hidden and shown again counts twice; the test only
    // needs it to be above zero.
    int shown = 0;
    // Installed on the application object, it sees the events of every widget, so a progress box
    // is noticed whoever created it. It returns false so that the event still reaches its widget;
    // true would swallow it.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<QProgressDialog *>(o))
            ++shown;
        return false;
    }
};

// Looks through all widgets of the program and not just the window's children, so a progress box
// without a parent is found too.
bool progressOnScreen()
{
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<QProgressDialog *>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

// The tests change stored costs and lines directly, to act as another desk or to set a starting
// point, then run one cost command through its window. Both the boxes and the stored numbers are
// checked, since a command may show a result and rightly not write it.
class TestCostRollUp : public QObject, protected WindowSuite
{
    Q_OBJECT

    std::unique_ptr<TFormProdItem> w;

    bool openWindow() { return openProductWindow(w); }
    // Gives -1 when the code is not in the list; callers check for that before clicking.
    int rowOf(const QString &id) const { return columnTexts(child<DBGrid>(w, "DBGrid3"), ColId).indexOf(id); }

private slots:
    void initTestCase()
    {
        QVERIFY(useOwnSettings());
        // A run over so few rows could end before a delayed box appears, and the checks on the
        // progress would then have nothing to observe.
        RunProgress::setShowDelay(0); // every run shows its progress
    }
    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        QVERIFY(startOn(fixture));
    }
    // Runs after failed tests as well; the window goes first, then the rest of the suite's setup.
    void cleanup()
    {
        w.reset();
        finish();
    }

    // Desk 1 has P's bill open; desk 2 changes its line, or desk 1 is still typing one: "更新"
    // computes and shows, but writes no cost from lines that are not the stored ones.
    void billCostFromStoredLinesOnly_data()
    {
        QTest::addColumn<QString>("otherDesk");
        QTest::addColumn<bool>("typing");
        // A part of the warning that names the reason, so a refusal for the wrong reason fails the
        // row.
        QTest::addColumn<QString>("told");
        QTest::newRow("another desk changed the line") << "update PD_BOM set DE_QTY = 5 where PROD_ID = 'P'" << false << "其他使用者";
        // Only the unit cost changes here, from 10 to 12, with the quantity left at 3: a
        // difference in any one of these values must be enough to hold the write back.
        QTest::newRow("another desk ran 調整") << "update PD_BOM set DE_COST = 12 where PROD_ID = 'P'" << false << "其他使用者";
        QTest::newRow("a quantity still being typed") << QString() << true << "尚未儲存";
    }
    void billCostFromStoredLinesOnly()
    {
        QFETCH(QString, otherDesk);
        QFETCH(bool, typing);
        QFETCH(QString, told);
        prodmaster::bom::TFormBomDefine form;
        form.Ed_Prodid->setText(QStringLiteral("P"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(cost(QStringLiteral("P")), 16.5); // loading computed it: 3 × 10 ÷ 2 = 15, × 1.1
        // Loading has just stored 16.5. Putting back 1, which these lines cannot give, makes any
        // write by the button visible in the last check.
        exec(QStringLiteral("update PRODUCT set STD_COST = 1 where PROD_ID = 'P'"));
        // Run after the form has read its lines, so the form holds values that are no longer the
        // stored ones.
        if (!otherDesk.isEmpty())
            exec(otherDesk);
        // No Enter follows the 8, so the quantity stays in the cell's editor and the stored line
        // is unchanged.
        if (typing) {
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            clickCell(child<DBGrid>(form, "DBGrid1"), 0, 3);
            QVERIFY(typeText(QStringLiteral("8")));
        }
        QTest::mouseClick(child<QPushButton>(form, "SpeedButton1"), Qt::LeftButton);
        settle();
        QCOMPARE(dialogs.count(QStringLiteral("warning")), 1);
        // value(0) gives an empty string if no box came up, so the check fails with a message
        // where an index would abort the program.
        QVERIFY2(dialogs.shown.value(0).contains(told) && dialogs.shown.value(0).contains(QStringLiteral("成本未寫入")),
                 qPrintable(dialogs.shown.value(0)));
        QCOMPARE(cost(QStringLiteral("P")), 1.0);
    }

    // The progress has shown during the run and is gone for good under its closing message.
    void adjustEndsWithItsMessageAlone()
    {
        QVERIFY(openWindow());
        QVERIFY(openProduct(*w, QStringLiteral("C")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit4"), QStringLiteral("12.5")));
        ProgressWatch watch;
        // Installed only now, so progress shown while the window and the product were opening is
        // not counted.
        qApp->installEventFilter(&watch);
        QStringList onScreenUnderMessages;
        // Called while a box is up. It notes the box's text if a progress box is visible or merely
        // still exists under the window, since a hidden one could come back.
        dialogs.whileShown = [&] {
            if (progressOnScreen() || !w->findChildren<QProgressDialog *>().isEmpty())
                onScreenUnderMessages << dialogs.shown.last();
        };
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        settle();
        qApp->removeEventFilter(&watch);
        QCOMPARE(dialogs.shown, (QStringList{QStringLiteral("confirm: 確定更新所有商品成本..?"), QStringLiteral("message: 異動結束!")}));
        // Without this, the next check would also pass if the run had shown no progress at all.
        QVERIFY(watch.shown > 0);
        QCOMPARE(onScreenUnderMessages, QStringList());
        QVERIFY(w->findChildren<QProgressDialog *>().isEmpty()); // deleted: nothing can show it later
        QCOMPARE(cost(QStringLiteral("P")), 20.6); // 12.5 × 3 ÷ 2 = 18.75, × 1.1 = 20.625 → 20.6
    }

    // After its separator; only the spreadsheet items follow it, export before import.
    void menuItemAfterSeparator()
    {
        QVERIFY(openWindow());
        const QList<QAction *> actions = child<QMenu>(w, "PopupMenu3")->actions();
        const qsizetype at = actions.indexOf(child<QAction>(w, "MenuUpperCosts"));
        // indexOf() gives -1 for a missing item, so this check also protects the index at - 1
        // below.
        QVERIFY(at >= 1);
        QVERIFY(actions[at - 1]->isSeparator());
        // mid() takes everything up to the end of the menu, so an extra item or a different order
        // fails.
        QCOMPARE(actions.mid(at + 1), (QList<QAction *>{child<QAction>(w, "MenuExport"), child<QAction>(w, "MenuImport")}));
        QCOMPARE(child<QAction>(w, "MenuUpperCosts")->text(), QStringLiteral("更新所有上層成本…"));
    }

    void upperCostsListedFirst_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("written") << true;
        QTest::newRow("cancelled at the list") << false;
    }
    void upperCostsListedFirst()
    {
        QFETCH(bool, write);
        // Only C changes; the new cost has to climb three levels, through P and S to G, and the
        // run must find them itself.
        exec(QStringLiteral("update PRODUCT set STD_COST = 12 where PROD_ID = 'C'"));
        QVERIFY(openWindow());
        const int row = rowOf(QStringLiteral("C"));
        QVERIFY(row >= 0);
        clickCell(child<DBGrid>(w, "DBGrid3"), row, ColId);
        QStringList listed;
        // Starts as true, so the later check passes only if the poll really looked while the list
        // was open.
        bool progressUnderList = true;
        QTimer poll;
        // The list is modal, so a timer reads it and presses its button while it is open. A tick
        // that finds no such dialog simply waits for the next one.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *list = qobject_cast<prodmaster::bom::UpperCostsDialog *>(QApplication::activeModalWidget());
            if (!list)
                return;
            poll.stop();
            progressUnderList = progressOnScreen();
            const QTreeWidget *tree = child<QTreeWidget>(list, QStringLiteral("UpperCostsList"));
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *item = tree->topLevelItem(i);
                // Gives texts such as "P 1 1→19.8 (1)". The four strings are filled in by one
                // arg() call, so a percent sign in one of them is not taken for a placeholder.
                listed << QStringLiteral("%1 %2 %3→%4 (%5)").arg(item->text(0), item->text(2), item->text(3), item->text(4)).arg(item->childCount());
            }
            list->findChild<QPushButton *>(write ? QStringLiteral("Write") : QStringLiteral("Cancel"))->click();
        });
        poll.start(20);
        QVERIFY(chooseFromMenu(child<DBGrid>(w, "DBGrid3"), row, child<QMenu>(w, "PopupMenu3"), child<QAction>(w, "MenuUpperCosts")));
        QTRY_VERIFY(!listed.isEmpty());
        settle();
        QVERIFY(!progressUnderList);
        // P: 12 × 3 ÷ 2 = 18 × 1.1 = 19.8; S: 2 × 19.8 = 39.6 × 1.1 = 43.56 → 43.6; G: 4 × 43.6 × 1.1 = 191.84 → 191.8.
        QCOMPARE(listed, (QStringList{"P 1 1→19.8 (1)", "S 2 2→43.6 (1)", "G 3 3→191.8 (1)"}));
        QCOMPARE(cost(QStringLiteral("G")), write ? 191.8 : 3.0);
        // G's line carries the cost of S, so it must match S's new 43.6. Each level builds on the
        // rounded cost below it: from 43.56, G would come to 191.7 instead of 191.8.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select DE_COST from PD_BOM where PROD_ID = 'G'")).toDouble(), write ? 43.6 : 2.0);
        // Cancelling at the list ends without a message, and the stored values above are still the
        // fixture's.
        QCOMPARE(dialogs.shown, write ? QStringList{QStringLiteral("message: 已更新 3 項商品的成本與 3 筆物料。")} : QStringList());
    }

private:
    // Runs outside the windows being tested, so it can act as the other desk.
    void exec(const QString &sql) { execSql(*conn, sql); }
};

QTEST_MAIN(TestCostRollUp)
#include "tst_costrollup.moc"
