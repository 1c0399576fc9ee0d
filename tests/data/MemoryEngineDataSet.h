#pragma once

#include "access/DataSource.h"
#include "data/EngineDataSet.h"

#include <QHash>
#include <QList>

// An engine dataset over rows of distinct integers held in memory, for tests.
//
// table() stands for the database: change it freely, the dataset sees it only when it opens
// again or re-reads. Like a grid-backed dataset it keeps a window of windowSize rows: a move
// off the window scrolls it just enough, and the engine's cursor is left on the last row read
// into the window (so it must be brought back to the current row before it is used).
class MemoryEngineDataSet : public prodmaster::data::EngineDataSet
{
public:
    enum class FailAt { Nothing, Checkpoint, Reread, Open, Resync };

    explicit MemoryEngineDataSet(QList<int> table = {}, int windowSize = 5);

    QList<int> &table() { return m_table; }

    bool query = false;
    bool oneDirectional = false; // backward moves throw
    bool rereadFails = false;    // forceReread() reports false
    FailAt failAt = FailAt::Nothing; // that call throws DatabaseError

    struct Calls
    {
        int checkpoints = 0, syncs = 0, rereads = 0, resyncs = 0, opens = 0, closes = 0,
            refreshes = 0, bookmarksTaken = 0, strayFrees = 0;
    };
    Calls calls;
    int bookmarksOutstanding() const { return int(m_bookmarks.size()); }

    int current() const; // the current row's value, -1 when none
    int windowRow() const { return m_current < 0 ? 0 : m_current - m_top; }
    // Puts the current row at the given row of the window, as a user scrolling a grid would.
    void showAt(int value, int windowRow);
    void moveToValue(int value);

    void open() override;
    void close() override;
    prodmaster::access::DataSetState state() const override { return m_state; }
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    int moveBy(int distance) override;
    bool bof() const override { return m_bof; }
    bool eof() const override { return m_eof; }
    bool isEmpty() const override { return m_rows.isEmpty(); }
    int recordCount() const override { return int(m_rows.size()); }
    int recNo() const override { return m_current + 1; }
    void insert() override;
    void append() override;
    void edit() override;
    void post() override;
    void cancel() override;
    void deleteRecord() override;
    void refresh() override;
    bool canModify() const override { return !query; }
    bool modified() const override { return false; }

    void engineCheckpoint() override;
    void syncCursor() override;
    bool forceReread() override;
    void resync() override;
    bool isQuery() const override { return query; }
    bool isOneDirectional() const override { return oneDirectional; }
    prodmaster::data::EngineBookmark getBookmark() override;
    bool setCursorToBookmark(prodmaster::data::EngineBookmark bookmark) override;
    void freeBookmark(prodmaster::data::EngineBookmark bookmark) noexcept override;

private:
    void failIf(FailAt point) const;
    void checkActive() const;
    void checkBrowse();
    void enterState(prodmaster::access::DataSetState state);
    void setCurrent(int index);
    void placeCursorAtWindowEnd();

    QList<int> m_table;
    QList<int> m_rows; // as last read
    prodmaster::access::DataSetState m_state = prodmaster::access::DataSetState::Inactive;
    int m_current = -1;
    int m_cursor = -1;
    int m_top = 0;
    int m_windowSize;
    bool m_bof = true;
    bool m_eof = true;
    bool m_appending = false;
    QHash<prodmaster::data::EngineBookmark, int> m_bookmarks; // bookmark -> row value
    prodmaster::data::EngineBookmark m_nextBookmark = 1;
};

// A control's link with a window position the test sets; it counts the repaints it is asked for.
class TestGridLink : public prodmaster::access::DataLink
{
public:
    int windowRow = 0;
    int dataSetChanges = 0;
    int activeRecordInWindow() const override { return windowRow; }
    void dataSetChanged() override { ++dataSetChanges; }
};
