#pragma once

#include <QHash>
#include <QString>

namespace prodmaster::access {
class Connection;
}

namespace prodmaster::data {

// The widths of text columns as this database has them (another program of the suite may
// have made a column wider), learnt once per table by describing a select of all its columns.
class ColumnWidths
{
public:
    explicit ColumnWidths(access::Connection &connection) : m_connection(connection) {}

    // Big5 bytes; 0 for a column that is not text or not there. Names as the server takes them.
    int width(const QString &table, const QString &column);
    // The server compares text without its trailing blanks: the form in which a value is
    // compared, bound and kept as a key.
    static QString key(const QString &text);
    // Whether key(text) can equal a value of the column at all: Big5 holds it and it is not
    // longer than the column (a column of unknown width: yes). One that cannot matches nothing.
    bool canMatch(const QString &table, const QString &column, const QString &text);

private:
    access::Connection &m_connection;             // not owned; outlives this
    QHash<QString, QHash<QString, int>> m_tables; // table -> column -> width, upper case
};

} // namespace prodmaster::data
