// The data-aware grid, edit, lookup combo and navigator, driven by real keys and clicks on
// datasets over a temporary database.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetProvider.h"
#include "access/SqlDataSet.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "controls/DBSBtn.h"
#include "support/FakeDialogs.h"
#include "support/GuiHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestInput.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBLookupCombo.h"
#include "widgets/DBNavigator.h"
#include "widgets/KeyConventions.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::controls;

namespace {

// Units U0000..U{n-1}, named 名稱n.
void fillUnits(Connection &c, int n)
{
    // One transaction holds the whole fill, so 2500 rows cost one commit. Each exec() is given it
    // explicitly, and the rows are there for the dataset's own select once it has committed.
    Transaction t(c);
    SqlQuery q(c);
    q.setSql(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values (:A, :B)"));
    for (int i = 0; i < n; ++i) {
        // Padded to four digits, 7 becomes U0007, so the text order of UNIT_ID is the order of the
        // numbers. The tests rely on it when they take row n of a freshly opened grid for unit n.
        q.setParam(QStringLiteral("A"), QStringLiteral("U%1").arg(i, 4, 10, QLatin1Char('0')));
        q.setParam(QStringLiteral("B"), QStringLiteral("名稱%1").arg(i));
        q.exec(&t);
    }
    t.commit();
}

// The whole path from the table to a widget: the select feeds the provider, the provider the
// client dataset, and the data source hands that dataset to the grid and the edits. The members
// are declared in the order they depend on each other, so the data source goes first on
// destruction and the select last; keep that order when adding one.
struct UnitChain
{
    explicit UnitChain(Connection *c) : sql(*c), provider(sql), source(&cds)
    {
        sql.commandText = QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID");
        cds.setProvider(&provider);
        // The width of 10 given for both fields is the one typingStopsAtTheByteWidth() fills up.
        // The labels become the grid's titles where a column has no title of its own.
        cds.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10, QStringLiteral("單位"), true);
        cds.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10, QStringLiteral("單位說明"));
        // Sends a posted or deleted row on to the database at once, which is why the tests can
        // check a post with a select. A test that needs a change to stay pending takes AfterPost
        // away again.
        cds.AfterPost = [](ClientDataSet &d) { d.applyUpdates(0); };
        cds.AfterDelete = [](ClientDataSet &d) { d.applyUpdates(0); };
    }
    SqlDataSet sql;
    DataSetProvider provider;
    ClientDataSet cds;
    DataSource source;
};

// The middle of a cell in the coordinates of the viewport, so the click has to be sent to
// grid.viewport() and not to the grid. The cell must be scrolled into view, since a hidden one
// gives a point outside the visible area.
QPoint cellCenter(DBGrid &grid, int row, int column) { return grid.visualRect(grid.model()->index(row, column)).center(); }

} // namespace

// Each test row gets a new database, and openGrid() or showGrid() builds the dataset chain and a
// visible grid on it. The tests then act through keys, clicks or the dataset and compare three
// places: the dataset's state, what the grid shows, and what count() finds in the table. Boxes
// that come up are recorded in `dialogs`, which also gives the queued answers.
class TestDBWidgets : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<UnitChain> units;
    std::unique_ptr<DBGrid> grid;
    FakeDialogs dialogs;

    // Reads the table and not the dataset, so it tells whether a change got as far as the database
    // or is still held in memory.
    int count(const QString &sql)
    {
        SqlQuery q(*conn);
        q.setSql(sql);
        return q.scalar().toInt();
    }

    // Stores the units first and then opens the dataset on them. With packet at -1 all the rows
    // are read at the open; a positive number leaves the rest to be fetched as the grid moves on.
    void openGrid(int rows, int packet = -1)
    {
        fillUnits(*conn, rows);
        showGrid(packet);
    }

    // A grid over the units stored.
    void showGrid(int packet)
    {
        units = std::make_unique<UnitChain>(conn.get());
        // Set before open(), which already reads the first packet.
        units->cds.packetRecords = packet;
        units->cds.open();
        grid = std::make_unique<DBGrid>();
        grid->setDataSource(&units->source);
        grid->resize(500, 400);
        grid->show();
        grid->activateWindow();
        // Until the window is active the application reports no focused widget, and typeText() and
        // the tests look for the cell editor through the focused widget. Showing the grid alone is
        // not enough.
        QVERIFY(QTest::qWaitForWindowActive(grid.get()));
        grid->setFocus();
    }

