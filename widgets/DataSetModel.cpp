#include "widgets/DataSetModel.h"
#include "widgets/ErrorText.h"
#include "widgets/Guard.h"
#include "widgets/Logging.h"

#include <QBrush>
#include <QHash>
#include <QScopedValueRollback>
#include <QColor>

#include <QScopeGuard>

#include <algorithm>
#include <vector>

using namespace prodmaster::access;

namespace prodmaster::widgets {

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel() = default;

void DataSetModel::setDataSource(DataSource *source)
{
    DataLink::setDataSource(source); // activeChanged() rebuilds
}

ClientDataSet *DataSetModel::clientDataSet() const
{
    // The lookup refreshes m_client too; it is null when no dataset is linked or the linked one is
    // not a ClientDataSet.
    lookUpFields();
    return m_client;
}

void DataSetModel::setColumns(const QList<DBGridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_defaultColumns = columns.isEmpty();
    m_fieldsValid = false;
    rebuildEffectiveColumns();
    endResetModel();
}

void DataSetModel::rebuildEffectiveColumns()
{
    // Columns given by the caller stay as they are when the dataset changes; the default ones are
    // built again from its fields.
    if (!m_defaultColumns)
        return;
    m_columns.clear();
    if (ClientDataSet *ds = clientDataSet())
        for (int i = 0; i < ds->fieldCount(); ++i)
            m_columns.append({ds->field(i)->fieldName(), QString(), 0, true, false, false});
    // clientDataSet() above left the cache marked valid for the list as it was before these
    // columns were appended, so it has to be invalidated again.
    m_fieldsValid = false;
}

void DataSetModel::lookUpFields() const
{
    const DataSet *current = dataSet();
    if (m_fieldsValid && current == m_fieldsOf && (!current || current->fieldsGeneration() == m_fieldsGeneration))
        return;
    m_fieldsOf = current;
    m_fieldsGeneration = current ? current->fieldsGeneration() : 0;
    m_client = dynamic_cast<ClientDataSet *>(dataSet());
    m_fields.clear();
    m_fields.reserve(m_columns.size());
    // One entry per column, null where the name finds no field, so that positions in m_fields
    // match those in m_columns.
    for (const DBGridColumn &column : m_columns)
        m_fields.append(m_client ? m_client->findField(column.fieldName) : nullptr);
    m_fieldsValid = true;
}

Field *DataSetModel::fieldOf(int column) const
{
    lookUpFields();
    return column >= 0 && column < m_fields.size() ? m_fields[column] : nullptr;
}

void DataSetModel::refreshHeaders() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1)); }

// m_count is the count last announced, not the dataset's present one: Qt expects the row count to
// change only between a begin and an end call.
int DataSetModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // Painting asks for every cell: nothing thrown here may reach the view (a row another
    // program stored that cannot be shown shows empty, and the log says why).
    try {
        return cellData(index, role);
    } catch (...) {
        qCWarning(lcWidgets).noquote() << "cell" << index.row() + 1 << index.column() + 1
                                       << "cannot be shown:" << currentExceptionText();
        return QVariant();
    }
}

QVariant DataSetModel::cellData(const QModelIndex &index, int role) const
{
    ClientDataSet *ds = clientDataSet();
    const Field *f = fieldOf(index.column());
    // The dataset may already hold fewer rows than the model has announced, so the row is checked
    // against the dataset itself.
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
    case Qt::BackgroundRole:
        // A change the database refused and the user kept stands out from the stored rows.
        if (isKept(*ds, index.row()))
            return QColor(255, 228, 196);
        return QVariant();
    case Qt::ToolTipRole:
        return keptReason(*ds, index.row());
    default:
        return QVariant();
    }
}

bool DataSetModel::isKept(const ClientDataSet &ds, int row)
{
    // Without this flag a pending change counts as ordinary unsaved work and no row is marked.
    if (!ds.pendingAreRefusals)
        return false;
    // The row being typed in is not (yet) a kept change, whatever it was before.
    const bool editingIt = row == ds.currentIndex() && ds.state() != DataSetState::Browse;
    return !editingIt && ds.updateStatusAt(row) != UpdateStatus::Unmodified;
}

