/*
 * Tracks which rows differ from their source, sends those changes to the provider, or takes them
 * back. The log is not a list of its own: it is the status, original and changeSeq of each row in
 * m_rows, plus the removed rows kept in m_deleted. applyUpdates gathers both, sorts them by
 * changeSeq and hands them over; accepted rows become Unmodified, refused ones stay pending with
 * an entry in m_applyErrors. revertRecord undoes the current row, cancelUpdates undoes everything,
 * and mergeChangeLog accepts the present values without sending them.
 */
#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowOrder.h"
#include "access/DatabaseError.h"
#include "access/DataSetProvider.h"
#include "access/SqlQuery.h"

#include <algorithm>

namespace prodmaster::access {

// ---------------------------------------------------------------- change log

int ClientDataSet::changeCount() const
{
    // Asked at every move of a grid's current row: a million rows are not walked for it.
    const quint64 statusChanges = rowStatusChanges.load(std::memory_order_relaxed);
    // The cached count holds only while both the list version and the status counter stand still.
    // Deletions are added outside the cache, so a change to m_deleted needs no recount.
    if (m_pendingRowsVersion != m_rows.version() || m_pendingStatusChanges != statusChanges) {
        m_pendingRows = static_cast<int>(
            std::count_if(m_rows.begin(), m_rows.end(), [](const RowPtr &r) { return r->status != Row::Unmodified; }));
        m_pendingRowsVersion = m_rows.version();
        m_pendingStatusChanges = statusChanges;
    }
    return static_cast<int>(m_deleted.size()) + m_pendingRows;
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    checkBrowseMode();
    m_applyErrors.clear();
    struct Entry
    {
        quint64 seq;
        ResolveChange change;
        Row *row; // not owned: a row of m_rows or m_deleted, kept while the apply runs
    };
    std::vector<Entry> log;
    for (const RowPtr &r : m_rows) {
        if (r->status == Row::Inserted)
            log.push_back({r->changeSeq, {ResolveChange::Insert, {}, r->data}, r.get()});
        else if (r->status == Row::Modified)
            log.push_back({r->changeSeq, {ResolveChange::Update, r->original, r->data}, r.get()});
    }
    for (const RowPtr &r : m_deleted)
        log.push_back({r->changeSeq, {ResolveChange::Delete, r->original, {}}, r.get()});
    // With nothing to send, a dataset without a provider passes as well.
    if (log.empty())
        return 0;
    if (!m_provider)
        throw dataSetError(QStringLiteral("這份資料沒有設定來源，修改無法儲存。"), m_name,
                           QStringLiteral("applyUpdates without a provider"));
    // Changes go out in the order they were first posted or deleted, wherever the rows stand now.
    // From here on log, changes and refusals share one index.
    std::sort(log.begin(), log.end(), [](const Entry &a, const Entry &b) { return a.seq < b.seq; });
    std::vector<ResolveChange> changes;
    changes.reserve(log.size());
    // Only the change is moved out; the log entry keeps its row pointer for the results below.
    for (Entry &e : log)
        changes.push_back(std::move(e.change));
    std::vector<ResolveField> fields;
    for (const auto &f : m_fields)
        if (!f->calculated)
            fields.push_back({f->fieldName(), f->kind()});
    if (maxErrors == 0) {
        // If this throws, mergeChangeLog is not reached and every change stays in the log.
        m_provider->applyUpdates(fields, changes);
        mergeChangeLog();
        return 0;
    }

    // One by one: what the database took leaves the log, what it refused stays as it is.
    std::vector<std::optional<DatabaseError>> refusals;
    m_provider->applyUpdates(fields, changes, &refusals);
    std::vector<const Row *> applied;
    for (size_t i = 0; i < log.size(); ++i) {
        Row *row = log[i].row;
        if (refusals[i]) {
            const UpdateStatus status = changes[i].kind == ResolveChange::Insert   ? UpdateStatus::Inserted
                                        : changes[i].kind == ResolveChange::Update ? UpdateStatus::Modified
                                                                                   : UpdateStatus::Deleted;
            // The error is tied to the row's seq, not its position, so applyErrorAt still finds it
            // after a sort or an insert.
            m_applyErrors.append({row->seq, status, *refusals[i]});
            continue;
        }
        row->status = Row::Unmodified;
        row->original.clear();
        row->changeSeq = 0;
        applied.push_back(row);
    }
    // Accepted deletions are dropped for good here; refused ones stay in m_deleted for the next
    // attempt.
    std::erase_if(m_deleted, [&](const RowPtr &r) {
        return std::find(applied.begin(), applied.end(), r.get()) != applied.end();
    });
    return static_cast<int>(m_applyErrors.size());
}

UpdateStatus ClientDataSet::updateStatusAt(int row) const
{
    if (row < 0 || row >= recordCount())
        return UpdateStatus::Unmodified;
    switch (m_rows[static_cast<size_t>(row)]->status) {
    case Row::Inserted:
        return UpdateStatus::Inserted;
    case Row::Modified:
        return UpdateStatus::Modified;
    default:
        return UpdateStatus::Unmodified;
    }
}

const ClientDataSet::ApplyError *ClientDataSet::applyErrorAt(int row) const
{
    // A row that was reverted or accepted since has no pending change, so an older error for it is
    // not shown. The pointer returned goes into m_applyErrors, which the next applyUpdates clears.
    if (row < 0 || row >= recordCount() || m_rows[static_cast<size_t>(row)]->status == Row::Unmodified)
        return nullptr;
    const Bookmark b = m_rows[static_cast<size_t>(row)]->seq;
    for (const ApplyError &e : m_applyErrors)
        if (e.row == b)
            return &e;
    return nullptr;
}

UpdateStatus ClientDataSet::updateStatus() const
{
    // A new row gets its Inserted status only at post(), so until then the dataset state has to
    // tell.
    if (isEditing(m_state) && m_state == DataSetState::Insert)
        return UpdateStatus::Inserted;
    return active() ? updateStatusAt(m_cur) : UpdateStatus::Unmodified;
}

void ClientDataSet::revertRecord()
{
    checkActive();
    if (isEditing(m_state))
        cancel();
    // Cancelling an insert above can leave no current row.
    if (m_cur < 0)
        return;
    Row *row = m_rows[static_cast<size_t>(m_cur)].get();
    if (row->status == Row::Inserted) {
        m_rows.erase(static_cast<size_t>(m_cur));
        // The following row slides into the place. After the last of three rows goes, m_cur moves
        // from 2 to 1; after the only row goes, it becomes -1.
        if (m_cur >= recordCount())
            m_cur = recordCount() - 1;
        m_bof = m_eof = m_rows.empty();
    } else if (row->status == Row::Modified) {
        // The stored values must be back before placeInOrder, which sorts by them.
        row->data = row->original;
        row->original.clear();
        row->status = Row::Unmodified;
        row->changeSeq = 0;
        if (!m_order.empty()) {
            placeInOrder(m_cur); // back to the place its stored values sort to, still current
        }
    } else {
        return;
    }
    markAggregatesDirty();
    notifyDataSetChanged();
}

// The rows stay gone from the list, but applyUpdates no longer sends their deletion and
// cancelUpdates can no longer bring them back.
void ClientDataSet::forgetDeletions() { m_deleted.clear(); }

void ClientDataSet::mergeChangeLog()
{
    for (const RowPtr &r : m_rows) {
        r->status = Row::Unmodified;
        r->original.clear();
        r->changeSeq = 0;
    }
    m_deleted.clear();
}

void ClientDataSet::cancelUpdates()
{
    checkActive();
    if (isEditing(m_state))
        cancel();
    // This row may be freed by the next step if it was Inserted. Afterwards the pointer is only
    // compared in indexOfRow, never followed; when it is not found, the first row becomes current.
    const Row *current = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    std::erase_if(m_rows.change(), [](const RowPtr &r) { return r->status == Row::Inserted; });
    for (const RowPtr &r : m_rows)
        if (r->status == Row::Modified) {
            r->data = r->original;
            r->original.clear();
            // changeSeq may keep its old number: post() and deleteRecord() give an Unmodified row
            // a new one before it enters the log again.
            r->status = Row::Unmodified;
        }
    for (RowPtr &r : m_deleted) {
        r->data = r->original;
        r->original.clear();
        r->status = Row::Unmodified;
        // Restored rows are added at the end, so sortRows must follow to give them their places.
        // The moved-from pointers left in m_deleted are cleared next.
        m_rows.push_back(std::move(r));
    }
    m_deleted.clear();
    sortRows();
    m_cur = indexOfRow(current);
    if (m_cur < 0)
        m_cur = m_rows.empty() ? -1 : 0;
    m_bof = m_eof = m_rows.empty();
    markAggregatesDirty();
    notifyDataSetChanged();
}

} // namespace prodmaster::access
