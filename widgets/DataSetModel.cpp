#include "DataSetModel.h"
#include "Guard.h"

#include <QBrush>
#include <QColor>

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel() = default;

void DataSetModel::setDataSource(DataSource *source)
{
    DataLink::setDataSource(source); // activeChanged() rebuilds
}

ClientDataSet *DataSetModel::clientDataSet() const { return dynamic_cast<ClientDataSet *>(dataSet()); }

void DataSetModel::setColumns(const QList<DBGridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_defaultColumns = columns.isEmpty();
    rebuildEffectiveColumns();
    endResetModel();
}

void DataSetModel::rebuildEffectiveColumns()
{
    if (!m_defaultColumns)
        return;
    m_columns.clear();
    if (ClientDataSet *ds = clientDataSet())
        for (int i = 0; i < ds->fieldCount(); ++i)
            m_columns.append({ds->field(i)->fieldName(), QString(), 0, true, false, false});
}

Field *DataSetModel::fieldOf(int column) const
{
    ClientDataSet *ds = clientDataSet();
    if (!ds || column < 0 || column >= m_columns.size())
        return nullptr;
    return ds->findField(m_columns[column].fieldName);
}

void DataSetModel::refreshHeaders() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1)); }

int DataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    ClientDataSet *ds = clientDataSet();
    const Field *f = fieldOf(index.column());
    if (!ds || !f || index.row() >= ds->recordCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return ds->displayTextAt(index.row(), f->index());
    case Qt::EditRole: {
        const QVariant v = ds->valueAt(index.row(), f->index());
        if (v.isNull())
            return QString();
        return f->kind() == FieldKind::Float ? formatNumber(v.toDouble(), QString()) : v.toString();
    }
    case Qt::TextAlignmentRole:
        return f->kind() == FieldKind::Text ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole) {
            ClientDataSet *ds = clientDataSet();
            if (ds && section == ds->currentIndex())
                return ds->state() == DataSetState::Insert ? QStringLiteral("*")
                       : ds->state() == DataSetState::Edit ? QStringLiteral("I")
                                                           : QStringLiteral("▶");
            return QString();
        }
        return QVariant();
    }
    if (role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return QVariant();
    if (!m_columns[section].title.isEmpty())
        return m_columns[section].title;
    if (const Field *f = fieldOf(section))
        return f->displayLabel();
    return m_columns[section].fieldName;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Field *f = fieldOf(index.column());
    ClientDataSet *ds = clientDataSet();
    if (f && ds && !readOnly && !m_columns[index.column()].readOnly && !f->readOnly && !f->calculated && ds->canModify())
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    ClientDataSet *ds = clientDataSet();
    Field *f = fieldOf(index.column());
    if (!ds || !f)
        return false;
    // Unchanged text leaves the record alone: no edit state for a cell merely visited.
    if (data(index, Qt::EditRole).toString() == value.toString() && ds->state() == DataSetState::Browse)
        return true;
    return runGuarded([&] {
        if (index.row() != ds->currentIndex())
            ds->moveTo(index.row());
        if (ds->state() == DataSetState::Browse)
            ds->edit();
        f->setAsString(value.toString());
    });
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    ClientDataSet *ds = clientDataSet();
    return !parent.isValid() && ds && ds->active() && !ds->allFetched();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    ClientDataSet *ds = clientDataSet();
    if (parent.isValid() || !ds)
        return;
    runGuarded([&] {
        const int packet = ds->packetRecords > 0 ? ds->packetRecords : 1000;
        ds->fetchTo(ds->recordCount() + packet - 1);
    });
    sync();
}

void DataSetModel::activeChanged()
{
    beginResetModel();
    rebuildEffectiveColumns();
    ClientDataSet *ds = clientDataSet();
    m_count = ds && ds->active() ? ds->recordCount() : 0;
    endResetModel();
    emit currentRecordChanged(ds ? ds->currentIndex() : -1);
}

void DataSetModel::sync()
{
    ClientDataSet *ds = clientDataSet();
    const int count = ds && ds->active() ? ds->recordCount() : 0;
    if (count != m_count) {
        const bool appended = count > m_count && ds && ds->indexFieldNames().isEmpty() && ds->indexName().isEmpty()
                              && ds->state() != DataSetState::Insert;
        if (appended) {
            beginInsertRows(QModelIndex(), m_count, count - 1);
            m_count = count;
            endInsertRows();
        } else {
            beginResetModel();
            m_count = count;
            endResetModel();
        }
    } else if (count > 0) {
        emit dataChanged(index(0, 0), index(count - 1, std::max(0, columnCount() - 1)));
        emit headerDataChanged(Qt::Vertical, 0, count - 1);
    }
}

void DataSetModel::dataSetChanged()
{
    sync();
    ClientDataSet *ds = clientDataSet();
    emit currentRecordChanged(ds ? ds->currentIndex() : -1);
}

void DataSetModel::recordChanged(Field *)
{
    ClientDataSet *ds = clientDataSet();
    if (!ds || ds->currentIndex() < 0 || ds->currentIndex() >= m_count)
        return;
    emit dataChanged(index(ds->currentIndex(), 0), index(ds->currentIndex(), std::max(0, columnCount() - 1)));
}

void DataSetModel::editingChanged()
{
    ClientDataSet *ds = clientDataSet();
    if (ds && ds->currentIndex() >= 0 && ds->currentIndex() < m_count)
        emit headerDataChanged(Qt::Vertical, ds->currentIndex(), ds->currentIndex());
}
