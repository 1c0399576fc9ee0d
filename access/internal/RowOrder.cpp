/*
 * Unpacks the key columns of a stored row into Parts and orders two stored rows by them. The
 * two-row less() reads both rows' keys on each call, then hands them to the inline comparison that
 * takes Parts.
 */
#include "access/internal/RowOrder.h"
#include "access/internal/RowCodec.h"

#include <QVarLengthArray>

namespace prodmaster::access {

void RowOrder::readKeys(const QByteArray &data, Part *parts) const
{
    const rowcodec::Reader reader(data, m_storedCount);
    for (size_t j = 0; j < m_keys.size(); ++j) {
        const int c = m_keys[j].column;
        Part &p = parts[j];
        // Clears what an earlier row left in a reused buffer.
        p = Part();
        p.null = reader.isNull(c);
        if (p.null)
            continue;
        switch (m_keys[j].kind) {
        case FieldKind::Text:
            p.text = reader.bytes(c);
            // Shorter text is padded with zero bytes: "AB" gives 0x4142000000000000, so comparing
            // prefixes as numbers follows byte order.
            for (size_t b = 0; b < 8; ++b)
                p.prefix = p.prefix << 8 | (b < p.text.size() ? static_cast<unsigned char>(p.text[b]) : 0u);
            break;
        case FieldKind::Integer:
            p.whole = reader.integer(c);
            break;
        case FieldKind::LargeInt:
            p.whole = reader.largeInt(c);
            break;
        case FieldKind::Boolean:
            p.whole = reader.boolean(c);
            break;
        case FieldKind::Float:
            p.real = reader.floating(c);
            break;
        }
    }
}

bool RowOrder::less(const QByteArray &a, quint64 seqA, const QByteArray &b, quint64 seqB) const
{
    // An empty row has no null bitmap to read.
    if (a.isEmpty() || b.isEmpty())
        return seqA < seqB;
    QVarLengthArray<Part, 4> pa(static_cast<qsizetype>(m_keys.size())), pb(static_cast<qsizetype>(m_keys.size()));
    readKeys(a, pa.data());
    readKeys(b, pb.data());
    return less(pa.data(), seqA, pb.data(), seqB);
}

} // namespace prodmaster::access
