#pragma once

#include "access/ClientDataSet.h"
#include "access/DataSource.h"

#include <QAbstractTableModel>

#include <functional>

namespace prodmaster::widgets {

// A column of a data-aware grid: a field, its title and width, and how it may be edited.
struct DBGridColumn
{
    QString fieldName{};
    QString title{};        // empty: the field's label
    int width = 0;          // characters; 0: from the field's width
    bool visible = true;
    bool readOnly = false;
    bool ellipsisButton = false;
    int pixelWidth = 0;     // when set, the width in pixels
};

// The rows of a client dataset as a table model. The model follows the dataset through a
// data link; rows are fetched in packets as the view asks for more.
class DataSetModel : public QAbstractTableModel, private access::DataLink
{
    Q_OBJECT

public:
    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    void setDataSource(access::DataSource *source);
    access::DataSource *dataSource() const { return access::DataLink::dataSource(); }
    access::ClientDataSet *clientDataSet() const;

    // The columns shown; empty means every field in order, titled by its label.
    void setColumns(const QList<DBGridColumn> &columns);
    const QList<DBGridColumn> &columns() const { return m_columns; }
    // The field names may change through it: they are looked up again at the next use.
    QList<DBGridColumn> &columnsRef()
    {
        m_fieldsValid = false;
        return m_columns;
    }
    access::Field *fieldOf(int column) const;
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

    // Rows are being inserted, removed, reordered or renewed: a view's current row moved now
    // follows the rows, not the user.
    bool changingRows() const { return m_changingRows; }

    // Asked before the dataset posts or leaves its current record: writes a pending cell
    // editor's text into its field, throwing when the field refuses it.
    std::function<void()> onUpdateData;

signals:
    // The dataset's current record moved (or the rows were renewed).
    void currentRecordChanged(int row);
    // The dataset went into or out of edit or insert.
    void editingStateChanged();

private:
    void activeChanged() override;
    void dataSetChanged() override;
    void recordChanged(access::Field *field) override;
    void editingChanged() override;
    void updateData() override;
    void sync();
    // The dataset's bookmarks in its order; false when the rows changed again while the window
    // painted meanwhile (whatever changed them synced the model then).
    bool readMarks(access::ClientDataSet &ds, QList<access::ClientDataSet::Bookmark> &marks);
    // The same rows as shown in the order of `marks`, announced as a new layout; false (nothing
    // announced) when they are other rows.
    bool reorderTo(const QList<access::ClientDataSet::Bookmark> &marks);
    void rebuildEffectiveColumns();
    // Looks the columns' fields up again when the columns, the dataset or its fields changed.
    void lookUpFields() const;
    void rowChanged(int row);
    QVariant cellData(const QModelIndex &index, int role) const;
    // A row whose change the database refused and the user kept (not the row being typed in).
    static bool isKept(const access::ClientDataSet &ds, int row);
    static QString keptReason(const access::ClientDataSet &ds, int row);
    // The row of the dataset's current record as this model shows it, or -1.
    int shownCurrentRow() const;

    QList<DBGridColumn> m_columns;
    bool m_defaultColumns = true;
    // Each column's field, found by name once rather than for every cell painted. Valid while
    // m_fieldsValid and the link's dataset is m_fieldsOf at m_fieldsGeneration: a dynamic
    // Field * dies at its dataset's close, so a close or an open makes them be looked up again.
    mutable QList<access::Field *> m_fields;             // not owned: the dataset's fields
    mutable access::ClientDataSet *m_client = nullptr;   // not owned: m_fieldsOf as a client dataset
    mutable const access::DataSet *m_fieldsOf = nullptr; // only compared: it may be gone
    mutable quint64 m_fieldsGeneration = 0;
    mutable bool m_fieldsValid = false;
    // The dataset and its field list at the last reset: other fields (a close and an open while
    // the controls were disabled) reset the model again.
    const access::DataSet *m_shownDataSet = nullptr; // only compared: it may be gone
    quint64 m_shownGeneration = 0;
    int m_count = 0;
    // The bookmark of every row shown, in order: what changed is found by comparing these
    // with the dataset's rows, so that only that is announced.
    QList<access::ClientDataSet::Bookmark> m_marks;
    // The dataset's rowsVersion() m_marks were read at: while it stands, a sync (a cursor move)
    // reads none of them again.
    quint64 m_rowsVersion = 0;
    int m_current = -1;        // the current row last announced
    int m_changeCount = 0;     // the dataset's pending changes when last announced
    bool m_changingRows = false;
    int m_syncs = 0; // syncs begun: one begun while another read the rows supersedes it
};

} // namespace prodmaster::widgets
