/*
 * Keeps a table of rows in memory, packed as bytes, and lets callers walk, edit, sort, search,
 * save and load it while logging changes for a later apply. open fills m_rows from the provider's
 * cursor and later packets follow on demand; loadFromFile fills it from a file. Edits go into
 * m_buffer through setFieldValue, and post packs the buffer into the row. m_state decides what is
 * allowed, while m_cur, m_bof and m_eof together give the position. Moves first settle an open
 * edit through checkBrowseMode. applyUpdates sends the logged changes in the order the rows were
 * first changed.
 */
#include "access/ClientDataSet.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"
#include "access/DataSetProvider.h"
#include "access/internal/AggregateExpression.h"
#include "access/internal/RowCodec.h"
#include "access/Logging.h"
#include "access/SqlQuery.h"

#include <QLocale>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace prodmaster::access {

// Inserted rows carry just `data`, Modified ones also `original`; a row in m_deleted is marked
// Modified and is applied from its `original`. Rows are owned through pointers, so their addresses
// survive sorting and insertion, which m_editRow, m_insertReturn and indexOfRow rely on.
struct ClientDataSet::Row
{
    enum Status : quint8 { Unmodified, Inserted, Modified };
    quint64 seq = 0;        // fetch order; also the row's bookmark
    QByteArray data;        // empty while a new row is not yet posted
    QByteArray original;    // values when read or last applied, kept once modified
    Status status = Unmodified;
    quint64 changeSeq = 0;  // order of the first change, for the apply
};

// The parsed expression, the error and the value are results of the last recount in
// recomputeAggregates; the name and the two texts are what addAggregate was given.
struct ClientDataSet::Aggregate
{
    QString name;
    QString expressionText;
    QString displayFormat;
    std::optional<AggregateExpression> expression; // parsed when recounted
    QString error; // why the expression does not parse; reported on every read
    QVariant value;
};

namespace {

// A binary blob has no field kind of its own; only text, numbers and booleans come into a field.
QString columnKindName(const ColumnInfo &c)
{
    return c.binary ? QStringLiteral("Blob") : Field::kindName(c.kind);
}

// Being noreturn, it lets the callers go straight on to the conversion after the check, without an
// else branch.
[[noreturn]] void outOfRange(const QString &label, const QString &value, const QString &range)
{
    throw DatabaseError(QStringLiteral("「%1」超出%2可存放的範圍（%3）。").arg(value, label, range));
}

// A whole number for an integer field of `bits` bits: text is parsed, a double must be finite
// and round into the range; nothing wraps.
qint64 wholeNumber(const QVariant &value, int bits, const QString &label)
{
    // The limits are held as 64-bit values for both widths, so the comparisons below work on the
    // full value before storedFrom narrows it to 32 bits.
    const qint64 lo = bits == 32 ? qint64(INT_MIN) : LLONG_MIN;
    const qint64 hi = bits == 32 ? qint64(INT_MAX) : LLONG_MAX;
    const QString range = QStringLiteral("%1 至 %2").arg(lo).arg(hi);
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        bool ok = false;
        const qint64 v = s.toLongLong(&ok);
        // Digits too large for 64 bits also fail to parse. "99999999999999999999" is still a
        // number without point or exponent, so it is reported as out of range, while "12.5" and
        // "1e3" are reported as not being whole numbers.
        if (!ok) {
            bool isNumber = false;
            s.toDouble(&isNumber);
            if (isNumber && !s.contains(u'.') && !s.contains(u'e', Qt::CaseInsensitive))
                outOfRange(label, s, range);
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效整數。").arg(s, label));
        }
        if (v < lo || v > hi)
            outOfRange(label, s, range);
        return v;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            throw DatabaseError(QStringLiteral("%1不能存放非數值（NaN）。").arg(label));
        // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The range is tested after
        // rounding: for 32 bits 2147483647.4 passes and 2147483647.5 is refused. Infinity fails
        // the same test.
        const double r = std::round(d);
        // 2^63 is the first double past the 64-bit range; every double below it converts.
        if (!(r >= double(lo) && r < (bits == 32 ? double(hi) + 1 : 9223372036854775808.0)))
            outOfRange(label, QString::number(d, 'g', 17), range);
        return static_cast<qint64>(r);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt: {
        const quint64 v = value.toULongLong();
        // The comparison is made unsigned, before the cast, so a value above the signed range is
        // refused instead of turning negative.
        if (v > quint64(hi))
            outOfRange(label, QString::number(v), range);
        return static_cast<qint64>(v);
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default: {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效整數。").arg(value.toString(), label));
        if (v < lo || v > hi)
            outOfRange(label, QString::number(v), range);
        return v;
    }
    }
}

// A value as a row stores it (see ClientDataSet::toStored).
QVariant storedFrom(FieldKind kind, int size, const QString &label, const QVariant &value, bool refuseLonger = false)
{
    // Null stays null for every kind. Whether a field must have a value is not decided here but in
    // post, so a required field can be empty while it is being edited.
    if (value.isNull() || !value.isValid())
        return QVariant();
    const bool isText = value.typeId() == QMetaType::QString;
    // Blank text clears a number or boolean field: "  " becomes null rather than an error. Text
    // fields keep their blanks.
    if (isText && kind != FieldKind::Text && value.toString().trimmed().isEmpty())
        return QVariant();
    switch (kind) {
    case FieldKind::Text: {
        const QString s = value.toString();
        // Emptied text is stored as null, so the required check in post catches it and locate
        // finds it as an empty value.
        if (s.isEmpty())
            return QVariant();
        QByteArray bytes = big5::encode(s, label);
        // The size counts Big5 bytes, not characters. Three Chinese characters take 6 bytes: with
        // size 5 they are refused if refuseLonger is set, and otherwise cut to the 4 bytes of the
        // first two. A size of 0 means no limit.
        if (size > 0 && bytes.size() > size && refuseLonger)
            throw DatabaseError(QStringLiteral("%1只能存放 %2 個位元組，「%3」有 %4 個位元組，請重新輸入。")
                                    .arg(label)
                                    .arg(size)
                                    .arg(s)
                                    .arg(bytes.size()),
                                QString(), 0, DatabaseError::Kind::ValueRefused);
        if (size > 0 && bytes.size() > size) {
            bytes = big5::cut(bytes, size);
            // Cutting to nothing would store empty text for what was typed: refuse instead.
            if (bytes.isEmpty())
                throw DatabaseError(QStringLiteral("%1只能存放 %2 個位元組，放不下「%3」。")
                                        .arg(label)
                                        .arg(size)
                                        .arg(s.left(1)));
        }
        return bytes;
    }
    case FieldKind::Integer:
        return static_cast<qint32>(wholeNumber(value, 32, label));
    case FieldKind::LargeInt:
        return static_cast<qint64>(wholeNumber(value, 64, label));
    case FieldKind::Float: {
        double v = 0;
        if (isText) {
            const QString s = value.toString().trimmed();
            bool ok = false;
            // The C locale makes the point the decimal sign whatever the system settings are, so
            // "1.5" reads alike on every machine.
            v = QLocale::c().toDouble(s, &ok);
            if (!ok || !std::isfinite(v))
                throw DatabaseError(QStringLiteral("「%1」不是%2的有效數值。").arg(s, label));
            return v;
        }
        bool ok = false;
        v = value.toDouble(&ok);
        if (!ok)
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效數值。").arg(value.toString(), label));
        // A NaN row could never be found again to update or delete it.
        if (!std::isfinite(v))
            throw DatabaseError(QStringLiteral("%1不能存放非數值（NaN）或無限大。").arg(label));
        return v;
    }
    case FieldKind::Boolean: {
        // Just true, false, 1 and 0 are accepted, as text or as a number. Another number such as 2
        // is refused rather than taken for true.
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        if (isText) {
            const QString s = value.toString().trimmed();
            if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || s == QStringLiteral("1"))
                return true;
            if (s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || s == QStringLiteral("0"))
                return false;
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效是非值。").arg(s, label));
        }
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (!ok || (n != 0 && n != 1))
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效是非值。").arg(value.toString(), label));
        return n == 1;
    }
    }
    return QVariant();
}

// Bytes compare as unsigned values, and when one text is the start of the other the shorter comes
// first, so "AB" sorts before "ABC".
int compareBytes(std::string_view a, std::string_view b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool isEditing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

} // namespace

ClientDataSet::ClientDataSet(QString name) : m_name(std::move(name)) {}

ClientDataSet::~ClientDataSet() = default;

// ---------------------------------------------------------------- fields

Field *ClientDataSet::addField(const QString &name, FieldKind kind, int size, const QString &label, bool required)
{
    Field *f = appendField(name, kind, size, label, false);
    f->required = required;
    return f;
}

Field *ClientDataSet::addCalculatedField(const QString &name, FieldKind kind, int size, const QString &label)
{
    return appendField(name, kind, size, label, true);
}

// Stored and calculated fields are numbered apart: each kind has its own columns in a row.
Field *ClientDataSet::appendField(const QString &name, FieldKind kind, int size, const QString &label, bool calculated)
{
    // The rows of an open dataset are packed for the present number of stored columns; a field
    // added now would make the readers look for a column the rows do not have.
    if (active())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    auto f = std::make_unique<Field>(*this, name, kind, size);
    f->setDisplayLabel(label);
    f->calculated = calculated;
    // m_index is the place among all fields and m_column the place among fields of the same sort.
    // Stored A, calculated B and stored C get indexes 0, 1, 2 and columns 0, 0, 1.
    f->m_index = fieldCount();
    f->m_column = calculated ? m_calcCount++ : m_storedCount++;
    m_fields.push_back(std::move(f));
    fieldsChanged();
    return m_fields.back().get();
}

// Closing comes first because the rows can be read only with the fields they were packed for. The
// Field objects are destroyed, so pointers obtained from addField or findField must not be used
// afterwards.
void ClientDataSet::clearFields()
{
    close();
    m_fields.clear();
    m_storedCount = 0;
    m_calcCount = 0;
    fieldsChanged();
}

// Names are compared without regard to case and the first match wins. An unknown name gives null
// here, while fieldByName throws.
Field *ClientDataSet::findField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field *ClientDataSet::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

