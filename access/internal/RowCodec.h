#pragma once

#include "access/FieldKind.h"

#include <QByteArray>
#include <QVariant>

#include <cstring>
#include <string_view>

namespace prodmaster::access {

// A stored row of a client dataset: one compact byte block per row, so that a category of
// 100,000 products costs little more than its data. Layout: a format byte, a null bitmap,
// n+1 offsets (16-bit, or 32-bit for rows over 64 KiB), then the values back to back:
// text as its Big5 bytes, integers in 4 bytes, large integers and floats in 8, booleans in 1.
// A row whose values take no bytes (every value null or empty text) has no offsets at all:
// wide rows of nulls cost their null bitmap only.
namespace rowcodec {

enum Format : char { Narrow = 0, Wide = 1, NoData = 2 };

inline int bitmapSize(int n) { return (n + 7) / 8; }

class Reader
{
public:
    Reader(const QByteArray &row, int n) : m_p(row.constData()), m_n(n) {}
    bool isNull(int i) const { return (m_p[1 + i / 8] >> (i % 8)) & 1; }
    std::string_view bytes(int i) const
    {
        const size_t a = offset(i), b = offset(i + 1);
        return {data() + a, b - a};
    }
    qint32 integer(int i) const
    {
        qint32 v;
        std::memcpy(&v, data() + offset(i), sizeof v);
        return v;
    }
    double floating(int i) const
    {
        double v;
        std::memcpy(&v, data() + offset(i), sizeof v);
        return v;
    }
    qint64 largeInt(int i) const
    {
        qint64 v;
        std::memcpy(&v, data() + offset(i), sizeof v);
        return v;
    }
    bool boolean(int i) const { return data()[offset(i)] != 0; }

private:
    bool wide() const { return m_p[0] == Wide; }
    const char *offsets() const { return m_p + 1 + bitmapSize(m_n); }
    size_t offset(int i) const
    {
        if (m_p[0] == NoData)
            return 0;
        if (wide()) {
            quint32 v;
            std::memcpy(&v, offsets() + 4 * i, 4);
            return v;
        }
        quint16 v;
        std::memcpy(&v, offsets() + 2 * i, 2);
        return v;
    }
    const char *data() const { return m_p[0] == NoData ? offsets() : offsets() + (wide() ? 4 : 2) * (m_n + 1); }
    const char *m_p; // not owned: the row's bytes, which must outlive the reader
    int m_n;
};

// Builds a row from values given in column order.
class Writer
{
public:
    explicit Writer(int n) : m_n(n), m_nulls(bitmapSize(n), 0), m_offsets(n + 1, 0) { m_data.reserve(256); }
    // Starts another row, keeping the buffers already allocated.
    void reset()
    {
        m_nulls.fill(0);
        m_data.resize(0);
        m_i = 0;
    }
    void addNull()
    {
        m_nulls[m_i / 8] = static_cast<char>(m_nulls[m_i / 8] | (1 << (m_i % 8)));
        next();
    }
    void addBytes(const char *p, size_t len)
    {
        m_data.append(p, static_cast<qsizetype>(len));
        next();
    }
    void addInteger(qint32 v) { addBytes(reinterpret_cast<const char *>(&v), sizeof v); }
    void addFloat(double v) { addBytes(reinterpret_cast<const char *>(&v), sizeof v); }
    void addLargeInt(qint64 v) { addBytes(reinterpret_cast<const char *>(&v), sizeof v); }
    void addBoolean(bool v)
    {
        const char b = v ? 1 : 0;
        addBytes(&b, 1);
    }
    QByteArray finish() const;

private:
    void next() { m_offsets[++m_i] = static_cast<quint32>(m_data.size()); }
    int m_n;
    int m_i = 0;
    QByteArray m_nulls;
    std::vector<quint32> m_offsets;
    QByteArray m_data;
};

} // namespace rowcodec

} // namespace prodmaster::access
