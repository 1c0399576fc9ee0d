/*
 * Tells a control when to show its field again and when to hand over its pending text. Events that
 * may change the value clear modified before onDataChange runs, which drops that text;
 * updateData() has the control write it first. The field is looked up by name on each call, as a
 * close can destroy it.
 */
#include "access/FieldDataLink.h"
#include "access/DataSet.h"
#include "access/Field.h"

namespace prodmaster::access {

void FieldDataLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    if (onDataChange)
        onDataChange();
}

Field *FieldDataLink::field() const
{
    DataSet *ds = dataSet();
    if (!ds || m_fieldName.isEmpty() || !ds->active())
        return nullptr;
    return ds->findField(m_fieldName);
}

bool FieldDataLink::canModify() const
{
    const Field *f = field();
    return f && !f->readOnly && !f->calculated && dataSet()->canModify();
}

bool FieldDataLink::edit()
{
    if (!canModify())
        return false;
    if (!editing())
        dataSet()->edit();
    return editing();
}

void FieldDataLink::activeChanged()
{
    modified = false;
    if (onActiveChange)
        onActiveChange();
    if (onDataChange)
        onDataChange();
}

void FieldDataLink::editingChanged()
{
    if (onEditingChange)
        onEditingChange();
}

void FieldDataLink::dataSetChanged()
{
    modified = false;
    if (onDataChange)
        onDataChange();
}

void FieldDataLink::recordChanged(Field *changed)
{
    // A null changed stands for the whole record, so the control refreshes then too.
    if (changed && changed != field())
        return;
    modified = false;
    if (onDataChange)
        onDataChange();
}

void FieldDataLink::updateData()
{
    // If onUpdateData throws, modified stays set and the text is still pending.
    if (modified && onUpdateData) {
        onUpdateData();
        modified = false;
    }
}

} // namespace prodmaster::access
