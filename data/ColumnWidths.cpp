/*
 * Tells beforehand whether a text can equal a value of a column: canMatch drops trailing blanks,
 * encodes to Big5 and compares the byte count with width, which describes a table at its first use
 * and answers from m_tables after that.
 */
#include "data/ColumnWidths.h"
#include "access/Big5Codec.h"
#include "access/SqlQuery.h"

using namespace prodmaster::access;

namespace prodmaster::data {

int ColumnWidths::width(const QString &table, const QString &column)
{
    const QString key = table.toUpper();
    auto it = m_tables.find(key);
    if (it == m_tables.end()) {
        // Only this program's own table names come here, never a value from outside.
        SqlQuery q(m_connection);
        q.setSql(QStringLiteral("select * from %1 where 1 = 0").arg(key));
        q.describe();
        QHash<QString, int> widths;
        for (const ColumnInfo &c : q.columns())
            widths.insert(c.name.toUpper(), c.kind == FieldKind::Text && !c.binary ? c.size : 0);
        it = m_tables.insert(key, widths);
    }
    return it->value(column.toUpper(), 0);
}

QString ColumnWidths::key(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == u' ')
        --n;
    return text.left(n);
}

bool ColumnWidths::canMatch(const QString &table, const QString &column, const QString &text)
{
    QByteArray bytes;
    if (!big5::tryEncode(key(text), &bytes))
        return false;
    const int w = width(table, column);
    // Bytes count, not characters: two Chinese characters take 4 bytes in Big5, which fit a width
    // of 4 but not 3.
    return w <= 0 || bytes.size() <= w;
}

} // namespace prodmaster::data
