/*
 * Moves the dataset between browsing, editing and inserting, and records what each post or delete
 * changes. Typed values live in m_buffer, one entry per stored column, while the row in m_rows
 * keeps its old bytes until post() encodes the buffer into it. An inserted row enters m_rows at
 * once but without data, and cancel() takes it out again. Since rows shift and sort, m_editRow and
 * m_insertReturn hold row pointers, which indexOfRow turns back into positions.
 */
#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowOrder.h"
#include "access/DatabaseError.h"

#include <algorithm>

namespace prodmaster::access {

// ---------------------------------------------------------------- editing

void ClientDataSet::beginInsert(bool atEnd)
{
    checkBrowseMode();
    if (readOnly)
        throw dataSetError(
            QStringLiteral("這份資料只能查閱，不能新增。"), m_name,
            QStringLiteral("%1 on a read-only dataset").arg(QLatin1StringView(atEnd ? "append" : "insert")));
    fire(BeforeInsert);
    // Appending needs the real end of the data, so the rest is fetched while no row or state has
    // changed yet.
    if (atEnd)
        fetchAll();
    fire(BeforeScroll);
    const bool wasBof = m_bof, wasEof = m_eof;
    // Kept as a pointer because the insert below shifts this row's index.
    m_insertReturn = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    auto row = std::make_unique<Row>();
    row->seq = m_nextSeq++;
    Row *raw = row.get();
    // An insert goes in front of the current row: with m_cur at 2 the new row takes 2 and the old
    // one moves to 3. In an empty list -1 becomes 0.
    const int pos = atEnd ? recordCount() : std::max(m_cur, 0);
    m_rows.insert(static_cast<size_t>(pos), std::move(row));
    m_cur = pos;
    m_editRow = raw;
    m_buffer.assign(static_cast<size_t>(m_storedCount), QVariant());
    m_state = DataSetState::Insert;
    m_modified = false;
    if (atEnd) {
        m_bof = false;
        m_eof = true;
    }
    // Controls learn of the new state before OnNewRecord sets its defaults.
    notifyEditingChanged();
    try {
        fire(OnNewRecord);
    } catch (...) {
        // A handler that throws undoes the whole insert: the row goes, and the former current row
        // and the bof and eof flags return.
        endEdit();
        m_rows.erase(static_cast<size_t>(indexOfRow(raw)));
        m_cur = m_insertReturn ? indexOfRow(m_insertReturn) : (m_rows.empty() ? -1 : 0);
        m_bof = wasBof;
        m_eof = wasEof;
        notifyEditingChanged();
        throw;
    }
    m_modified = false; // defaults do not count as a change
    notifyDataSetChanged();
    fire(AfterInsert);
    fire(AfterScroll);
}

void ClientDataSet::insert()
{
    checkActive();
    beginInsert(false);
}

void ClientDataSet::append()
{
    checkActive();
    beginInsert(true);
}

void ClientDataSet::edit()
{
    checkActive();
    if (isEditing(m_state))
        return;
    // There is no row to edit, so editing an empty dataset starts a new one.
    if (m_rows.empty()) {
        insert();
        return;
    }
    if (readOnly)
        throw dataSetError(QStringLiteral("這份資料只能查閱，不能修改。"), m_name,
                           QStringLiteral("edit on a read-only dataset"));
    fire(BeforeEdit);
    // The row is looked up after BeforeEdit, so a handler that throws leaves the dataset browsing.
    Row *row = m_rows[static_cast<size_t>(m_cur)].get();
    loadBuffer(*row);
    m_editRow = row;
    m_state = DataSetState::Edit;
    m_modified = false;
    notifyEditingChanged();
    fire(AfterEdit);
}

// Leaves m_rows alone: an inserted row stays in the list unless the caller erases it. Callers must
// take what they need from m_state, m_editRow and m_buffer first.
void ClientDataSet::endEdit()
{
    m_state = DataSetState::Browse;
    m_editRow = nullptr;
    m_buffer.clear();
    m_modified = false;
}

void ClientDataSet::post()
{
    checkActive();
    if (!isEditing(m_state))
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    notifyUpdateData();
    // What runs during the notification may have ended the edit already.
    if (!isEditing(m_state))
        return;
    fire(BeforePost);
    // Checked after BeforePost, so its handler can still fill in values. A throw here leaves the
    // edit open with what was typed.
    for (const auto &f : m_fields)
        if (f->required && !f->calculated && m_buffer[static_cast<size_t>(f->m_column)].isNull())
            throw DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->displayLabel()));

    Row *row = m_editRow;
    // Encoded before the row is touched: if this throws, status and original are unchanged.
    const QByteArray data = encodeBuffer();
    if (m_state == DataSetState::Insert) {
        row->status = Row::Inserted;
        // Only the first change saves the original and takes a number. A stored 5 posted as 6 and
        // then 7 stays one Update from 5 to 7, and an Inserted row edited again stays one Insert.
        row->changeSeq = m_nextChange++;
    } else if (row->status == Row::Unmodified) {
        row->original = row->data;
        row->status = Row::Modified;
        row->changeSeq = m_nextChange++;
    }
    row->data = data;
    endEdit();
    if (!m_order.empty()) {
        placeInOrder(indexOfRow(row)); // its sorted place, still current
    }
    m_bof = m_eof = false;
    markAggregatesDirty();
    notifyEditingChanged();
    notifyDataSetChanged();
    fire(AfterPost);
}