void ClientDataSet::addAggregate(const QString &name, const QString &expression, const QString &displayFormat)
{
    auto a = std::make_unique<Aggregate>();
    a->name = name;
    a->expressionText = expression;
    a->displayFormat = displayFormat;
    m_aggregates.push_back(std::move(a));
    markAggregatesDirty();
}

// Runs lazily, from the first read after something marked the totals dirty. One pass over the rows
// is made for each aggregate that parses; the others keep their error for aggregateValue to
// report.
void ClientDataSet::recomputeAggregates() const
{
    if (!m_aggregatesDirty)
        return;
    // The flag is cleared before the work, so an expression that does not parse is not tried again
    // at every read, just after the next change.
    m_aggregatesDirty = false;
    for (const auto &a : m_aggregates) {
        // Parsed again on each recount: the fields it names may have changed since.
        a->expression.reset();
        a->error.clear();
        {
            try {
                a->expression = AggregateExpression::parse(a->expressionText, [this](const QString &n) {
                    const Field *f = findField(n);
                    // Expressions can name stored, non-text fields only; an unknown, calculated or
                    // text field resolves to -1.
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
            // A new row that is not yet posted has no data and stays out of the totals. A row
            // being edited counts with the values it had at its last post.
            if (row->data.isEmpty())
                continue;
            const rowcodec::Reader r(row->data, m_storedCount);
            const auto v = a->expression->evaluate([&](int col) -> std::optional<double> {
                if (r.isNull(col))
                    return std::nullopt;
                // The expression knows column numbers, so the field is looked up again to choose
                // the reader. Text was turned away while parsing, which leaves Float for the
                // default branch.
                for (const auto &f : m_fields)
                    if (!f->calculated && f->m_column == col)
                        switch (f->kind()) {
                        case FieldKind::Integer:
                            return double(r.integer(col));
                        case FieldKind::LargeInt:
                            return double(r.largeInt(col));
                        case FieldKind::Boolean:
                            return r.boolean(col) ? 1.0 : 0.0;
                        default:
                            return r.floating(col);
                        }
                return std::nullopt;
            });
            // A row for which the expression gives no value is not counted either. With 10,
            // nothing and 20, the average is 30 / 2 = 15, not 30 / 3.
            if (!v)
                continue;
            switch (a->expression->function()) {
            case AggregateExpression::Function::Sum:
            case AggregateExpression::Function::Avg:
                acc += *v;
                break;
            case AggregateExpression::Function::Min:
                // The first value seeds the result. Starting from the 0 in `acc` would make the
                // minimum of 5 and 7 come out as 0.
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
        // Without any value a count is 0, but a sum, average, minimum or maximum is null, which
        // aggregateText shows as empty text.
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
            // A faulty expression throws only when its own aggregate is asked for; the others stay
            // readable.
            if (!a->error.isEmpty())
                throw DatabaseError(a->error);
            return a->value;
        }
    throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QString ClientDataSet::aggregateText(const QString &name) const
{
    const QVariant v = aggregateValue(name);
    if (v.isNull())
        return QString();
    for (const auto &a : m_aggregates)
        if (a->name.compare(name, Qt::CaseInsensitive) == 0)
            return formatNumber(v.toDouble(), a->displayFormat);
    return QString();
}

// ---------------------------------------------------------------- values

QVariant ClientDataSet::decodeStored(const Row &row, const Field &f) const
{
    // No data means a new row not yet posted, so its fields read as null instead of handing an
    // empty string to the reader.
    if (row.data.isEmpty())
        return QVariant();
    const rowcodec::Reader r(row.data, m_storedCount);
    const int c = f.m_column;
    if (r.isNull(c))
        return QVariant();
    switch (f.kind()) {
    case FieldKind::Text: {
        const std::string_view b = r.bytes(c);
        return big5::decode(b.data(), static_cast<qsizetype>(b.size()));
    }
    case FieldKind::Integer:
        return r.integer(c);
    case FieldKind::Float:
        return r.floating(c);
    case FieldKind::LargeInt:
        return r.largeInt(c);
    case FieldKind::Boolean:
        return r.boolean(c);
    }
    return QVariant();
}

// The edit buffer keeps text as Big5 bytes, which callers must not see; the other kinds are held
// in the same form in both places.
QVariant ClientDataSet::storedToPublic(const Field &f, const QVariant &stored) const
{
    if (stored.isNull())
        return QVariant();
    if (f.kind() == FieldKind::Text)
        return big5::decode(stored.toByteArray());
    return stored;
}

QVariant ClientDataSet::fieldValue(const Field &f)
{
    // The sources are tried in a fixed order: the proposed value while its own check runs,
    // calculated values, the row being calculated, the edit buffer, and last the packed current
    // row. OnValidate therefore sees the new value although the buffer still has the old one.
    if (&f == m_validating)
        return m_proposed;
    if (f.calculated) {
        // Inside OnCalcFields a calculated field reads back what the handler has set so far.
        // Calculating again here would call the handler from within itself.
        if (m_state == DataSetState::CalcFields)
            return m_calcValues[static_cast<size_t>(f.m_column)];
        if (m_cur < 0 || !active())
            return QVariant();
        calculate(m_cur);
        return m_calcValues[static_cast<size_t>(f.m_column)];
    }
    // While another row is being calculated its packed bytes are read. For the row being edited
    // the test falls through to the buffer, so calculated values follow what was just typed.
    if (m_state == DataSetState::CalcFields && m_calcRow >= 0 && !(m_calcRow == m_cur && m_editRow)) {
        return decodeStored(*m_rows[static_cast<size_t>(m_calcRow)], f);
    }
    if (m_editRow)
        return storedToPublic(f, m_buffer[static_cast<size_t>(f.m_column)]);
    if (m_cur < 0 || m_state == DataSetState::Inactive)
        return QVariant();
    return decodeStored(*m_rows[static_cast<size_t>(m_cur)], f);
}

QVariant ClientDataSet::oldFieldValue(const Field &f) const
{
    if (m_cur < 0 || f.calculated || !active())
        return QVariant();
    const Row &row = *m_rows[static_cast<size_t>(m_cur)];
    // Once a row was modified, the old value is the one last read or applied, even after several
    // posts. For other rows it is the posted data, which an edit in progress has not touched yet.
    if (row.status == Row::Modified) {
        Row old;
        old.data = row.original;
        return decodeStored(old, f);
    }
    return decodeStored(row, f);
}

QVariant ClientDataSet::toStored(const Field &f, const QVariant &value) const
{
    return storedFrom(f.kind(), f.size(), f.displayLabel(), value, f.refuseLonger);
}

// The value is converted, checked by OnValidate, put into the buffer and used to recalculate, and
// only then announced. A failure up to the recalculation leaves the buffer with the value it had.
void ClientDataSet::setFieldValue(Field &f, const QVariant &value)
{
    checkActive();
    if (f.calculated) {
        if (m_state != DataSetState::CalcFields)
            throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.displayLabel()));
        // The round trip through the stored form applies the same limits as for a stored field: an
        // Integer field set to 2.5 holds 3, and text longer than the size is cut or refused.
        m_calcValues[static_cast<size_t>(f.m_column)] = storedToPublic(f, toStored(f, value));
        return;
    }
    if (m_state == DataSetState::CalcFields)
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.displayLabel()));
    if (!isEditing(m_state))
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (f.readOnly)
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(f.displayLabel()));

    // Conversion comes before any state is changed, so a value that does not fit throws without
    // OnValidate having run.
    const QVariant stored = toStored(f, value);
    {
        // Restores the previous check on every way out, also when the handler throws. If
        // OnValidate of one field sets a second field, the check of the second runs nested, and
        // the first must then be the proposed one again.
        struct Guard
        {
            ClientDataSet *d;  // not owned: the dataset whose setter runs
            const Field *prev; // not owned: the field whose check was running before, or null
            QVariant prevValue;
            ~Guard()
            {
                d->m_validating = prev;
                d->m_proposed = prevValue;
            }
        } guard{this, m_validating, m_proposed};
        m_validating = &f;
        m_proposed = storedToPublic(f, stored);
        if (f.OnValidate)
            f.OnValidate(f);
    }
    if (!m_editRow)
        return; // the handler ended the edit itself
    const size_t column = static_cast<size_t>(f.m_column);
    // The old value and the old modified flag are kept until the recalculation has succeeded,
    // because its failure has to put both back.
    QVariant before = std::exchange(m_buffer[column], stored);
    const bool wasModified = std::exchange(m_modified, true);
    if (OnCalcFields && m_calcCount > 0) {
        // A value from which the record's calculated values cannot be made (a quantity of
        // 1e308 overflows the subtotal) is refused like any other, and the record keeps the
        // value it had: no row the grid could not show.
        try {
            // runCalcFields is called directly because calculate swallows errors, and here an
            // error must reach the catch below to refuse the value.
            runCalcFields(m_cur);
        } catch (...) {
            const QString why = currentExceptionText();
            m_buffer[column] = std::move(before);
            m_modified = wasModified;
            throw DatabaseError(QStringLiteral("%1不能是「%2」：%3")
                                    .arg(f.displayLabel(), value.toString(), why),
                                QString(), 0, DatabaseError::Kind::ValueRefused);
        }
    }
    // By now the buffer and the calculated values are up to date, so the handler can read other
    // fields and set them, which runs this method again for those fields.
    if (f.OnChange)
        f.OnChange(f);
    notifyRecordChanged(&f);
}

void ClientDataSet::runCalcFields(int rowIndex)
{
    // One set of calculated values serves the whole dataset and belongs to the row calculated
    // last, so readers call calculate directly before taking a value. Clearing it first keeps
    // values of another row from showing where the handler sets none.
    m_calcValues.assign(static_cast<size_t>(m_calcCount), QVariant());
    if (!OnCalcFields || m_calcCount == 0)
        return;
    // Both settings are undone even when the handler throws. Otherwise the dataset would stay in
    // CalcFields, where setFieldValue refuses stored fields and recNo reports the calculated row.
    const QScopedValueRollback state(m_state, DataSetState::CalcFields);
    const QScopedValueRollback row(m_calcRow, rowIndex);
    OnCalcFields(*this);
}

void ClientDataSet::calculate(int rowIndex)
{
    // Reading a row never fails: a value that cannot be calculated (numbers another program
    // stored whose product overflows) stays empty, and what was calculated before it is kept.
    try {
        runCalcFields(rowIndex);
    } catch (...) {
        qCWarning(lcAccess).noquote() << m_name << "row" << rowIndex + 1
                                      << "calculated fields failed:" << currentExceptionText();
    }
}

QByteArray ClientDataSet::encodeBuffer() const
{
    // The writer takes values one after another, without column numbers. That works because stored
    // fields get ascending column numbers in the order of m_fields, and a null must still be added
    // to keep the later columns in place.
    rowcodec::Writer w(m_storedCount);
    for (const auto &f : m_fields) {
        if (f->calculated)
            continue;
        const QVariant &v = m_buffer[static_cast<size_t>(f->m_column)];
        if (v.isNull()) {
            w.addNull();
            continue;
        }
        switch (f->kind()) {
        case FieldKind::Text: {
            const QByteArray b = v.toByteArray();
            w.addBytes(b.constData(), static_cast<size_t>(b.size()));
            break;
        }
        case FieldKind::Integer:
            w.addInteger(v.toInt());
            break;
        case FieldKind::Float:
            w.addFloat(v.toDouble());
            break;
        case FieldKind::LargeInt:
            w.addLargeInt(v.toLongLong());
            break;
        case FieldKind::Boolean:
            w.addBoolean(v.toBool());
            break;
        }
    }
    return w.finish();
}

void ClientDataSet::loadBuffer(const Row &row)
{
    // Reverses encodeBuffer. Columns left alone below stay null, which covers both null values and
    // a row without data.
    m_buffer.assign(static_cast<size_t>(m_storedCount), QVariant());
    if (row.data.isEmpty())
        return;
    const rowcodec::Reader r(row.data, m_storedCount);
    for (const auto &f : m_fields) {
        if (f->calculated)
            continue;
        const int c = f->m_column;
        if (r.isNull(c))
            continue;
        switch (f->kind()) {
        case FieldKind::Text: {
            const std::string_view b = r.bytes(c);
            // The view is copied, so the buffer owns its text and does not depend on the row's
            // bytes.
            m_buffer[static_cast<size_t>(c)] = QByteArray(b.data(), static_cast<qsizetype>(b.size()));
            break;
        }
        case FieldKind::Integer:
            m_buffer[static_cast<size_t>(c)] = r.integer(c);
            break;
        case FieldKind::Float:
            m_buffer[static_cast<size_t>(c)] = r.floating(c);
            break;
        case FieldKind::LargeInt:
            m_buffer[static_cast<size_t>(c)] = r.largeInt(c);
            break;
        case FieldKind::Boolean:
            m_buffer[static_cast<size_t>(c)] = r.boolean(c);
            break;
        }
    }
}

QVariant ClientDataSet::valueAt(int row, int field)
{
    const Field &f = *m_fields[static_cast<size_t>(field)];
    // The current row goes through fieldValue so that a grid shows what is being edited; other
    // rows are read from their packed data.
    if (row == m_cur)
        return fieldValue(f);
    if (row < 0 || row >= recordCount())
        return QVariant();
    if (f.calculated) {
        calculate(row);
        return m_calcValues[static_cast<size_t>(f.m_column)];
    }
    return decodeStored(*m_rows[static_cast<size_t>(row)], f);
}

QString ClientDataSet::displayTextAt(int row, int field)
{
    const Field &f = *m_fields[static_cast<size_t>(field)];
    const QVariant v = valueAt(row, field);
    if (v.isNull())
        return QString();
    // LargeInt skips the number format and goes through toString. formatNumber gets a double,
    // which is exact for whole numbers only up to 2^53.
    if (f.kind() == FieldKind::Float || (f.kind() == FieldKind::Integer && !f.displayFormat.isEmpty()))
        return formatNumber(v.toDouble(), f.displayFormat);
    return v.toString();
}

int ClientDataSet::recNo() const
{
    // Numbers start at 1, and 0 means there is no current row. Inside OnCalcFields the row being
    // calculated is reported, since m_cur does not move for it.
    if (m_state == DataSetState::CalcFields && m_calcRow >= 0)
        return m_calcRow + 1;
    return m_cur + 1;
}

// ---------------------------------------------------------------- open and fetch

void ClientDataSet::checkActive() const
{
    if (m_state == DataSetState::Inactive)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Starts an empty dataset that belongs to no statement: records are added by hand, and refresh
// later returns without doing anything.
void ClientDataSet::createDataSet()
{
    close();
    if (m_fields.empty())
        throw DatabaseError(QStringLiteral("Field definitions are missing"));
    m_fromProvider = false;
    // An earlier open may have replaced the text sizes with those of the table's columns, so the
    // declared ones are put back.
    for (const auto &f : m_fields)
        f->m_size = f->m_declaredSize;
    // With nothing left to fetch, moving past the end does not ask the provider for rows.
    m_allFetched = true;
    m_state = DataSetState::Browse;
    m_cur = -1;
    m_bof = m_eof = true;
    markAggregatesDirty();
    fieldsChanged();
    notifyActiveChanged();
    notifyDataSetChanged();
}

// Does nothing when already open. Otherwise it runs the statement, matches fields to columns,
// fetches the first packet and lets finishOpen announce it; a failure in the matching or fetching
// ends closed again.
void ClientDataSet::open()
{
    if (active())
        return;
    fire(BeforeOpen);
    if (!m_provider)
        throw DatabaseError(QStringLiteral("Missing data provider or data packet"));
    m_provider->open(commandText, m_params);
    try {
        SqlQuery &cursor = m_provider->cursor();
        const QVector<ColumnInfo> &columns = cursor.columns();
        // Without declared fields one is made for each column. m_dynamicFields remembers this, so
        // that close drops them and another statement can bring other columns.
        if (m_fields.empty()) {
            m_dynamicFields = true;
            for (const ColumnInfo &c : columns)
                addField(c.name, c.kind, c.kind == FieldKind::Text ? c.size : 0);
        }
        // Maps a stored column to its place in the result, as fields may be fewer than the columns
        // and in another order. For columns code, name, price and fields price, code it becomes 2,
        // 0.
        m_columnMap.assign(static_cast<size_t>(m_storedCount), -1);
        for (const auto &f : m_fields) {
            if (f->calculated)
                continue;
            const int col = cursor.columnIndex(f->fieldName());
            if (col < 0)
                throw DatabaseError(QStringLiteral("Field '%1' not found").arg(f->displayLabel()));
            const ColumnInfo &column = columns[col];
            // The kinds must match exactly, since readRow picks the cursor call by the field's
            // kind without looking at the column again.
            if (f->kind() != column.kind || column.binary)
                throw DatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                        .arg(f->displayLabel(), Field::kindName(f->kind()), columnKindName(column)));
            m_columnMap[static_cast<size_t>(f->m_column)] = col;
            // The column's own width: a value read is never cut, and what is typed or set
            // may take as much as the table holds.
            if (f->kind() == FieldKind::Text)
                f->m_size = columns[col].size > 0 ? columns[col].size : f->m_declaredSize;
        }
        m_fromProvider = true;
        m_allFetched = false;
        m_state = DataSetState::Browse; // rows can arrive now
        // A packetRecords of 0 or less fetches everything at once.
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    } catch (...) {
        // The state goes back to closed before the error travels on. Fields made from the columns
        // are dropped too, or the next open would take them for declared ones.
        dropHeldRows();
        m_provider->close();
        m_rows.clear();
        m_state = DataSetState::Inactive;
        m_allFetched = true;
        if (m_dynamicFields) {
            m_fields.clear();
            m_storedCount = m_calcCount = 0;
            m_dynamicFields = false;
        }
        fieldsChanged();
        throw;
    }
    finishOpen();
}

// The first row current, and everyone told, once the rows of an open or a load are in.
void ClientDataSet::finishOpen()
{
    // With rows the position is at the beginning and not at the end; an empty dataset has both
    // flags set and m_cur at -1. m_rows must be complete and sorted before this runs.
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    markAggregatesDirty();
    fieldsChanged();
    notifyActiveChanged();
    notifyDataSetChanged();
    fire(AfterOpen);
    if (!m_rows.empty())
        fire(AfterScroll);
}

// One row from the cursor, in the stored layout.
ClientDataSet::RowPtr ClientDataSet::readRow(SqlQuery &cursor, rowcodec::Writer &w)
{
    // The caller passes one writer for many rows and it is emptied here, so a row cannot inherit
    // columns from the one before.
    w.reset();
    for (const auto &f : m_fields) {
        if (f->calculated)
            continue;
        const int col = m_columnMap[static_cast<size_t>(f->m_column)];
        if (cursor.isNull(col)) {
            w.addNull();
            continue;
        }
        switch (f->kind()) {
        case FieldKind::Text: {
            // Text is taken over as raw bytes, without a trip through QString; decoding waits
            // until a field is read, which keeps long fetches cheap.
            const std::string_view t = cursor.text(col);
            w.addBytes(t.data(), t.size());
            break;
        }
        case FieldKind::Integer:
            w.addInteger(static_cast<qint32>(cursor.integer(col)));
            break;
        case FieldKind::Float:
            w.addFloat(cursor.floating(col));
            break;
        case FieldKind::LargeInt:
            w.addLargeInt(cursor.integer(col));
            break;
        case FieldKind::Boolean:
            w.addBoolean(cursor.integer(col) != 0);
            break;
        }
    }
    auto row = std::make_unique<Row>();
    // The number grows with every row and is not reused after a refresh, so bookmarks taken before
    // a refresh do not point at a different row later.
    row->seq = m_nextSeq++;
    row->data = w.finish();
    return row;
}

// Returns how many rows were added. It gives 0 at the end, without a provider, and while another
// fetch or a sort in steps has m_fetching set, so a progress handler cannot start a second read of
// the same cursor.
int ClientDataSet::fetchPacket(int count)
{
    if (m_allFetched || !m_provider || m_fetching)
        return 0;
    SqlQuery &cursor = m_provider->cursor();
    // After the last fetched row was deleted the position may stand one past the end.
    const Row *current = m_cur >= 0 && m_cur < recordCount() ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    const bool ordered = !m_order.empty();
    const size_t firstNew = m_rows.size();
    QScopedValueRollback busy(m_fetching, true);
    rowcodec::Writer w(m_storedCount);
    int fetched = 0;
    // Rows read ahead by a long fetch that was cancelled come first.
    for (; fetched < count && m_heldNext < m_heldRows.size(); ++fetched)
        m_rows.push_back(std::move(m_heldRows[m_heldNext++]));
    // m_heldNext counts the held rows already handed over. The list is freed once the last one is
    // taken, not row by row.
    if (m_heldNext == m_heldRows.size()) {
        m_heldRows.clear();
        m_heldNext = 0;
    }
    while (fetched < count) {
        if (!m_heldRows.empty())
            break;
        // m_cursorDone says that readAhead already met the end, so the cursor is not asked again.
        // The provider is closed as soon as the last row is in, not just when the dataset closes.
        if (m_cursorDone || !cursor.next()) {
            m_allFetched = true;
            m_cursorDone = false;
            m_provider->close();
            break;
        }
        m_rows.push_back(readRow(cursor, w));
        ++fetched;
    }
    if (ordered && m_rows.size() > firstNew) {
        // Rows fetched later take their places in the order in force: sort the packet and
        // merge it in (rowLess ends on the fetch sequence, so the order is total).
        const auto less = [this](const RowPtr &a, const RowPtr &b) { return rowLess(*a, *b); };
        const auto mid = m_rows.begin() + static_cast<std::ptrdiff_t>(firstNew);
        std::sort(mid, m_rows.end(), less);
        std::inplace_merge(m_rows.begin(), mid, m_rows.end(), less);
        // Merging can put new rows in front of the current one, so its place is found again by its
        // address.
        if (current)
            m_cur = indexOfRow(current);
    }
    if (fetched > 0)
        markAggregatesDirty();
    return fetched;
}

// Fetches packet by packet until the row exists or the data ends. With packets of 100 and 100 rows
// present, asking for row 250 fetches two more, up to 300. The result tells whether the row is
// there.
bool ClientDataSet::fetchTo(int row)
{
    while (row >= recordCount() && !m_allFetched)
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    return row < recordCount();
}

void ClientDataSet::dropHeldRows()
{
    m_heldRows.clear();
    m_heldNext = 0;
    m_cursorDone = false;
    // The new number tells a readAhead or a sort waiting in its progress handler that the rows it
    // was working on are gone.
    ++m_openGeneration;
}

void ClientDataSet::fetchAll()
{
    if (m_allFetched || !m_provider || m_fetching)
        return;
    // With a progress handler the rest is first read aside; fetchPacket then moves those rows over
    // in one step and finds the cursor done. A cancel leaves readAhead before that, so m_rows is
    // unchanged.
    if (OnFetchProgress)
        readAhead();
    fetchPacket(INT_MAX);
}

// Reads the rest of the cursor into the held rows, asking between rows whether to go on. The
// rows wait aside until all are in, so that a cancel leaves the dataset exactly as it was; the
// next fetch takes them first.
void ClientDataSet::readAhead()
{
    QScopedValueRollback busy(m_fetching, true);
    const auto held = [this] { return static_cast<int>(m_heldRows.size() - m_heldNext); };
    // The closing call is made on every way out, by cancel or error as well, so that a progress
    // window can be taken down. The number is the count of rows waiting aside.
    const auto finished = qScopeGuard([&] { OnFetchProgress(held(), true); });
    const quint64 generation = m_openGeneration;
    SqlQuery &cursor = m_provider->cursor();
    rowcodec::Writer w(m_storedCount);
    int read = 0;
    while (!m_cursorDone) {
        if (!cursor.next()) {
            m_cursorDone = true;
            break;
        }
        m_heldRows.push_back(readRow(cursor, w));
        // Asking every 256 rows keeps the handler's cost small next to the reading. Rows read
        // before a cancel stay held, and fetchPacket hands them out first.
        if (++read % 256 == 0) {
            const bool goOn = OnFetchProgress(held(), false);
            // What ran meanwhile may have closed or reopened the dataset.
            if (!goOn || generation != m_openGeneration)
                abortSilently();
        }
    }
}

// Compares addresses, so it finds a row wherever sorting has put it. Null or a row no longer in
// the list gives -1.
int ClientDataSet::indexOfRow(const Row *row) const
{
    if (!row)
        return -1;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

// An edit in progress and unapplied changes are dropped, not posted or sent. BeforeClose still
// sees the dataset whole; the remaining notifications run when it is already closed and empty.
void ClientDataSet::close()
{
    if (!active())
        return;
    fire(BeforeClose);
    const bool wasEditing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    m_state = DataSetState::Inactive;
    m_editRow = nullptr;
    m_buffer.clear();
    m_modified = false;
    m_rows.clear();
    m_deleted.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_allFetched = true;
    dropHeldRows();
    if (m_provider)
        m_provider->close();
    // Fields made from the columns go with the rows, while declared fields stay for the next open.
    // Here m_rows is already empty, so no row is left that was packed for the dropped fields.
    if (m_dynamicFields) {
        m_fields.clear();
        m_storedCount = m_calcCount = 0;
        m_dynamicFields = false;
    }
    fieldsChanged();
    markAggregatesDirty();
    if (wasEditing)
        notifyEditingChanged();
    notifyActiveChanged();
    fire(AfterClose);
}

// ---------------------------------------------------------------- navigation

void ClientDataSet::checkBrowseMode()
{
    checkActive();
    if (!isEditing(m_state))
        return;
    // This can run code that changes fields or even ends the edit, so the state is tested again
    // before it decides between post and cancel.
    notifyUpdateData();
    if (!isEditing(m_state))
        return;
    // An untouched edit is cancelled instead of posted. This also removes a new row that holds
    // nothing but its defaults, since beginInsert clears the flag after OnNewRecord.
    if (m_modified)
        post();
    else
        cancel();
}

void ClientDataSet::first()
{
    checkBrowseMode();
    fire(BeforeScroll);
    if (m_rows.empty()) {
        m_bof = m_eof = true;
        return;
    }
    m_cur = 0;
    // Only an explicit move to the beginning, or a failed step past it, sets this flag; next and
    // prior clear it even when they land on the first row.
    m_bof = true;
    m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

void ClientDataSet::last()
{
    checkBrowseMode();
    // The rest is fetched before BeforeScroll, so a cancelled fetch leaves the position alone and
    // fires no scroll event.
    fetchAll();
    fire(BeforeScroll);
    if (m_rows.empty()) {
        m_bof = m_eof = true;
        return;
    }
    m_cur = recordCount() - 1;
    m_eof = true;
    m_bof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

// Stepping past the last row keeps the current row and sets m_eof. A loop that steps until the end
// flag is set therefore handles each row once, the last one included.
void ClientDataSet::next()
{
    checkBrowseMode();
    fire(BeforeScroll);
    if (m_cur < 0 || !fetchTo(m_cur + 1)) {
        // No row moved, but the flags changed (a row is there, so it is no longer at the
        // beginning): controls that enable on them must hear.
        const bool changed = !m_eof || (m_cur >= 0 && m_bof);
        m_eof = true;
        if (m_cur >= 0)
            m_bof = false;
        if (changed)
            notifyDataSetChanged();
        return;
    }
    ++m_cur;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

void ClientDataSet::prior()
{
    checkBrowseMode();
    fire(BeforeScroll);
    // No fetching is needed here: rows come from the cursor in order from the start, so whatever
    // lies before the current row is already in memory.
    if (m_cur <= 0) {
        const bool changed = !m_bof || (m_cur >= 0 && m_eof);
        m_bof = true;
        if (m_cur >= 0)
            m_eof = false;
        if (changed)
            notifyDataSetChanged();
        return;
    }
    --m_cur;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

// Returns the distance really moved. With 5 rows and m_cur at 3, moving by 4 aims at 7, stops at
// 4, returns 1 and sets m_eof. Forward moves fetch as many packets as they need.
int ClientDataSet::moveBy(int distance)
{
    checkBrowseMode();
    if (distance == 0)
        return 0;
    fire(BeforeScroll);
    if (m_rows.empty())
        return 0; // nothing to move to: only BeforeScroll
    int target = m_cur + distance;
    bool hitEnd = false;
    if (distance > 0) {
        if (!fetchTo(target)) {
            target = recordCount() - 1;
            hitEnd = true;
        }
    } else if (target < 0) {
        target = 0;
        hitEnd = true;
    }
    const int moved = target - m_cur;
    m_cur = target;
    m_bof = hitEnd && distance < 0;
    m_eof = hitEnd && distance > 0;
    if (moved != 0 || hitEnd)
        notifyDataSetChanged();
    if (moved != 0)
        fire(AfterScroll);
    return moved;
}

void ClientDataSet::moveTo(int row)
{
    checkActive();
    const Row *target = row >= 0 && row < recordCount() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
    // A row past the last one, once everything is fetched, is ignored without an error, and an
    // open edit is left as it is.
    if (!target && !fetchTo(row))
        return;
    if (!target)
        target = m_rows[static_cast<size_t>(row)].get();
    checkBrowseMode(); // may post (reorder) or cancel a new row (shift)
    // The row is remembered by its address because settling the edit can shift the numbers. If the
    // target itself was a new row that got cancelled, the nearest remaining number is used.
    int index = indexOfRow(target);
    if (index < 0)
        index = std::min(row, recordCount() - 1);
    if (index == m_cur || index < 0)
        return;
    fire(BeforeScroll);
    m_cur = index;
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
}

// The fetch sequence serves as the bookmark, so it still names the same row after sorting; 0
// stands for no row.
ClientDataSet::Bookmark ClientDataSet::bookmark() const
{
    return m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)]->seq : 0;
}

// Only rows already in memory are searched, so a record not yet fetched is reported as missing.
int ClientDataSet::indexOfBookmark(Bookmark b) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->seq == b)
            return static_cast<int>(i);
    return -1;
}

ClientDataSet::Bookmark ClientDataSet::bookmarkAt(int row) const
{
    return row >= 0 && row < recordCount() ? m_rows[static_cast<size_t>(row)]->seq : 0;
}

bool ClientDataSet::bookmarkValid(Bookmark b) const { return b != 0 && indexOfBookmark(b) >= 0; }

bool ClientDataSet::gotoBookmark(Bookmark b)
{
    const int i = indexOfBookmark(b);
    if (i < 0)
        return false;
    moveTo(i);
    return true;
}

// ---------------------------------------------------------------- editing

void ClientDataSet::beginInsert(bool atEnd)
{
    checkBrowseMode();
    if (readOnly)
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    fire(BeforeInsert);
    // An appended row has to stand behind the last record, so the rest is fetched before its
    // position is worked out.
    if (atEnd)
        fetchAll();
    fire(BeforeScroll);
    const bool wasBof = m_bof, wasEof = m_eof;
    // Remembered by address, because the new row shifts the numbers behind it; cancel goes back to
    // this row.
    m_insertReturn = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    auto row = std::make_unique<Row>();
    row->seq = m_nextSeq++;
    Row *raw = row.get();
    // insert places the row before the current one, or at 0 when there is none. It has a bookmark
    // from the start but no data until post.
    const int pos = atEnd ? recordCount() : std::max(m_cur, 0);
    m_rows.insert(m_rows.begin() + pos, std::move(row));
    m_cur = pos;
    m_editRow = raw;
    m_buffer.assign(static_cast<size_t>(m_storedCount), QVariant());
    m_state = DataSetState::Insert;
    m_modified = false;
    if (atEnd) {
        m_bof = false;
        m_eof = true;
    }
    // Controls learn of the new state before OnNewRecord sets its defaults.
    notifyEditingChanged();
    try {
        // A throwing handler undoes the insert completely: the edit is ended before the row is
        // erased, so m_editRow does not point at a destroyed row, and position and flags go back
        // to what they were.
        fire(OnNewRecord);
    } catch (...) {
        endEdit();
        m_rows.erase(m_rows.begin() + indexOfRow(raw));
        m_cur = m_insertReturn ? indexOfRow(m_insertReturn) : (m_rows.empty() ? -1 : 0);
        m_bof = wasBof;
        m_eof = wasEof;
        notifyEditingChanged();
        throw;
    }
    m_modified = false; // defaults do not count as a change
    notifyDataSetChanged();
    fire(AfterInsert);
    fire(AfterScroll);
}

void ClientDataSet::insert()
{
    checkActive();
    beginInsert(false);
}

void ClientDataSet::append()
{
    checkActive();
    beginInsert(true);
}

void ClientDataSet::edit()
{
    checkActive();
    if (isEditing(m_state))
        return;
    // With no record to edit, an insert is begun instead, so a control can start typing in an
    // empty dataset.
    if (m_rows.empty()) {
        insert();
        return;
    }
    if (readOnly)
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    fire(BeforeEdit);
    Row *row = m_rows[static_cast<size_t>(m_cur)].get();
    // The buffer is filled before the state changes, and the row's own data is left alone until
    // post; cancel therefore has nothing to copy back.
    loadBuffer(*row);
    m_editRow = row;
    m_state = DataSetState::Edit;
    m_modified = false;
    notifyEditingChanged();
    fire(AfterEdit);
}

// Ends the editing state without telling anyone and without touching the row. Callers send the
// notifications once the rows and m_cur are consistent again.
void ClientDataSet::endEdit()
{
    m_state = DataSetState::Browse;
    m_editRow = nullptr;
    m_buffer.clear();
    m_modified = false;
}

// An error in BeforePost, the required check or the packing leaves the dataset editing with what
// was typed, since the row and the state change only after them.
void ClientDataSet::post()
{
    checkActive();
    if (!isEditing(m_state))
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    notifyUpdateData();
    if (!isEditing(m_state))
        return;
    fire(BeforePost);
    // Checked after BeforePost, so the handler may still fill in a required field such as a number
    // drawn late.
    for (const auto &f : m_fields)
        if (f->required && !f->calculated && m_buffer[static_cast<size_t>(f->m_column)].isNull())
            throw DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->displayLabel()));

    Row *row = m_editRow;
    const QByteArray data = encodeBuffer();
    // The first change decides how the row is logged. An inserted row stays Inserted through later
    // edits and keeps its place in the log; a modified one keeps the `original` and changeSeq of
    // its first post.
    if (m_state == DataSetState::Insert) {
        row->status = Row::Inserted;
        row->changeSeq = m_nextChange++;
    } else if (row->status == Row::Unmodified) {
        row->original = row->data;
        row->status = Row::Modified;
        row->changeSeq = m_nextChange++;
    }
    row->data = data;
    endEdit();
    if (!m_order.empty()) {
        // The posted row moves to its sorted place and stays current.
        const int at = indexOfRow(row);
        // The row is taken out before the search, because upper_bound needs the remaining rows to
        // be in order and this one may no longer be where its new keys belong.
        RowPtr taken = std::move(m_rows[static_cast<size_t>(at)]);
        m_rows.erase(m_rows.begin() + at);
        auto pos = std::upper_bound(m_rows.begin(), m_rows.end(), *taken,
                                    [this](const Row &a, const RowPtr &b) { return rowLess(a, *b); });
        // Worked out before the insertion, which may invalidate the iterator.
        m_cur = static_cast<int>(pos - m_rows.begin());
        m_rows.insert(pos, std::move(taken));
    }
    m_bof = m_eof = false;
    markAggregatesDirty();
    notifyEditingChanged();
    notifyDataSetChanged();
    fire(AfterPost);
}

