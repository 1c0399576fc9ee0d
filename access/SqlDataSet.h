#pragma once

#include "access/SqlQuery.h"

#include <QHash>

namespace prodmaster::access {

class Connection;

// The statement end of the client dataset chain: a command text, its parameters and the
// cursor over its rows.
class SqlDataSet
{
public:
    explicit SqlDataSet(Connection &connection) : m_query(connection) {}

    Connection &sqlConnection() const { return m_query.connection(); }

    QString commandText;
    QHash<QString, QVariant> params; // by upper-case name

    void open();
    void close() { m_query.close(); }
    bool isOpen() const { return m_query.isOpen(); }
    SqlQuery &query() { return m_query; }

private:
    SqlQuery m_query;
};

// The table a statement reads, taken from its first FROM clause (upper case), or empty.
QString tableNameOf(const QString &sql);

} // namespace prodmaster::access
