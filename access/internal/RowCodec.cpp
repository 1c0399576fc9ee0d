/*
 * Packs the values gathered by Writer into one row block, picking the smallest layout that the
 * data's size allows.
 */
#include "access/internal/RowCodec.h"

namespace prodmaster::access {

namespace rowcodec {

QByteArray Writer::finish() const
{
    if (m_data.isEmpty()) {
        QByteArray out;
        out.reserve(1 + m_nulls.size());
        out.append(NoData);
        out.append(m_nulls);
        return out;
    }
    // The last offset equals the data size, so 65535 bytes still fit 16-bit offsets and 65536 do
    // not.
    const bool wide = m_data.size() > 0xFFFF;
    const int offsetSize = wide ? 4 : 2;
    QByteArray out;
    out.reserve(1 + m_nulls.size() + offsetSize * (m_n + 1) + m_data.size());
    out.append(wide ? Wide : Narrow);
    out.append(m_nulls);
    // Writes one offset more than there are values, the end of the last one. Offsets survive
    // reset(), so every column must be added again first.
    for (int i = 0; i <= m_n; ++i) {
        if (wide) {
            const quint32 v = m_offsets[i];
            out.append(reinterpret_cast<const char *>(&v), 4);
        } else {
            const quint16 v = static_cast<quint16>(m_offsets[i]);
            out.append(reinterpret_cast<const char *>(&v), 2);
        }
    }
    out.append(m_data);
    return out;
}

} // namespace rowcodec

} // namespace prodmaster::access
