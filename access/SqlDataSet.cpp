/*
 * Runs a command text with its parameters through the dataset's own SqlQuery, and finds a
 * statement's table by pattern, without parsing the SQL.
 */
#include "access/SqlDataSet.h"

#include <QRegularExpression>

namespace prodmaster::access {

void SqlDataSet::open()
{
    m_query.setSql(commandText);
    m_query.clearParams();
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        m_query.setParam(it.key(), it.value());
    m_query.open();
}

QString tableNameOf(const QString &sql)
{
    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+(\"[^\"]+\"|[A-Za-z_][A-Za-z0-9_$]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(sql);
    if (!m.hasMatch())
        return QString();
    const QString name = m.captured(1);
    // A quoted name keeps its quotes and case; from item gives ITEM.
    return name.startsWith(u'"') ? name : name.toUpper();
}

} // namespace prodmaster::access
