#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowOrder.h"
#include "access/DatabaseError.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace prodmaster::access {

// ---------------------------------------------------------------- order and locate

RowOrder ClientDataSet::rowOrder() const
{
    std::vector<RowOrder::Key> keys;
    keys.reserve(m_order.size());
    for (const auto &[fieldIndex, desc] : m_order) {
        const Field &f = *m_fields[static_cast<size_t>(fieldIndex)];
        keys.push_back({f.m_column, f.kind(), desc});
    }
    return RowOrder(std::move(keys), m_storedCount);
}

void ClientDataSet::placeInOrder(int at)
{
    const RowOrder order = rowOrder();
    std::vector<RowPtr> &rows = m_rows.change();
    const auto row = rows.begin() + at;
    const auto less = [&](const Row &a, const RowPtr &b) { return order.less(a.data, a.seq, b->data, b->seq); };
    // The others are in order: its place is among those before it or among those after it. A
    // rotation moves only the rows in between, not every row after both places.
    auto pos = std::upper_bound(rows.begin(), row, **row, less);
    if (pos != row) {
        std::rotate(pos, row, row + 1);
    } else {
        pos = std::upper_bound(row + 1, rows.end(), **row, less) - 1;
        std::rotate(row, row + 1, pos + 1);
    }
    m_cur = static_cast<int>(pos - rows.begin());
}

// Each row's keys are read once, not decoded again at every comparison: that made a title-click
// sort of 100,000 products take most of a second.
void ClientDataSet::sortRows(bool yielding)
{
    const size_t n = m_rows.size(), k = m_order.size();
    if (n < 2)
        return;
    // With many rows the sort runs in steps, the progress handler asked between them, so that
    // the window paints (and Cancel works) through a sort of 100,000 rows; rows move only at the
    // end, so a cancel leaves them as they were.
    constexpr size_t chunk = 8192;
    const bool inSteps = yielding && OnFetchProgress && n > chunk;
    QScopedValueRollback busy(m_fetching, m_fetching || inSteps);
    const quint64 generation = m_openGeneration;
    const auto finished = qScopeGuard([&] {
        if (inSteps)
            OnFetchProgress(static_cast<int>(n), true);
    });
    const auto step = [&] {
        const bool goOn = OnFetchProgress(static_cast<int>(n), false);
        if (!goOn || generation != m_openGeneration || m_rows.size() != n)
            abortSilently();
    };
    // Once before the keys are read: what came before in the same action (the rest of the rows
    // fetched and moved into place) and the tables below, tens of megabytes at a million rows,
    // would otherwise add up to one pause.
    if (inSteps)
        step();
    const RowOrder rowOrder = this->rowOrder();
    std::vector<RowOrder::Part> parts(n * k);
    std::vector<quint64> seqs(n);
    std::vector<char> hasData(n);
    for (size_t r = 0; r < n; ++r) {
        if (inSteps && r % chunk == chunk - 1)
            step();
        const Row &row = *m_rows[r];
        seqs[r] = row.seq;
        hasData[r] = !row.data.isEmpty();
        if (hasData[r])
            rowOrder.readKeys(row.data, parts.data() + r * k);
    }
    // Plain pointers, captured by value: a sort of a million rows compares some twenty million times.
    const RowOrder::Part *const keys = parts.data();
    const char *const has = hasData.data();
    const quint64 *const seq = seqs.data();
    const auto less = [&rowOrder, keys, k, has, seq](quint32 a, quint32 b) {
        if (has[a] && has[b]) {
            if (const int cmp = rowOrder.compare(keys + a * k, keys + b * k); cmp != 0)
                return cmp < 0;
        }
        return seq[a] < seq[b]; // as RowOrder::less
    };
    std::vector<quint32> order(n);
    for (size_t r = 0; r < n; ++r)
        order[r] = static_cast<quint32>(r);
    if (!inSteps) {
        std::stable_sort(order.begin(), order.end(), less);
    } else {
        for (size_t lo = 0; lo < n; lo += chunk) {
            std::stable_sort(order.begin() + lo, order.begin() + std::min(n, lo + chunk), less);
            step();
        }
        // Merge passes; the handler is asked every 2 * chunk rows written, also inside one
        // merge (the last pass of a million rows merges two halves of half a million).
        std::vector<quint32> merged(n);
        for (size_t width = chunk; width < n; width *= 2) {
            size_t sinceStep = 0;
            for (size_t lo = 0; lo < n; lo += 2 * width) {
                const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
                size_t i = lo, j = mid, out = lo;
                while (i < mid && j < hi) {
                    const size_t stop = out + std::min(2 * chunk - sinceStep, std::min(mid - i, hi - j));
                    const size_t before = out;
                    while (out < stop && i < mid && j < hi)
                        merged[out++] = less(order[j], order[i]) ? order[j++] : order[i++]; // stable: ties from the left
                    sinceStep += out - before;
                    if (sinceStep >= 2 * chunk) {
                        step();
                        sinceStep = 0;
                    }
                }
                sinceStep += (mid - i) + (hi - j); // the tails, copied
                const auto tail = std::copy(order.begin() + i, order.begin() + mid, merged.begin() + out);
                std::copy(order.begin() + j, order.begin() + hi, tail);
                if (sinceStep >= 2 * chunk) {
                    step();
                    sinceStep = 0;
                }
            }
            order.swap(merged);
        }
    }
    std::vector<RowPtr> &rows = m_rows.change();
    std::vector<RowPtr> sorted;
    sorted.reserve(n);
    for (const quint32 r : order)
        sorted.push_back(std::move(rows[r]));
    rows = std::move(sorted);
}

