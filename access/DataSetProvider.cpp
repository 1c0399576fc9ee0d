/*
 * Opens a provider's SQL dataset and writes a client's logged changes back to the one table its
 * columns come from. A save goes through applyUpdates, which finds the table, turns each change
 * from stored row bytes into an INSERT, UPDATE or DELETE with bound values, checks the references
 * of inserts and updates, and executes the statement. The check and the write share one
 * transaction. The field list must be in the order of the stored rows, since field i is read as
 * value i of the row.
 */
#include "access/DataSetProvider.h"
#include "access/internal/RowCodec.h"
#include "access/DatabaseError.h"
#include "access/Logging.h"
#include "access/SqlDataSet.h"
#include "access/Transaction.h"

#include <QRegularExpression>

namespace prodmaster::access {

namespace {

// The QByteArray made for Text copies the bytes the view points at, so a bound value does not
// depend on the reader, which is out of scope by the time the values are bound.
QVariant storedValue(const rowcodec::Reader &r, int i, FieldKind kind)
{
    if (r.isNull(i))
        return QVariant();
    switch (kind) {
    case FieldKind::Text: {
        const std::string_view b = r.bytes(i);
        return QByteArray(b.data(), static_cast<qsizetype>(b.size())); // Big5 bytes as stored
    }
    case FieldKind::Integer:
        return r.integer(i);
    case FieldKind::Float:
        return r.floating(i);
    case FieldKind::LargeInt:
        return r.largeInt(i);
    case FieldKind::Boolean:
        return r.boolean(i);
    }
    return QVariant();
}

// Two nulls are equal, and a null differs from an empty text. Other values are compared as raw
// stored bytes, with no conversion in between.
bool sameStored(const rowcodec::Reader &a, const rowcodec::Reader &b, int i)
{
    if (a.isNull(i) != b.isNull(i))
        return false;
    return a.isNull(i) || a.bytes(i) == b.bytes(i);
}

// "col = :Wn" for every original value, "col IS NULL" for a null one.
QString whereAll(const std::vector<ResolveField> &fields, const rowcodec::Reader &original,
                 QList<QPair<QString, QVariant>> &binds)
{
    QStringList terms;
    const int n = static_cast<int>(fields.size());
    for (int i = 0; i < n; ++i) {
        // In SQL a comparison with null is never true, so only IS NULL can find the row.
        if (original.isNull(i)) {
            terms << fields[i].name + QStringLiteral(" IS NULL");
        } else {
            const QString p = QStringLiteral("W%1").arg(i);
            terms << QStringLiteral("%1 = :%2").arg(fields[i].name, p);
            binds.append({p, storedValue(original, i, fields[i].kind)});
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

// A table name as it goes into a statement: plain when it is an ordinary upper-case name,
// else quoted.
QString sqlName(const QString &name)
{
    // ORDERS passes as it is, while Order Items is put in quotes; a quote inside a name is
    // doubled.
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (plain.match(name).hasMatch())
        return name;
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

QString DataSetProvider::updateTable(const std::vector<ResolveField> &fields)
{
    // The server's own description of the columns says where each comes from; the statement's
    // text could name other tables in literals, comments or expressions.
    SqlQuery &q = m_dataSet.query();
    if (q.columns().isEmpty() && !m_dataSet.commandText.isEmpty()) {
        // Rows that did not come through this provider: the statement is only described.
        q.setSql(m_dataSet.commandText);
        q.describe();
    }
    QStringList tables;
    for (const ResolveField &f : fields) {
        const int col = q.columnIndex(f.name);
        if (col < 0)
            continue;
        const QString &relation = q.columns()[col].relation;
        // A column without a relation has no table to write to and does not count; columns of the
        // same table add it once.
        if (!relation.isEmpty() && !tables.contains(relation))
            tables << relation;
    }
    if (tables.isEmpty()) {
        DatabaseError e(QStringLiteral("找不到這份資料要寫入的資料表，修改無法儲存。"));
        e.setProgramDetail(QStringLiteral("no column of the statement comes from a table"));
        e.setContext(QStringLiteral("apply"), q.sql());
        throw e;
    }
    if (tables.size() > 1)
        throw DatabaseError(QStringLiteral("資料的欄位來自多個資料表（%1），無法決定要寫入哪一個。")
                                .arg(tables.join(QStringLiteral("、"))));
    return sqlName(tables.first());
}

void DataSetProvider::open(const QString &commandText, const QHash<QString, QVariant> &params)
{
    // An empty text keeps the dataset's present statement, and so does a given one while
    // allowCommandText is false.
    if (!commandText.isEmpty() && allowCommandText)
        m_dataSet.commandText = commandText;
    // The client's parameters replace the last open's: one it cleared must not be bound again.
    m_dataSet.params = params;
    m_dataSet.open();
}

SqlQuery &DataSetProvider::cursor() { return m_dataSet.query(); }

void DataSetProvider::close()
{
    m_dataSet.close();
}

// A reference passes without a query when its column is not among the fields, when the new value
// is null, or when an update leaves the value as it was. The first reference that fails throws,
// and the change is then not written.
void DataSetProvider::checkReferences(const std::vector<ResolveField> &fields, const ResolveChange &change,
                                      Transaction &transaction)
{
    const int n = static_cast<int>(fields.size());
    const rowcodec::Reader cur(change.current, n);
    for (const Reference &ref : references) {
        int at = -1;
        for (int i = 0; i < n && at < 0; ++i)
            if (fields[i].name.compare(ref.column, Qt::CaseInsensitive) == 0)
                at = i;
        if (at < 0 || cur.isNull(at))
            continue;
        if (change.kind == ResolveChange::Update) {
            const rowcodec::Reader orig(change.original, n);
            if (sameStored(cur, orig, at))
                continue; // what it referred to when read is not this change's business
        }
        // A query of its own leaves the dataset's cursor and the resolver's statement alone. A
        // result of 0 from exec is taken as no such key.
        SqlQuery check(m_dataSet.sqlConnection());
        check.setSql(QStringLiteral("select 1 from %1 where %2 = :K").arg(ref.table, ref.key));
        check.setParam(QStringLiteral("K"), storedValue(cur, at, fields[at].kind));
        if (check.exec(&transaction) == 0)
            throw DatabaseError(ref.message, QString(), 0, DatabaseError::Kind::ValueRefused);
    }
}

void DataSetProvider::applyUpdates(const std::vector<ResolveField> &fields, const std::vector<ResolveChange> &changes,
                                   std::vector<std::optional<DatabaseError>> *refusals)
{
    const QString table = updateTable(fields);
    const int n = static_cast<int>(fields.size());
    qCDebug(lcAccess).noquote() << "apply:" << changes.size() << "changes to" << table;

    Connection &connection = m_dataSet.sqlConnection();
    // Without refusals this one transaction spans every change; with them it stays empty and each
    // change opens its own below.
    std::optional<Transaction> whole;
    if (refusals)
        refusals->assign(changes.size(), std::nullopt);
    else
        whole.emplace(connection);
    if (!m_resolver)
        m_resolver = std::make_unique<SqlQuery>(connection);
    SqlQuery &q = *m_resolver;
    // The try block is the loop's body, so a caught refusal ends one change and the loop goes on
    // with the next. That change's own transaction has by then been destroyed without a commit.
    for (size_t at = 0; at < changes.size(); ++at) try {
        const ResolveChange &change = changes[at];
        std::optional<Transaction> own;
        if (refusals)
            own.emplace(connection);
        Transaction &transaction = refusals ? *own : *whole;
        QList<QPair<QString, QVariant>> binds;
        QString sql;
        if (change.kind == ResolveChange::Insert) {
            const rowcodec::Reader cur(change.current, n);
            QStringList cols, values;
            for (int i = 0; i < n; ++i) {
                if (cur.isNull(i))
                    continue; // the table's own default, as for a row typed elsewhere
                // Parameters are numbered by field, not by position in the list: with field 1
                // null, fields 0 and 2 give V0 and V2.
                const QString p = QStringLiteral("V%1").arg(i);
                cols << fields[i].name;
                values << u':' + p;
                binds.append({p, storedValue(cur, i, fields[i].kind)});
            }
            // A row of nulls leaves no columns to list, and an empty column list is not valid SQL.
            sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                 : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(u','), values.join(u','));
        } else if (change.kind == ResolveChange::Update) {
            const rowcodec::Reader cur(change.current, n), orig(change.original, n);
            QStringList sets;
            for (int i = 0; i < n; ++i) {
                if (sameStored(cur, orig, i))
                    continue;
                const QString p = QStringLiteral("S%1").arg(i);
                sets << QStringLiteral("%1 = :%2").arg(fields[i].name, p);
                binds.append({p, storedValue(cur, i, fields[i].kind)});
            }
            // Nothing differs, so there is no statement to run; the reference check and the row
            // count are skipped too, and the change counts as accepted.
            if (sets.isEmpty())
                continue;
            // S and W keep the new and the old value of one column apart. With ID 7, NAME changed
            // from A to B and NOTE null, the text is SET NAME = :S1 WHERE ID = :W0 AND NAME = :W1
            // AND NOTE IS NULL.
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")),
                                                                 whereAll(fields, orig, binds));
        } else {
            const rowcodec::Reader orig(change.original, n);
            sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, whereAll(fields, orig, binds));
        }
        if (change.kind != ResolveChange::Delete)
            checkReferences(fields, change, transaction);
        q.setSql(sql);
        // The parameter names vary from change to change, so those of the previous one are cleared
        // first.
        q.clearParams();
        for (const auto &[name, value] : binds)
            q.setParam(name, value);
        const int affected = q.exec(&transaction);
        // 0 means that no row still has all the original values, and 2 or more that several rows
        // are identical. The throw comes before the commit in both cases.
        if (change.kind != ResolveChange::Insert && affected != 1) {
            DatabaseError error(QStringLiteral("這筆資料已被其他使用者修改或刪除。"), QString(), 0,
                                DatabaseError::Kind::RowChanged);
            error.setContext(QStringLiteral("apply"), sql);
            throw error;
        }
        // The commit is inside the try, so a DatabaseError it raises is recorded as this change's
        // refusal.
        if (own)
            own->commit();
    } catch (const DatabaseError &e) {
        if (!refusals)
            throw;
        (*refusals)[at] = e;
    }
    // Reached only when no change threw, since without refusals the first error leaves the
    // function.
    if (whole)
        whole->commit();
}

} // namespace prodmaster::access
