#pragma once

#include "access/FieldDataLink.h"
#include "widgets/DataSetModel.h"

#include <QComboBox>

#include <functional>

class QTableView;

namespace prodmaster::widgets {

// A lookup combo: a field bound through a data source, and a list dataset whose rows drop
// down in columns; choosing a row stores its key in the field. Typing does not drop the
// list down; the typed key goes into the field when the combo is left.
class DBLookupCombo : public QComboBox
{
    Q_OBJECT

public:
    struct Column
    {
        QString fieldName;
        QString title;
        int width = 10; // characters
    };

    explicit DBLookupCombo(QWidget *parent = nullptr);

    void setDataSource(access::DataSource *source) { m_link.setDataSource(source); }
    void setDataField(const QString &name) { m_link.setFieldName(name); }
    access::Field *field() const { return m_link.field(); }
    // The list: its data source, the key field and the drop-down columns.
    void setLookupSource(access::DataSource *source);
    // The list's dataset (null while the list source has none).
    access::ClientDataSet *lookupDataSet() const;
    void setLookupField(const QString &name) { m_lookupField = name; }
    void setDropDownColumns(const QList<Column> &columns);

    // Runs before the list drops down (for instance to open the list dataset).
    std::function<void()> beforeDropDown;

    void showPopup() override;
    bool commit();

signals:
    void doubleClicked();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showField();
    void choose(int row);

    access::FieldDataLink m_link;
    // Children of the combo: owned by their Qt parent, made in the constructor, never null.
    DataSetModel *m_listModel;
    QTableView *m_view;
    QString m_lookupField;
    QList<Column> m_dropColumns;
    QString m_textBeforeListChange;
};

} // namespace prodmaster::widgets