void ClientDataSet::setOrder(std::vector<std::pair<int, bool>> order)
{
    if (active()) {
        checkBrowseMode();
        fetchAll(); // first: a cancelled fetch leaves the order as it was
    }
    std::vector<std::pair<int, bool>> previous = std::exchange(m_order, std::move(order));
    if (!active())
        return;
    const Row *current = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    try {
        sortRows(true);
    } catch (...) {
        m_order = std::move(previous); // a cancelled sort leaves the order as it was
        // Rows fetched for it (or just before it, by the caller) stay, in that order: the
        // controls show them.
        notifyDataSetChanged();
        throw;
    }
    m_cur = indexOfRow(current);
    notifyDataSetChanged();
}

const Field *ClientDataSet::orderField(const QString &name) const
{
    const Field *f = fieldByName(name);
    // Rows keep no calculated values to sort by.
    if (f->calculated)
        throw DatabaseError(QStringLiteral("無法依計算欄位「%1」排序。").arg(f->displayLabel()));
    return f;
}

void ClientDataSet::setIndexFieldNames(const QString &names)
{
    std::vector<std::pair<int, bool>> order;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts))
        order.push_back({orderField(n.trimmed())->index(), false});
    setOrder(std::move(order));
    m_indexFieldNames = names;
    m_indexName.clear();
}

void ClientDataSet::setIndexName(const QString &name)
{
    std::vector<std::pair<int, bool>> order;
    if (!name.isEmpty()) {
        const IndexDef *def = nullptr;
        for (const IndexDef &d : std::as_const(m_indexDefs))
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                def = &d;
        if (!def)
            throw dataSetError(QStringLiteral("找不到排序方式「%1」。").arg(name), m_name,
                               QStringLiteral("no index definition %1").arg(name));
        for (const QString &n : def->fields) {
            bool desc = false;
            for (const QString &d : def->descFields)
                desc = desc || d.compare(n, Qt::CaseInsensitive) == 0;
            order.push_back({orderField(n)->index(), desc});
        }
    }
    setOrder(std::move(order));
    m_indexFieldNames.clear();
    m_indexName = name;
}

bool ClientDataSet::locate(const QString &fieldNames, const QVariantList &values, LocateOptions options)
{
    checkBrowseMode();
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    std::vector<const Field *> fields;
    for (const QString &n : names)
        fields.push_back(fieldByName(n.trimmed()));
    const Qt::CaseSensitivity cs = (options & LocateCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options & LocatePartialKey;

    const auto matches = [&](int row) {
        for (size_t k = 0; k < fields.size(); ++k) {
            const QVariant want = k < static_cast<size_t>(values.size()) ? values[static_cast<qsizetype>(k)] : QVariant();
            const QVariant have = valueAt(row, fields[k]->index());
            const bool wantNull = want.isNull() || (want.typeId() == QMetaType::QString && want.toString().isEmpty());
            if (wantNull) {
                if (!have.isNull() && !(partial && fields[k]->kind() == FieldKind::Text))
                    return false;
                continue;
            }
            if (have.isNull())
                return false;
            if (fields[k]->kind() == FieldKind::Text) {
                const QString h = have.toString(), w = want.toString();
                if (partial ? !h.startsWith(w, cs) : h.compare(w, cs) != 0)
                    return false;
            } else if (fields[k]->kind() == FieldKind::LargeInt || fields[k]->kind() == FieldKind::Boolean) {
                bool ok = false;
                const qint64 w = want.toLongLong(&ok);
                if (!ok || have.toLongLong() != w)
                    return false;
            } else {
                bool ok = false;
                const double w = want.toDouble(&ok);
                if (!ok || have.toDouble() != w)
                    return false;
            }
        }
        return true;
    };

    fire(BeforeScroll);
    const auto firstMatch = [&] {
        for (int i = 0; i < recordCount(); ++i)
            if (matches(i))
                return i;
        return -1;
    };
    int found = firstMatch();
    if (found < 0 && !m_allFetched) {
        // Not among the fetched rows: fetch the rest, which may also sort before them.
        fetchAll();
        found = firstMatch();
    }
    if (found < 0)
        return false;
    m_cur = found;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
    return true;
}

} // namespace prodmaster::access