private slots:
    // The dialogs object lives as long as the suite, so the boxes, unused answers and nesting
    // depth of the test before have to be cleared here. The database is new for each data row and
    // nothing stored carries over.
    void init()
    {
        db = TestDatabase::embedded();
        conn = db->connected();
        dialogs.shown.clear();
        dialogs.answers.clear();
        dialogs.deepest = 0;
    }
    // Takes things down from the user to the used: the grid reads through the chain's data source,
    // the chain works on the connection, and the connection must be gone before its database is
    // removed. Another order would leave a widget or dataset pointing at something already freed.
    void cleanup()
    {
        grid.reset();
        units.reset();
        conn.reset();
        db.reset();
    }

    // Checks both directions of the link between cursor and grid: a move of the dataset selects
    // the row in the grid, and a click in the grid moves the dataset. Row 7 is U0007 because the
    // units are ordered by their padded number.
    void currentRowFollowsBothWays()
    {
        openGrid(20);
        units->cds.moveTo(5);
        QCOMPARE(grid->currentIndex().row(), 5);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCenter(*grid, 7, 1));
        QCOMPARE(units->cds.currentIndex(), 7);
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNIT_ID"))->asString(), QStringLiteral("U0007"));
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("單位"));
        // The title row is as high as its Chinese titles need.
        QHeaderView *titles = grid->horizontalHeader();
        QVERIFY(titles->height() >= titles->fontMetrics().height());
    }

    // The model reads the rows again only when the dataset's rows changed: after each kind of
    // change the grid shows the dataset's rows, after a move the right current row.
    void gridShowsTheRowsAfterEachChange_data()
    {
        // A row is a small script: words parted by blanks, each with an optional argument after a
        // colon. "set:UNITNAME=x" assigns a field, "index:UNITNAME" sorts by it, and "index:" with
        // nothing after the colon goes back to the unsorted order.
        QTest::addColumn<QString>("steps");
        QTest::newRow("moves") << "next moveby:3 down down last first";
        // With packets of 5 this crosses a packet's edge: next goes to row 1, moveby:3 to row 4,
        // the last one on hand, and the first down to row 5, which has to be fetched. Then last
        // reaches row 11 and first goes back to 0.
        QTest::newRow("packets as the view asks") << "fetchto:9 fetchall down";
        QTest::newRow("insert and cancel") << "next insert cancel down";
        QTest::newRow("append and post") << "append set:UNIT_ID=A1 post down";
        QTest::newRow("delete") << "moveby:2 delete down";
        QTest::newRow("sort and sort back") << "index:UNITNAME down index: down";
        QTest::newRow("post into another place of the order") << "index:UNITNAME edit set:UNITNAME=Z post down";
        QTest::newRow("revert") << "next edit set:UNITNAME=x post revert down";
        QTest::newRow("refresh") << "moveby:2 refresh down";
        QTest::newRow("close and open") << "moveby:4 close open down";
    }
    // Runs the steps one by one and compares grid and dataset after each of them, not just at the
    // end, so a state that a later step would repair is still caught. The 12 units come in packets
    // of 5, 5 and 2, which makes the moves and the sorting deal with rows not yet fetched.
    void gridShowsTheRowsAfterEachChange()
    {
        QFETCH(QString, steps);
        fillUnits(*conn, 12);
        showGrid(5);
        ClientDataSet &d = units->cds;
        if (steps.contains(u"revert")) // kept as a pending change, not applied
            d.AfterPost = nullptr;
        QAbstractItemModel &model = *grid->model();
        for (const QString &op : steps.split(u' ')) {
            // Everything after the first colon, or an empty text when the word has none.
            const QString arg = op.section(u':', 1);
            if (op == u"next")
                d.next();
            else if (op.startsWith(u"moveby"))
                d.moveBy(arg.toInt());
            else if (op == u"down")
                QTest::keyClick(grid.get(), Qt::Key_Down);
            else if (op == u"last")
                d.last();
            else if (op == u"first")
                d.first();
            else if (op.startsWith(u"fetchto"))
                d.fetchTo(arg.toInt());
            else if (op == u"fetchall")
                d.fetchAll();
            else if (op == u"insert")
                d.insert();
            else if (op == u"append")
                d.append();
            else if (op == u"cancel")
                d.cancel();
            else if (op.startsWith(u"set"))
                d.fieldByName(arg.section(u'=', 0, 0))->setAsString(arg.section(u'=', 1));
            else if (op == u"edit")
                d.edit();
            else if (op == u"post")
                d.post();
            else if (op == u"delete")
                d.deleteRecord();
            else if (op.startsWith(u"index"))
                d.setIndexFieldNames(arg);
            else if (op == u"revert")
                d.revertRecord();
            else if (op == u"refresh")
                d.refresh();
            else if (op == u"close")
                d.close();
            else if (op == u"open")
                d.open();
            // Lets work that the grid has queued run before the comparison, which would otherwise
            // look at the state from before the step.
            QCoreApplication::processEvents();
            QCOMPARE(model.rowCount(), d.recordCount());
            // The grid has no columns set, so its column 0 is the dataset's field 0 and the two
            // can be compared directly.
            for (int r = 0; r < d.recordCount(); ++r)
                QCOMPARE(model.data(model.index(r, 0)).toString(), d.valueAt(r, 0).toString());
            QCOMPARE(grid->currentIndex().row(), d.currentIndex());
            QCOMPARE(model.headerData(d.currentIndex(), Qt::Vertical).toString(),
                     d.state() == DataSetState::Insert ? u"*"_qs : d.state() == DataSetState::Edit ? u"I"_qs : u"▶"_qs);
            if (d.currentIndex() > 0) // the mark left the row it was on
                QCOMPARE(model.headerData(d.currentIndex() - 1, Qt::Vertical).toString(), QString());
        }
    }

    // A typed cell goes into the field when the cell is left; leaving the row posts it.
    void editInPlaceAndLeaveRow()
    {
        // Follows one value through its three stages. Typing opens the editor, Enter brings the
        // text into the field and leaves the record in Edit, and Down posts the record, which
        // AfterPost applies. Only then can the select at the end find it under U0001.
        openGrid(5);
        grid->setCurrentIndex(grid->model()->index(1, 1));
        QVERIFY(typeText(grid.get(), QStringLiteral("盒子")));
        QVERIFY(grid->isEditingCell());
        // The key goes to the focused widget, which is the cell's editor by now and no longer the
        // grid.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the editor commits on a queued call
        QCOMPARE(units->cds.state(), DataSetState::Edit);
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNITNAME"))->asString(), QStringLiteral("盒子"));
        QTest::keyClick(grid.get(), Qt::Key_Down);
        QCOMPARE(units->cds.state(), DataSetState::Browse);
        QCOMPARE(units->cds.currentIndex(), 2);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNITNAME = '盒子' and UNIT_ID = 'U0001'")), 1);
    }

    // A value the field refuses keeps the editor open with the typed text; the field keeps
    // its old value, and the user hears of it once.
    void refusedValueKeepsEditor_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("Enter, moving on as Tab") << int(Qt::Key_Return);
    }
    // Types a value that the field's check turns down and leaves the cell by the given key. The
    // grid then has to stay on the cell: same column, editor open with the typed text, old value
    // in the field, and a single warning recorded.
    void refusedValueKeepsEditor()
    {
        QFETCH(int, pressed);
        openGrid(3);
        installEnterAsTab(grid.get());
        // The check warns by itself and then ends the assignment with abortSilently(), which adds
        // no message of its own. A second entry in dialogs.shown would therefore mean that the
        // value had been tried again.
        units->cds.fieldByName(QStringLiteral("UNITNAME"))->OnValidate = [](Field &f) {
            if (f.asString() == QStringLiteral("BAD")) {
                Dialogs::instance().warning(QStringLiteral("不可用"));
                abortSilently();
            }
        };
        grid->setCurrentIndex(grid->model()->index(0, 1));
        QVERIFY(typeText(grid.get(), QStringLiteral("BAD")));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key(pressed));
        QCoreApplication::processEvents();
        QVERIFY(grid->isEditingCell());
        QCOMPARE(grid->currentIndex().column(), 1);
        QCOMPARE(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), QStringLiteral("BAD"));
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNITNAME"))->asString(), QStringLiteral("名稱0"));
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 不可用")}); // told once, not again
    }

    // A check that refuses the typed value, with a real box's event loop in its warning (the
    // Tab that follows Enter arrives while it is up): one warning, and no second commit of
    // the cell. When the check also cancels the new row and moves to the row that holds the
    // value, the user lands there, whatever key or click left the cell.
    void refusedInABoxOnce_data()
    {
        QTest::addColumn<bool>("cancels");
        QTest::addColumn<QString>("leaveBy");
        // Two outcomes of the check times four ways of leaving the cell give eight rows. The way
        // of leaving matters because a key reaches the editor first, while a click goes to the
        // grid's viewport and takes the focus with it.
        for (const bool cancels : {false, true})
            for (const char *leave : {"Enter", "Tab", "Down", "click"})
                QTest::newRow(qPrintable(QString::fromLatin1(cancels ? "new row cancelled, " : "refused, ") + leave))
                    << cancels << QString::fromLatin1(leave);
    }
    // Covers the case where the check does more than refuse. In the "cancelled" rows the new
    // record is dropped and the dataset moves while the grid is still committing that very cell,
    // so the grid must not go on with the row it started from. In the "refused" rows nothing moves
    // and the cell has to stay open.
    void refusedInABoxOnce()
    {
        QFETCH(bool, cancels);
        QFETCH(QString, leaveBy);
        openGrid(5);
        installEnterAsTab(grid.get());
        ClientDataSet &cds = units->cds;
        // The handler outlives this statement, so it holds the dataset by reference and the flag
        // by value. Any text but DUP passes.
        cds.fieldByName(QStringLiteral("UNITNAME"))->OnValidate = [&cds, cancels](Field &f) {
            if (f.asString() != QStringLiteral("DUP"))
                return;
            Dialogs::instance().warning(QStringLiteral("已經建檔"));
            if (cancels) {
                // The cancel has to come before the locate: it takes the unfinished row away, and
                // the search then runs over stored rows and stops at U0000, row 0. The assignment
                // in progress is ended just afterwards.
                cds.cancel();
                cds.locate(QStringLiteral("UNIT_ID"), QStringLiteral("U0000"));
            }
            abortSilently();
        };
        grid->setCurrentIndex(grid->model()->index(2, 1));
        if (cancels) {
            // Insert puts the new record in at row 2 and makes six rows of five. The later row
            // count of 5 shows that the cancel took it out again.
            QTest::keyClick(grid.get(), Qt::Key_Insert);
            QCOMPARE(cds.state(), DataSetState::Insert);
        }
        QVERIFY(typeText(grid.get(), QStringLiteral("DUP")));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // The click aims at row 4, which is neither the edited row 2 nor the located row 0. A grid
        // that followed the click in spite of the refusal would end up there and fail the checks
        // below.
        if (leaveBy == QLatin1String("click"))
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCenter(*grid, 4, 0));
        else
            QTest::keyClick(editor, leaveBy == QLatin1String("Enter") ? Qt::Key_Return
                                    : leaveBy == QLatin1String("Tab") ? Qt::Key_Tab
                                                                      : Qt::Key_Down);
        // Several turns, since handling one queued event (the commit, the Tab posted for Enter)
        // may queue another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 已經建檔")});
        QCOMPARE(dialogs.deepest, 1); // never a box inside the box

        if (cancels) {
            QCOMPARE(cds.state(), DataSetState::Browse);
            QCOMPARE(grid->model()->rowCount(), 5);
            QVERIFY(!grid->isEditingCell());
            QCOMPARE(cds.fieldByName(QStringLiteral("UNIT_ID"))->asString(), QStringLiteral("U0000"));
            QCOMPARE(grid->currentIndex().row(), 0);
            // The selection is compared as a whole: a leftover highlight on the row of the
            // cancelled record or on the clicked one would add an index.
            QCOMPARE(grid->selectionModel()->selectedIndexes(), QModelIndexList{grid->currentIndex()});
            QTest::keyClick(grid.get(), Qt::Key_Down); // the keys go on from there
            QCOMPARE(cds.currentIndex(), 1);
            QCOMPARE(grid->currentIndex().row(), 1);
            return;
        }
        // The refused value stays in its cell, which is the highlighted one and takes the typing.
        QVERIFY(grid->isEditingCell());
        QCOMPARE(grid->currentIndex(), grid->model()->index(2, 1));
        QCOMPARE(grid->selectionModel()->selectedIndexes(), QModelIndexList{grid->currentIndex()});
        // The same editor object as before, not a new one opened on the cell. The x typed next
        // lands behind the old text, which shows that neither the cursor nor the text was reset.
        QCOMPARE(QApplication::focusWidget(), editor);
        QVERIFY(typeText(grid.get(), QStringLiteral("x")));
        QCOMPARE(editor->text(), QStringLiteral("DUPx"));
        QCOMPARE(cds.fieldByName(QStringLiteral("UNITNAME"))->asString(), QStringLiteral("名稱2"));
        QCOMPARE(cds.currentIndex(), 2);
    }

    // A check that shows a box and then takes the value: the Tab that Enter posted, which
    // arrives while the box is up, waits for the commit and then moves on, once.
    void acceptedAfterABoxMovesOnOnce()
    {
        // Starts in column 0 of row 1, so one step leads to column 1 of the same row. With two
        // columns, a Tab handled twice would go on to row 2, which the comparison of the index at
        // the end would show.
        openGrid(3);
        installEnterAsTab(grid.get());
        units->cds.fieldByName(QStringLiteral("UNIT_ID"))->OnValidate = [](Field &) {
            Dialogs::instance().message(QStringLiteral("注意"));
        };
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QVERIFY(typeText(grid.get(), QStringLiteral("X1")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("message: 注意")});
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNIT_ID"))->asString(), QStringLiteral("X1"));
        QVERIFY(!grid->isEditingCell());
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
        QCOMPARE(units->cds.currentIndex(), 1);
    }

    // A post or a move started elsewhere (a save button, a navigator, an append) takes the open
    // cell's text first, as the data-aware edits do; a refusal stops it.
    void postAndMoveTakeTheOpenCell_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rowAfter");
        QTest::addColumn<int>("rowCount");
        // Starting at row 0 of three: saving stays there, next goes to row 1, and append ends on a
        // new fourth row, index 3. In the refused rows the cursor must not leave row 0.
        QTest::newRow("save") << "save" << "盒子" << 0 << 3;
        QTest::newRow("next") << "next" << "盒子" << 1 << 3;
        QTest::newRow("append") << "append" << "盒子" << 3 << 4;
        QTest::newRow("save, refused") << "save" << "BAD" << 0 << 3;
        QTest::newRow("next, refused") << "next" << "BAD" << 0 << 3;
    }
    // Leaves a cell open with typed text and then presses a button that works on the dataset and
    // knows nothing of the grid. The dataset has to get the text from the grid before it posts or
    // moves; otherwise the typed value would be lost, or a refused one would be passed over.
    void postAndMoveTakeTheOpenCell()
    {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(int, rowAfter);
        QFETCH(int, rowCount);
        openGrid(3);
        units->cds.fieldByName(QStringLiteral("UNITNAME"))->OnValidate = [](Field &f) {
            if (f.asString() == QStringLiteral("BAD")) {
                Dialogs::instance().warning(QStringLiteral("不可用"));
                abortSilently();
            }
        };
        // A page with the grid and buttons that, unlike the defaults, stay usable while the
        // record is edited (the editor then is still open when they are clicked).
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        // Adding the grid to the layout makes the page its parent, although the unique_ptr goes on
        // owning it. The guard below has to undo this.
        layout->addWidget(grid.get());
        auto *save = new TDBSpeedButton(&page);
        save->setDataButtonType(TDBButtonType::nbPost);
        auto *append = new TDBSpeedButton(&page);
        append->setDataButtonType(TDBButtonType::nbAppend);
        // Replacing the set of reasons takes out those that would grey the button during an edit.
        // The save button keeps its defaults, since an edit is just when it is needed.
        append->setDisableReasons({TDBBDisableReason::drReadonly});
        auto *next = new TDBSpeedButton(&page);
        next->setDataButtonType(TDBButtonType::nbNext);
        next->setDisableReasons({TDBBDisableReason::drEOF});
        for (TDBSpeedButton *b : {save, append, next}) {
            layout->addWidget(b);
            b->setDataSource(&units->source);
        }
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        grid->setFocus();
        // The page would delete its children, and the unique_ptr would then delete the grid a
        // second time. Being declared after the page, the guard runs before the page's destructor,
        // whichever return is taken from here on, and makes the grid parentless again.
        const auto releaseGrid = qScopeGuard([&] { grid->setParent(nullptr); });

        grid->setCurrentIndex(grid->model()->index(0, 1));
        QVERIFY(typeText(grid.get(), typed));
        QVERIFY(grid->isEditingCell());
        QCOMPARE(units->cds.state(), DataSetState::Edit); // typing starts the edit
        TDBSpeedButton *pressed = button == QLatin1String("save") ? save : button == QLatin1String("append") ? append : next;
        // Checked before the click: a disabled button would swallow it, and the refused rows could
        // then pass without anything having been tried.
        QVERIFY(pressed->isEnabled());
        QTest::mouseClick(pressed, Qt::LeftButton);
        QCoreApplication::processEvents();

        const int name = units->cds.fieldByName(QStringLiteral("UNITNAME"))->index();
        if (typed == QLatin1String("BAD")) {
            QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 不可用")});
            QCOMPARE(units->cds.state(), DataSetState::Edit);
            QCOMPARE(units->cds.currentIndex(), 0);
            QVERIFY(grid->isEditingCell());
            QCOMPARE(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), typed);
            // The old name is still stored, so nothing of the refused value was applied.
            QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNITNAME = '名稱0'")), 1);
            return;
        }
        QCOMPARE(dialogs.shown, QStringList{});
        QCOMPARE(units->cds.valueAt(0, name).toString(), typed);
        // Holds for save, next and append alike: moving on or appending posts the edited row
        // first, and AfterPost applies it.
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNIT_ID = 'U0000' and UNITNAME = '盒子'")), 1);
        QCOMPARE(units->cds.currentIndex(), rowAfter);
        QCOMPARE(grid->currentIndex().row(), rowAfter);
        QCOMPARE(grid->model()->rowCount(), rowCount);
        if (grid->isEditingCell())
            QCOMPARE(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), typed);
    }

    // The model says what changed and no more: two rows for a cursor move, rows inserted or
    // removed where they are, one cell for a field; never a reset, which would close the
    // editor. So Insert with an editor open keeps the new row and the typed text.
    void modelAnnouncesOnlyWhatChanged()
    {
        // Listens to the model's signals while the grid is used. Opening comes first, so that
        // whatever it announces is not counted. The spies for resets and layout changes are read
        // once, at the end, and so cover each step in between.
        openGrid(20);
        QAbstractItemModel *model = grid->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Turns the recorded dataChanged signals into corner pairs and empties the spy, so each
        // call reports what came since the one before.
        const auto changedCells = [&] {
            QList<std::pair<QPoint, QPoint>> cells; // (top-left, bottom-right) as (column, row)
            for (const QList<QVariant> &args : std::as_const(changed)) {
                const auto a = args.at(0).value<QModelIndex>(), b = args.at(1).value<QModelIndex>();
                cells.append({QPoint(a.column(), a.row()), QPoint(b.column(), b.row())});
            }
            changed.clear();
            return cells;
        };
        // This move announces its own rows; they are dropped so that the next check sees the Down
        // key alone.
        grid->setCurrentIndex(model->index(5, 1));
        changed.clear();

        QTest::keyClick(grid.get(), Qt::Key_Down);
        QCOMPARE(units->cds.currentIndex(), 6);
        // Going from row 5 to row 6 repaints both over their two columns: (0,5) to (1,5) for the
        // row left, then (0,6) to (1,6) for the one reached.
        QCOMPARE(changedCells(), (QList<std::pair<QPoint, QPoint>>{{{0, 5}, {1, 5}}, {{0, 6}, {1, 6}}}));

        QTest::keyClick(grid.get(), Qt::Key_Insert);
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and the last new row, so 6 and 6 mean a
        // single row, put in where the cursor stood. The removal below is read the same way.
        QCOMPARE(inserted.first().at(1).toInt(), 6);
        QCOMPARE(inserted.first().at(2).toInt(), 6);
        QTest::keyClick(grid.get(), Qt::Key_Escape);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 6);
        QCOMPARE(removed.first().at(2).toInt(), 6);
        QCOMPARE(units->cds.currentIndex(), 6);
        QCOMPARE(grid->currentIndex(), model->index(6, 1));
        changed.clear();

        // One field set: its cell only.
        units->cds.edit();
        units->cds.fieldByName(QStringLiteral("UNITNAME"))->setAsString(QStringLiteral("改"));
        // The call to edit() lies inside the measured stretch too, so entering the edit state must
        // not announce any cell itself.
        QCOMPARE(changedCells(), (QList<std::pair<QPoint, QPoint>>{{{1, 6}, {1, 6}}}));
        units->cds.cancel();

        // Insert while a cell is being edited: the typed text is posted, the new row stays.
        QVERIFY(typeText(grid.get(), QStringLiteral("新名")));
        QVERIFY(grid->isEditingCell());
        // Sent to the open editor, not to the grid. The text has to be posted to U0006 before the
        // new record pushes that row down to 7; the cursor then stands on the new row at 6, and 20
        // rows have become 21.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(units->cds.state(), DataSetState::Insert);
        QCOMPARE(model->rowCount(), 21);
        QCOMPARE(units->cds.currentIndex(), 6);
        QCOMPARE(grid->currentIndex().row(), 6);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNIT_ID = 'U0006' and UNITNAME = '新名'")), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }

    // Keys of the grid that also work while a cell is being edited.
    void keysWhileEditing_data()
    {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<bool>>("answers");
        QTest::newRow("Down on the last row: commits, then a new row") << int(Qt::Key_Down) << 0 << QList<bool>{};
        QTest::newRow("PageDown on the last row: the same") << int(Qt::Key_PageDown) << 0 << QList<bool>{};
        QTest::newRow("Ctrl+Delete, yes: the row goes") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QList<bool>{true};
        QTest::newRow("Ctrl+Delete, no: still editing") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QList<bool>{false};
    }
    // Sends a grid key to the open editor on the last row. Down and PageDown have to commit, post
    // and append in that order; Ctrl+Delete has to ask first and leave the editor alone until the
    // answer is known.
    void keysWhileEditing()
    {
        QFETCH(int, pressed);
        QFETCH(int, modifiers);
        QFETCH(QList<bool>, answers);
        openGrid(3);
        // Queues the answer that the confirmation will get. The rows for Down and PageDown queue
        // none, and the empty dialogs.shown below shows that no question was asked.
        dialogs.answers = answers;
        grid->setCurrentIndex(grid->model()->index(2, 1));
        QVERIFY(typeText(grid.get(), QStringLiteral("末行")));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setCursorPosition(0); // delete-word would eat the text after the cursor
        QTest::keyClick(editor, Qt::Key(pressed), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        if (pressed != Qt::Key_Delete) {
            QCOMPARE(dialogs.shown, QStringList{});
            QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNIT_ID = 'U0002' and UNITNAME = '末行'")), 1);
            QCOMPARE(units->cds.state(), DataSetState::Insert);
            QCOMPARE(grid->model()->rowCount(), 4);
            // The new row is the fourth, index 3, and the cursor keeps its column 1 instead of
            // going back to the first.
            QCOMPARE(grid->currentIndex(), grid->model()->index(3, 1));
            return;
        }
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("confirm: Delete record?")});
        if (answers.first()) {
            // The edited row is deleted with its unsaved text, and the focus must come back to the
            // grid, because the editor that had it is gone.
            QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT")), 2);
            QCOMPARE(grid->model()->rowCount(), 2);
            QVERIFY(!grid->isEditingCell());
            QVERIFY(grid->hasFocus());
        } else {
            QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT")), 3);
            QVERIFY(grid->isEditingCell());
            // The editor pointer is used again in this branch alone, where the check above has
            // shown that editing goes on. After a commit or a deletion the grid may already have
            // destroyed that widget.
            QCOMPARE(editor->text(), QStringLiteral("末行"));
        }
    }

    // A new order brings the current row into view; the selected-rows list and the highlighted
    // rows stay the same rows; a reopen leaves neither.
    void newOrderAndReopen()
    {
        openGrid(200);
        // So low that few of the 200 rows fit. Row 195 is then far outside the view, and the grid
        // has to scroll for the check of the visible rectangle to hold.
        grid->resize(400, 200);
        grid->setMultiSelect(true);
        // The last click, on row 4, also decides the current record.
        for (int row : {3, 1, 4})
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCenter(*grid, row, 0));
        const QList<ClientDataSet::Bookmark> marks = grid->selectedBookmarks();
        QCOMPARE(marks.size(), 3);
        QCOMPARE(units->cds.currentIndex(), 4);

        // The second list of the definition names the fields that run downwards, so the order is
        // turned round and row n goes to 199 - n. The current row 4 becomes 195, and the marked
        // rows 3, 1 and 4 become 196, 198 and 195.
        units->cds.indexDefs().append({QStringLiteral("iUNIT_ID"), {QStringLiteral("UNIT_ID")}, {QStringLiteral("UNIT_ID")}});
        units->cds.setIndexName(QStringLiteral("iUNIT_ID"));
        QCOMPARE(units->cds.currentIndex(), 195);
        QCOMPARE(grid->currentIndex().row(), 195);
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
        // Bookmarks stand for records and not for positions, so the list is the same after the
        // sort, in the order of the clicks. The highlight is made of positions and has to be
        // worked out anew.
        QCOMPARE(grid->selectedBookmarks(), marks);
        QSet<int> highlighted;
        for (const QModelIndex &i : grid->selectionModel()->selectedIndexes())
            highlighted << i.row();
        QCOMPARE(highlighted, (QSet<int>{196, 198, 195}));

        units->cds.close();
        units->cds.open();
        QCOMPARE(grid->selectedBookmarks(), QList<ClientDataSet::Bookmark>{});
        QCOMPARE(grid->selectionModel()->selectedIndexes(), QModelIndexList{});
    }

    // A new order of a list too long to read at once: the grid reads it in steps while the
    // window paints, then shows the sorted rows with the same row current and selected. What
    // runs in the window meanwhile may change the rows again: the grid then shows them as they
    // end up, and goes on announcing only what changes.
    void longListSortedInSteps_data()
    {
        QTest::addColumn<int>("packet"); // -1: every row fetched at the open
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("every row on hand") << -1 << "";
        QTest::newRow("the first packet on hand, the rest fetched") << 1000 << "";
        QTest::newRow("the current row deleted meanwhile") << -1 << "delete";
        QTest::newRow("closed meanwhile") << -1 << "close";
    }
    // Sorts a long list while the progress handler changes the dataset under the grid that is
    // reading it. Afterwards rows, cursor and selection have to agree with the dataset, and the
    // next deletion has to be announced as one removed row, which shows that the grid is back to
    // its normal bookkeeping.
    void longListSortedInSteps()
    {
        QFETCH(int, packet);
        QFETCH(QString, meanwhile);
        // 74,088 units, U000000 to U414141, whose names run the other way round.
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) "
                                "with recursive r (i) as (select 0 from rdb$database union all "
                                "select i + 1 from r where i < 41) "
                                "select 'U' || lpad(cast(a.i * 10000 + b.i * 100 + c.i as varchar(6)), 6, '0'), "
                                "'N' || lpad(cast(999999 - (a.i * 10000 + b.i * 100 + c.i) as varchar(6)), 6, '0') "
                                "from r a cross join r b cross join r c"));
        // The recursive part gives 0 to 41, 42 values, and the cross join takes three of them.
        // Each fills two digits of the code: 4, 0 and 7 make U040007.
        constexpr int rows = 42 * 42 * 42;
        showGrid(packet);
        QAbstractItemModel *model = grid->model();
        grid->setCurrentIndex(model->index(10, 1));
        const QString current = units->cds.fieldByName(QStringLiteral("UNIT_ID"))->asString();
        QCOMPARE(current, QStringLiteral("U000010"));

        // The window's progress handler, asked by the grid once the sort is done (nothing
        // fetches or sorts then) while it reads the new order.
        int gridSteps = 0, gridFinished = 0, stepRows = 0;
        // Returning true lets the work go on. Calls made while the dataset itself is fetching are
        // passed over, so the counters hold the grid's steps alone.
        units->cds.OnFetchProgress = [&](int rowsRead, bool finished) {
            if (units->cds.fetching())
                return true;
            if (finished) {
                ++gridFinished;
                return true;
            }
            // Interferes at the first step, when most of the new order is still unread, and just
            // once; a second deletion would upset the row count expected below.
            if (++gridSteps == 1) {
                stepRows = rowsRead;
                // repaint() paints at once instead of queueing, so the model is asked for its
                // cells in the middle of the reading.
                grid->viewport()->repaint(); // the rows shown so far, painted meanwhile
                if (meanwhile == u"delete")
                    units->cds.deleteRecord();
                else if (meanwhile == u"close")
                    units->cds.close();
            }
            return true;
        };
        units->cds.setIndexFieldNames(QStringLiteral("UNITNAME"));
        // The handler refers to local counters, so it must not stay on a dataset that outlives
        // them. Removing it here also keeps the later open and deletion out of the counts.
        units->cds.OnFetchProgress = nullptr;
        QVERIFY(gridSteps > 0);
        QVERIFY(gridFinished > 0);
        // The count passed at the first step is already the dataset's full number, also in the row
        // where only 1000 had been fetched: the sort needs the rest and fetches it first.
        QCOMPARE(stepRows, rows);
        if (meanwhile == u"close") {
            QCOMPARE(model->rowCount(), 0);
            units->cds.open();
            QCOMPARE(model->rowCount(), rows);
            // The sort order outlives the close: the reopened list starts with the unit whose name
            // is the smallest, N585858 for U414141.
            QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("U414141"));
            return;
        }
        const int left = meanwhile == u"delete" ? rows - 1 : rows;
        QCOMPARE(units->cds.recordCount(), left);
        QCOMPARE(model->rowCount(), left);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("U414141"));
        QCOMPARE(model->index(left - 1, 0).data().toString(), QStringLiteral("U000000"));
        QCOMPARE(grid->currentIndex().row(), units->cds.currentIndex());
        if (meanwhile.isEmpty()) {
            // The same row current and selected, in its sorted place and in view.
            QCOMPARE(units->cds.fieldByName(QStringLiteral("UNIT_ID"))->asString(), current);
            // The order is reversed, so row 10 goes to the place 10 before the last one: 74,088 -
            // 11 = 74,077.
            QCOMPARE(grid->currentIndex(), model->index(rows - 11, 1));
            QCOMPARE(grid->selectionModel()->selectedIndexes(), QModelIndexList{grid->currentIndex()});
            QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
        } else {
            // Both kinds of interference would get here with a changed list, but the closed one
            // has returned above. The current record was U000010, and its deletion has reached the
            // table.
            QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNIT_ID = 'U000010'")), 0);
        }
        // What the grid holds is the dataset's rows: the next deletion is one row removed.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        units->cds.moveTo(5);
        units->cds.deleteRecord();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 5);
        QCOMPARE(model->rowCount(), left - 1);
    }

    // Goes through the life of a new row: put in before the current one and cancelled by Esc,
    // appended below the last and dropped when nothing was typed, and at last filled in and
    // stored. The row count after each key shows whether an empty record was left behind.
    void insertEscAndAppend()
    {
        openGrid(3);
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QTest::keyClick(grid.get(), Qt::Key_Insert);
        QCOMPARE(units->cds.state(), DataSetState::Insert);
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(grid->currentIndex().row(), 1);
        QTest::keyClick(grid.get(), Qt::Key_Escape);
        QCOMPARE(units->cds.state(), DataSetState::Browse);
        QCOMPARE(grid->model()->rowCount(), 3);
        // After Esc the cursor is back on the record that the new row had pushed down.
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNIT_ID"))->asString(), QStringLiteral("U0001"));

        // Below the last row: a new row; leaving it untouched makes it vanish.
        grid->setCurrentIndex(grid->model()->index(2, 0));
        QTest::keyClick(grid.get(), Qt::Key_Down);
        QCOMPARE(units->cds.state(), DataSetState::Insert);
        QCOMPARE(grid->model()->rowCount(), 4);
        QTest::keyClick(grid.get(), Qt::Key_Down); // no second new row
        QCOMPARE(grid->model()->rowCount(), 4);
        QTest::keyClick(grid.get(), Qt::Key_Up);
        QCOMPARE(units->cds.state(), DataSetState::Browse);
        QCOMPARE(grid->model()->rowCount(), 3);

        // A typed new row is posted (and applied) when left.
        QTest::keyClick(grid.get(), Qt::Key_Down);
        // The appended row is index 3, after the three stored ones. Typing starts in its first
        // column, UNIT_ID, so that the record has its code when it is posted.
        grid->setCurrentIndex(grid->model()->index(3, 0));
        QVERIFY(typeText(grid.get(), QStringLiteral("NEW")));
        // Tab brings the text into the field and moves to the next cell; the record stays open
        // until Up leaves the row and posts it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(grid.get(), Qt::Key_Up);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNIT_ID = 'NEW'")), 1);
    }

    void ctrlDeleteAsks_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    // The same question as in keysWhileEditing(), here with no cell open. Dataset and table are
    // both counted, since a deletion in memory alone would still leave three rows stored.
    void ctrlDeleteAsks()
    {
        QFETCH(bool, answer);
        openGrid(3);
        grid->setCurrentIndex(grid->model()->index(1, 0));
        dialogs.answers << answer;
        QTest::keyClick(grid.get(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("confirm: Delete record?")});
        QCOMPARE(units->cds.recordCount(), answer ? 2 : 3);
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT")), answer ? 2 : 3);
    }

    // Checks that clicks on a title and on a cell's button are reported with the column they
    // belong to, and that a click on a cell without a button does not count as one.
    void titleAndEllipsisSignals()
    {
        openGrid(3);
        QList<DBGridColumn> columns{{.fieldName = QStringLiteral("UNIT_ID"), .width = 10},
                                    {.fieldName = QStringLiteral("UNITNAME"), .title = QStringLiteral("說明"), .width = 10, .ellipsisButton = true}};
        grid->setColumns(columns);
        QSignalSpy titles(grid.get(), &DBGrid::titleClicked);
        QSignalSpy buttons(grid.get(), &DBGrid::editButtonClicked);
        QHeaderView *header = grid->horizontalHeader();
        // Five pixels inside the second title, in the coordinates of the header's viewport. The
        // point has to lie clear of the section's edge, where a press would start resizing the
        // column.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        QCOMPARE(titles.count(), 1);
        QCOMPARE(titles.first().first().toInt(), 1);
        QCOMPARE(grid->columnTitle(1), QStringLiteral("說明"));

        grid->setCurrentIndex(grid->model()->index(0, 1));
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        // The button sits at the right end of the cell, so the click goes five pixels in from that
        // edge; the middle of the cell would select it and no more.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 5, cell.center().y()));
        QCOMPARE(buttons.count(), 1);
        QCOMPARE(buttons.first().first().toInt(), 1);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCenter(*grid, 0, 0));
        QCOMPARE(buttons.count(), 1);
    }

    // The selected rows are kept in the order of the clicks, 3, 1, 4, and not in that of the grid.
    // A second Ctrl+click on a row takes it out again, which leaves two.
    void multiSelectKeepsOrder()
    {
        openGrid(6);
        grid->setMultiSelect(true);
        for (int row : {3, 1, 4})
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCenter(*grid, row, 0));
        const auto marks = grid->selectedBookmarks();
        QCOMPARE(marks.size(), 3);
        QList<int> rows;
        for (auto b : marks)
            rows << units->cds.indexOfBookmark(b);
        QCOMPARE(rows, (QList<int>{3, 1, 4}));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCenter(*grid, 1, 0));
        QCOMPARE(grid->selectedBookmarks().size(), 2);
    }

    // Rows come in packets as the user moves past the last fetched one.
    void packetsOnScroll()
    {
        // With 2500 units in packets of 1000 the grid holds 1000 rows, then 2000, then 2500. Down
        // on row 999 has to fetch before it can move, so the cursor lands on row 1000, the first
        // of the second packet.
        openGrid(2500, 1000);
        QCOMPARE(grid->model()->rowCount(), 1000);
        grid->setCurrentIndex(grid->model()->index(999, 0));
        QTest::keyClick(grid.get(), Qt::Key_Down);
        QCOMPARE(units->cds.recordCount(), 2000);
        QCOMPARE(grid->model()->rowCount(), 2000);
        QCOMPARE(units->cds.currentIndex(), 1000);
        grid->scrollToBottom();
        // Waits, because the scrolling does not promise the next packet before control comes back.
        QTRY_VERIFY(grid->model()->rowCount() > 2000);
    }

    // Tab or Enter on the last cell goes on to the next row as Down does: the next packet, or a
    // new row; never round to the top.
    void tabOnTheLastCell_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("packet");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<int>("rowAfter");
        QTest::addColumn<bool>("inserting");
        QTest::newRow("Tab: a new row") << 2 << -1 << false << int(Qt::Key_Tab) << 3 << 2 << true;
        QTest::newRow("Enter as Tab: a new row") << 2 << -1 << false << int(Qt::Key_Return) << 3 << 2 << true;
        QTest::newRow("Tab: the next packet") << 2500 << 1000 << false << int(Qt::Key_Tab) << 2000 << 1000 << false;
        QTest::newRow("Tab, read-only: stays") << 2 << -1 << true << int(Qt::Key_Tab) << 2 << 1 << false;
    }
    // Puts the cursor on the last cell on hand, which is not the last row of the statement when
    // packets are used. In that row the step from 999 to 1000 fetches a packet; with two units
    // there is nothing to fetch, so a new row 2 is begun, or, read-only, the cursor stays at row
    // 1.
    void tabOnTheLastCell()
    {
        QFETCH(int, rows);
        QFETCH(int, packet);
        QFETCH(bool, readOnly);
        QFETCH(int, pressed);
        QFETCH(int, rowCount);
        QFETCH(int, rowAfter);
        QFETCH(bool, inserting);
        openGrid(rows, packet);
        installEnterAsTab(grid.get());
        grid->setReadOnly(readOnly);
        const int last = grid->model()->columnCount() - 1;
        grid->setCurrentIndex(grid->model()->index(grid->model()->rowCount() - 1, last));
        QTest::keyClick(grid.get(), Qt::Key(pressed));
        QCoreApplication::processEvents(); // the Tab that follows Enter is posted
        QCOMPARE(grid->model()->rowCount(), rowCount);
        QCOMPARE(grid->currentIndex().row(), rowAfter);
        // Moving on starts the next row at its first column; staying keeps the last one.
        QCOMPARE(grid->currentIndex().column(), readOnly ? last : 0);
        QCOMPARE(units->cds.state() == DataSetState::Insert, inserting);
        QCOMPARE(units->cds.currentIndex(), rowAfter);
    }

    // Ctrl+End reaches the last row of the whole statement, Ctrl+Home the first; the column stays.
    void ctrlEndAndHomeReachTheEnds()
    {
        // One packet is on hand at first, so Ctrl+End has to fetch the remaining 1500 rows before
        // it can tell which is the last. Stopping at the end of the packet would give row 999.
        openGrid(2500, 1000);
        grid->setCurrentIndex(grid->model()->index(3, 1));
        QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid->model()->rowCount(), 2500);
        QCOMPARE(units->cds.currentIndex(), 2499);
        QCOMPARE(grid->currentIndex().row(), 2499);
        QCOMPARE(grid->currentIndex().column(), 1);
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNIT_ID"))->asString(), QStringLiteral("U2499"));
        QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(units->cds.currentIndex(), 0);
        QCOMPARE(grid->currentIndex().row(), 0);
        QCOMPARE(grid->currentIndex().column(), 1);
    }

    // The edit hands its text to the field when it loses the focus. A refused text brings the
    // focus back and stays in the edit for correction, while the field keeps its old value; an
    // accepted one is in the field at once but reaches the table with the post.
    void editCommitsOnLeaving()
    {
        openGrid(2);
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        // Made without a parent; adding it to the page's layout gives it one, so the page deletes
        // it when the test returns, before cleanup() frees the dataset behind it.
        auto *edit = new DBEdit;
        auto *other = new QLineEdit;
        layout->addWidget(edit);
        layout->addWidget(other);
        edit->setDataSource(&units->source);
        edit->setDataField(QStringLiteral("UNITNAME"));
        units->cds.fieldByName(QStringLiteral("UNITNAME"))->OnValidate = [](Field &f) {
            if (f.asString() == QStringLiteral("BAD")) {
                Dialogs::instance().warning(QStringLiteral("不行"));
                abortSilently();
            }
        };
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QCOMPARE(edit->text(), QStringLiteral("名稱0"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("BAD"));
        QCOMPARE(units->cds.state(), DataSetState::Edit);
        other->setFocus();
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 不行")});
        // The focus may come back a little after the refusal, so the check waits for it instead of
        // looking once.
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->text(), QStringLiteral("BAD"));
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNITNAME"))->asString(), QStringLiteral("名稱0"));

        edit->selectAll();
        // QTest::keyClicks() narrows each character to Latin-1, so the Chinese text has to go
        // through typeText().
        QVERIFY(typeText(edit, QStringLiteral("好")));
        other->setFocus();
        QCOMPARE(units->cds.fieldByName(QStringLiteral("UNITNAME"))->asString(), QStringLiteral("好"));
        units->cds.post();
        QCOMPARE(count(QStringLiteral("select count(*) from PROD_UNIT where UNITNAME = '好'")), 1);
        // Moving the dataset shows the new record's value.
        units->cds.next();
        QCOMPARE(edit->text(), QStringLiteral("名稱1"));
    }

    // Typing stops at the column's width in Big5 bytes (a Chinese character takes two), in an
    // edit as in a grid cell, so nothing typed is cut off unseen when it is stored.
    void typingStopsAtTheByteWidth_data()
    {
        QTest::addColumn<bool>("inGrid");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        for (const bool inGrid : {false, true}) {
            const char *where = inGrid ? "grid: " : "edit: ";
            QTest::newRow(qPrintable(QString::fromLatin1(where) + "five Chinese fit")) << inGrid << "一二三四五" << "一二三四五";
            QTest::newRow(qPrintable(QString::fromLatin1(where) + "the sixth is refused")) << inGrid << "一二三四五六" << "一二三四五";
            QTest::newRow(qPrintable(QString::fromLatin1(where) + "ten letters fit, not eleven")) << inGrid << "ABCDEFGHIJK" << "ABCDEFGHIJ";
            QTest::newRow(qPrintable(QString::fromLatin1(where) + "mixed: a Chinese after nine bytes is refused"))
                << inGrid << "ABCDEFGHI中X" << "ABCDEFGHIX";
        }
    }
    // Types the text into a cell or into an edit, compares what the widget kept, and then posts to
    // see that the dataset holds the same. The limit has to work at the keyboard: a value cut on
    // storing would pass the second comparison's place but not match the first.
    void typingStopsAtTheByteWidth()
    {
        QFETCH(bool, inGrid);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        openGrid(2);
        QLineEdit *editor = nullptr;
        // Declared outside the branch, because the edit must still exist when the record is posted
        // below and its text is taken over.
        std::unique_ptr<DBEdit> edit;
        if (inGrid) {
            grid->setCurrentIndex(grid->model()->index(0, 1));
            typeText(grid.get(), typed); // the first key opens the cell's editor
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor);
        } else {
            edit = std::make_unique<DBEdit>();
            edit->setDataSource(&units->source);
            edit->setDataField(QStringLiteral("UNITNAME"));
            edit->show();
            edit->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(edit.get()));
            edit->setFocus();
            edit->selectAll();
            // The edit starts out with 名稱0, five bytes long. Left in place, it would use up half
            // of the room meant for the typed text.
            QTest::keyClick(edit.get(), Qt::Key_Backspace);
            editor = edit.get();
            QVERIFY(typeText(editor, typed));
        }
        QCOMPARE(editor->text(), kept);
        if (inGrid) {
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents(); // the editor commits on a queued call
        }
        // The edit has not lost the focus, so nothing has handed over its text yet; the post has
        // to fetch it from the widget first.
        if (units->cds.state() != DataSetState::Browse)
            units->cds.post();
        QCOMPARE(units->cds.valueAt(0, units->cds.fieldByName(QStringLiteral("UNITNAME"))->index()).toString(), kept);
    }

    // Two datasets meet in the combo: the units fill the list, and the chosen row's UNIT_ID is
    // written into the product's UNITNAME field. The names differ on purpose for the check, since
    // the field must end up with the code U0002 and not with the unit's name.
    void lookupComboStoresKey()
    {
        openGrid(4);
        // The bound record: an in-memory dataset with a unit field.
        ClientDataSet product;
        product.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10);
        product.createDataSet();
        product.append();
        // Declared after the dataset and before the combo, so that on return the combo goes first
        // and does not outlive its source.
        DataSource productSource(&product);
        DBLookupCombo combo;
        combo.setDataSource(&productSource);
        combo.setDataField(QStringLiteral("UNITNAME"));
        combo.setLookupField(QStringLiteral("UNIT_ID"));
        combo.setLookupSource(&units->source);
        combo.setDropDownColumns({{QStringLiteral("UNIT_ID"), QStringLiteral("單位"), 10},
                                  {QStringLiteral("UNITNAME"), QStringLiteral("單位說明"), 10}});
        int before = 0;
        combo.beforeDropDown = [&] { ++before; };
        combo.show();
        combo.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&combo));
        combo.setFocus();
        QTest::keyClicks(combo.lineEdit(), QStringLiteral("U00"));
        // The callback has not run yet either: the count of 1 below comes from the explicit
        // showPopup().
        QVERIFY(!combo.view()->isVisible()); // typing does not drop the list down
        combo.showPopup();
        QCOMPARE(before, 1);
        QVERIFY(combo.view()->isVisible());
        QCOMPARE(combo.view()->model()->columnCount(), 2);
        const QModelIndex third = combo.view()->model()->index(2, 0);
        combo.view()->setCurrentIndex(third);
        // Sent to the list and not to the combo, since Enter there takes the highlighted row,
        // index 2 and so U0002.
        QTest::keyClick(combo.view(), Qt::Key_Return);
        QCOMPARE(product.fieldByName(QStringLiteral("UNITNAME"))->asString(), QStringLiteral("U0002"));
        QCOMPARE(combo.currentText(), QStringLiteral("U0002"));
    }

    // Pictures of the widgets for a person to look at (not compared with anything).
    void gallery()
    {
        openGrid(30);
        QDir().mkpath(QStringLiteral("gallery"));
        units->cds.fieldByName(QStringLiteral("UNITNAME"))->setDisplayLabel(QStringLiteral("單位說明"));
        grid->setColumns({{.fieldName = QStringLiteral("UNIT_ID"), .width = 10},
                          {.fieldName = QStringLiteral("UNITNAME"), .title = QStringLiteral("▲單位說明"), .width = 16, .ellipsisButton = true}});
        grid->setAlternatingRowColors(true);
        units->cds.moveTo(3);
        grid->setCurrentIndex(grid->model()->index(3, 1));
        // Checks that the picture could be written, not how it looks. The folder is made under the
        // directory the test runs in.
        QVERIFY(grid->grab().save(QStringLiteral("gallery/dbgrid.png")));

        ClientDataSet product;
        product.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10);
        product.createDataSet();
        product.append();
        DataSource productSource(&product);
        QWidget page;
        page.resize(360, 320);
        auto *combo = new DBLookupCombo(&page);
        combo->setGeometry(10, 10, 200, 24);
        combo->setDataSource(&productSource);
        combo->setDataField(QStringLiteral("UNITNAME"));
        combo->setLookupField(QStringLiteral("UNIT_ID"));
        combo->setLookupSource(&units->source);
        combo->setDropDownColumns({{QStringLiteral("UNIT_ID"), QStringLiteral("單位"), 10},
                                   {QStringLiteral("UNITNAME"), QStringLiteral("單位說明"), 10}});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        combo->showPopup();
        // The dropped list is a window of its own and would be missing from a picture of the page,
        // so it is grabbed by itself.
        QVERIFY(combo->view()->window()->grab().save(QStringLiteral("gallery/dblookupcombo-dropped.png")));
        QVERIFY(page.grab().save(QStringLiteral("gallery/dblookupcombo.png")));
        combo->hidePopup();
    }

    // Each column's field is looked up once, not for every cell: a close and an open with other
    // fields (each a new Field) must show the new ones, also when it happens while the controls
    // are disabled and the grid hears only that the dataset changed.
    void reopenedWithOtherFields_data()
    {
        QTest::addColumn<bool>("namedColumns");
        QTest::addColumn<bool>("controlsDisabled");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("every field") << false << false << QStringList{"TITLE", "UNIT_ID", "UNITNAME"};
        QTest::newRow("every field, controls disabled") << false << true << QStringList{"TITLE", "UNIT_ID", "UNITNAME"};
        QTest::newRow("named columns") << true << false << QStringList{"UNITNAME", "UNIT_ID"};
        QTest::newRow("named columns, controls disabled") << true << true << QStringList{"UNITNAME", "UNIT_ID"};
    }
    // Builds its own chain instead of a UnitChain, whose fields are added by hand and would
    // survive the close. After the reopen the same names stand for new Field objects at other
    // places, so a grid that kept its old lookups would show the wrong column or use a freed
    // field.
    void reopenedWithOtherFields()
    {
        QFETCH(bool, namedColumns);
        QFETCH(bool, controlsDisabled);
        QFETCH(QStringList, titles);
        fillUnits(*conn, 3);
        SqlDataSet sql(*conn);
        DataSetProvider provider(sql);
        ClientDataSet cds; // no fields of its own: each open makes them anew
        DataSource source(&cds);
        sql.commandText = QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID");
        cds.setProvider(&provider);
        cds.open();
        DBGrid view;
        if (namedColumns)
            view.setColumns({{QStringLiteral("UNITNAME")}, {QStringLiteral("UNIT_ID")}});
        view.setDataSource(&source);
        view.resize(500, 300);
        QAbstractItemModel &model = *view.model();
        const auto text = [&](int row, int column) { return model.data(model.index(row, column)).toString(); };
        view.grab(); // every cell painted: each column's field found
        // Named columns put UNITNAME first, so the code is in column 1 there and in column 0
        // otherwise.
        QCOMPARE(text(0, namedColumns ? 1 : 0), QStringLiteral("U0000"));

        if (controlsDisabled)
            cds.disableControls();
        cds.close();
        // TITLE in front moves UNIT_ID from place 0 to 1 and UNITNAME from 1 to 2, and the
        // reversed order changes each end of the list. A lookup kept by place would therefore be
        // noticed as well as one kept by object.
        sql.commandText =
            QStringLiteral("select UNITNAME as TITLE, UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID desc");
        cds.open();
        if (controlsDisabled)
            cds.enableControls();

        QStringList shown;
        for (int c = 0; c < model.columnCount(); ++c)
            shown << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QCOMPARE(shown, titles);
        QCOMPARE(model.rowCount(), 3);
        const int nameColumn = titles.indexOf(QStringLiteral("UNITNAME"));
        const int idColumn = titles.indexOf(QStringLiteral("UNIT_ID"));
        for (int row = 0; row < 3; ++row) {
            // Three units in falling order: row 0 shows U0002, row 1 U0001 and row 2 U0000.
            QCOMPARE(text(row, idColumn), QStringLiteral("U%1").arg(2 - row, 4, 10, QLatin1Char('0')));
            QCOMPARE(text(row, nameColumn), QStringLiteral("名稱%1").arg(2 - row));
        }
        // Paints the cells once more, so that the drawing code also runs over the new fields and
        // not just the model's data().
        view.grab();
    }

    // A number or a code is read whole: its column widens to the longest value on screen,
    // whether shown at the start, reached by scrolling or typed; free text keeps its width, and
    // so does a column the user sized by hand.
    void numbersAndCodesShownWhole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("whole");
        for (const char *field : {"AMOUNT", "CODE"}) {
            for (const char *how : {"shown", "scrolled", "typed"})
                QTest::addRow("%s %s", field, how) << how << field << true;
            QTest::addRow("%s sized by hand", field) << "by hand" << field << false;
        }
        QTest::newRow("free text is cut at its column") << "shown" << "NAME" << false;
    }
    // Puts one long value into an in-memory list of 200 short ones and checks whether its column
    // grew to fit. The value arrives in the way the row names: there from the start, far down and
    // scrolled to, or set later in a visible row.
    void numbersAndCodesShownWhole()
    {
        QFETCH(QString, how);
        QFETCH(QString, field);
        QFETCH(bool, whole);
        ClientDataSet cds;
        cds.addField(QStringLiteral("CODE"), FieldKind::Text, 30);
        cds.addField(QStringLiteral("AMOUNT"), FieldKind::Float);
        cds.addField(QStringLiteral("NAME"), FieldKind::Text, 30);
        cds.createDataSet();
        // CODE and NAME are both texts of width 30, and this flag is what sets them apart here.
        // CODE is expected to widen and NAME to be cut.
        cds.fieldByName(QStringLiteral("CODE"))->refuseLonger = true;
        const QString longText = field == QLatin1String("AMOUNT") ? QStringLiteral("642.4110000000001")
                                 : field == QLatin1String("CODE") ? QStringLiteral("WIDE-CODE-000123456")
                                                                  : QStringLiteral("很長很長很長的商品名稱");
        const QVariant longValue = field == QLatin1String("AMOUNT") ? QVariant(642.4110000000001) : QVariant(longText);
        // Row 150 is far below the first screen of a 300 pixel high view; row 2 is on it.
        const int longRow = how == QLatin1String("scrolled") ? 150 : 2;
        for (int row = 0; row < 200; ++row) {
            cds.append();
            cds.fieldByName(QStringLiteral("CODE"))->setValue(QStringLiteral("C%1").arg(row));
            cds.fieldByName(QStringLiteral("AMOUNT"))->setValue(row);
            cds.fieldByName(QStringLiteral("NAME"))->setValue(QStringLiteral("名稱"));
            // In the "typed" rows the long value comes after the grid is shown, so at first its
            // column is measured from short values alone.
            if (row == longRow && how != QLatin1String("typed"))
                cds.fieldByName(field)->setValue(longValue);
            cds.post();
        }
        cds.first();
        DataSource source(&cds);
        DBGrid view;
        view.setDataSource(&source);
        view.setColumns({{.fieldName = QStringLiteral("CODE"), .width = 3},
                         {.fieldName = QStringLiteral("AMOUNT"), .width = 3},
                         {.fieldName = QStringLiteral("NAME"), .width = 3}});
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int column = field == QLatin1String("CODE") ? 0 : field == QLatin1String("AMOUNT") ? 1 : 2;
        if (how == QLatin1String("by hand")) {
            // Resizes through the header, as a drag of the mouse would end up doing, and then sets
            // the value again. The column has to stay at 30 pixels although a new long value has
            // come in.
            view.horizontalHeader()->resizeSection(column, 30);
            cds.moveTo(longRow);
            cds.edit();
            cds.fieldByName(field)->setValue(longValue);
            cds.post();
        } else if (how == QLatin1String("scrolled")) {
            QCOMPARE(view.rowAt(view.viewport()->height() - 1) < longRow, true); // not on screen at first
            view.scrollTo(view.model()->index(longRow, column));
        } else if (how == QLatin1String("typed")) {
            cds.moveTo(longRow);
            cds.edit();
            cds.fieldByName(field)->setValue(longValue);
            cds.post();
        }
        QCoreApplication::processEvents();

        QCOMPARE(view.model()->index(longRow, column).data().toString(), longText); // the model gives the whole value
        QCOMPARE(shownWhole(&view, longRow, column), whole);
        // Compared with the expected flag and not just asserted, so a column that widens when it
        // should keep its width fails too.
        QCOMPARE(view.columnWidth(column) >= view.fontMetrics().horizontalAdvance(longText), whole);
    }

    // The buttons follow the dataset's place without being told: on the first of three rows
    // "first" is off and "last" is on, and after the jump to row 2 "prior" is on and "next" is
    // off.
    void navigatorFollowsPosition()
    {
        openGrid(3);
        DBNavigator nav;
        nav.setDataSource(&units->source);
        QVERIFY(!nav.firstButton()->isEnabled());
        QVERIFY(nav.lastButton()->isEnabled());
        QTest::mouseClick(nav.lastButton(), Qt::LeftButton);
        QCOMPARE(units->cds.currentIndex(), 2);
        QVERIFY(nav.priorButton()->isEnabled());
        QVERIFY(!nav.nextButton()->isEnabled());
    }
};

#include "tst_dbwidgets.moc"
// Makes a full QApplication, which the widgets, the focus and the popups need.
QTEST_MAIN(TestDBWidgets)
