/*
 * Keeps named totals over the rows in memory and works them out only when one is asked for.
 * addAggregate stores the expression as text. Changes to the rows set m_aggregatesDirty, and the
 * next aggregateValue has recomputeAggregates parse each expression and walk m_rows. An expression
 * that fails to parse does not disturb the others: its message stays with it until its own value
 * is asked for. aggregateText formats what aggregateValue returns.
 */
#include "access/ClientDataSet.h"
#include "access/internal/AggregateExpression.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowCodec.h"
#include "access/DatabaseError.h"

#include <algorithm>

namespace prodmaster::access {

// ---------------------------------------------------------------- aggregates

void ClientDataSet::addAggregate(const QString &name, const QString &expression, const QString &displayFormat)
{
    auto a = std::make_unique<Aggregate>();
    a->name = name;
    a->expressionText = expression;
    a->displayFormat = displayFormat;
    m_aggregates.push_back(std::move(a));
    markAggregatesDirty();
}

// Covers only the rows fetched so far; fetchPacket marks the totals dirty when more come in. An
// edit in progress lives in m_buffer, so a row counts with its last posted values.
void ClientDataSet::recomputeAggregates() const
{
    if (!m_aggregatesDirty)
        return;
    m_aggregatesDirty = false;
    for (const auto &a : m_aggregates) {
        // Parsed again on each recount: the fields it names may have changed since.
        a->expression.reset();
        a->error.clear();
        {
            try {
                // Unknown, calculated and Text fields give -1, since only stored numeric and
                // Boolean columns can be read from a row as a number.
                a->expression = AggregateExpression::parse(a->expressionText, [this](const QString &n) {
                    const Field *f = findField(n);
                    return f && !f->calculated && f->kind() != FieldKind::Text ? f->m_column : -1;
                });
            } catch (const DatabaseError &e) {
                a->error = e.message();
            }
        }
        if (!a->expression) {
            a->value = QVariant();
            continue;
        }
        double acc = 0;
        int count = 0;
        for (const RowPtr &row : m_rows) {
            // A row being inserted has no data until post().
            if (row->data.isEmpty())
                continue;
            const rowcodec::Reader r(row->data, m_storedCount);
            const auto v = a->expression->evaluate([&](int col) -> std::optional<double> {
                if (r.isNull(col))
                    return std::nullopt;
                for (const auto &f : m_fields)
                    if (!f->calculated && f->m_column == col)
                        switch (f->kind()) {
                        case FieldKind::Integer:
                            return double(r.integer(col));
                        case FieldKind::LargeInt:
                            return double(r.largeInt(col));
                        case FieldKind::Boolean:
                            return r.boolean(col) ? 1.0 : 0.0;
                        // Text was turned away by the resolver above, so what is left here is
                        // Float.
                        default:
                            return r.floating(col);
                        }
                return std::nullopt;
            });
            // A row without a value is skipped before the count: with 10, no value and 20, acc is
            // 30, count is 2 and Avg gives 15.
            if (!v)
                continue;
            switch (a->expression->function()) {
            case AggregateExpression::Function::Sum:
            case AggregateExpression::Function::Avg:
                acc += *v;
                break;
            case AggregateExpression::Function::Min:
                // The first value replaces the starting 0; otherwise Max over -5 and -3 would give
                // 0.
                acc = count == 0 ? *v : std::min(acc, *v);
                break;
            case AggregateExpression::Function::Max:
                acc = count == 0 ? *v : std::max(acc, *v);
                break;
            case AggregateExpression::Function::Count:
                break;
            }
            ++count;
        }
        // Count over no values is 0, while the other functions give a null value there.
        if (a->expression->function() == AggregateExpression::Function::Count)
            a->value = count;
        else if (count == 0)
            a->value = QVariant();
        else if (a->expression->function() == AggregateExpression::Function::Avg)
            a->value = acc / count;
        else
            a->value = acc;
    }
}

QVariant ClientDataSet::aggregateValue(const QString &name) const
{
    recomputeAggregates();
    for (const auto &a : m_aggregates)
        if (a->name.compare(name, Qt::CaseInsensitive) == 0) {
            if (!a->error.isEmpty())
                throw dataSetError(a->error, m_name, QStringLiteral("aggregate %1").arg(a->name));
            return a->value;
        }
    throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QString ClientDataSet::aggregateText(const QString &name) const
{
    const QVariant v = aggregateValue(name);
    // A null total shows as empty text, not as a formatted zero.
    if (v.isNull())
        return QString();
    for (const auto &a : m_aggregates)
        if (a->name.compare(name, Qt::CaseInsensitive) == 0)
            return formatNumber(v.toDouble(), a->displayFormat);
    return QString();
}

} // namespace prodmaster::access
