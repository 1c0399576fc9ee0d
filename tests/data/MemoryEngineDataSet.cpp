/*
 * Serves rows from two lists: m_table, and m_rows, a copy taken by open(), refresh() and
 * forceReread(). Moves touch only the copy, while post() and deleteRecord() change both. Position
 * is held in three indexes into m_rows: m_current, m_top for the window and m_cursor for the
 * engine. Most moves end in setCurrent(), which scrolls the window and parks m_cursor on its last
 * row. To re-read around the current row, call syncCursor(), then forceReread(), then resync(),
 * which turns the cursor's row into the current one.
 */
#include "MemoryEngineDataSet.h"

#include "access/DatabaseError.h"

#include <algorithm>
#include <stdexcept>

using namespace prodmaster::access;
using namespace prodmaster::data;

MemoryEngineDataSet::MemoryEngineDataSet(QList<int> table, int windowSize)
    : m_table(std::move(table)), m_windowSize(windowSize)
{
}

int MemoryEngineDataSet::current() const
{
    // The upper bound matters between forceReread() and resync(), when m_rows may have shrunk but
    // m_current still has its old index.
    return m_current >= 0 && m_current < m_rows.size() ? m_rows.at(m_current) : -1;
}

void MemoryEngineDataSet::showAt(int value, int windowRow)
{
    checkActive();
    const int index = int(m_rows.indexOf(value));
    const int top = index - windowRow;
    // With 10 rows and a window of 5, index 7 fits at window row 2 (top 5), but not at row 1,
    // where top 6 would need 11 rows. A top of 0 is accepted even when the rows don't fill the
    // window.
    if (index < 0 || top < 0 || (top > 0 && top + m_windowSize > m_rows.size()))
        throw std::logic_error("row cannot be shown there");
    m_current = index;
    m_top = top;
    m_bof = m_eof = false;
    placeCursorAtWindowEnd();
    notifyDataSetChanged();
}

void MemoryEngineDataSet::moveToValue(int value)
{
    // Starting from row 0 makes the index equal the distance to move. If the value is missing, the
    // dataset is left on the first row.
    first();
    const int index = int(m_rows.indexOf(value));
    if (index < 0)
        throw std::logic_error("no such row");
    moveBy(index);
}

void MemoryEngineDataSet::open()
{
    if (active())
        return;
    // Counted before the failure point, so a failed open is counted too and leaves the dataset
    // inactive.
    ++calls.opens;
    failIf(FailAt::Open);
    m_rows = m_table;
    m_state = DataSetState::Browse;
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_top = 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    placeCursorAtWindowEnd();
    notifyActiveChanged();
}

void MemoryEngineDataSet::close()
{
    if (!active())
        return;
    // Bookmarks survive closing: they hold row values, so they can still be found after the next
    // open, and stay outstanding until freed.
    ++calls.closes;
    m_state = DataSetState::Inactive;
    m_rows.clear();
    m_current = m_cursor = -1;
    m_top = 0;
    m_bof = m_eof = true;
    notifyActiveChanged();
}

