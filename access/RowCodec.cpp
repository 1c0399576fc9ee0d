/*
 * Packs what a Writer holds into one byte array: a width byte, the null bytes, m_n + 1 offsets in
 * the machine's byte order, then the data.
 */
#include "RowCodec.h"

namespace rowcodec {

QByteArray Writer::finish() const
{
    // Offsets take 2 bytes for up to 65535 bytes of data, else 4.
    const bool wide = m_data.size() > 0xFFFF;
    const int offsetSize = wide ? 4 : 2;
    QByteArray out;
    out.reserve(1 + m_nulls.size() + offsetSize * (m_n + 1) + m_data.size());
    out.append(static_cast<char>(wide ? 1 : 0));
    out.append(m_nulls);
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
