// RefreshKeepPosition over the in-memory engine dataset, and over a dataset of another kind.
#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"
#include "access/DataSource.h"
#include "data/RefreshKeepPosition.h"
#include "MemoryEngineDataSet.h"

#include <QTest>

using namespace prodmaster::access;
using namespace prodmaster::data;

using FailAt = MemoryEngineDataSet::FailAt;

namespace {

// A dataset of another kind, that keeps its position on refresh by itself.
class PlainDataSet : public DataSet
{
public:
    int refreshes = 0;
    bool refreshThrows = false;

    void refresh() override
    {
        // Counted before the throw, so a refused refresh counts too: otherKindGetsItsOwnRefresh()
        // expects 2 after one that works and one that throws.
        ++refreshes;
        if (refreshThrows)
            throw DatabaseError(QStringLiteral("Must apply updates before refreshing data"));
    }

    void open() override { m_open = true; }
    void close() override { m_open = false; }
    DataSetState state() const override { return m_open ? DataSetState::Browse : DataSetState::Inactive; }
    void first() override {}
    void prior() override {}
    void next() override {}
    void last() override {}
    int moveBy(int) override { return 0; }
    bool bof() const override { return true; }
    bool eof() const override { return true; }
    bool isEmpty() const override { return true; }
    int recordCount() const override { return 0; }
    int recNo() const override { return 0; }
    void insert() override {}
    void append() override {}
    void edit() override {}
    void post() override {}
    void cancel() override {}
    void deleteRecord() override {}
    bool canModify() const override { return false; }
    bool modified() const override { return false; }

private:
    bool m_open = true;
};

// Values ascend from 1, so rowsUpTo(3) gives 1, 2, 3; a count of 0 gives an empty list.
QList<int> rowsUpTo(int count)
{
    QList<int> rows;
    for (int v = 1; v <= count; ++v)
        rows.append(v);
    return rows;
}

// An engine dataset with two data sources; a grid on the first unless the test moves it.
struct Fixture
{
    explicit Fixture(const QList<int> &rows, int windowSize = 5) : ds(rows, windowSize)
    {
        grid.setDataSource(&source);
    }

    // Forget what setting up caused; only the refresh is looked at.
    void resetCounts()
    {
        // Opening the dataset is counted as well, so a test calls this last before the refresh;
        // otherwise the exact counts expected afterwards would include the set-up.
        ds.calls = {};
        grid.dataSetChanges = 0;
    }

    // Removes rows from the table and appends others, as other users would.
    void changeTable(const QList<int> &gone, const QList<int> &added)
    {
        for (int v : gone)
            ds.table().removeAll(v);
        ds.table().append(added);
    }

    // Declared first because both sources are built with its address; destruction in reverse order
    // then takes down the grid and the sources before the dataset.
    MemoryEngineDataSet ds;
    DataSource source{&ds};
    DataSource secondSource{&ds};
    TestGridLink grid;
};

// After any refresh: no bookmark left behind, controls repainting again, and while the dataset
// moved about the grid heard nothing but the one change at the end.
void checkTidyEnd(const Fixture &f, int expectedRepaints = 1)
{
    // A check that fails here returns from this function only and the calling test would run on,
    // so every caller has it as its last statement.
    QVERIFY(!f.ds.controlsDisabled());
    QCOMPARE(f.ds.bookmarksOutstanding(), 0);
    QCOMPARE(f.ds.calls.strayFrees, 0);
    // Callers pass 0 where the grid must hear nothing: a dataset left alone, no control attached,
    // or a failure before the controls were stopped.
    QCOMPARE(f.grid.dataSetChanges, expectedRepaints);
}

} // namespace

// Most tests follow one course: open and position the dataset, change the table behind its back,
// reset the counts, refresh, then check the row, the engine calls and checkTidyEnd(). The result
// of RefreshKeepPosition is true only where an engine dataset in Browse state was refreshed. Slots
// ending in _data fill the table from which QFETCH takes the values of each run.
class TestRefresh : public QObject
{
    Q_OBJECT

private slots:
    void noDataSet() { QVERIFY(!RefreshKeepPosition(nullptr)); }

    void otherKindGetsItsOwnRefresh()
    {
        PlainDataSet ds;
        // False does not mean that nothing happened: the dataset's own refresh() has still run,
        // once.
        QVERIFY(!RefreshKeepPosition(&ds));
        QCOMPARE(ds.refreshes, 1);

        ds.refreshThrows = true;
        QVERIFY_THROWS_EXCEPTION(DatabaseError, RefreshKeepPosition(&ds));
        QCOMPARE(ds.refreshes, 2);
        QVERIFY(!ds.controlsDisabled());
    }