void MemoryEngineDataSet::first()
{
    checkActive();
    checkBrowse();
    if (oneDirectional && m_current > 0)
        throw DatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"));
    if (!m_rows.isEmpty())
        setCurrent(0);
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void MemoryEngineDataSet::prior() { moveBy(-1); }

void MemoryEngineDataSet::next() { moveBy(1); }

void MemoryEngineDataSet::last()
{
    checkActive();
    checkBrowse();
    if (!m_rows.isEmpty())
        setCurrent(int(m_rows.size()) - 1);
    m_bof = m_rows.isEmpty();
    m_eof = true;
}

int MemoryEngineDataSet::moveBy(int distance)
{
    checkActive();
    checkBrowse();
    if (distance < 0 && oneDirectional)
        throw DatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"));
    // Leaves before the clamp, whose upper bound would be -1, below its lower one.
    if (m_rows.isEmpty()) {
        if (distance != 0)
            m_bof = m_eof = true;
        return 0;
    }
    const int target = std::clamp(m_current + distance, 0, int(m_rows.size()) - 1);
    const int moved = target - m_current;
    if (moved != 0) {
        m_bof = m_eof = false;
        setCurrent(target);
    }
    // The end flags are raised only when a move is cut short. From index 3 of 5 rows, a move of 4
    // stops at 4, returns 1 and sets m_eof; a move of 1 lands on the same row with m_eof false.
    if (moved != distance)
        (distance > 0 ? m_eof : m_bof) = true;
    return moved;
}

void MemoryEngineDataSet::insert()
{
    checkActive();
    checkBrowse();
    if (!canModify())
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // No row is created yet; post() uses this flag to choose the place.
    m_appending = false;
    enterState(DataSetState::Insert);
}

void MemoryEngineDataSet::append()
{
    insert();
    // Set after insert(), which clears it.
    m_appending = true;
    m_bof = false;
    m_eof = true;
}

void MemoryEngineDataSet::edit()
{
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_rows.isEmpty()) {
        insert();
        return;
    }
    if (!canModify())
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    enterState(DataSetState::Edit);
}

void MemoryEngineDataSet::post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (m_state == DataSetState::Insert) {
        // A new row gets a value that neither the table nor the rows read hold.
        int value = 1;
        // The table can have changed since it was read, so both lists count: table {1, 2, 7} and
        // rows {1, 2, 3} give 8, and two empty lists give 1.
        for (int v : std::as_const(m_table))
            value = std::max(value, v + 1);
        for (int v : std::as_const(m_rows))
            value = std::max(value, v + 1);
        // An inserted row goes before the current one, at 0 when there is none. The table takes it
        // at its end, so a later refresh() can move it there.
        const int at = m_appending ? int(m_rows.size()) : std::max(m_current, 0);
        m_rows.insert(at, value);
        m_table.append(value);
        m_current = at;
    }
    m_bof = m_eof = false;
    enterState(DataSetState::Browse);
    setCurrent(m_current);
}

void MemoryEngineDataSet::cancel()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        enterState(DataSetState::Browse);
}

void MemoryEngineDataSet::deleteRecord()
{
    checkActive();
    // The pending row isn't in m_rows, so deleting it only cancels and the current row stays.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.isEmpty())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (!canModify())
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // Removed from the table by value, since its index there may differ.
    m_table.removeAll(m_rows.takeAt(m_current));
    if (m_state == DataSetState::Edit)
        enterState(DataSetState::Browse);
    m_bof = m_eof = m_rows.isEmpty();
    if (m_rows.isEmpty()) {
        m_current = -1;
        m_top = 0;
        placeCursorAtWindowEnd();
        notifyDataSetChanged();
    } else {
        // The following row becomes current, or the new last row if the last was deleted.
        setCurrent(std::min(m_current, int(m_rows.size()) - 1));
    }
}

void MemoryEngineDataSet::refresh()
{
    checkActive();
    checkBrowse();
    ++calls.refreshes;
    // Read before the reload, because the old index may mean another row afterwards. If the value
    // is gone, the first row becomes current.
    const int value = current();
    m_rows = m_table;
    const int index = int(m_rows.indexOf(value));
    m_bof = m_eof = m_rows.isEmpty();
    m_current = -1;
    m_top = 0;
    if (m_rows.isEmpty()) {
        placeCursorAtWindowEnd();
        notifyDataSetChanged();
    } else {
        setCurrent(index >= 0 ? index : 0);
    }
}

void MemoryEngineDataSet::engineCheckpoint()
{
    ++calls.checkpoints;
    failIf(FailAt::Checkpoint);
}

void MemoryEngineDataSet::syncCursor()
{
    checkActive();
    ++calls.syncs;
    m_cursor = m_current;
}

