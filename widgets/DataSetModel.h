#pragma once

#include "ClientDataSet.h"
#include "DataSource.h"

#include <QAbstractTableModel>

// A column of a data-aware grid: a field, its title and width, and how it may be edited.
struct DBGridColumn
{
    QString fieldName;
    QString title;          // empty: the field's label
    int width = 0;          // characters; 0: from the field's width
    bool visible = true;
    bool readOnly = false;
    bool ellipsisButton = false;
    int pixelWidth = 0;     // when set, the width in pixels
};

// The rows of a client dataset as a table model. The model follows the dataset through a
// data link; rows are fetched in packets as the view asks for more.
class DataSetModel : public QAbstractTableModel, private DataLink
{
    Q_OBJECT

public:
    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return DataLink::dataSource(); }
    ClientDataSet *clientDataSet() const;

    // The columns shown; empty means every field in order, titled by its label.
    void setColumns(const QList<DBGridColumn> &columns);
    const QList<DBGridColumn> &columns() const { return m_columns; }
    QList<DBGridColumn> &columnsRef() { return m_columns; }
    Field *fieldOf(int column) const;
    void refreshHeaders();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Puts the dataset into edit and sets the field; false (the value refused) when the
    // field's check or conversion fails. Errors other than the silent Abort are shown.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    bool readOnly = false;

signals:
    // The dataset's current record moved (or the rows were renewed).
    void currentRecordChanged(int row);

private:
    void activeChanged() override;
    void dataSetChanged() override;
    void recordChanged(Field *field) override;
    void editingChanged() override;
    void sync();
    void rebuildEffectiveColumns();

    QList<DBGridColumn> m_columns;
    bool m_defaultColumns = true;
    int m_count = 0;
};
