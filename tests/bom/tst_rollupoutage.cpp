// A cost roll-up cut short by the server going away (the test's own loopback server, stopped
// at a chosen step): the user is told how far it got, what was stored stays, and a second run
// completes it with the costs an uncut run gives. A server that went away and came back before
// the run is told of once, after the run's own message.
#include "access/Connection.h"
#include "bom/BomCosting.h"
#include "product/TFormProdItem.h"
#include "support/FakeDialogs.h"
#include "support/ProductWindow.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"
#include "widgets/DBEdit.h"
#include "widgets/Dialogs.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::bom;
using namespace prodmaster::widgets;

namespace {

// Three products with one line of P001 each, so a run has three lines and then three parents, and
// can be cut in the middle of either stage.
const char *const fixture[] = {
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('M1', '蛋糕', 1)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('M2', '麵包', 2)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('M3', '餅乾', 3)",
    "insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST) values ('P001', '砂糖', 10)",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M1', 'P001', 2, 4, 10, 5, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M2', 'P001', 1, 1, 10, 10, '1')",
    "insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DIV_C, DE_COST, SUB_AMT, KEYINTIME) values ('M3', 'P001', 3, 1, 10, 30, '1')",
    "insert into RATEDEF (RATE_ID, RATE_NAME, RATE_PERS) values ('01', '管銷', 0.1)",
};

} // namespace