// For an edit the buffer is simply dropped, as the row was not touched. For an insert the new row
// is removed and the earlier current row taken up again; if that is gone, the row now at the same
// place is used.
void ClientDataSet::cancel()
{
    if (!isEditing(m_state))
        return;
    fire(BeforeCancel);
    const bool wasInsert = m_state == DataSetState::Insert;
    if (wasInsert) {
        fire(BeforeScroll);
        const int at = indexOfRow(m_editRow);
        endEdit();
        m_rows.erase(m_rows.begin() + at);
        m_cur = m_insertReturn ? indexOfRow(m_insertReturn) : -1;
        if (m_cur < 0 && !m_rows.empty())
            m_cur = std::min(at, recordCount() - 1);
    } else {
        endEdit();
    }
    m_bof = m_eof = m_rows.empty();
    notifyEditingChanged();
    notifyDataSetChanged();
    fire(AfterCancel);
    if (wasInsert)
        fire(AfterScroll);
}

void ClientDataSet::deleteRecord()
{
    checkActive();
    // A new row that was never posted is not in the log, so deleting it means cancelling it,
    // without BeforeDelete or AfterDelete.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (readOnly)
        throw DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    // BeforeDelete runs on the record as it is: when it refuses (a guard, a No), an edit in
    // progress stays with what was typed. Its handler reads the stored values with oldValue().
    fire(BeforeDelete);
    if (m_state == DataSetState::Edit) {
        endEdit();
        notifyEditingChanged();
        notifyDataSetChanged();
    }
    fire(BeforeScroll);
    RowPtr row = std::move(m_rows[static_cast<size_t>(m_cur)]);
    m_rows.erase(m_rows.begin() + m_cur);
    // A row inserted since the last apply is unknown to the database and is simply destroyed.
    // Others move to m_deleted; one already modified keeps its first `original`, which is what the
    // database still holds, and its place in the log.
    if (row->status != Row::Inserted) {
        if (row->status == Row::Unmodified) {
            row->original = row->data;
            row->changeSeq = m_nextChange++;
        }
        row->status = Row::Modified;
        m_deleted.push_back(std::move(row));
    }
    // After the last fetched row was deleted, a further packet may supply the next one. If there
    // is none, the position steps back, and it becomes -1 when no row is left.
    if (m_cur >= recordCount() && !fetchTo(m_cur))
        m_cur = recordCount() - 1;
    m_bof = m_eof = m_rows.empty();
    markAggregatesDirty();
    notifyDataSetChanged();
    fire(AfterDelete);
    fire(AfterScroll);
}

