#pragma once

#include "access/FieldKind.h"
#include "access/SqlText.h"

#include <QHash>
#include <QVariant>
#include <QVector>

#include <memory>
#include <string_view>

namespace prodmaster::access {

class Connection;
class Transaction;

// Text bound as a parameter that, when refused (too long for its column), is named in the
// message by the field the user typed it into rather than by the parameter's name.
struct LabelledText
{
    QString text;
    QString label;
};

// The text as a parameter value: the empty text rather than null for an empty value, and
// named `label` in messages when the label is given.
QVariant textParam(const QString &text, const QString &label = {});

struct ColumnInfo
{
    QString name;     // the column's name or alias in the result, as the server gives it
    FieldKind kind;
    int size;         // bytes for text, 0 otherwise
    bool fixedText;   // CHAR (blank padded) rather than VARCHAR
    bool binary;      // a BLOB other than text (kind Text): read as its bytes, never into a field
    QString relation; // the table or view the column comes from; empty for an expression
};

// One SQL statement with named parameters (":A", ":std_cost", matched without regard to case,
// always bound, never spliced). Each execution runs in a transaction of its own that is
// committed when the statement completes; an open cursor keeps its read-only transaction until
// it is fully fetched or closed.
class SqlQuery
{
public:
    explicit SqlQuery(Connection &connection);
    ~SqlQuery();
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    Connection &connection() const { return m_connection; }

    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    // Distinct parameter names in order of first appearance, upper case.
    QStringList paramNames() const;

    // A value is null (invalid or null QVariant), an integer, a double, or text (QString,
    // written as Big5; QByteArray is taken as Big5 bytes already).
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    void clearParams() { m_values.clear(); }

    // Runs a statement that returns no rows; returns the number of rows it changed (for a
    // select: 1 when it gives a row, else 0, reading nothing). Inside a given transaction it
    // neither commits nor rolls back: the transaction's owner does.
    int exec(Transaction *transaction = nullptr);

    // Opens the cursor; rows are read with next(). Inside a given transaction (a read that a
    // write in the same transaction depends on) the end of the rows neither commits nor rolls
    // back: the transaction's owner does.
    void open(Transaction *transaction = nullptr);
    bool isOpen() const { return m_cursor != nullptr; }
    // Fetches the next row; false (and the transaction committed) when there is none. A cursor
    // that died with its attachment throws until it is closed or opened again.
    bool next();
    void close();

    const QVector<ColumnInfo> &columns() const { return m_columns; }
    // Prepares the statement, when it is not yet, only to learn its columns.
    void describe();
    int columnIndex(const QString &name) const; // -1 when absent; case-insensitive

    // Values of the current row.
    bool isNull(int column) const;
    std::string_view text(int column) const; // raw Big5 bytes of a text column
    qint64 integer(int column) const;
    double floating(int column) const;
    QVariant value(int column) const;
    QVariant value(const QString &name) const;

    // Convenience: the first column of the first row, or a null QVariant.
    QVariant scalar();

    // n / 10^decimals as the nearest double (NUMERIC and DECIMAL values).
    static double scaledToDouble(qint64 n, int decimals);

private:
    struct Impl;
    qint64 rawInteger(int column) const;
    void prepare();
    void bindInput();
    void finishTransaction(bool commit);
    void releaseCursor();
    void dropDeadCursor();
    bool cursorIsDead() const;

    Connection &m_connection; // not owned; must outlive the statement
    QString m_sql;
    ParsedSql m_parsed;
    QHash<QString, QVariant> m_values;
    QVector<ColumnInfo> m_columns;
    std::unique_ptr<Impl> d;
    void *m_cursor = nullptr; // Firebird::IResultSet*, kept opaque here; owned, closed by releaseCursor()
};

} // namespace prodmaster::access

Q_DECLARE_METATYPE(prodmaster::access::LabelledText)