bool MemoryEngineDataSet::forceReread()
{
    checkActive();
    ++calls.rereads;
    failIf(FailAt::Reread);
    if (rereadFails)
        return false;
    // The row is looked up from the cursor, not m_current, hence the need for syncCursor() first.
    // Only m_rows and m_cursor change here; nothing is notified until resync().
    const int value = m_cursor >= 0 && m_cursor < m_rows.size() ? m_rows.at(m_cursor) : -1;
    m_rows = m_table;
    const int index = int(m_rows.indexOf(value));
    // A vanished row leaves the cursor where that row was.
    m_cursor = index >= 0 ? index : std::min(m_cursor, int(m_rows.size()) - 1);
    return true;
}

void MemoryEngineDataSet::resync()
{
    checkActive();
    ++calls.resyncs;
    failIf(FailAt::Resync);
    // The buffers are filled so that the current row keeps its window row, as far as rows
    // before it and after it allow.
    const int row = windowRow();
    const int count = int(m_rows.size());
    // The window row was taken above because this overwrites m_current.
    m_current = count == 0 ? -1 : std::clamp(m_cursor, 0, count - 1);
    // With 10 rows, a window of 5, cursor 8 and window row 1, the top would be 7 but is held to 5,
    // so the row shows at window row 3. With fewer rows than the window, the top is 0.
    m_top = std::max(0, std::min(m_current - row, count - m_windowSize));
    m_bof = m_eof = count == 0;
    placeCursorAtWindowEnd();
    notifyDataSetChanged();
}

EngineBookmark MemoryEngineDataSet::getBookmark()
{
    checkActive();
    if (m_current < 0)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    ++calls.bookmarksTaken;
    const EngineBookmark bookmark = m_nextBookmark++;
    // Storing the value rather than the index lets the bookmark follow its row through re-reads.
    m_bookmarks.insert(bookmark, m_rows.at(m_current));
    return bookmark;
}

bool MemoryEngineDataSet::setCursorToBookmark(EngineBookmark bookmark)
{
    checkActive();
    const auto it = m_bookmarks.constFind(bookmark);
    if (it == m_bookmarks.cend())
        throw std::logic_error("bookmark not held");
    const int index = int(m_rows.indexOf(*it));
    // A vanished row is reported with the cursor untouched, while an unknown bookmark throws. On
    // success only the cursor moves; resync() makes that row current.
    if (index < 0)
        return false;
    m_cursor = index;
    return true;
}

void MemoryEngineDataSet::freeBookmark(EngineBookmark bookmark) noexcept
{
    // It can't throw, so a second or unknown free is counted instead.
    if (!m_bookmarks.remove(bookmark))
        ++calls.strayFrees;
}

void MemoryEngineDataSet::failIf(FailAt point) const
{
    if (failAt == point)
        throw DatabaseError(QStringLiteral("engine failure"));
}

void MemoryEngineDataSet::checkActive() const
{
    if (!active())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void MemoryEngineDataSet::checkBrowse()
{
    // Nothing here is ever modified, so the browse-mode check always cancels.
    cancel();
}

void MemoryEngineDataSet::enterState(DataSetState state)
{
    m_state = state;
    notifyEditingChanged();
}

void MemoryEngineDataSet::setCurrent(int index)
{
    m_current = index;
    // Scrolls no further than needed: with top 0 and a window of 5, index 7 gives top 3. Callers
    // handle an empty list themselves, as -1 would make the top negative.
    if (m_current < m_top)
        m_top = m_current;
    else if (m_current >= m_top + m_windowSize)
        m_top = m_current - m_windowSize + 1;
    placeCursorAtWindowEnd();
    notifyDataSetChanged();
}

void MemoryEngineDataSet::placeCursorAtWindowEnd()
{
    // The window may be partly filled: top 3, size 5 and 6 rows give min(8, 6) - 1 = 5.
    m_cursor = m_rows.isEmpty() ? -1 : std::min(m_top + m_windowSize, int(m_rows.size())) - 1;
}
