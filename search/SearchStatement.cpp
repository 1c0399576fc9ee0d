#include "search/SearchStatement.h"

#include "access/Big5Codec.h"
#include "access/DatabaseError.h"

#include <QRegularExpression>

using namespace prodmaster::access;

namespace prodmaster::search {

namespace {

QString joined(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines)
        out += line + QLatin1Char('\n');
    return out;
}

} // namespace

QString SearchStatement::text() const { return joined(lines); }

QString SearchStatement::executableText() const { return joined(execLines); }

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
    s.execLines = s.lines;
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
        // The value is passed as text of its own length, not the column's: with its "%" signs
        // a value as long as the column still fits, and a longer one simply finds nothing,
        // as the same words typed into isql would.
        QByteArray bytes;
        const bool big5 = big5::tryEncode(c.value, &bytes);
        constexpr qsizetype kLongestText = 32765; // no column holds more
        const QString name = QStringLiteral("V%1").arg(s.paramNames.size() + 1);
        s.lines << c.connector + QLatin1Char(' ') + c.column + c.comparison + QLatin1Char(':') + name;
        if (big5 && bytes.size() > kLongestText)
            s.execLines << c.connector + QStringLiteral(" 1 = 0"); // longer than any column: matches nothing
        else if (big5)
            s.execLines << c.connector + QLatin1Char(' ') + c.column + c.comparison
                               + QStringLiteral("CAST(:%1 AS VARCHAR(%2))").arg(name).arg(std::max<qsizetype>(1, bytes.size()));
        else
            s.execLines << s.lines.last(); // refused when bound, naming the character
        s.paramNames << name;
        // An empty value is compared as the empty text, never as null.
        s.paramValues << QVariant(c.value.isNull() ? QStringLiteral("") : c.value);
    }
    return s;
}

} // namespace prodmaster::search