// ---------------------------------------------------------------- change log

int ClientDataSet::changeCount() const
{
    // A new row still being typed is not counted, because its status stays Unmodified until post.
    int n = static_cast<int>(m_deleted.size());
    for (const RowPtr &r : m_rows)
        if (r->status != Row::Unmodified)
            ++n;
    return n;
}

// Settles an open edit, collects the log and returns the number of refused changes. With maxErrors
// at 0 an error is thrown on instead, and the log then stays complete.
int ClientDataSet::applyUpdates(int maxErrors)
{
    checkBrowseMode();
    m_applyErrors.clear();
    struct Entry
    {
        quint64 seq;
        ResolveChange change;
        Row *row; // not owned: a row of m_rows or m_deleted, kept while the apply runs
    };
    std::vector<Entry> log;
    for (const RowPtr &r : m_rows) {
        // An insert carries just the new data, an update both versions and a deletion just the old
        // one.
        if (r->status == Row::Inserted)
            log.push_back({r->changeSeq, {ResolveChange::Insert, {}, r->data}, r.get()});
        else if (r->status == Row::Modified)
            log.push_back({r->changeSeq, {ResolveChange::Update, r->original, r->data}, r.get()});
    }
    for (const RowPtr &r : m_deleted)
        log.push_back({r->changeSeq, {ResolveChange::Delete, r->original, {}}, r.get()});
    // An empty log returns before the provider is needed, so the call is harmless on a dataset
    // that has none.
    if (log.empty())
        return 0;
    if (!m_provider)
        throw DatabaseError(QStringLiteral("Missing data provider or data packet"));
    // The order of first change matters where rows depend on each other: if one record was deleted
    // and then another inserted with the same key, the deletion has to go first.
    std::sort(log.begin(), log.end(), [](const Entry &a, const Entry &b) { return a.seq < b.seq; });
    std::vector<ResolveChange> changes;
    changes.reserve(log.size());
    // The changes move into their own list, but the index stays common: log[i], changes[i] and
    // refusals[i] describe the same row.
    for (Entry &e : log)
        changes.push_back(std::move(e.change));
    std::vector<ResolveField> fields;
    for (const auto &f : m_fields)
        if (!f->calculated)
            fields.push_back({f->fieldName(), f->kind()});
    if (maxErrors == 0) {
        m_provider->applyUpdates(fields, changes);
        // Reached only if the provider did not throw; just then may the present values count as
        // what the database holds.
        mergeChangeLog();
        return 0;
    }

    // One by one: what the database took leaves the log, what it refused stays as it is.
    std::vector<std::optional<DatabaseError>> refusals;
    m_provider->applyUpdates(fields, changes, &refusals);
    std::vector<const Row *> applied;
    for (size_t i = 0; i < log.size(); ++i) {
        Row *row = log[i].row;
        if (refusals[i]) {
            const UpdateStatus status = changes[i].kind == ResolveChange::Insert   ? UpdateStatus::Inserted
                                        : changes[i].kind == ResolveChange::Update ? UpdateStatus::Modified
                                                                                   : UpdateStatus::Deleted;
            // The error is tied to the row by its bookmark, so it still belongs to the right row
            // after a sort.
            m_applyErrors.append({row->seq, status, *refusals[i]});
            continue;
        }
        row->status = Row::Unmodified;
        row->original.clear();
        row->changeSeq = 0;
        applied.push_back(row);
    }
    // Applied deletions are destroyed only here, after the loop, because log holds plain pointers
    // to these rows. Refused ones stay in m_deleted for the next apply.
    std::erase_if(m_deleted, [&](const RowPtr &r) {
        return std::find(applied.begin(), applied.end(), r.get()) != applied.end();
    });
    return static_cast<int>(m_applyErrors.size());
}

