/*
 * Defines a dataset's fields and reads and writes their values. A row keeps its stored fields
 * packed in one byte array, while the record being edited is unpacked into m_buffer and packed
 * again by encodeBuffer. A read therefore picks its source by state: the value under validation,
 * the edit buffer, the packed row, or m_calcValues, which holds the calculated fields of one row
 * at a time. A write is converted, validated, put in the buffer and tried against the calculated
 * fields before change handlers run.
 */
#include "access/ClientDataSet.h"
#include "access/internal/ClientDataSetParts.h"
#include "access/internal/RowCodec.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/Logging.h"

#include <QScopedValueRollback>

#include <atomic>
#include <utility>

namespace prodmaster::access {

ClientDataSet::ClientDataSet(QString name) : m_name(std::move(name)) {}

// The first number given is 1, so 0 can stand for "not counted yet", as the initial
// m_pendingRowsVersion does. Relaxed order is enough because only uniqueness matters.
quint64 ClientDataSet::nextRowsVersion()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Defined here because the class header only declares Row and Aggregate, and unique_ptr needs the
// complete types to delete them.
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
    // Rows are packed and read by the number of stored columns, so a field added while rows exist
    // would no longer match them.
    if (active())
        throw dataSetError(QStringLiteral("資料開啟時不能再加入欄位「%1」。").arg(label.isEmpty() ? name : label),
                           m_name, QStringLiteral("field %1 added while open").arg(name));
    auto f = std::make_unique<Field>(*this, name, kind, size);
    f->setDisplayLabel(label);
    f->calculated = calculated;
    // Both numbers are taken before the field joins the list. Adding stored A, calculated B and
    // stored C gives m_index 0, 1, 2 and m_column 0, 0, 1.
    f->m_index = fieldCount();
    f->m_column = calculated ? m_calcCount++ : m_storedCount++;
    m_fields.push_back(std::move(f));
    fieldsChanged();
    return m_fields.back().get();
}

void ClientDataSet::clearFields()
{
    // Closes first, while the fields that describe the rows still exist. Every Field pointer
    // handed out earlier is dead after the clear.
    close();
    m_fields.clear();
    m_storedCount = 0;
    m_calcCount = 0;
    fieldsChanged();
}

// Ignores case and returns the first match in the order of adding, or null when there is none.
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

// ---------------------------------------------------------------- values

