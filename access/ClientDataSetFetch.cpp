#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowCodec.h"
#include "access/internal/RowOrder.h"
#include "access/DatabaseError.h"
#include "access/DataSetProvider.h"
#include "access/SqlQuery.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <climits>

namespace prodmaster::access {

namespace {

// A binary blob has no field kind of its own; only text, numbers and booleans come into a field.
QString columnKindName(const ColumnInfo &c)
{
    return c.binary ? QStringLiteral("Blob") : Field::kindName(c.kind);
}

} // namespace

// ---------------------------------------------------------------- open and fetch

void ClientDataSet::checkActive() const
{
    if (m_state == DataSetState::Inactive)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void ClientDataSet::createDataSet()
{
    close();
    if (m_fields.empty())
        throw dataSetError(QStringLiteral("沒有欄位定義，無法建立資料。"), m_name,
                           QStringLiteral("createDataSet without field definitions"));
    m_fromProvider = false;
    for (const auto &f : m_fields)
        f->m_size = f->m_declaredSize;
    m_allFetched = true;
    m_state = DataSetState::Browse;
    m_cur = -1;
    m_bof = m_eof = true;
    markAggregatesDirty();
    fieldsChanged();
    notifyActiveChanged();
    notifyDataSetChanged();
}

void ClientDataSet::open()
{
    if (active())
        return;
    fire(BeforeOpen);
    if (!m_provider)
        throw dataSetError(QStringLiteral("這份資料沒有設定來源，無法開啟。"), m_name,
                           QStringLiteral("open without a provider"));
    m_provider->open(commandText, m_params);
    try {
        SqlQuery &cursor = m_provider->cursor();
        const QVector<ColumnInfo> &columns = cursor.columns();
        if (m_fields.empty()) {
            m_dynamicFields = true;
            for (const ColumnInfo &c : columns)
                addField(c.name, c.kind, c.kind == FieldKind::Text ? c.size : 0);
        }
        m_columnMap.assign(static_cast<size_t>(m_storedCount), -1);
        for (const auto &f : m_fields) {
            if (f->calculated)
                continue;
            const int col = cursor.columnIndex(f->fieldName());
            if (col < 0)
                throw DatabaseError(QStringLiteral("Field '%1' not found").arg(f->displayLabel()));
            const ColumnInfo &column = columns[col];
            if (f->kind() != column.kind || column.binary)
                throw DatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                        .arg(f->displayLabel(), Field::kindName(f->kind()), columnKindName(column)));
            m_columnMap[static_cast<size_t>(f->m_column)] = col;
            // The column's own width: a value read is never cut, and what is typed or set
            // may take as much as the table holds.
            if (f->kind() == FieldKind::Text)
                f->m_size = columns[col].size > 0 ? columns[col].size : f->m_declaredSize;
        }
        m_fromProvider = true;
        m_allFetched = false;
        m_state = DataSetState::Browse; // rows can arrive now
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    } catch (...) {
        dropHeldRows();
        m_provider->close();
        m_rows.clear();
        m_state = DataSetState::Inactive;
        m_allFetched = true;
        if (m_dynamicFields) {
            m_fields.clear();
            m_storedCount = m_calcCount = 0;
            m_dynamicFields = false;
        }
        fieldsChanged();
        throw;
    }
    finishOpen();
}

// The first row current, and everyone told, once the rows of an open or a load are in.
void ClientDataSet::finishOpen()
{
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    markAggregatesDirty();
    fieldsChanged();
    notifyActiveChanged();
    notifyDataSetChanged();
    fire(AfterOpen);
    if (!m_rows.empty())
        fire(AfterScroll);
}

// One row from the cursor, in the stored layout.
ClientDataSet::RowPtr ClientDataSet::readRow(SqlQuery &cursor, rowcodec::Writer &w)
{
    w.reset();
    for (const auto &f : m_fields) {
        if (f->calculated)
            continue;
        const int col = m_columnMap[static_cast<size_t>(f->m_column)];
        if (cursor.isNull(col)) {
            w.addNull();
            continue;
        }
        switch (f->kind()) {
        case FieldKind::Text: {
            const std::string_view t = cursor.text(col);
            w.addBytes(t.data(), t.size());
            break;
        }
        case FieldKind::Integer:
            w.addInteger(static_cast<qint32>(cursor.integer(col)));
            break;
        case FieldKind::Float:
            w.addFloat(cursor.floating(col));
            break;
        case FieldKind::LargeInt:
            w.addLargeInt(cursor.integer(col));
            break;
        case FieldKind::Boolean:
            w.addBoolean(cursor.integer(col) != 0);
            break;
        }
    }
    auto row = std::make_unique<Row>();
    row->seq = m_nextSeq++;
    row->data = w.finish();
    return row;
}

int ClientDataSet::fetchPacket(int count)
{
    if (m_allFetched || !m_provider || m_fetching)
        return 0;
    SqlQuery &cursor = m_provider->cursor();
    // After the last fetched row was deleted the position may stand one past the end.
    const Row *current = m_cur >= 0 && m_cur < recordCount() ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    const bool ordered = !m_order.empty();
    const size_t firstNew = m_rows.size();
    QScopedValueRollback busy(m_fetching, true);
    rowcodec::Writer w(m_storedCount);
    int fetched = 0;
    // Rows read ahead (by a long fetch, or one that was cancelled) come first, with room made
    // for them at once (a million rows would otherwise grow the list many times over), still
    // by doubling when packets take them a few at a time.
    const size_t taken = std::min(m_heldRows.size() - m_heldNext, size_t(std::max(count, 0)));
    std::vector<RowPtr> &rows = m_rows.change();
    if (rows.size() + taken > rows.capacity())
        rows.reserve(std::max(rows.size() + taken, 2 * rows.capacity()));
    for (; fetched < count && m_heldNext < m_heldRows.size(); ++fetched)
        rows.push_back(std::move(m_heldRows[m_heldNext++]));
    if (m_heldNext == m_heldRows.size()) {
        m_heldRows.clear();
        m_heldNext = 0;
    }
    while (fetched < count) {
        if (!m_heldRows.empty())
            break;
        if (m_cursorDone || !cursor.next()) {
            m_allFetched = true;
            m_cursorDone = false;
            m_provider->close();
            break;
        }
        rows.push_back(readRow(cursor, w));
        ++fetched;
    }
    if (ordered && m_rows.size() > firstNew) {
        // Rows fetched later take their places in the order in force: sort the packet and
        // merge it in (the order ends on the fetch sequence, so it is total).
        const RowOrder order = rowOrder();
        const auto less = [&](const RowPtr &a, const RowPtr &b) {
            return order.less(a->data, a->seq, b->data, b->seq);
        };
        const auto mid = rows.begin() + static_cast<std::ptrdiff_t>(firstNew);
        std::sort(mid, rows.end(), less);
        std::inplace_merge(rows.begin(), mid, rows.end(), less);
        if (current)
            m_cur = indexOfRow(current);
    }
    if (fetched > 0)
        markAggregatesDirty();
    return fetched;
}

bool ClientDataSet::fetchTo(int row)
{
    while (row >= recordCount() && !m_allFetched)
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    return row < recordCount();
}

void ClientDataSet::dropHeldRows()
{
    m_heldRows.clear();
    m_heldNext = 0;
    m_cursorDone = false;
    ++m_openGeneration;
}

void ClientDataSet::fetchAll()
{
    if (m_allFetched || !m_provider || m_fetching)
        return;
    if (OnFetchProgress)
        readAhead();
    fetchPacket(INT_MAX);
}

// Reads the rest of the cursor into the held rows, asking between rows whether to go on. The
// rows wait aside until all are in, so that a cancel leaves the dataset exactly as it was; the
// next fetch takes them first.
void ClientDataSet::readAhead()
{
    QScopedValueRollback busy(m_fetching, true);
    const auto held = [this] { return static_cast<int>(m_heldRows.size() - m_heldNext); };
    const auto finished = qScopeGuard([&] { OnFetchProgress(held(), true); });
    const quint64 generation = m_openGeneration;
    SqlQuery &cursor = m_provider->cursor();
    rowcodec::Writer w(m_storedCount);
    int read = 0;
    while (!m_cursorDone) {
        if (!cursor.next()) {
            m_cursorDone = true;
            break;
        }
        m_heldRows.push_back(readRow(cursor, w));
        if (++read % 256 == 0) {
            const bool goOn = OnFetchProgress(held(), false);
            // What ran meanwhile may have closed or reopened the dataset.
            if (!goOn || generation != m_openGeneration)
                abortSilently();
        }
    }
}

int ClientDataSet::indexOfRow(const Row *row) const
{
    if (!row)
        return -1;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

void ClientDataSet::close()
{
    if (!active())
        return;
    fire(BeforeClose);
    const bool wasEditing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    m_state = DataSetState::Inactive;
    m_editRow = nullptr;
    m_buffer.clear();
    m_modified = false;
    m_rows.clear();
    m_deleted.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_allFetched = true;
    dropHeldRows();
    if (m_provider)
        m_provider->close();
    if (m_dynamicFields) {
        m_fields.clear();
        m_storedCount = m_calcCount = 0;
        m_dynamicFields = false;
    }
    fieldsChanged();
    markAggregatesDirty();
    if (wasEditing)
        notifyEditingChanged();
    notifyActiveChanged();
    fire(AfterClose);
}

// ---------------------------------------------------------------- refresh

void ClientDataSet::refresh()
{
    checkBrowseMode();
    if (changeCount() > 0)
        throw DatabaseError(QStringLiteral("Must apply updates before refreshing data"));
    if (!m_fromProvider || !m_provider)
        return;
    fire(BeforeRefresh);
    const QByteArray currentData = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)]->data : QByteArray();
    const int oldPos = m_cur;
    dropHeldRows();
    m_provider->close();
    m_rows.clear();
    m_cur = -1;
    try {
        m_provider->open(commandText, m_params);
        m_allFetched = false;
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    } catch (...) {
        // The statement failed again: the list is empty, and the controls must show it so
        // rather than rows that are gone.
        m_provider->close();
        m_rows.clear();
        m_allFetched = true;
        m_bof = m_eof = true;
        markAggregatesDirty();
        notifyDataSetChanged();
        throw;
    }
    // The current row may now lie past the first packet: fetch on until it turns up.
    size_t scanned = 0;
    while (m_cur < 0 && !currentData.isEmpty()) {
        for (size_t i = m_order.empty() ? scanned : 0; i < m_rows.size(); ++i)
            if (m_rows[i]->data == currentData) {
                m_cur = static_cast<int>(i);
                break;
            }
        scanned = m_rows.size();
        if (m_cur >= 0 || m_allFetched)
            break;
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    }
    if (m_cur < 0 && !m_rows.empty()) {
        fetchTo(oldPos);
        m_cur = std::clamp(oldPos, 0, recordCount() - 1);
    }
    m_bof = m_eof = m_rows.empty();
    markAggregatesDirty();
    notifyDataSetChanged();
    fire(AfterRefresh);
}

} // namespace prodmaster::access