UpdateStatus ClientDataSet::updateStatusAt(int row) const
{
    if (row < 0 || row >= recordCount())
        return UpdateStatus::Unmodified;
    switch (m_rows[static_cast<size_t>(row)]->status) {
    case Row::Inserted:
        return UpdateStatus::Inserted;
    case Row::Modified:
        return UpdateStatus::Modified;
    default:
        return UpdateStatus::Unmodified;
    }
}

const ClientDataSet::ApplyError *ClientDataSet::applyErrorAt(int row) const
{
    // An unmodified row reports no error even if one is recorded: it was reverted since, and the
    // refusal no longer concerns it.
    if (row < 0 || row >= recordCount() || m_rows[static_cast<size_t>(row)]->status == Row::Unmodified)
        return nullptr;
    const Bookmark b = m_rows[static_cast<size_t>(row)]->seq;
    for (const ApplyError &e : m_applyErrors)
        if (e.row == b)
            return &e;
    return nullptr;
}

UpdateStatus ClientDataSet::updateStatus() const
{
    // The row itself is still marked Unmodified until post, so a new record has to be recognised
    // by the state.
    if (isEditing(m_state) && m_state == DataSetState::Insert)
        return UpdateStatus::Inserted;
    return active() ? updateStatusAt(m_cur) : UpdateStatus::Unmodified;
}

