#pragma once

#include "access/DatabaseError.h"
#include "access/FieldKind.h"

#include <QHash>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace prodmaster::access {

class SqlDataSet;
class SqlQuery;
class Transaction;

// One change of a client dataset's log, as stored rows.
struct ResolveChange
{
    enum Kind { Insert, Update, Delete } kind;
    QByteArray original; // Update, Delete
    QByteArray current;  // Insert, Update
};

struct ResolveField
{
    QString name;
    FieldKind kind;
};

// Fetches rows from its SQL dataset for a client dataset, lets the client replace the
// statement, and writes the client's changes into the statement's table.
class DataSetProvider
{
public:
    explicit DataSetProvider(SqlDataSet &dataSet) : m_dataSet(dataSet) {}

    SqlDataSet &dataSet() const { return m_dataSet; }
    bool allowCommandText = true;

    // A column whose value must be the key of a row of another table when a change writes it:
    // checked in the transaction that writes the change, so that a row another desk deleted
    // since it was looked up is not referred to. A change that fails the check is refused
    // with `message`.
    struct Reference
    {
        QString column;
        QString table;
        QString key;
        QString message;
    };
    std::vector<Reference> references;

    void open(const QString &commandText, const QHash<QString, QVariant> &params);
    SqlQuery &cursor();
    void close();

    // Writes every change in one transaction: each row found by all its original values,
    // an update setting only the changed columns. A change that does not hit exactly one
    // row fails with a RowChanged error and nothing is written.
    // With `refusals`, each change is written in a transaction of its own instead: a change
    // the database refuses leaves its message at the change's place and the others go on.
    void applyUpdates(const std::vector<ResolveField> &fields, const std::vector<ResolveChange> &changes,
                      std::vector<std::optional<DatabaseError>> *refusals = nullptr);

private:
    void checkReferences(const std::vector<ResolveField> &fields, const ResolveChange &change, Transaction &transaction);
    // The one table the fields' columns come from, ready for a statement.
    QString updateTable(const std::vector<ResolveField> &fields);
    SqlDataSet &m_dataSet; // not owned; must outlive the provider
    // Writes the changes; kept prepared, so that applies of the same kind of change (a post and
    // its apply, row after row) reuse the statement instead of preparing it again.
    std::unique_ptr<SqlQuery> m_resolver;
};

} // namespace prodmaster::access