void ClientDataSet::cancel()
{
    if (!isEditing(m_state))
        return;
    fire(BeforeCancel);
    const bool wasInsert = m_state == DataSetState::Insert;
    if (wasInsert) {
        fire(BeforeScroll);
        // Taken before endEdit, which clears m_editRow.
        const int at = indexOfRow(m_editRow);
        endEdit();
        m_rows.erase(static_cast<size_t>(at));
        m_cur = m_insertReturn ? indexOfRow(m_insertReturn) : -1;
        // Without a row to return to, the one now in the same place becomes current, or the last
        // one.
        if (m_cur < 0 && !m_rows.empty())
            m_cur = std::min(at, recordCount() - 1);
    } else {
        // The row's own data was never changed, so dropping the buffer is enough.
        endEdit();
    }
    m_bof = m_eof = m_rows.empty();
    notifyEditingChanged();
    notifyDataSetChanged();
    fire(AfterCancel);
    if (wasInsert)
        fire(AfterScroll);
}

void ClientDataSet::deleteRecord()
{
    checkActive();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (readOnly)
        throw dataSetError(QStringLiteral("這份資料只能查閱，不能刪除。"), m_name,
                           QStringLiteral("delete on a read-only dataset"));
    // BeforeDelete runs on the record as it is: when it refuses (a guard, a No), an edit in
    // progress stays with what was typed. Its handler reads the stored values with oldValue().
    fire(BeforeDelete);
    if (m_state == DataSetState::Edit) {
        endEdit();
        notifyEditingChanged();
        notifyDataSetChanged();
    }
    fire(BeforeScroll);
    RowPtr row = m_rows.take(static_cast<size_t>(m_cur));
    // A row the source never received needs no Delete and is simply freed.
    if (row->status != Row::Inserted) {
        if (row->status == Row::Unmodified) {
            row->original = row->data;
            row->changeSeq = m_nextChange++;
        }
        // Being in m_deleted is what makes this a deletion; applyUpdates does not look at the
        // status there. A row modified earlier keeps its first original and its number.
        row->status = Row::Modified;
        m_deleted.push_back(std::move(row));
    }
    // m_cur now points at the following row. If that is not in memory, more is fetched; only when
    // nothing follows does the last row become current, or -1 in an empty list.
    if (m_cur >= recordCount() && !fetchTo(m_cur))
        m_cur = recordCount() - 1;
    m_bof = m_eof = m_rows.empty();
    markAggregatesDirty();
    notifyDataSetChanged();
    fire(AfterDelete);
    fire(AfterScroll);
}

} // namespace prodmaster::access