void ClientDataSet::revertRecord()
{
    checkActive();
    if (isEditing(m_state))
        cancel();
    if (m_cur < 0)
        return;
    Row *row = m_rows[static_cast<size_t>(m_cur)].get();
    if (row->status == Row::Inserted) {
        // The database does not know this row, so undoing its insertion means removing it; the
        // following row takes its place, or the new last row if it was the last.
        m_rows.erase(m_rows.begin() + m_cur);
        if (m_cur >= recordCount())
            m_cur = recordCount() - 1;
        m_bof = m_eof = m_rows.empty();
    } else if (row->status == Row::Modified) {
        // Goes back to the values last read or applied, across all posts since then, not just the
        // latest one.
        row->data = row->original;
        row->original.clear();
        row->status = Row::Unmodified;
        row->changeSeq = 0;
        if (!m_order.empty()) {
            // Back to the place its stored values sort to, still current.
            RowPtr taken = std::move(m_rows[static_cast<size_t>(m_cur)]);
            m_rows.erase(m_rows.begin() + m_cur);
            auto pos = std::upper_bound(m_rows.begin(), m_rows.end(), *taken,
                                        [this](const Row &a, const RowPtr &b) { return rowLess(a, *b); });
            m_cur = static_cast<int>(pos - m_rows.begin());
            m_rows.insert(pos, std::move(taken));
        }
    } else {
        return;
    }
    markAggregatesDirty();
    notifyDataSetChanged();
}

// Drops the logged deletions without applying them; the rows do not come back and later applies do
// not mention them.
void ClientDataSet::forgetDeletions() { m_deleted.clear(); }

// Declares the present values to be the unmodified ones, which empties the log without changing
// any data. The old versions are gone after this, so it must run only once the changes are stored
// or meant to be kept.
void ClientDataSet::mergeChangeLog()
{
    for (const RowPtr &r : m_rows) {
        r->status = Row::Unmodified;
        r->original.clear();
        r->changeSeq = 0;
    }
    m_deleted.clear();
}

void ClientDataSet::cancelUpdates()
{
    checkActive();
    if (isEditing(m_state))
        cancel();
    // Used below only to compare addresses, so it does not matter that the row may be erased in
    // the next step; the search then gives -1 and the first row becomes current.
    const Row *current = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    std::erase_if(m_rows, [](const RowPtr &r) { return r->status == Row::Inserted; });
    for (const RowPtr &r : m_rows)
        if (r->status == Row::Modified) {
            r->data = r->original;
            r->original.clear();
            r->status = Row::Unmodified;
        }
    for (RowPtr &r : m_deleted) {
        r->data = r->original;
        r->original.clear();
        r->status = Row::Unmodified;
        m_rows.push_back(std::move(r));
    }
    m_deleted.clear();
    // Restored deletions were added at the end and are sorted back. Without an order the fetch
    // sequence decides: with rows 1, 2, 3 and 2 deleted, the list is 1, 3, 2 here and 1, 2, 3
    // afterwards.
    sortRows();
    m_cur = indexOfRow(current);
    if (m_cur < 0)
        m_cur = m_rows.empty() ? -1 : 0;
    m_bof = m_eof = m_rows.empty();
    markAggregatesDirty();
    notifyDataSetChanged();
}

void ClientDataSet::refresh()
{
    checkBrowseMode();
    // Reading again replaces the rows, which would lose logged changes, so they must be applied or
    // cancelled first.
    if (changeCount() > 0)
        throw DatabaseError(QStringLiteral("Must apply updates before refreshing data"));
    if (!m_fromProvider || !m_provider)
        return;
    fire(BeforeRefresh);
    // The packed bytes serve to recognise the current record afterwards, since the rows get new
    // sequence numbers and no key is known. It is found only if none of its stored values changed.
    const QByteArray currentData = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)]->data : QByteArray();
    const int oldPos = m_cur;
    dropHeldRows();
    m_provider->close();
    m_rows.clear();
    m_cur = -1;
    try {
        m_provider->open(commandText, m_params);
        m_allFetched = false;
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    } catch (...) {
        // The statement failed again: the list is empty, and the controls must show it so
        // rather than rows that are gone.
        m_provider->close();
        m_rows.clear();
        m_allFetched = true;
        m_bof = m_eof = true;
        markAggregatesDirty();
        notifyDataSetChanged();
        throw;
    }
    // The current row may now lie past the first packet: fetch on until it turns up.
    size_t scanned = 0;
    while (m_cur < 0 && !currentData.isEmpty()) {
        // Without an order new packets are added at the end, so only the new part is searched.
        // With one they are merged anywhere, and the search starts over.
        for (size_t i = m_order.empty() ? scanned : 0; i < m_rows.size(); ++i)
            if (m_rows[i]->data == currentData) {
                m_cur = static_cast<int>(i);
                break;
            }
        scanned = m_rows.size();
        if (m_cur >= 0 || m_allFetched)
            break;
        fetchPacket(packetRecords > 0 ? packetRecords : INT_MAX);
    }
    if (m_cur < 0 && !m_rows.empty()) {
        fetchTo(oldPos);
        // If the record is not found, the old position is kept as far as it exists: from 7, with 5
        // rows left, it becomes 4.
        m_cur = std::clamp(oldPos, 0, recordCount() - 1);
    }
    m_bof = m_eof = m_rows.empty();
    markAggregatesDirty();
    notifyDataSetChanged();
    fire(AfterRefresh);
}

// ---------------------------------------------------------------- order and locate

bool ClientDataSet::rowLess(const Row &a, const Row &b) const
{
    // A row without posted data has no keys, so it is placed by its fetch sequence alone.
    if (!a.data.isEmpty() && !b.data.isEmpty()) {
        const rowcodec::Reader ra(a.data, m_storedCount), rb(b.data, m_storedCount);
        for (const auto &[fieldIndex, desc] : m_order) {
            const Field &f = *m_fields[static_cast<size_t>(fieldIndex)];
            const int c = f.m_column;
            int cmp = 0;
            const bool na = ra.isNull(c), nb = rb.isNull(c);
            if (na || nb) {
                cmp = na == nb ? 0 : (na ? -1 : 1); // nulls first
            } else if (f.kind() == FieldKind::Text) {
                cmp = compareBytes(ra.bytes(c), rb.bytes(c)); // Big5 code order
            } else if (f.kind() == FieldKind::Integer) {
                const qint32 x = ra.integer(c), y = rb.integer(c);
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            } else if (f.kind() == FieldKind::LargeInt) {
                const qint64 x = ra.largeInt(c), y = rb.largeInt(c);
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            } else if (f.kind() == FieldKind::Boolean) {
                cmp = int(ra.boolean(c)) - int(rb.boolean(c));
            } else {
                const double x = ra.floating(c), y = rb.floating(c);
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            }
            // Descending reverses the whole comparison, so nulls come last there. The fallback to
            // the sequence is not reversed.
            if (cmp != 0)
                return desc ? cmp > 0 : cmp < 0;
        }
    }
    return a.seq < b.seq; // equal keys keep their fetch order
}

