#pragma once

#include "access/FieldDataLink.h"

#include <QLineEdit>

namespace prodmaster::widgets {

// An edit bound to one field. Its text goes into the field when the edit is left (or the
// record is posted); a refused value keeps the focus and the typed text.
class DBEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit DBEdit(QWidget *parent = nullptr);

    void setDataSource(access::DataSource *source) { m_link.setDataSource(source); }
    access::DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataField(const QString &name) { m_link.setFieldName(name); }
    QString dataField() const { return m_link.fieldName(); }
    access::Field *field() const { return m_link.field(); }

    // A control that only shows its field, whatever the dataset allows.
    void setShowOnly(bool on)
    {
        m_showOnly = on;
        setReadOnly(on || !m_link.canModify());
    }

    // Writes the pending text into the field; false when the field refused it.
    bool commit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void showField();
    bool startEditing();

    access::FieldDataLink m_link;
    bool m_showOnly = false;
};

} // namespace prodmaster::widgets
