#include "data/RefreshKeepPosition.h"

#include "access/DataSource.h"
#include "data/EngineDataSet.h"

#include <optional>
#include <utility>

using namespace prodmaster::access;

namespace prodmaster::data {

namespace {

// Keeps attached controls from repainting while the dataset jumps about; they repaint once at
// the end, however the routine ends.
class ControlsPaused
{
public:
    explicit ControlsPaused(DataSet &dataSet) : m_dataSet(&dataSet) { dataSet.disableControls(); }
    ~ControlsPaused()
    {
        if (!m_dataSet)
            return;
        // Only reached while another failure unwinds; that one is what the caller must see.
        try {
            m_dataSet->enableControls();
        } catch (...) {
        }
    }
    ControlsPaused(const ControlsPaused &) = delete;
    ControlsPaused &operator=(const ControlsPaused &) = delete;

    // The normal end, where a failure of a repainting control may go on to the caller.
    void resume() { std::exchange(m_dataSet, nullptr)->enableControls(); }

private:
    DataSet *m_dataSet; // not owned; null once resumed; the dataset outlives the pause
};

// A bookmark that is freed at the latest when the routine ends.
class HeldBookmark
{
public:
    explicit HeldBookmark(EngineDataSet &dataSet) : m_dataSet(dataSet) {}
    ~HeldBookmark() { release(); }
    HeldBookmark(const HeldBookmark &) = delete;
    HeldBookmark &operator=(const HeldBookmark &) = delete;

    void takeCurrent() { m_bookmark = m_dataSet.getBookmark(); }
    // False when none was taken or its row is gone.
    bool moveCursorHere() const { return m_bookmark && m_dataSet.setCursorToBookmark(*m_bookmark); }
    void release() noexcept
    {
        if (m_bookmark)
            m_dataSet.freeBookmark(*std::exchange(m_bookmark, std::nullopt));
    }

private:
    EngineDataSet &m_dataSet;
    std::optional<EngineBookmark> m_bookmark;
};

// The window row of the current record in the first control attached to the dataset.
int windowRowOfCurrent(const DataSet &dataSet)
{
    for (const DataSource *source : dataSet.dataSources()) {
        if (!source->links().isEmpty())
            return qMax(0, source->links().constFirst()->activeRecordInWindow());
    }
    return 0;
}

void refreshKeepingPosition(EngineDataSet &ds)
{
    ds.syncCursor();
    if (!ds.isQuery() && ds.forceReread()) {
        ds.resync();
        return;
    }

    // The engine cannot re-read in place: reopen, and find the row again by bookmark. Its
    // neighbours' bookmarks are the fallback for a row someone else deleted meanwhile.
    const int windowRow = windowRowOfCurrent(ds);
    const bool canMoveBack = !ds.isOneDirectional();
    HeldBookmark current(ds), previous(ds), following(ds);
    if (!ds.isEmpty()) {
        current.takeCurrent();
        // The moves' results, not BOF/EOF alone: those flags are also clear on the first or last
        // row when it was reached from the other side, and a move that finds nothing stays put.
        if (canMoveBack && !ds.bof() && ds.moveBy(-1) == -1) {
            previous.takeCurrent();
            ds.moveBy(1);
        }
        if (!ds.eof() && ds.moveBy(1) == 1) {
            following.takeCurrent();
            // A one-directional dataset cannot go back; the reopen below moves it anyway.
            if (canMoveBack)
                ds.moveBy(-1);
        }
    }

    ds.close();
    ds.open();

    const bool found = current.moveCursorHere() || previous.moveCursorHere() || following.moveCursorHere();
    if (found)
        ds.resync();
    current.release();
    previous.release();
    following.release();
    // Otherwise the reopened dataset stays on its first row.
    if (!found || !canMoveBack)
        return;

    // The resync shows the row at the top of the window. Backing up and coming down again
    // scrolls the window so that the row is shown where it was (lower only when fewer rows
    // precede it now).
    int movedBack = 0;
    while (movedBack < windowRow && ds.moveBy(-1) == -1)
        ++movedBack;
    if (movedBack > 0)
        ds.moveBy(movedBack);
}

} // namespace

bool RefreshKeepPosition(DataSet *dataSet)
{
    if (!dataSet)
        return false;
    auto *engine = dynamic_cast<EngineDataSet *>(dataSet);
    if (!engine) {
        dataSet->refresh();
        return false;
    }
    if (engine->state() != DataSetState::Browse)
        return false;

    engine->engineCheckpoint();
    ControlsPaused paused(*engine);
    refreshKeepingPosition(*engine);
    paused.resume();
    return true;
}

} // namespace prodmaster::data