// One test goes through the product window and breaks its connection before the run; the other
// calls BomCosting directly, because its step callback allows the server to be stopped at an exact
// point. Both read the stored values through a separate connection, opened after the server is
// back.
class TestRollUpOutage : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        // Set before any window exists, so the settings read later come from the temporary
        // directory and not from the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void reconnectToldAfterTheRun()
    {
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        std::unique_ptr<Connection> conn = db->connected();
        execSql(*conn, fixture);
        // The fixture has no categories. The window lists products by group and category, so P001
        // needs both before it can be opened there.
        execSql(*conn, QStringLiteral("insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')"));
        execSql(*conn, QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '原料', '1')"));
        execSql(*conn, QStringLiteral("update PRODUCT set PD_ITEMID = 'A01'"));
        // Closed before the server stops, so the outage hits the window's connection alone.
        conn.reset();
        // Written before the window is created, as the window finds the test server through this
        // definition.
        QVERIFY(db->writeConnectionDefinition(config.path()));
        FakeDialogs dialogs;
        auto w = std::make_unique<prodmaster::product::TFormProdItem>();
        // As the program tells of a reconnect: a box posted from a timer.
        w->connection().onReconnect = [] {
            // Even with no delay the box waits for the event loop, so it could come up in the
            // middle of the run if events are handled there. The order checked below requires it
            // to wait for the closing message.
            QTimer::singleShot(0, qApp, [] { prodmaster::widgets::Dialogs::instance().message(QStringLiteral("重新連線")); });
        };
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(openProduct(*w, QStringLiteral("P001")));
        QVERIFY(typeInto(child<DBEdit>(w, "DBEdit4"), QStringLiteral("12.5")));
        QVERIFY(pauseServer("stop"));
        // The server can be reached again, but the window's connection did not survive the stop:
        // the run itself meets the broken connection and has to reconnect.
        QVERIFY(pauseServer("start"));
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton2"), Qt::LeftButton);
        // The third box is posted and may come after the click has returned, hence the wait.
        QTRY_COMPARE(dialogs.shown.size(), 3);
        QCOMPARE(dialogs.shown, (QStringList{QStringLiteral("confirm: 確定更新所有商品成本..?"), QStringLiteral("message: 異動結束!"),
                                             QStringLiteral("message: 重新連線")}));
        QCOMPARE(dialogs.deepest, 1); // never one box over another
        conn = db->connected();
        // M3 is 12.5 × 3 = 37.5, × 1.1 = 41.25, rounded to 41.3: the run was complete in spite of
        // the reconnect.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select STD_COST from PRODUCT where PROD_ID = 'M3'")).toDouble(), 41.3);
        w.reset();
        conn.reset();
    }

    void cutShortThenCompleted_data()
    {
        QTest::addColumn<int>("linesAt");   // stop when this many lines are done...
        QTest::addColumn<int>("parentsAt"); // ...and this many parents (-1: still in the lines)
        QTest::addColumn<QString>("told");
        QTest::newRow("during the lines") << 1 << -1 << "已更新材料成本 1 / 3 筆，使用它的商品成本尚未重新計算";
        QTest::newRow("during the parents") << 3 << 2 << "已更新材料成本 3 / 3 筆，商品成本 2 / 3 項";
    }
    void cutShortThenCompleted()
    {
        QFETCH(int, linesAt);
        QFETCH(int, parentsAt);
        QFETCH(QString, told);
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        std::unique_ptr<Connection> conn = db->connected();
        execSql(*conn, fixture);
        conn.reset();

        // This connection stays open across the outage and serves both runs, so the second one has
        // to recover on it.
        std::unique_ptr<Connection> desk = db->connected();
        int reconnects = 0;
        desk->onReconnect = [&] { ++reconnects; };
        BomCosting costing(*desk);
        bool stopped = false;
        const RollUpOutcome cut = costing.rollUp(QStringLiteral("P001"), 12.5, [&](const BomCosting::Step &s) {
            // While lines are being done the total of parents is still 0, which tells that stage
            // from the next. With 3 and 2, the stop comes after all lines and the second parent.
            const bool there = s.linesDone == linesAt && (parentsAt < 0 ? s.parentsTotal == 0 : s.parentsDone == parentsAt);
            // The flag keeps the server from being stopped again if a later step matches too.
            if (there && !stopped)
                stopped = pauseServer("stop");
        });
        // Started again before any check, because a failed QVERIFY leaves the function at once and
        // the server would stay down for the next row.
        const bool started = pauseServer("start");
        QVERIFY(stopped && started);
        QVERIFY(!cut.complete());
        QVERIFY(cut.connectionLost);
        const QString report = cut.report();
        QVERIFY2(report.startsWith(QStringLiteral("與資料庫的連線中斷")) && report.contains(told) &&
                     report.contains(QStringLiteral("再按一次「調整」即可完成")),
                 qPrintable(report));

        // What was stored stays; the second run completes it.
        conn = db->connected();
        // Lines done before the cut are kept and not rolled back: 1 in the first row, all 3 in the
        // second.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select count(*) from PD_BOM where DE_COST = 12.5")).toInt(), linesAt);
        const RollUpOutcome again = costing.rollUp(QStringLiteral("P001"), 12.5);
        QVERIFY2(again.complete(), qPrintable(again.report()));
        // One outage, one reconnect: the cut run did not count one, and the second run needed no
        // more.
        QCOMPARE(reconnects, 1);
        // 6.25 × 1.1 = 6.875 → 6.9; 12.5 × 1.1 = 13.75 → 13.8; 37.5 × 1.1 = 41.25 → 41.3.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select list(PROD_ID || ':' || cast(STD_COST as numeric(9,2)), ',') from "
                                                 "(select PROD_ID, STD_COST from PRODUCT order by PROD_ID)")).toString(),
                 QStringLiteral("M1:6.90,M2:13.80,M3:41.30,P001:10.00"));
        // New cost times quantity, divided by the ratio: 12.5 × 2 ÷ 4, 12.5 × 1 and 12.5 × 3. A
        // line finished before the cut comes out the same after the second run, so repeating the
        // run is harmless.
        QCOMPARE(scalarSql(*conn, QStringLiteral("select list(cast(SUB_AMT as numeric(9,2)), ',') from "
                                                 "(select SUB_AMT from PD_BOM order by PROD_ID)")).toString(),
                 QStringLiteral("6.25,12.50,37.50"));
        // Both connections are closed before db, declared first, is destroyed.
        conn.reset();
        desk.reset();
    }
};

QTEST_MAIN(TestRollUpOutage)
#include "tst_rollupoutage.moc"
