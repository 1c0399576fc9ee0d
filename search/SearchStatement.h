#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace prodmaster::search {

// One condition of the search dialog's list: a connector ("WHERE", "AND", "OR"), a column, a
// comparison (" = " or " like ") and the value bound to it.
struct SearchCondition
{
    QString connector;
    QString column;
    QString comparison;
    QString value;
};

// The search query as lines of text, with one named parameter per condition and the values to
// bind to them in the same order.
struct SearchStatement
{
    QStringList lines;     // as the dialog shows and hands out the query (":V1" per value)
    QStringList execLines; // as it is run: each value passed as text of its own length
    QStringList paramNames;
    QVariantList paramValues;

    // The lines, each followed by a line break.
    QString text() const;
    // The lines that are run, each followed by a line break.
    QString executableText() const;
};

// A name that can stand in a statement as it is: a letter, then letters, digits, "_" or "$".
// Anything else (a blank, a quote, a parenthesis, a comment) could change what the statement
// does, so the table, the select list and the column names are checked before they go in.
bool isPlainIdentifier(const QString &name);
// "*", or plain identifiers separated by commas (blanks around each allowed).
bool isSelectList(const QString &list);

// Builds the query: the select line, the table line, then one line per condition joined
// exactly as listed. Throws DatabaseError with a message for the user when a name is not a
// plain identifier, or a connector or comparison is not one the dialog makes.
SearchStatement buildSearchStatement(const QString &fieldList, const QString &tableName,
                                     const QList<SearchCondition> &conditions);

} // namespace prodmaster::search
