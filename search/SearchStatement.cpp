#include "search/SearchStatement.h"

#include "access/DatabaseError.h"

#include <QRegularExpression>

using namespace prodmaster::access;

namespace prodmaster::search {

QString SearchStatement::text() const
{
    QString out;
    for (const QString &line : lines)
        out += line + QLatin1Char('\n');
    return out;
}

bool isPlainIdentifier(const QString &name)
{
    // At most 31 characters, the database's limit: a longer name could not be a column, and the
    // condition list would cut it to another name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    return plain.match(name).hasMatch();
}

bool isSelectList(const QString &list)
{
    if (list.trimmed() == QLatin1String("*"))
        return true;
    const QStringList names = list.split(QLatin1Char(','));
    for (const QString &name : names)
        if (!isPlainIdentifier(name.trimmed()))
            return false;
    return true;
}

SearchStatement buildSearchStatement(const QString &fieldList, const QString &tableName,
                                     const QList<SearchCondition> &conditions)
{
    if (!isSelectList(fieldList))
        throw DatabaseError(QStringLiteral("查詢欄位清單「%1」含有欄位名稱以外的內容，無法查詢。").arg(fieldList));
    if (!isPlainIdentifier(tableName))
        throw DatabaseError(QStringLiteral("資料表名稱「%1」不是有效的名稱，無法查詢。").arg(tableName));

    SearchStatement s;
    s.lines << QStringLiteral("SELECT ") + fieldList + QStringLiteral(" FROM") << tableName;
    for (const SearchCondition &c : conditions) {
        if (!isPlainIdentifier(c.column))
            throw DatabaseError(QStringLiteral("搜尋欄位「%1」不是有效的欄位名稱，無法查詢。").arg(c.column));
        // The first condition opens the WHERE clause, every later one joins it.
        const bool connectorOk = s.paramNames.isEmpty()
                                     ? c.connector == QLatin1String("WHERE")
                                     : c.connector == QLatin1String("AND") || c.connector == QLatin1String("OR");
        const bool comparisonOk = c.comparison == QLatin1String(" = ") || c.comparison == QLatin1String(" like ");
        if (!connectorOk || !comparisonOk)
            throw DatabaseError(QStringLiteral("搜尋條件「%1%2」無法使用。").arg(c.connector, c.comparison));
        const QString name = QStringLiteral("V%1").arg(s.paramNames.size() + 1);
        s.lines << c.connector + QLatin1Char(' ') + c.column + c.comparison + QLatin1Char(':') + name;
        s.paramNames << name;
        // An empty value is compared as the empty text, never as null.
        s.paramValues << QVariant(c.value.isNull() ? QStringLiteral("") : c.value);
    }
    return s;
}

} // namespace prodmaster::search