// The order of rowLess with each row's keys read once, not decoded again at every comparison:
// that made a title-click sort of 100,000 products take most of a second.
void ClientDataSet::sortRows(bool yielding)
{
    const size_t n = m_rows.size(), k = m_order.size();
    if (n < 2)
        return;
    // One sort key of one row; which member is filled depends on the field's kind. `text` points
    // into the row's own bytes, so the rows must stay unchanged until the sort is finished.
    struct Part
    {
        std::string_view text;
        quint64 prefix = 0; // the text's first 8 bytes, big-endian, zero-padded: most comparisons end here
        qint64 whole = 0;
        double real = 0;
        bool null = false;
    };
    // With many rows the sort runs in steps, the progress handler asked between them, so that
    // the window paints (and Cancel works) through a sort of 100,000 rows; rows move only at the
    // end, so a cancel leaves them as they were.
    constexpr size_t chunk = 8192;
    const bool inSteps = yielding && OnFetchProgress && n > chunk;
    // Marks a sort in steps as a running fetch, so that the progress handler cannot add rows under
    // it. A value already set by the caller is kept.
    QScopedValueRollback busy(m_fetching, m_fetching || inSteps);
    const quint64 generation = m_openGeneration;
    const auto finished = qScopeGuard([&] {
        if (inSteps)
            OnFetchProgress(static_cast<int>(n), true);
    });
    // After the handler returns, the rows may have been closed, reopened or changed in number.
    // Going on would then follow views into freed bytes, so the sort stops before touching them.
    const auto step = [&] {
        const bool goOn = OnFetchProgress(static_cast<int>(n), false);
        if (!goOn || generation != m_openGeneration || m_rows.size() != n)
            abortSilently();
    };
    // The keys lie in one flat list: key j of row r is at r * k + j. With two order fields, the
    // keys of row 3 are at 6 and 7.
    std::vector<Part> parts(n * k);
    std::vector<quint64> seqs(n);
    std::vector<char> hasData(n);
    for (size_t r = 0; r < n; ++r) {
        if (inSteps && r % chunk == chunk - 1)
            step();
        const Row &row = *m_rows[r];
        seqs[r] = row.seq;
        hasData[r] = !row.data.isEmpty();
        if (!hasData[r])
            continue;
        const rowcodec::Reader reader(row.data, m_storedCount);
        for (size_t j = 0; j < k; ++j) {
            const Field &f = *m_fields[static_cast<size_t>(m_order[j].first)];
            const int c = f.m_column;
            Part &p = parts[r * k + j];
            p.null = reader.isNull(c);
            if (p.null)
                continue;
            if (f.kind() == FieldKind::Text) {
                p.text = reader.bytes(c);
                // "AB" gives 0x4142000000000000. Comparing two such numbers equals comparing the
                // first 8 bytes in order; texts with equal prefixes go on to compareBytes, which
                // also separates a short text from one padded alike.
                for (size_t b = 0; b < 8; ++b)
                    p.prefix = p.prefix << 8 | (b < p.text.size() ? static_cast<unsigned char>(p.text[b]) : 0u);
            } else if (f.kind() == FieldKind::Integer) {
                p.whole = reader.integer(c);
            } else if (f.kind() == FieldKind::LargeInt) {
                p.whole = reader.largeInt(c);
            } else if (f.kind() == FieldKind::Boolean) {
                p.whole = reader.boolean(c);
            } else {
                p.real = reader.floating(c);
            }
        }
    }
    std::vector<FieldKind> kinds(k);
    for (size_t j = 0; j < k; ++j)
        kinds[j] = m_fields[static_cast<size_t>(m_order[j].first)]->kind();
    // Must give the same order as rowLess, because fetchPacket merges and post searches with
    // rowLess in rows sorted here. A rule changed in one place has to change in the other.
    const auto less = [&](quint32 a, quint32 b) {
        if (hasData[a] && hasData[b]) {
            for (size_t j = 0; j < k; ++j) {
                const Part &x = parts[a * k + j], &y = parts[b * k + j];
                int cmp = 0;
                if (x.null || y.null)
                    cmp = x.null == y.null ? 0 : (x.null ? -1 : 1); // nulls first
                else if (kinds[j] == FieldKind::Text)
                    cmp = x.prefix != y.prefix ? (x.prefix < y.prefix ? -1 : 1) : compareBytes(x.text, y.text);
                else if (kinds[j] == FieldKind::Integer || kinds[j] == FieldKind::LargeInt || kinds[j] == FieldKind::Boolean)
                    cmp = x.whole < y.whole ? -1 : (x.whole > y.whole ? 1 : 0);
                else
                    cmp = x.real < y.real ? -1 : (x.real > y.real ? 1 : 0);
                if (cmp != 0)
                    return m_order[j].second ? cmp > 0 : cmp < 0;
            }
        }
        return seqs[a] < seqs[b];
    };
    // Row numbers are sorted instead of the rows, so m_rows stays untouched until the order is
    // complete.
    std::vector<quint32> order(n);
    for (size_t r = 0; r < n; ++r)
        order[r] = static_cast<quint32>(r);
    if (!inSteps) {
        std::stable_sort(order.begin(), order.end(), less);
    } else {
        // Sorts runs of 8192 and then merges them in pairs. For 20000 rows the runs start at 0,
        // 8192 and 16384; the first pass leaves two runs of 16384 and 3616, and the second pass
        // joins them.
        for (size_t lo = 0; lo < n; lo += chunk) {
            std::stable_sort(order.begin() + lo, order.begin() + std::min(n, lo + chunk), less);
            step();
        }
        // Merge passes; the handler is asked every 2 * chunk rows written, also inside one
        // merge (the last pass of a million rows merges two halves of half a million).
        std::vector<quint32> merged(n);
        for (size_t width = chunk; width < n; width *= 2) {
            size_t sinceStep = 0;
            for (size_t lo = 0; lo < n; lo += 2 * width) {
                const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
                size_t i = lo, j = mid, out = lo;
                while (i < mid && j < hi) {
                    // Bounds a stretch by what is left until the next progress call and by the
                    // shorter remaining side, so a step is due at the end of a stretch and not
                    // tested for every row.
                    const size_t stop = out + std::min(2 * chunk - sinceStep, std::min(mid - i, hi - j));
                    const size_t before = out;
                    while (out < stop && i < mid && j < hi)
                        merged[out++] = less(order[j], order[i]) ? order[j++] : order[i++]; // stable: ties from the left
                    sinceStep += out - before;
                    if (sinceStep >= 2 * chunk) {
                        step();
                        sinceStep = 0;
                    }
                }
                // One side is used up at this point, so at most one of the two copies below moves
                // anything.
                sinceStep += (mid - i) + (hi - j); // the tails, copied
                const auto tail = std::copy(order.begin() + i, order.begin() + mid, merged.begin() + out);
                std::copy(order.begin() + j, order.begin() + hi, tail);
                if (sinceStep >= 2 * chunk) {
                    step();
                    sinceStep = 0;
                }
            }
            // The finished pass becomes the input of the next, and the old list is reused as
            // scratch space.
            order.swap(merged);
        }
    }
    std::vector<RowPtr> sorted;
    sorted.reserve(n);
    // Only the owning pointers move, so addresses of rows stay valid. m_cur is not adjusted here;
    // callers find their row again with indexOfRow.
    for (const quint32 r : order)
        sorted.push_back(std::move(m_rows[r]));
    m_rows = std::move(sorted);
}

// Takes pairs of field index and descending flag. On a closed dataset the order is just noted and
// applies to the rows fetched later; on an open one the rest is fetched and sorted at once.
void ClientDataSet::setOrder(std::vector<std::pair<int, bool>> order)
{
    if (active()) {
        checkBrowseMode();
        fetchAll(); // first: a cancelled fetch leaves the order as it was
    }
    std::vector<std::pair<int, bool>> previous = std::exchange(m_order, std::move(order));
    if (!active())
        return;
    // The current record is kept through the sort by its address, so the same row stays current at
    // a new number.
    const Row *current = m_cur >= 0 ? m_rows[static_cast<size_t>(m_cur)].get() : nullptr;
    try {
        sortRows(true);
    } catch (...) {
        m_order = std::move(previous); // a cancelled sort leaves the order as it was
        throw;
    }
    m_cur = indexOfRow(current);
    notifyDataSetChanged();
}

const Field *ClientDataSet::orderField(const QString &name) const
{
    const Field *f = fieldByName(name);
    // Rows keep no calculated values to sort by.
    if (f->calculated)
        throw DatabaseError(QStringLiteral("無法依計算欄位「%1」排序。").arg(f->displayLabel()));
    return f;
}

// "city; name" becomes two ascending keys. The names are resolved before setOrder, so an unknown
// or calculated field throws with the old order still in force.
void ClientDataSet::setIndexFieldNames(const QString &names)
{
    std::vector<std::pair<int, bool>> order;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts))
        order.push_back({orderField(n.trimmed())->index(), false});
    setOrder(std::move(order));
    // Set only after setOrder succeeded. Just one of the two texts is kept, and loadFromFile uses
    // it to rebuild the order for new fields.
    m_indexFieldNames = names;
    m_indexName.clear();
}

void ClientDataSet::setIndexName(const QString &name)
{
    std::vector<std::pair<int, bool>> order;
    // An empty name leaves the list of keys empty, which returns the rows to their fetch order.
    if (!name.isEmpty()) {
        const IndexDef *def = nullptr;
        for (const IndexDef &d : std::as_const(m_indexDefs))
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                def = &d;
        if (!def)
            throw DatabaseError(QStringLiteral("Index '%1' not found").arg(name));
        for (const QString &n : def->fields) {
            bool desc = false;
            // A field is sorted descending if the index also lists it in descFields; the names are
            // compared without regard to case.
            for (const QString &d : def->descFields)
                desc = desc || d.compare(n, Qt::CaseInsensitive) == 0;
            order.push_back({orderField(n)->index(), desc});
        }
    }
    setOrder(std::move(order));
    m_indexFieldNames.clear();
    m_indexName = name;
}

