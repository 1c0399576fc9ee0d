#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowCodec.h"
#include "access/DatabaseError.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstring>
#include <utility>

namespace prodmaster::access {

namespace {

int compareBytes(std::string_view a, std::string_view b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------- order and locate

bool ClientDataSet::rowLess(const Row &a, const Row &b) const
{
    if (!a.data.isEmpty() && !b.data.isEmpty()) {
        const rowcodec::Reader ra(a.data, m_storedCount), rb(b.data, m_storedCount);
        for (const auto &[fieldIndex, desc] : m_order) {
            const Field &f = *m_fields[static_cast<size_t>(fieldIndex)];
            const int c = f.m_column;
            int cmp = 0;
            const bool na = ra.isNull(c), nb = rb.isNull(c);
            if (na || nb) {
                cmp = na == nb ? 0 : (na ? -1 : 1); // nulls first
            } else if (f.kind() == FieldKind::Text) {
                cmp = compareBytes(ra.bytes(c), rb.bytes(c)); // Big5 code order
            } else if (f.kind() == FieldKind::Integer) {
                const qint32 x = ra.integer(c), y = rb.integer(c);
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            } else if (f.kind() == FieldKind::LargeInt) {
                const qint64 x = ra.largeInt(c), y = rb.largeInt(c);
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            } else if (f.kind() == FieldKind::Boolean) {
                cmp = int(ra.boolean(c)) - int(rb.boolean(c));
            } else {
                const double x = ra.floating(c), y = rb.floating(c);
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            }
            if (cmp != 0)
                return desc ? cmp > 0 : cmp < 0;
        }
    }
    return a.seq < b.seq; // equal keys keep their fetch order
}

// The order of rowLess with each row's keys read once, not decoded again at every comparison:
// that made a title-click sort of 100,000 products take most of a second.
void ClientDataSet::sortRows(bool yielding)
{
    const size_t n = m_rows.size(), k = m_order.size();
    if (n < 2)
        return;
    struct Part
    {
        std::string_view text;
        quint64 prefix = 0; // the text's first 8 bytes, big-endian, zero-padded: most comparisons end here
        qint64 whole = 0;
        double real = 0;
        bool null = false;
    };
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
    std::vector<Part> parts(n * k);
    std::vector<quint64> seqs(n);
    std::vector<char> hasData(n);
    for (size_t r = 0; r < n; ++r) {
        if (inSteps && r % chunk == chunk - 1)
            step();
        const Row &row = *m_rows[r];
        seqs[r] = row.seq;
        hasData[r] = !row.data.isEmpty();
        if (!hasData[r])
            continue;
        const rowcodec::Reader reader(row.data, m_storedCount);
        for (size_t j = 0; j < k; ++j) {
            const Field &f = *m_fields[static_cast<size_t>(m_order[j].first)];
            const int c = f.m_column;
            Part &p = parts[r * k + j];
            p.null = reader.isNull(c);
            if (p.null)
                continue;
            if (f.kind() == FieldKind::Text) {
                p.text = reader.bytes(c);
                for (size_t b = 0; b < 8; ++b)
                    p.prefix = p.prefix << 8 | (b < p.text.size() ? static_cast<unsigned char>(p.text[b]) : 0u);
            } else if (f.kind() == FieldKind::Integer) {
                p.whole = reader.integer(c);
            } else if (f.kind() == FieldKind::LargeInt) {
                p.whole = reader.largeInt(c);
            } else if (f.kind() == FieldKind::Boolean) {
                p.whole = reader.boolean(c);
            } else {
                p.real = reader.floating(c);
            }
        }
    }
    std::vector<FieldKind> kinds(k);
    for (size_t j = 0; j < k; ++j)
        kinds[j] = m_fields[static_cast<size_t>(m_order[j].first)]->kind();
    const auto less = [&](quint32 a, quint32 b) {
        if (hasData[a] && hasData[b]) {
            for (size_t j = 0; j < k; ++j) {
                const Part &x = parts[a * k + j], &y = parts[b * k + j];
                int cmp = 0;
                if (x.null || y.null)
                    cmp = x.null == y.null ? 0 : (x.null ? -1 : 1); // nulls first
                else if (kinds[j] == FieldKind::Text)
                    cmp = x.prefix != y.prefix ? (x.prefix < y.prefix ? -1 : 1) : compareBytes(x.text, y.text);
                else if (kinds[j] == FieldKind::Integer || kinds[j] == FieldKind::LargeInt || kinds[j] == FieldKind::Boolean)
                    cmp = x.whole < y.whole ? -1 : (x.whole > y.whole ? 1 : 0);
                else
                    cmp = x.real < y.real ? -1 : (x.real > y.real ? 1 : 0);
                if (cmp != 0)
                    return m_order[j].second ? cmp > 0 : cmp < 0;
            }
        }
        return seqs[a] < seqs[b];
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
    std::vector<RowPtr> sorted;
    sorted.reserve(n);
    for (const quint32 r : order)
        sorted.push_back(std::move(m_rows[r]));
    m_rows = std::move(sorted);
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
            throw DatabaseError(QStringLiteral("Index '%1' not found").arg(name));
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