    // A client dataset gets its own refresh: with pending changes that refresh refuses.
    void clientDataSetGetsItsOwnRefresh()
    {
        ClientDataSet cds;
        cds.addField(QStringLiteral("A"), FieldKind::Text, 10);
        cds.createDataSet();
        QVERIFY(!RefreshKeepPosition(&cds));
        cds.append();
        cds.field(0)->setValue(QStringLiteral("x"));
        cds.post();
        // Caught by hand so that the message is compared as well as the type.
        try {
            RefreshKeepPosition(&cds);
            QFAIL("refreshed over a pending change");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("Must apply updates before refreshing data"));
        }
    }

    void engineNotBrowsingIsLeftAlone_data()
    {
        QTest::addColumn<DataSetState>("state");
        QTest::newRow("closed") << DataSetState::Inactive;
        QTest::newRow("editing") << DataSetState::Edit;
        QTest::newRow("inserting") << DataSetState::Insert;
    }
    void engineNotBrowsingIsLeftAlone()
    {
        QFETCH(DataSetState, state);
        Fixture f(rowsUpTo(9));
        if (state != DataSetState::Inactive) {
            f.ds.open();
            f.ds.moveToValue(5);
            state == DataSetState::Edit ? f.ds.edit() : f.ds.insert();
        }
        // Had the dataset been read again, row 5 would be gone and current() could not stay 5 as
        // expected below. For Inactive nothing was opened, and current() gives -1 for no row.
        f.changeTable({5}, {10});
        f.resetCounts();

        QVERIFY(!RefreshKeepPosition(&f.ds));

        QCOMPARE(f.ds.state(), state);
        QCOMPARE(f.ds.current(), state == DataSetState::Inactive ? -1 : 5);
        QCOMPARE(f.ds.calls.checkpoints, 0);
        QCOMPARE(f.ds.calls.syncs, 0);
        QCOMPARE(f.ds.calls.rereads, 0);
        QCOMPARE(f.ds.calls.closes, 0);
        QCOMPARE(f.ds.calls.opens, 0);
        QCOMPARE(f.ds.calls.bookmarksTaken, 0);
        checkTidyEnd(f, 0);
    }

    // A table the engine can re-read in place is re-read there; otherwise the dataset reopens.
    // Either way the row stays current and where it was shown (window row 1; the engine's
    // cursor starts on the window's last row, 13).
    void rereadsInPlaceOrReopens_data()
    {
        QTest::addColumn<bool>("query");
        QTest::addColumn<bool>("rereadFails");
        QTest::addColumn<int>("rereads");
        QTest::addColumn<bool>("reopens");
        QTest::newRow("table re-read in place") << false << false << 1 << false;
        // The re-read is tried and counted once before the dataset falls back on closing and
        // opening, so a count of 1 goes together with a reopening.
        QTest::newRow("table the engine cannot re-read") << false << true << 1 << true;
        QTest::newRow("query") << true << false << 0 << true;
    }
    void rereadsInPlaceOrReopens()
    {
        QFETCH(bool, query);
        QFETCH(bool, rereadFails);
        QFETCH(int, rereads);
        QFETCH(bool, reopens);
        Fixture f(rowsUpTo(20));
        f.ds.query = query;
        f.ds.rereadFails = rereadFails;
        f.ds.open();
        f.ds.showAt(10, 1);
        f.grid.windowRow = 1;
        f.changeTable({3}, {21, 22});
        f.resetCounts();

        QVERIFY(RefreshKeepPosition(&f.ds));

        QCOMPARE(f.ds.calls.checkpoints, 1);
        QCOMPARE(f.ds.calls.rereads, rereads);
        QCOMPARE(f.ds.calls.closes, reopens ? 1 : 0);
        QCOMPARE(f.ds.calls.opens, reopens ? 1 : 0);
        // Reopening takes three bookmarks: for the current row, the previous one and the next.
        // Re-reading in place needs none.
        QCOMPARE(f.ds.calls.bookmarksTaken, reopens ? 3 : 0);
        QCOMPARE(f.ds.calls.resyncs, 1);
        // 20 rows, less row 3, plus 21 and 22, make 21.
        QCOMPARE(f.ds.recordCount(), 21);
        QCOMPARE(f.ds.current(), 10);
        QCOMPARE(f.ds.windowRow(), 1);
        checkTidyEnd(f);
    }

    // On reopening, the row is found again by bookmark, else its previous row, else its next.
    void reopenFindsRowOrNeighbour_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("reachedMovingBack");
        QTest::addColumn<QList<int>>("gone");
        QTest::addColumn<QList<int>>("added");
        QTest::addColumn<int>("expected");
        const QList<int> nine = rowsUpTo(9);
        QTest::newRow("still there") << nine << 5 << false << QList<int>{2} << QList<int>{10} << 5;
        QTest::newRow("gone: previous") << nine << 5 << false << QList<int>{5} << QList<int>{} << 4;
        QTest::newRow("gone with previous: next") << nine << 5 << false << QList<int>{4, 5} << QList<int>{} << 6;
        // With 4, 5 and 6 gone none of the three bookmarks finds its row, so the dataset ends on
        // its first row, 1, although 7 is nearer.
        QTest::newRow("gone with both neighbours: first")
            << nine << 5 << false << QList<int>{4, 5, 6} << QList<int>{} << 1;
        QTest::newRow("first row gone: next") << nine << 1 << false << QList<int>{1} << QList<int>{} << 2;
        QTest::newRow("first row, reached moving back, gone: next")
            << nine << 1 << true << QList<int>{1} << QList<int>{} << 2;
        QTest::newRow("last row gone: previous") << nine << 9 << false << QList<int>{9} << QList<int>{} << 8;
        QTest::newRow("last row gone with previous: first")
            << nine << 9 << false << QList<int>{8, 9} << QList<int>{} << 1;
        QTest::newRow("only row gone, others came")
            << QList<int>{7} << 7 << false << QList<int>{7} << QList<int>{3, 4} << 3;
        // An empty result is still a refresh that worked: the call returns true, the state is
        // Browse, and -1 stands for no current row.
        QTest::newRow("everything gone") << nine << 5 << false << nine << QList<int>{} << -1;
        QTest::newRow("was empty, rows came") << QList<int>{} << -1 << false << QList<int>{} << QList<int>{4, 5} << 4;
    }
    void reopenFindsRowOrNeighbour()
    {
        QFETCH(QList<int>, rows);
        QFETCH(int, current);
        QFETCH(bool, reachedMovingBack);
        QFETCH(QList<int>, gone);
        QFETCH(QList<int>, added);
        QFETCH(int, expected);
        Fixture f(rows);
        // A query is not re-read in place, so every run of this test takes the reopening path.
        f.ds.query = true;
        f.ds.open();
        // Steps onto the row from the one after it, for row 1 from row 2, so that the refresh
        // starts from a dataset that last moved backwards.
        if (current >= 0 && reachedMovingBack) {
            f.ds.moveToValue(current + 1);
            f.ds.prior();
        } else if (current >= 0) {
            f.ds.moveToValue(current);
        }
        QCOMPARE(f.ds.current(), current);
        f.changeTable(gone, added);
        f.resetCounts();

        QVERIFY(RefreshKeepPosition(&f.ds));

        QCOMPARE(f.ds.state(), DataSetState::Browse);
        QCOMPARE(f.ds.current(), expected);
        checkTidyEnd(f);
    }

    // The row found again is shown at the window row where the first attached control showed
    // the current row (window of 5 over rows 1..20).
    void reopenKeepsWindowRow_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("shownAt");
        QTest::addColumn<int>("gridOnSource"); // -1: no control attached
        QTest::addColumn<QList<int>>("gone");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("expectedRow");
        QTest::newRow("third from top") << 10 << 2 << 0 << QList<int>{} << 10 << 2;
        QTest::newRow("top") << 10 << 0 << 0 << QList<int>{} << 10 << 0;
        QTest::newRow("bottom") << 10 << 4 << 0 << QList<int>{} << 10 << 4;
        QTest::newRow("near the end") << 19 << 3 << 0 << QList<int>{} << 19 << 3;
        QTest::newRow("first row of the dataset") << 1 << 0 << 0 << QList<int>{} << 1 << 0;
        // Row 4 was at window row 3 with 1, 2 and 3 above it. With 1 and 2 gone only 3 is left
        // above, so window row 1 is the lowest it can have.
        QTest::newRow("fewer rows before it now") << 4 << 3 << 0 << QList<int>{1, 2} << 4 << 1;
        // Row 9 takes over window row 2 from the missing row 10, with 7 and 8 above it.
        QTest::newRow("previous row in its place") << 10 << 2 << 0 << QList<int>{10} << 9 << 2;
        QTest::newRow("next row in its place") << 10 << 2 << 0 << QList<int>{9, 10} << 11 << 2;
        QTest::newRow("control on the second data source") << 10 << 2 << 1 << QList<int>{} << 10 << 2;
        // No control tells where the row was shown, so it goes to the top although the dataset's
        // own window had it at row 2.
        QTest::newRow("no control attached") << 10 << 2 << -1 << QList<int>{} << 10 << 0;
    }
    void reopenKeepsWindowRow()
    {
        QFETCH(int, current);
        QFETCH(int, shownAt);
        QFETCH(int, gridOnSource);
        QFETCH(QList<int>, gone);
        QFETCH(int, expected);
        QFETCH(int, expectedRow);
        Fixture f(rowsUpTo(20));
        f.ds.query = true;
        // Replaces the link made by the fixture: 0 is the first source, 1 the second, and -1
        // detaches the grid.
        f.grid.setDataSource(gridOnSource == 0 ? &f.source : gridOnSource == 1 ? &f.secondSource : nullptr);
        f.ds.open();
        f.ds.showAt(current, shownAt);
        f.grid.windowRow = shownAt;
        f.changeTable(gone, {});
        f.resetCounts();

        QVERIFY(RefreshKeepPosition(&f.ds));

        QCOMPARE(f.ds.current(), expected);
        QCOMPARE(f.ds.windowRow(), expectedRow);
        checkTidyEnd(f, gridOnSource < 0 ? 0 : 1);
    }

    // A one-directional query never moves back (the engine throws if it tries): no previous-row
    // fallback, and the row found is shown at the top.
    void oneDirectionalQuery_data()
    {
        QTest::addColumn<QList<int>>("gone");
        QTest::addColumn<int>("expected");
        QTest::newRow("still there") << QList<int>{} << 5;
        QTest::newRow("gone: next") << QList<int>{5} << 6;
        // Row 4 is still in the table, but no bookmark was taken for it, so the first row is all
        // that is left to fall back on.
        QTest::newRow("gone with next: first") << QList<int>{5, 6} << 1;
    }
    void oneDirectionalQuery()
    {
        QFETCH(QList<int>, gone);
        QFETCH(int, expected);
        Fixture f(rowsUpTo(20));
        f.ds.query = true;
        f.ds.oneDirectional = true;
        f.ds.open();
        f.ds.moveToValue(5);
        f.grid.windowRow = f.ds.windowRow();
        // Moving forward from row 1 leaves 1 to 5 in the window, with row 5 on its last line.
        // Starting away from the top is what gives the later check for window row 0 its meaning.
        QCOMPARE(f.grid.windowRow, 4);
        f.changeTable(gone, {});
        f.resetCounts();

        QVERIFY(RefreshKeepPosition(&f.ds));

        QCOMPARE(f.ds.current(), expected);
        QCOMPARE(f.ds.windowRow(), 0);
        // Bookmarks for the current row and the next only; one for the previous row would need a
        // move back.
        QCOMPARE(f.ds.calls.bookmarksTaken, 2);
        checkTidyEnd(f);
    }

    // Wherever the engine fails, the DatabaseError must reach the caller, but only after the
    // bookmarks are freed and the controls enabled again.
    void failureGoesOnAfterCleanUp_data()
    {
        QTest::addColumn<FailAt>("failAt");
        QTest::addColumn<bool>("query");
        QTest::newRow("checkpoint") << FailAt::Checkpoint << false;
        // Unlike rereadFails, which leads to a reopening, this failure is thrown on to the caller.
        QTest::newRow("re-read") << FailAt::Reread << false;
        QTest::newRow("resync after re-read") << FailAt::Resync << false;
        QTest::newRow("reopen") << FailAt::Open << true;
        QTest::newRow("resync after reopen") << FailAt::Resync << true;
    }
    void failureGoesOnAfterCleanUp()
    {
        QFETCH(FailAt, failAt);
        QFETCH(bool, query);
        Fixture f(rowsUpTo(9));
        f.ds.query = query;
        f.ds.open();
        f.ds.moveToValue(5);
        // Set only after open() and the move; otherwise the run that fails on opening would
        // already throw in the set-up.
        f.ds.failAt = failAt;
        f.resetCounts();

        QVERIFY_THROWS_EXCEPTION(DatabaseError, RefreshKeepPosition(&f.ds));

        // All three bookmarks are taken before the reopening or the resync fails, so the 0
        // outstanding in checkTidyEnd() shows that they were freed on the way out.
        if (query)
            QCOMPARE(f.ds.calls.bookmarksTaken, 3);
        // A failing checkpoint comes before the controls are stopped.
        checkTidyEnd(f, failAt == FailAt::Checkpoint ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