// Looks for the first row, counted from the top and not from the current one, that matches every
// named field. Without a match the position stays where it was and false is returned.
bool ClientDataSet::locate(const QString &fieldNames, const QVariantList &values, LocateOptions options)
{
    checkBrowseMode();
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    std::vector<const Field *> fields;
    for (const QString &n : names)
        fields.push_back(fieldByName(n.trimmed()));
    const Qt::CaseSensitivity cs = (options & LocateCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options & LocatePartialKey;

    const auto matches = [&](int row) {
        for (size_t k = 0; k < fields.size(); ++k) {
            // A field without a value of its own in the list is searched for as null.
            const QVariant want = k < static_cast<size_t>(values.size()) ? values[static_cast<qsizetype>(k)] : QVariant();
            const QVariant have = valueAt(row, fields[k]->index());
            const bool wantNull = want.isNull() || (want.typeId() == QMetaType::QString && want.toString().isEmpty());
            if (wantNull) {
                // An empty wanted value matches null. With a partial key it also matches any text,
                // as every text starts with nothing.
                if (!have.isNull() && !(partial && fields[k]->kind() == FieldKind::Text))
                    return false;
                continue;
            }
            if (have.isNull())
                return false;
            if (fields[k]->kind() == FieldKind::Text) {
                const QString h = have.toString(), w = want.toString();
                if (partial ? !h.startsWith(w, cs) : h.compare(w, cs) != 0)
                    return false;
            } else if (fields[k]->kind() == FieldKind::LargeInt || fields[k]->kind() == FieldKind::Boolean) {
                bool ok = false;
                // Compared as whole numbers, because a double cannot tell 9007199254740993 from
                // 9007199254740992.
                const qint64 w = want.toLongLong(&ok);
                if (!ok || have.toLongLong() != w)
                    return false;
            } else {
                bool ok = false;
                // Both sides are compared as doubles for exact equality; a wanted value that is no
                // number matches no row.
                const double w = want.toDouble(&ok);
                if (!ok || have.toDouble() != w)
                    return false;
            }
        }
        return true;
    };

    fire(BeforeScroll);
    const auto firstMatch = [&] {
        for (int i = 0; i < recordCount(); ++i)
            if (matches(i))
                return i;
        return -1;
    };
    int found = firstMatch();
    if (found < 0 && !m_allFetched) {
        // Not among the fetched rows: fetch the rest, which may also sort before them.
        fetchAll();
        found = firstMatch();
    }
    if (found < 0)
        return false;
    m_cur = found;
    // The flags are cleared even if the match is the first or the last row, as with any direct
    // move.
    m_bof = m_eof = false;
    notifyDataSetChanged();
    fire(AfterScroll);
    return true;
}

// ---------------------------------------------------------------- files

void ClientDataSet::saveToFile(const QString &path)
{
    checkActive();
    DataSetFileContent content;
    std::vector<const Field *> stored;
    for (const auto &f : m_fields) {
        if (f->calculated)
            continue;
        // The file holds text, 32-bit integers and doubles only.
        if (f->kind() == FieldKind::LargeInt || f->kind() == FieldKind::Boolean)
            throw DatabaseError(QStringLiteral("無法儲存資料集檔案「%1」：欄位%2的型別（%3）無法存入資料集檔案。")
                                    .arg(path, f->displayLabel(), Field::kindName(f->kind())));
        stored.push_back(f.get());
        content.fields.push_back({f->fieldName(), f->kind(), f->size()});
    }
    for (const IndexDef &d : m_indexDefs)
        content.indexes.push_back({d.name, d.fields, d.descFields});
    // Must come before recordCount() is taken for the file, or only the rows fetched so far would
    // be saved.
    fetchAll();
    // Row by row from the stored bytes: no second copy of every row on the way to the file.
    saveDataSetFile(path, content, recordCount(), [&](qsizetype r, DataSetFileRowWriter &w) {
        const Row &row = *m_rows[static_cast<size_t>(r)];
        // Saving does not post. The current row is read through valueAt, so values typed so far go
        // into the file while the edit stays open.
        if (r == m_cur || row.data.isEmpty()) {
            // The record being edited as its fields show it; a row with no stored values.
            for (const Field *f : stored) {
                const QVariant v = valueAt(static_cast<int>(r), f->index());
                if (v.isNull())
                    w.null();
                else if (f->kind() == FieldKind::Integer)
                    w.integer(v.toInt());
                else if (f->kind() == FieldKind::Float)
                    w.floating(v.toDouble());
                else
                    w.text(v.toString());
            }
            return;
        }
        const rowcodec::Reader reader(row.data, m_storedCount);
        for (const Field *f : stored) {
            const int c = f->m_column;
            if (reader.isNull(c)) {
                w.null();
            } else if (f->kind() == FieldKind::Integer) {
                w.integer(reader.integer(c));
            } else if (f->kind() == FieldKind::Float) {
                w.floating(reader.floating(c));
            } else {
                const std::string_view b = reader.bytes(c);
                w.text(big5::decode(b.data(), static_cast<qsizetype>(b.size())));
            }
        }
    });
}

void ClientDataSet::loadFromFile(const QString &path)
{
    // Everything is read and converted before the dataset is touched: a file that fails
    // leaves it as it was.
    struct Target
    {
        QString name;
        FieldKind kind;
        int size;
        QString label;
        int source; // the file's field
    };
    // Fields that came from an earlier statement or file count as none: the new file brings its
    // own.
    const bool dynamic = m_fields.empty() || m_dynamicFields;
    DataSetFileContent layout;
    std::vector<Target> targets;
    std::vector<RowPtr> rows;
    rowcodec::Writer w(0);
    // Counted in a local copy, so m_nextSeq moves on only when the whole file was read.
    quint64 seq = m_nextSeq;
    readDataSetFile(
        path,
        [&](const DataSetFileContent &l) {
            layout = l;
            if (dynamic) {
                for (qsizetype i = 0; i < l.fields.size(); ++i) {
                    const DataSetFileField &f = l.fields[i];
                    targets.push_back({f.name, f.kind, f.size, f.name, static_cast<int>(i)});
                }
            } else {
                // Persistent fields take their values from the file's field of the same name.
                for (const auto &f : m_fields) {
                    if (f->calculated)
                        continue;
                    int source = -1;
                    for (qsizetype i = 0; i < l.fields.size(); ++i)
                        if (l.fields[i].name.compare(f->fieldName(), Qt::CaseInsensitive) == 0)
                            source = static_cast<int>(i);
                    if (source < 0)
                        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(f->displayLabel()));
                    // No statement decides the width here: the declared one holds.
                    targets.push_back({f->fieldName(), f->kind(), f->declaredSize(), f->displayLabel(), source});
                }
            }
            // The number of columns is known only after the layout was read, so the empty writer
            // from above is replaced before the first row is packed.
            w = rowcodec::Writer(static_cast<int>(targets.size()));
        },
        [&](const DataSetFileRow &values) {
            w.reset();
            for (const Target &t : targets) {
                if (values.isNull(t.source)) {
                    w.addNull();
                    continue;
                }
                QVariant v;
                // The value is read by the file's kind and converted to the field's kind
                // afterwards, as the two may differ for declared fields.
                switch (layout.fields[t.source].kind) {
                case FieldKind::Integer: v = values.integer(t.source); break;
                case FieldKind::Float: v = values.floating(t.source); break;
                case FieldKind::Text: v = values.text(t.source); break;
                case FieldKind::LargeInt:
                case FieldKind::Boolean: break; // not kinds of a file
                }
                // Applies the same rules as typed input: 2.5 from the file becomes 3 in an Integer
                // field, and text too long for the field is cut. A value that cannot be converted
                // throws while the dataset is still unchanged.
                const QVariant stored = storedFrom(t.kind, t.size, t.label, v);
                if (stored.isNull()) {
                    w.addNull();
                    continue;
                }
                switch (t.kind) {
                case FieldKind::Text: {
                    const QByteArray b = stored.toByteArray();
                    w.addBytes(b.constData(), static_cast<size_t>(b.size()));
                    break;
                }
                case FieldKind::Integer: w.addInteger(stored.toInt()); break;
                case FieldKind::Float: w.addFloat(stored.toDouble()); break;
                case FieldKind::LargeInt: w.addLargeInt(stored.toLongLong()); break;
                case FieldKind::Boolean: w.addBoolean(stored.toBool()); break;
                }
            }
            auto row = std::make_unique<Row>();
            row->seq = seq++;
            row->data = w.finish();
            rows.push_back(std::move(row));
        });

    // From here on the old content is given up. Closing also makes addField possible again and
    // drops fields that came from a statement.
    close();
    if (dynamic) {
        m_fields.clear();
        m_storedCount = m_calcCount = 0;
        fieldsChanged();
        for (const Target &t : targets)
            addField(t.name, t.kind, t.size);
        // Set after the fields are added, so that the next close or load drops them again.
        m_dynamicFields = true;
    } else {
        for (const auto &f : m_fields)
            f->m_size = f->m_declaredSize;
    }
    m_indexDefs.clear();
    // The index definitions of the file replace the earlier ones, before the order below is looked
    // up by its index name.
    for (const DataSetFileIndex &d : layout.indexes)
        m_indexDefs.push_back({d.name, d.fields, d.descFields});
    if (dynamic && !m_order.empty()) {
        // The order named fields of the last layout: take it up again by name, or drop it.
        try {
            // The dataset is closed at this point, so these calls just resolve the names and note
            // the order; the rows are sorted further down, once they are in place.
            if (!m_indexName.isEmpty())
                setIndexName(m_indexName);
            else
                setIndexFieldNames(m_indexFieldNames);
        } catch (const DatabaseError &) {
            m_order.clear();
            m_indexName.clear();
            m_indexFieldNames.clear();
        }
    }
    // The rows come in unmodified, so loading a file leaves nothing to apply.
    m_rows = std::move(rows);
    m_nextSeq = seq;
    m_buffer.clear();
    m_fromProvider = false;
    m_allFetched = true;
    m_state = DataSetState::Browse;
    // The file's rows come in the order they were saved, so an order in force is applied before
    // finishOpen makes the first row current.
    if (!m_order.empty())
        sortRows();
    finishOpen();
}

} // namespace prodmaster::access
