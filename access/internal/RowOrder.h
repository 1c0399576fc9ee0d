#pragma once

#include "access/FieldKind.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace prodmaster::access {

// The order of a client dataset's rows under a local index, in one place: the sort of an
// index change, the merge of rows fetched later, the place of a posted or reverted row (and so
// the row a locate finds first) all compare here, so that they never disagree. Key by key:
// nulls first; text by its Big5 bytes (ASCII by byte and case-sensitive, then Chinese by its
// Big5 code, the stroke order users expect); numbers and booleans by value; a descending key
// reversed. Equal keys, and a new row that has no values yet, keep their fetch order.
class RowOrder
{
public:
    struct Key
    {
        int column; // the stored column
        FieldKind kind;
        bool descending;
    };
    // One key of one row as read once (a sort reads every row's keys before comparing). The text
    // points into the row's bytes and lives as long as they do.
    struct Part
    {
        std::string_view text;
        quint64 prefix = 0; // the text's first 8 bytes, big-endian, zero-padded: most comparisons end here
        qint64 whole = 0;
        double real = 0;
        bool null = false;
    };

    RowOrder(std::vector<Key> keys, int storedCount) : m_keys(std::move(keys)), m_storedCount(storedCount) {}

    size_t keyCount() const { return m_keys.size(); }
    // The keys of a row's stored values (not empty) into parts[0, keyCount()).
    void readKeys(const QByteArray &data, Part *parts) const;
    // a against b by the keys alone (<0, 0, >0): parts of keyCount() keys each. Inline: a sort
    // of a million rows calls it some twenty million times.
    int compare(const Part *a, const Part *b) const
    {
        for (const Key &key : m_keys) {
            if (const int cmp = compareAscending(key.kind, *a++, *b++); cmp != 0)
                return key.descending ? -cmp : cmp;
        }
        return 0;
    }
    // a before b: the keys, then the fetch sequence. Null parts for a row with no stored values.
    bool less(const Part *a, quint64 seqA, const Part *b, quint64 seqB) const
    {
        if (a && b) {
            if (const int cmp = compare(a, b); cmp != 0)
                return cmp < 0;
        }
        return seqA < seqB; // equal keys keep their fetch order
    }
    // The same for two stored rows, their keys read on the spot.
    bool less(const QByteArray &a, quint64 seqA, const QByteArray &b, quint64 seqB) const;

private:
    template <typename T>
    static int compareValues(T x, T y)
    {
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    static int compareBytes(std::string_view a, std::string_view b)
    {
        const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c != 0 ? c : compareValues(a.size(), b.size());
    }
    static int compareAscending(FieldKind kind, const Part &a, const Part &b)
    {
        if (a.null || b.null)
            return a.null == b.null ? 0 : (a.null ? -1 : 1); // nulls first
        // Text in Big5 code order.
        if (kind == FieldKind::Text)
            return a.prefix != b.prefix ? compareValues(a.prefix, b.prefix) : compareBytes(a.text, b.text);
        if (kind == FieldKind::Float)
            return compareValues(a.real, b.real);
        return compareValues(a.whole, b.whole);
    }

    std::vector<Key> m_keys;
    int m_storedCount;
};

} // namespace prodmaster::access
