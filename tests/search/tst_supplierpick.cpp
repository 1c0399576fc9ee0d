// The supplier pick of the main window through the search dialog, from the product list's
// supplier column and from the supplier combo, on a temporary database.
#include "access/Connection.h"
#include "access/SqlQuery.h"
#include "controls/DBSBtn.h"
#include "product/TFormProdItem.h"
#include "search/TFormSearchData.h"
#include "support/FakeDialogs.h"
#include "support/GuiHelpers.h"
#include "support/ProductWindow.h"
#include "support/Sql.h"
#include "support/SearchDialogDriver.h"
#include "support/TestDatabase.h"
#include "widgets/DBGrid.h"
#include "widgets/DBLookupCombo.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::controls;
using namespace prodmaster::product;
using namespace prodmaster::search;
using namespace prodmaster::widgets;

namespace {

// The tests lean on details of this data. P001 has supplier S001 and P002 has none, item A02 has
// no products, and dialog rows 0, 1 and 2 are expected to be S001, S002 and S003, so a supplier
// added here shifts the row count and the picks.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '空類', '1')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, FLAG, PD_ITEMID, PROVIDER_ID, PROVIDER_NAME) "
    "values ('P001', '紅茶', '商品', 'A01', 'S001', '統一企業')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, FLAG, PD_ITEMID) values ('P002', '綠茶', '商品', 'A01')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S001', '統一', '統一企業')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S002', '味全', '味全食品')",
    "insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('S003', '義美', '義美食品')",
};

enum { ColName = 2, ColProviderId = 12 };
enum { DialogColName = 2 };

} // namespace

