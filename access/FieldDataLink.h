#pragma once

#include "access/DataSource.h"

#include <functional>

namespace prodmaster::access {

// The link of a control that shows and edits one field: it tells the control when the field's
// value may have changed and asks it for its pending text before the record moves or posts.
class FieldDataLink : public DataLink
{
public:
    void setFieldName(const QString &name);
    const QString &fieldName() const { return m_fieldName; }
    // The bound field of the current dataset, or nullptr (no dataset, no name, unknown name).
    Field *field() const;
    // Whether the control may write: an active, modifiable dataset and a writable field.
    bool canModify() const;
    // Puts the dataset into edit (an empty one inserts); false when it cannot be modified.
    bool edit();

    // The control's pending text is written only while it says it has one.
    bool modified = false;

    std::function<void()> onDataChange;   // show the field's value again
    std::function<void()> onUpdateData;   // write the pending text into the field
    std::function<void()> onEditingChange;
    std::function<void()> onActiveChange;

    void activeChanged() override;
    void editingChanged() override;
    void dataSetChanged() override;
    void recordChanged(Field *field) override;
    void updateData() override;

private:
    QString m_fieldName;
};

} // namespace prodmaster::access