QVariant ClientDataSet::decodeStored(const Row &row, const Field &f) const
{
    // A row with no packed bytes reads as null in every field; the Reader is not given an empty
    // array.
    if (row.data.isEmpty())
        return QVariant();
    const rowcodec::Reader r(row.data, m_storedCount);
    const int c = f.m_column;
    if (r.isNull(c))
        return QVariant();
    switch (f.kind()) {
    case FieldKind::Text: {
        // The view points into the row's own bytes; decode builds a new string, so the result does
        // not depend on the row.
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

// Turns a value in buffer form into what callers see. Text is held as Big5 bytes there, so it
// comes back as it will be stored, including any cut at the field width.
QVariant ClientDataSet::storedToPublic(const Field &f, const QVariant &stored) const
{
    if (stored.isNull())
        return QVariant();
    if (f.kind() == FieldKind::Text)
        return big5::decode(stored.toByteArray());
    return stored;
}

// The order of the tests matters. The field under validation comes first, because the buffer still
// holds its old value while OnValidate runs.
QVariant ClientDataSet::fieldValue(const Field &f)
{
    if (&f == m_validating)
        return m_proposed;
    if (f.calculated) {
        // OnCalcFields may read a calculated field it has already set. Calculating again here
        // would call the handler from within itself without end.
        if (m_state == DataSetState::CalcFields)
            return m_calcValues[static_cast<size_t>(f.m_column)];
        if (m_cur < 0 || !active())
            return QVariant();
        // Calculated afresh on each read, because m_calcValues may hold the results of another
        // row.
        calculate(m_cur);
        return m_calcValues[static_cast<size_t>(f.m_column)];
    }
    // While a row other than the edited one is being calculated, its stored fields must come from
    // that row and not from the buffer. With row 2 in edit and row 5 being painted, m_calcRow is 5
    // and row 5 is read; for row 2 itself the buffer below is used.
    if (m_state == DataSetState::CalcFields && m_calcRow >= 0 && !(m_calcRow == m_cur && m_editRow)) {
        return decodeStored(*m_rows[static_cast<size_t>(m_calcRow)], f);
    }
    if (m_editRow)
        return storedToPublic(f, m_buffer[static_cast<size_t>(f.m_column)]);
    if (m_cur < 0 || m_state == DataSetState::Inactive)
        return QVariant();
    return decodeStored(*m_rows[static_cast<size_t>(m_cur)], f);
}

// The value before the pending change. A modified row keeps its earlier bytes in `original`; for
// other rows the packed bytes serve, since an open edit only touches m_buffer.
QVariant ClientDataSet::oldFieldValue(const Field &f) const
{
    if (m_cur < 0 || f.calculated || !active())
        return QVariant();
    const Row &row = *m_rows[static_cast<size_t>(m_cur)];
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

// A value refused by conversion, by OnValidate or by the calculation leaves the buffer and the
// modified flag as they were. Handlers may set other fields, so this method can be entered again
// while it runs.
void ClientDataSet::setFieldValue(Field &f, const QVariant &value)
{
    checkActive();
    if (f.calculated) {
        if (m_state != DataSetState::CalcFields)
            throw dataSetError(QStringLiteral("「%1」是計算出來的欄位，不能直接修改。").arg(f.displayLabel()), m_name,
                               QStringLiteral("calculated field %1 set outside OnCalcFields").arg(f.fieldName()));
        // Goes through the stored form and back, so a calculated value gets the same conversion
        // and width as a stored one.
        m_calcValues[static_cast<size_t>(f.m_column)] = storedToPublic(f, toStored(f, value));
        return;
    }
    if (m_state == DataSetState::CalcFields)
        throw dataSetError(QStringLiteral("計算欄位時不能修改「%1」。").arg(f.displayLabel()), m_name,
                           QStringLiteral("field %1 set in OnCalcFields").arg(f.fieldName()));
    if (!isEditing(m_state))
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (f.readOnly)
        throw dataSetError(QStringLiteral("「%1」是唯讀欄位，不能修改。").arg(f.displayLabel()), m_name,
                           QStringLiteral("read-only field %1 set").arg(f.fieldName()));

    // Converted before the validation state is set, so a value that cannot be stored never reaches
    // OnValidate.
    const QVariant stored = toStored(f, value);
    {
        // Puts the earlier state back on every way out, an exception included. When an OnValidate
        // handler sets a second field, the first one is again the field under validation once the
        // inner call ends.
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
    // The old value and flag are kept for the rollback below. The new ones must be in place first,
    // because OnCalcFields reads the record through the buffer.
    QVariant before = std::exchange(m_buffer[column], stored);
    const bool wasModified = std::exchange(m_modified, true);
    if (OnCalcFields && m_calcCount > 0) {
        // A value from which the record's calculated values cannot be made (a quantity of
        // 1e308 overflows the subtotal) is refused like any other, and the record keeps the
        // value it had: no row the grid could not show.
        try {
            // Called directly and not through calculate, which would swallow the exception that
            // decides whether the value is refused.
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
    // Runs once the value is accepted, so the handler reads the new value and may set fields that
    // depend on it.
    if (f.OnChange)
        f.OnChange(f);
    notifyRecordChanged(&f);
}

void ClientDataSet::runCalcFields(int rowIndex)
{
    // Emptied first, so a field the handler does not set reads as null instead of keeping the
    // value of the row calculated before.
    m_calcValues.assign(static_cast<size_t>(m_calcCount), QVariant());
    if (!OnCalcFields || m_calcCount == 0)
        return;
    // State and row are restored even when the handler throws, which both callers rely on when
    // they catch.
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

// Packs the buffer by position. Stored fields come up in the order of their m_column, as
// appendField numbers them, so each must add exactly one entry, nulls included, or the later
// columns would shift.
QByteArray ClientDataSet::encodeBuffer() const
{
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

// The reverse of encodeBuffer. Text stays as raw Big5 bytes, so a field the user does not touch is
// packed again byte for byte.
void ClientDataSet::loadBuffer(const Row &row)
{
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
            // Copies the bytes, so the buffer stays valid when the row's data is replaced.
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

// `field` must be a valid index, as it is not checked; a row out of range gives null. The current
// row goes through fieldValue so that an open edit shows.
QVariant ClientDataSet::valueAt(int row, int field)
{
    const Field &f = *m_fields[static_cast<size_t>(field)];
    if (row == m_cur)
        return fieldValue(f);
    if (row < 0 || row >= recordCount())
        return QVariant();
    if (f.calculated) {
        // This overwrites m_calcValues with another row's results, which is why fieldValue
        // calculates again for the current row.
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
    // A Float is always formatted, an Integer only when it has a format. LargeInt keeps its plain
    // digits, as a double is exact only up to 2^53.
    if (f.kind() == FieldKind::Float || (f.kind() == FieldKind::Integer && !f.displayFormat.isEmpty()))
        return formatNumber(v.toDouble(), f.displayFormat);
    return v.toString();
}

// Counts from 1 and gives 0 when there is no current row. Inside OnCalcFields it names the row
// being calculated: m_calcRow 4 gives 5, wherever the cursor stands.
int ClientDataSet::recNo() const
{
    if (m_state == DataSetState::CalcFields && m_calcRow >= 0)
        return m_calcRow + 1;
    return m_cur + 1;
}

} // namespace prodmaster::access
