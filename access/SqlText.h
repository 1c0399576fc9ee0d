#pragma once

#include <QString>
#include <QStringList>

namespace prodmaster::access {

// A statement with its named parameters (":A", ":std_cost") turned into positional markers.
struct ParsedSql
{
    QString text;      // the statement with every parameter replaced by "?"
    QStringList names; // the parameter name at each position, upper case (repeats allowed)
};

// A colon inside a quoted literal, a quoted identifier or a comment is not a parameter.
ParsedSql parseNamedParameters(const QString &sql);

// Splits a script of statements separated by ";" (outside quotes and comments).
QStringList splitSqlScript(const QString &script);

} // namespace prodmaster::access