QString DataSetModel::keptReason(const ClientDataSet &ds, int row)
{
    if (!isKept(ds, row))
        return QString();
    // A kept row may have no recorded error; it then gets the plain text saying that it is not
    // stored yet.
    const ClientDataSet::ApplyError *refused = ds.applyErrorAt(row);
    return refused ? QStringLiteral("沒有存入資料庫: ") + userText(refused->error)
                   : QStringLiteral("尚未存入資料庫");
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
            // Reached only for rows other than the current one. A kept row that is current shows
            // its position mark here, and its refusal through the background and the tooltip.
            if (ds && isKept(*ds, section))
                return QStringLiteral("!");
            return QString();
        }
        if (role == Qt::ToolTipRole) {
            ClientDataSet *ds = clientDataSet();
            return ds ? keptReason(*ds, section) : QString();
        }
        return QVariant();
    }
    if (role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return QVariant();
    if (!m_columns[section].title.isEmpty())
        return m_columns[section].title;
    // The bare field name is left for a column whose field cannot be found, for instance while no
    // dataset is linked.
    if (const Field *f = fieldOf(section))
        return f->displayLabel();
    return m_columns[section].fieldName;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Field *f = fieldOf(index.column());
    ClientDataSet *ds = clientDataSet();
    // A non-null f also proves that the column is in range, so it must be tested before m_columns
    // is indexed.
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
        // The field writes into the dataset's current record, so the move has to come before
        // edit() and the assignment. An exception from any of these steps ends the sequence, and
        // runGuarded() reports the failure as false.
        if (index.row() != ds->currentIndex())
            ds->moveTo(index.row());
        // Read after the move, which may have changed the state. A record already in edit or
        // insert is left in it.
        if (ds->state() == DataSetState::Browse)
            ds->edit();
        f->setAsString(value.toString());
    });
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    ClientDataSet *ds = clientDataSet();
    // The table is flat, so a valid parent has nothing to fetch. The fetching() test keeps a view
    // that asks again during a fetch from starting another.
    return !parent.isValid() && ds && ds->active() && !ds->allFetched() && !ds->fetching();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    ClientDataSet *ds = clientDataSet();
    if (parent.isValid() || !ds)
        return;
    runGuarded([&] {
        const int packet = ds->packetRecords > 0 ? ds->packetRecords : 1000;
        // Asks for the last row of the next packet, counting from 0: with 200 rows loaded and
        // packets of 100 that is row 299. A packet size of 0 or less falls back to 1000.
        ds->fetchTo(ds->recordCount() + packet - 1);
    });
    // Runs even when the fetch failed, so that rows which did arrive are announced.
    sync();
}

void DataSetModel::activeChanged()
{
    ++m_syncs;
    QScopedValueRollback changing(m_changingRows, true);
    beginResetModel();
    m_shownDataSet = dataSet();
    m_shownGeneration = m_shownDataSet ? m_shownDataSet->fieldsGeneration() : 0;
    rebuildEffectiveColumns();
    ClientDataSet *ds = clientDataSet();
    const bool active = ds && ds->active();
    m_count = active ? ds->recordCount() : 0;
    m_marks.clear();
    m_marks.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        m_marks << ds->bookmarkAt(i);
    m_rowsVersion = active ? ds->rowsVersion() : 0;
    m_current = active ? ds->currentIndex() : -1;
    m_changeCount = active ? ds->changeCount() : 0;
    endResetModel();
    emit currentRecordChanged(ds ? ds->currentIndex() : -1);
}