class TestSupplierPick : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TFormProdItem> w;
    FakeDialogs dialogs;
    SearchDialogDriver searchDialog;

    QString productField(const char *name) const { return productSet(w).fieldByName(QLatin1String(name))->asString(); }

    // Presses the ellipsis of the supplier cell of the product list's row.
    void pressEllipsis(int row)
    {
        clickCell(child<DBGrid>(w, "DBGrid3"), row, ColProviderId);
        const QRect cell = child<DBGrid>(w, "DBGrid3")->visualRect(child<DBGrid>(w, "DBGrid3")->model()->index(row, ColProviderId));
        QTest::mouseClick(child<DBGrid>(w, "DBGrid3")->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 6, cell.center().y()));
        settle();
    }

    void doubleClickCombo()
    {
        QLineEdit *edit = child<DBLookupCombo>(w, "wwDBLookupCombo1")->lineEdit();
        doubleClick(edit, edit->rect().center());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        // Holds for the whole process and comes before the first window, so that configuration is
        // looked up in the temporary folder, where init() also writes the connection definition.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        for (const char *sql : fixture)
            db->exec(QString::fromUtf8(sql));
        QVERIFY(db->writeConnectionDefinition(config.path()));
        // The dialog remembers its settings between picks, so one test's search column would
        // otherwise carry over into the next.
        QFile::remove(TFormSearchData::settingsPath());
        dialogs.shown.clear();
        searchDialog.reset();
        w = std::make_unique<TFormProdItem>();
        w->show();
        w->activateWindow();
        // The key helpers type into the focused widget and fail when there is none, so no test
        // starts before the window is active.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    void cleanup()
    {
        // The driver goes first, since its timer may still hold steps that refer to the window;
        // the window then goes before the database it works on.
        searchDialog.reset();
        w.reset();
        db.reset();
    }

    // Makes six rows, three outcomes for each of the two ways in. Only "accept" changes the
    // supplier, from S001 to S002; the other two must leave P001 as the fixture has it.
    void pick_data()
    {
        QTest::addColumn<bool>("fromCombo");
        QTest::addColumn<QString>("outcome"); // "accept", "cancel", "empty result"
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("providerName");
        QTest::addColumn<QStringList>("shown");

        for (const bool combo : {false, true}) {
            const QString from = combo ? QStringLiteral("combo: ") : QStringLiteral("list: ");
            QTest::newRow(qPrintable(from + "accepted")) << combo << "accept" << "S002" << "味全食品" << QStringList();
            QTest::newRow(qPrintable(from + "cancelled")) << combo << "cancel" << "S001" << "統一企業" << QStringList();
            // The boxes are compared as a list, so their order counts: the message comes before
            // the warning.
            QTest::newRow(qPrintable(from + "OK on an empty result"))
                << combo << "empty result" << "S001" << "統一企業"
                << QStringList{"message: 找不到該條件資料!", "warning: 廠商代號錯誤!"};
        }
    }

    void pick()
    {
        QFETCH(bool, fromCombo);
        QFETCH(QString, outcome);
        QFETCH(QString, provider);
        QFETCH(QString, providerName);
        QFETCH(QStringList, shown);

        if (fromCombo)
            QVERIFY(openProduct(*w, QStringLiteral("P001")));
        const DataSetState before = productSet(w).state();
        searchDialog.whenOpens([&](TFormSearchData &d) {
            QCOMPARE(d.TableName, QStringLiteral("PROVIDER"));
            QCOMPARE(d.IniSection, QStringLiteral("PROVIDER"));
            QCOMPARE(d.FieldList, QStringLiteral("PROVIDER_ID,PROVIDER_SNAME,PROVIDER_NAME "));
            QCOMPARE(d.LookupSet, &supplierSet(w));
            QVERIFY(d.DataSrc && d.DataSrc != child<DBGrid>(w, "DBGrid3")->dataSource());
            QCOMPARE(child<DBGrid>(d, "DBGrid1")->model()->rowCount(), 3);
            if (outcome == QLatin1String("accept")) {
                clickCell(child<DBGrid>(d, "DBGrid1"), 1, DialogColName);
                QTest::mouseClick(child<QToolButton>(d, "BTCMDOK"), Qt::LeftButton);
            } else if (outcome == QLatin1String("cancel")) {
                clickCell(child<DBGrid>(d, "DBGrid1"), 1, DialogColName);
                QTest::mouseClick(child<QToolButton>(d, "BDCMDNOT"), Qt::LeftButton);
            } else {
                // A search that finds nothing after one that found some leaves the empty result.
                QTest::mouseClick(child<QLineEdit>(d, "Edit1"), Qt::LeftButton);
                QVERIFY(retype(QStringLiteral("S00")));
                QVERIFY(key(Qt::Key_Return));
                QTest::mouseClick(child<QLineEdit>(d, "Edit1"), Qt::LeftButton);
                QVERIFY(retype(QStringLiteral("沒有這家")));
                QVERIFY(key(Qt::Key_Return));
                QTest::mouseClick(child<QToolButton>(d, "BTCMDOK"), Qt::LeftButton);
            }
        });
        if (fromCombo)
            doubleClickCombo();
        else
            pressEllipsis(0);
        settle();

        QCOMPARE(searchDialog.opened, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(FormSearchData.isNull()); // gone once the handler has returned
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(productField("PROD_ID"), QStringLiteral("P001"));
        QCOMPARE(productField("PROVIDER_ID"), provider);
        QCOMPARE(productField("PROVIDER_NAME"), providerName);
        QCOMPARE(productSet(w).state(), outcome == QLatin1String("cancel") ? before : DataSetState::Edit);
        if (!fromCombo || outcome != QLatin1String("accept"))
            return;
        // Saved as a typed supplier is.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitFor([this] { return QApplication::activeWindow() == w.get(); }));
        QTest::mouseClick(child<TDBSpeedButton>(w, "dbSBtnSave"), Qt::LeftButton);
        settle();
        QCOMPARE(scalarSql(*db->connected(), QStringLiteral("select PROVIDER_ID || '|' || PROVIDER_NAME from PRODUCT "
                                                            "where PROD_ID = 'P001'"))
                     .toString(),
                 QStringLiteral("S002|味全食品"));
    }

    // The ellipsis of a cell being typed in: picking replaces the typing, nothing typed is checked.
    void pickWhileTypingInTheCell()
    {
        clickCell(child<DBGrid>(w, "DBGrid3"), 0, ColProviderId);
        QVERIFY(typeText(child<DBGrid>(w, "DBGrid3"), QStringLiteral("S0")));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor && child<DBGrid>(w, "DBGrid3")->isEditingCell());
        QCOMPARE(editor->actions().size(), 1);
        searchDialog.whenOpens([this](TFormSearchData &d) {
            clickCell(child<DBGrid>(d, "DBGrid1"), 2, DialogColName);
            QTest::mouseClick(child<QToolButton>(d, "BTCMDOK"), Qt::LeftButton);
        });
        editor->actions().first()->trigger();
        settle();
        QCOMPARE(searchDialog.opened, 1);
        QCOMPARE(productField("PROVIDER_ID"), QStringLiteral("S003"));
        // The closed dialog leaves the keyboard with nobody on this platform; a desktop gives it back.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitFor([this] { return QApplication::activeWindow() == w.get(); }));
        QVERIFY(focusIn(child<DBGrid>(w, "DBGrid3")));
        QVERIFY(!child<DBGrid>(w, "DBGrid3")->isEditingCell());
        QCOMPARE(child<DBGrid>(w, "DBGrid3")->model()->index(0, ColProviderId).data().toString(), QStringLiteral("S003"));
        QVERIFY(key(Qt::Key_Return));
        settle();
        QCOMPARE(dialogs.shown, QStringList());
        QCOMPARE(productField("PROVIDER_ID"), QStringLiteral("S003"));
        QCOMPARE(productField("PROVIDER_NAME"), QStringLiteral("義美食品"));
    }

    void pickIntoAnEmptyListStartsAProduct()
    {
        categorySet(w).locate(QStringLiteral("PD_ITEMID"), QStringLiteral("A02"));
        settle();
        QVERIFY(productSet(w).isEmpty());
        searchDialog.whenOpens([](TFormSearchData &d) {
            clickCell(child<DBGrid>(d, "DBGrid1"), 2, DialogColName);
            QTest::mouseClick(child<QToolButton>(d, "BTCMDOK"), Qt::LeftButton);
        });
        emit child<DBLookupCombo>(w, "wwDBLookupCombo1")->doubleClicked();
        QCOMPARE(productSet(w).state(), DataSetState::Insert);
        QCOMPARE(productField("PD_ITEMID"), QStringLiteral("A02"));
        QCOMPARE(productField("PROVIDER_ID"), QStringLiteral("S003"));
        QCOMPARE(productField("PROVIDER_NAME"), QStringLiteral("義美食品"));
    }

    void ellipsisOfAnotherColumnDoesNothing()
    {
        searchDialog.whenOpens({});
        emit child<DBGrid>(w, "DBGrid3")->editButtonClicked(ColName);
        settle();
        QCOMPARE(searchDialog.opened, 0);
        QCOMPARE(productSet(w).state(), DataSetState::Browse);
    }

    // The list the dialog showed and sorted is the window's own supplier list; a closed one is
    // opened first, and the next pick starts from the settings the last one left.
    void secondPickRemembersAndListStaysSorted()
    {
        supplierSet(w).close();
        searchDialog.whenOpens([](TFormSearchData &d) {
            clickTitle(child<DBGrid>(d, "DBGrid1"), DialogColName);
            QTest::mouseClick(child<QComboBox>(d, "ComboBox1")->lineEdit(), Qt::LeftButton);
            QVERIFY(retype(QStringLiteral("廠商名稱")));
            QTest::mouseClick(child<QToolButton>(d, "BDCMDNOT"), Qt::LeftButton);
        });
        pressEllipsis(0);
        QCOMPARE(searchDialog.opened, 1);
        QVERIFY(supplierSet(w).active());
        QCOMPARE(supplierSet(w).indexFieldNames(), QStringLiteral("PROVIDER_NAME"));

        searchDialog.whenOpens([](TFormSearchData &d) { QCOMPARE(columnPosition(d), int(DialogColName)); });
        pressEllipsis(1);
        QCOMPARE(searchDialog.opened, 2);
    }
};

QTEST_MAIN(TestSupplierPick)
#include "tst_supplierpick.moc"
