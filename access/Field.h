#pragma once

#include "access/FieldKind.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace prodmaster::access {

class ClientDataSet;

// A field of a client dataset: a column of its rows, or a calculated value. The dataset owns
// it. A persistent field (added before the open) lives as long as its dataset; a dynamic one
// (made by an open of a dataset without persistent fields) dies at that dataset's close():
// never keep a dynamic Field * across a close and an open, look it up again.
// Reading gives the current record's value (the proposed one inside OnValidate); setting
// validates, stores and notifies.
class Field
{
public:
    Field(ClientDataSet &dataSet, QString name, FieldKind kind, int size = 0);

    ClientDataSet &dataSet() const { return m_dataSet; }
    const QString &fieldName() const { return m_name; }
    FieldKind kind() const { return m_kind; }
    // Text: the width in Big5 bytes. The open statement's column decides it when it has one
    // (another program of the suite may have made the column wider), else the declared one.
    int size() const { return m_size; }
    int declaredSize() const { return m_declaredSize; }
    int index() const { return m_index; }

    // The label: the default grid title and the name used in messages.
    QString displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &label) { m_label = label; }
    bool required = false;
    bool readOnly = false;
    bool calculated = false;
    // A code (product, component, supplier, unit, group, category, barcode): text longer than
    // the column is refused, never cut into what may be another code. Free text is cut at the
    // width instead.
    bool refuseLonger = false;
    QString displayFormat;

    // Runs before a value is stored; the field reads as the proposed value. Any exception
    // refuses the value (Abort: quietly).
    std::function<void(Field &)> OnValidate;
    std::function<void(Field &)> OnChange;

    bool isNull() const;
    QVariant value() const;
    QString asString() const;
    double asFloat() const;
    qint32 asInteger() const;
    qint64 asLargeInt() const;
    QVariant oldValue() const; // the value the current row had when read or last applied
    QString displayText() const;

    void setValue(const QVariant &value);
    void setAsString(const QString &text);
    void clear() { setValue(QVariant()); }

    // The kind's name as the layer's messages give it ("String", "Integer", "Float").
    static QString kindName(FieldKind kind);

private:
    friend class ClientDataSet;
    ClientDataSet &m_dataSet; // owns this field
    QString m_name;
    QString m_label;
    FieldKind m_kind;
    int m_size;
    int m_declaredSize;
    int m_index = -1;     // position among the dataset's fields
    int m_column = -1;    // position in the stored row; -1 for a calculated field
};

// Formats a number with a display format such as "#0.00" or "0.00": "0" a forced digit,
// "#" an optional one; rounding is half away from zero on the value's decimal digits.
QString formatNumber(double value, const QString &format);

} // namespace prodmaster::access