void DataSetModel::rowChanged(int row)
{
    // Lets callers pass -1 or a row that is gone. Without columns the last index would be built
    // from column -1, so nothing is announced then.
    if (row < 0 || row >= m_count || columnCount() == 0)
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

int DataSetModel::shownCurrentRow() const
{
    ClientDataSet *ds = clientDataSet();
    if (!ds || !ds->active() || ds->currentIndex() < 0)
        return -1;
    const ClientDataSet::Bookmark b = ds->bookmark();
    const int row = ds->currentIndex();
    // The dataset's row number holds for the model only if the bookmark there agrees. After an
    // insertion above that is not yet announced, the dataset's row 5 is still row 4 here, and the
    // search below finds it; a row not yet shown gives -1.
    if (row < m_marks.size() && m_marks[row] == b)
        return row;
    return static_cast<int>(m_marks.indexOf(b));
}

namespace {

using Bookmark = ClientDataSet::Bookmark;

// Where each bookmark of a list stands. Bookmarks are the rows' fetch numbers, close to dense: a
// plain table over their range when that is not much wider than the list (a million rows in a
// few milliseconds, a hash of them takes ten times that), else a hash.
class BookmarkPositions
{
public:
    explicit BookmarkPositions(const QList<Bookmark> &marks)
    {
        if (marks.isEmpty())
            return;
        const auto [low, high] = std::minmax_element(marks.begin(), marks.end());
        m_low = *low;
        const quint64 range = *high - *low + 1;
        const int n = static_cast<int>(marks.size());
        if (range <= 4 * quint64(n) + 1024) {
            m_table.assign(range, -1);
            for (int i = 0; i < n; ++i)
                m_table[marks[i] - m_low] = i;
        } else {
            m_hash.reserve(n);
            for (int i = 0; i < n; ++i)
                m_hash.insert(marks[i], i);
        }
    }
    // The position of `b`, or -1 when the list does not hold it.
    int of(Bookmark b) const
    {
        if (m_table.empty())
            return m_hash.value(b, -1);
        return b >= m_low && b - m_low < m_table.size() ? m_table[b - m_low] : -1;
    }
    bool holdsAll(const QList<Bookmark> &marks) const
    {
        return std::all_of(marks.begin(), marks.end(), [this](Bookmark b) { return of(b) >= 0; });
    }

private:
    Bookmark m_low = 0;
    std::vector<int> m_table;
    QHash<Bookmark, int> m_hash;
};

} // namespace

bool DataSetModel::reorderTo(const QList<ClientDataSet::Bookmark> &marks)
{
    // Bookmarks are unique: as many, and every one shown found among them, are the same rows.
    if (marks.size() != m_marks.size())
        return false;
    const BookmarkPositions position(marks);
    if (!position.holdsAll(m_marks))
        return false;
    // The same rows in another order: open editors and selections go with their rows.
    emit QAbstractItemModel::layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    const QList<ClientDataSet::Bookmark> old = m_marks;
    m_marks = marks;
    for (const QModelIndex &i : from) {
        const int row = i.row() < old.size() ? position.of(old[i.row()]) : -1;
        to << (row >= 0 ? index(row, i.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit QAbstractItemModel::layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (m_count > 0 && columnCount() > 0)
        emit headerDataChanged(Qt::Vertical, 0, m_count - 1);
    return true;
}

bool DataSetModel::readMarks(ClientDataSet &ds, QList<ClientDataSet::Bookmark> &marks)
{
    const int count = ds.recordCount();
    const int shown = static_cast<int>(m_marks.size());
    const int syncs = m_syncs;
    // Reading a million bookmarks takes tens of milliseconds. When they come in a new order (a
    // sort, the rest of a list fetched and sorted), the window goes on painting meanwhile at
    // its dataset's pace. Rows unchanged (a key press), one row inserted or removed, or rows
    // added at the end (the next packet as the view scrolls) are read through without a pause.
    constexpr int stepRows = 8192;
    const bool mayStep = count >= 8 * stepRows && ds.OnFetchProgress;
    bool inSteps = false, stepped = false;
    const auto finished = qScopeGuard([&] {
        if (stepped && ds.OnFetchProgress)
            ds.OnFetchProgress(count, true);
    });
    marks.clear();
    marks.reserve(count);
    int same = 0; // the leading rows equal to those shown
    for (int i = 0; i < count; ++i) {
        const ClientDataSet::Bookmark b = ds.bookmarkAt(i);
        marks.append(b);
        if (same == i && i < shown) {
            if (m_marks[i] == b) {
                same = i + 1;
            } else {
                const bool oneInserted = i + 1 < count && ds.bookmarkAt(i + 1) == m_marks[i];
                const bool oneRemoved = i + 1 < shown && m_marks[i + 1] == b;
                inSteps = mayStep && !oneInserted && !oneRemoved;
            }
        }
        if (inSteps && i % stepRows == stepRows - 1) {
            stepped = true;
            ds.OnFetchProgress(count, false); // no cancel now: the rows have moved already
            // What ran meanwhile changed the rows again, and synced the model then.
            if (m_syncs != syncs || !ds.active() || ds.recordCount() != count)
                return false;
        }
    }
    return true;
}

// Compares the rows shown with the dataset's and announces only the difference: rows
// inserted or removed in one place, a new order, or the current row moved from a to b. A view
// then keeps its open editor, its selection and its scroll position wherever they still apply.
void DataSetModel::sync()
{
    ++m_syncs;
    ClientDataSet *ds = clientDataSet();
    const bool active = ds && ds->active();
    const quint64 version = active ? ds->rowsVersion() : 0;
    // The same rows as read last (a move of the current row): none read again.
    const bool sameRows = active && version == m_rowsVersion;
    QList<ClientDataSet::Bookmark> marks;
    if (active && !sameRows && !readMarks(*ds, marks))
        return;
    const int current = active ? ds->currentIndex() : -1;
    const int changes = active ? ds->changeCount() : 0;
    const ClientDataSet::Bookmark oldCurrent = m_current >= 0 && m_current < m_marks.size() ? m_marks[m_current] : 0;

    if (sameRows || marks == m_marks) {
        m_rowsVersion = version;
        if (changes < m_changeCount - 1) {
            // Pending changes undone all at once: any row may show other values now.
            if (m_count > 0 && columnCount() > 0) {
                emit dataChanged(index(0, 0), index(m_count - 1, columnCount() - 1));
                emit headerDataChanged(Qt::Vertical, 0, m_count - 1);
            }
        } else {
            if (m_current != current)
                rowChanged(m_current);
            rowChanged(current);
        }
        m_current = current;
        m_changeCount = changes;
        return;
    }

    QScopedValueRollback changing(m_changingRows, true);
    const int n = static_cast<int>(m_marks.size());
    const int m = static_cast<int>(marks.size());
    int p = 0;
    while (p < n && p < m && m_marks[p] == marks[p])
        ++p;
    if (m > n && std::equal(m_marks.begin() + p, m_marks.end(), marks.begin() + p + (m - n))) {
        beginInsertRows(QModelIndex(), p, p + (m - n) - 1);
        m_marks = marks;
        m_count = m;
        endInsertRows();
    } else if (m < n && std::equal(marks.begin() + p, marks.end(), m_marks.begin() + p + (n - m))) {
        beginRemoveRows(QModelIndex(), p, p + (n - m) - 1);
        m_marks = marks;
        m_count = m;
        endRemoveRows();
    } else if (m == n && reorderTo(marks)) {
    } else {
        beginResetModel();
        m_marks = marks;
        m_count = m;
        endResetModel();
    }
    m_rowsVersion = version;
    m_changingRows = false;
    changing.commit();
    // The current-row mark moves: off the old current row, onto the new one.
    const int oldRow = oldCurrent ? static_cast<int>(m_marks.indexOf(oldCurrent)) : -1;
    if (oldRow != current)
        rowChanged(oldRow);
    rowChanged(current);
    m_current = current;
    m_changeCount = changes;
}

void DataSetModel::dataSetChanged()
{
    // Closed and opened while the controls were disabled: the columns and rows start afresh.
    const DataSet *current = dataSet();
    // sync() compares bookmarks and would not notice that the fields behind the columns were
    // replaced, so this test has to come first.
    if (current != m_shownDataSet || (current && current->fieldsGeneration() != m_shownGeneration)) {
        activeChanged();
        return;
    }
    // Comes before the signal, so that a receiver finds the current row already in the model.
    sync();
    ClientDataSet *ds = clientDataSet();
    emit currentRecordChanged(ds ? ds->currentIndex() : -1);
}

void DataSetModel::recordChanged(Field *field)
{
    const int row = shownCurrentRow();
    if (row < 0)
        return;
    // Only the changed field's cells, and calculated ones, which may follow it.
    for (int c = 0; c < m_columns.size(); ++c) {
        // A null field argument stands for the whole record, and each column is then announced.
        const Field *f = fieldOf(c);
        if (!field || f == field || (f && f->calculated))
            emit dataChanged(index(row, c), index(row, c));
    }
}

void DataSetModel::editingChanged()
{
    // The row header shows the state as a mark, so it has to be drawn again even though no cell
    // value changed.
    const int row = shownCurrentRow();
    if (row >= 0)
        emit headerDataChanged(Qt::Vertical, row, row);
    emit editingStateChanged();
}

void DataSetModel::updateData()
{
    // Not wrapped in runGuarded(): an exception from the hook passes on to the caller, so a
    // refused editor text can stop what the dataset was about to do.
    if (onUpdateData)
        onUpdateData();
}

} // namespace prodmaster::widgets
