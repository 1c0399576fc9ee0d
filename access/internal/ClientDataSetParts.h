#pragma once

#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"
#include "access/internal/AggregateExpression.h"

#include <QByteArray>
#include <QVariant>

#include <atomic>
#include <optional>

namespace prodmaster::access {

// The parts of a client dataset that its source files share.

// Moves at every change of any row's pending change, so that a count of them knows when it
// is out of date.
inline std::atomic<quint64> rowStatusChanges{1};

struct ClientDataSet::Row
{
    enum Status : quint8 { Unmodified, Inserted, Modified };
    class StatusCell
    {
    public:
        operator Status() const { return m_value; }
        StatusCell &operator=(Status s)
        {
            m_value = s;
            rowStatusChanges.fetch_add(1, std::memory_order_relaxed);
            return *this;
        }

    private:
        Status m_value = Unmodified;
    };
    quint64 seq = 0;        // fetch order; also the row's bookmark
    QByteArray data;        // empty while a new row is not yet posted
    QByteArray original;    // values when read or last applied, kept once modified
    StatusCell status;
    quint64 changeSeq = 0;  // order of the first change, for the apply
};

struct ClientDataSet::Aggregate
{
    QString name;
    QString expressionText;
    QString displayFormat;
    std::optional<AggregateExpression> expression; // parsed when recounted
    QString error; // why the expression does not parse; reported on every read
    QVariant value;
};

// A value as a row stores it (see ClientDataSet::toStored).
QVariant storedFrom(FieldKind kind, int size, const QString &label, const QVariant &value, bool refuseLonger = false);

// One of the dataset's own refusals: the message the user reads, and for the log what the
// program asked of which dataset.
inline DatabaseError dataSetError(const QString &message, const QString &dataSet, const QString &what)
{
    DatabaseError e(message);
    e.setProgramDetail(
        QStringLiteral("dataset %1: %2").arg(dataSet.isEmpty() ? QStringLiteral("(unnamed)") : dataSet, what));
    return e;
}

inline bool isEditing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

} // namespace prodmaster::access
