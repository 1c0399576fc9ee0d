/*
 * Moves the current row of an open data set and keeps the m_bof and m_eof flags in step with it. A
 * move settles any pending edit through checkBrowseMode before it fires BeforeScroll, and sets
 * index and flags before it notifies, so listeners see the finished position. Bookmarks are the
 * rows' sequence numbers, so they still find a row whose index has shifted.
 */
#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"

#include <algorithm>

namespace prodmaster::access {

// ---------------------------------------------------------------- navigation

void ClientDataSet::checkBrowseMode()
{
    checkActive();
    if (!isEditing(m_state))
        return;
    // This can run code that ends the edit itself, so the state is read again before m_modified
    // decides between post and cancel.
    notifyUpdateData();
    if (!isEditing(m_state))
        return;
    if (m_modified)
        post();
    else
        cancel();
}

void ClientDataSet::first()
{
    checkBrowseMode();
    fire(BeforeScroll);
    if (m_rows.empty()) {
        m_bof = m_eof = true;
        return;
    }
    m_cur = 0;
    m_bof = true;
    m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

void ClientDataSet::last()
{
    checkBrowseMode();
    // Fetched before BeforeScroll: the last index is known only once all rows are here, and a
    // cancelled fetch then leaves without a scroll event.
    fetchAll();
    fire(BeforeScroll);
    if (m_rows.empty()) {
        m_bof = m_eof = true;
        return;
    }
    m_cur = recordCount() - 1;
    m_eof = true;
    m_bof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

void ClientDataSet::next()
{
    checkBrowseMode();
    fire(BeforeScroll);
    if (m_cur < 0 || !fetchTo(m_cur + 1)) {
        // No row moved, but the flags changed (a row is there, so it is no longer at the
        // beginning): controls that enable on them must hear.
        const bool changed = !m_eof || (m_cur >= 0 && m_bof);
        m_eof = true;
        if (m_cur >= 0)
            m_bof = false;
        if (changed)
            notifyDataSetChanged();
        return;
    }
    ++m_cur;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

void ClientDataSet::prior()
{
    checkBrowseMode();
    fire(BeforeScroll);
    if (m_cur <= 0) {
        // At row 0 with m_bof set and m_eof clear, a further prior() changes nothing and stays
        // silent.
        const bool changed = !m_bof || (m_cur >= 0 && m_eof);
        m_bof = true;
        if (m_cur >= 0)
            m_eof = false;
        if (changed)
            notifyDataSetChanged();
        return;
    }
    --m_cur;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

int ClientDataSet::moveBy(int distance)
{
    checkBrowseMode();
    if (distance == 0)
        return 0;
    fire(BeforeScroll);
    if (m_rows.empty())
        return 0; // nothing to move to: only BeforeScroll
    int target = m_cur + distance;
    bool hitEnd = false;
    if (distance > 0) {
        if (!fetchTo(target)) {
            target = recordCount() - 1;
            hitEnd = true;
        }
    } else if (target < 0) {
        target = 0;
        hitEnd = true;
    }
    const int moved = target - m_cur;
    m_cur = target;
    // Only overshooting sets a flag. With 10 rows and m_cur 3, moveBy(20) stops at 9, returns 6
    // and sets m_eof; moveBy(6) also lands on 9 but leaves m_eof false.
    m_bof = hitEnd && distance < 0;
    m_eof = hitEnd && distance > 0;
    if (moved != 0 || hitEnd)
        notifyDataSetChanged();
    if (moved != 0)
        fire(AfterScroll);
    return moved;
}

void ClientDataSet::moveTo(int row)
{
    checkActive();
    // The row is held by pointer, because settling the edit below can change its index.
    const Row *target = row >= 0 && row < recordCount() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
    if (!target && !fetchTo(row))
        return;
    if (!target)
        target = m_rows[static_cast<size_t>(row)].get();
    checkBrowseMode(); // may post (reorder) or cancel a new row (shift)
    int index = indexOfRow(target);
    // The wanted row itself went away: take the same index, or the last row if that is now too
    // high. An empty set gives -1 and returns below.
    if (index < 0)
        index = std::min(row, recordCount() - 1);
    if (index == m_cur || index < 0)
        return;
    fire(BeforeScroll);
    m_cur = index;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

ClientDataSet::Bookmark ClientDataSet::bookmark() const
{
    return m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)]->seq : 0;
}

int ClientDataSet::indexOfBookmark(Bookmark b) const
{
    // Searches only the rows fetched so far and fetches no more.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->seq == b)
            return static_cast<int>(i);
    return -1;
}

ClientDataSet::Bookmark ClientDataSet::bookmarkAt(int row) const
{
    return row >= 0 && row < recordCount() ? m_rows[static_cast<size_t>(row)]->seq : 0;
}

bool ClientDataSet::bookmarkValid(Bookmark b) const { return b != 0 && indexOfBookmark(b) >= 0; }

bool ClientDataSet::gotoBookmark(Bookmark b)
{
    const int i = indexOfBookmark(b);
    if (i < 0)
        return false;
    moveTo(i);
    return true;
}

} // namespace prodmaster::access
