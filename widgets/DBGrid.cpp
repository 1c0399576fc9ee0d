#include "DBGrid.h"
#include "Dialogs.h"
#include "Guard.h"
#include "TextWidthValidator.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

// Editors of columns with an ellipsis button carry the button at their right end.
class GridDelegate : public QStyledItemDelegate
{
public:
    explicit GridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        m_grid->noteEditor(w, index);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            const Field *f = m_grid->dataModel()->fieldOf(index.column());
            if (f && f->kind() == FieldKind::Text && f->size() > 0)
                limitToWidth(edit, f->size());
            if (m_grid->columns().value(index.column()).ellipsisButton) {
                QAction *button = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
                button->setText(QStringLiteral("…"));
                button->setToolTip(QStringLiteral("…"));
                const int column = index.column();
                DBGrid *grid = m_grid;
                QObject::connect(button, &QAction::triggered, grid, [grid, column] { emit grid->editButtonClicked(column); });
            }
        }
        return w;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (m_grid->columns().value(index.column()).ellipsisButton && m_grid->currentIndex() == index) {
            QStyleOptionButton b;
            b.rect = QRect(option.rect.right() - 16, option.rect.top() + 1, 16, option.rect.height() - 2);
            b.text = QStringLiteral("…");
            b.state = QStyle::State_Enabled;
            m_grid->style()->drawControl(QStyle::CE_PushButton, &b, painter, m_grid);
        }
    }

private:
    DBGrid *m_grid;
};

} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DataSetModel(this))
{
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (m_titleButtons)
            emit titleClicked(column);
    });
    connect(m_model, &DataSetModel::currentRecordChanged, this, &DBGrid::followDataSet);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::applyColumnWidths);
}

void DBGrid::setDataSource(DataSource *source)
{
    m_model->setDataSource(source);
    applyColumnWidths();
}

void DBGrid::setColumns(const QList<DBGridColumn> &columns)
{
    m_model->setColumns(columns);
    applyColumnWidths();
}

void DBGrid::setColumnTitle(int column, const QString &title)
{
    if (column < 0 || column >= m_model->columns().size())
        return;
    m_model->columnsRef()[column].title = title;
    m_model->refreshHeaders();
}

QString DBGrid::columnTitle(int column) const
{
    return m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

Field *DBGrid::selectedField() const { return m_model->fieldOf(currentIndex().isValid() ? currentIndex().column() : 0); }

void DBGrid::setReadOnly(bool readOnly)
{
    m_model->readOnly = readOnly;
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::SelectedClicked);
}

void DBGrid::setRowSelect(bool on) { setSelectionBehavior(on ? SelectRows : SelectItems); }

void DBGrid::setMultiSelect(bool on)
{
    m_multiSelect = on;
    m_selected.clear();
    setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    if (on)
        setSelectionBehavior(SelectRows);
}

void DBGrid::applyColumnWidths()
{
    const QList<DBGridColumn> &cols = m_model->columns();
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < cols.size(); ++i) {
        setColumnHidden(i, !cols[i].visible);
        if (cols[i].pixelWidth > 0) {
            setColumnWidth(i, cols[i].pixelWidth);
            continue;
        }
        int chars = cols[i].width;
        if (chars <= 0) {
            const Field *f = m_model->fieldOf(i);
            chars = f && f->kind() == FieldKind::Text ? std::clamp(f->size(), 4, 30) : 10;
        }
        const int titleWidth = fontMetrics().horizontalAdvance(columnTitle(i)) + 12;
        setColumnWidth(i, std::max(chars * charWidth + 8, titleWidth));
    }
}

void DBGrid::followDataSet(int row)
{
    if (m_following)
        return;
    m_following = true;
    if (row >= 0 && row < m_model->rowCount()) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex target = m_model->index(row, column);
        if (currentIndex() != target) {
            if (m_multiSelect)
                selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
            else
                setCurrentIndex(target);
        }
        scrollTo(target);
    }
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!m_following && previous.isValid() && state() == EditingState) {
        // Leaving an edited cell: a refused value keeps the user in that cell, editing.
        if (QWidget *editor = indexWidgetForEditor(previous)) {
            commitData(editor);
            if (m_commitFailed) {
                m_commitFailed = false;
                m_following = true;
                selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
                m_following = false;
                editor->setFocus();
                return;
            }
            m_committed = editor;
        }
    }
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid())
        return;
    ClientDataSet *ds = clientDataSet();
    if (!ds || current.row() == ds->currentIndex())
        return;
    // Leaving a row posts it when changed; a refused post keeps the user on the row.
    m_following = true;
    runGuarded([&] { ds->moveTo(current.row()); });
    m_following = false;
    if (ds->currentIndex() != current.row())
        QMetaObject::invokeMethod(this, [this] { followDataSet(clientDataSet() ? clientDataSet()->currentIndex() : -1); },
                                  Qt::QueuedConnection);
}

QWidget *DBGrid::indexWidgetForEditor(const QModelIndex &index) const
{
    return m_editor && m_editorIndex == QPersistentModelIndex(index) ? m_editor.data() : nullptr;
}

void DBGrid::commitData(QWidget *editor)
{
    if (editor == m_committed) {
        m_committed = nullptr;
        return;
    }
    m_commitFailed = false;
    const QModelIndex target = editor == m_editor ? QModelIndex(m_editorIndex) : currentIndex();
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        // Run the write ourselves to learn whether the field took the value.
        if (!m_model->setData(target, edit->text(), Qt::EditRole))
            m_commitFailed = true;
    } else if (QAbstractItemDelegate *delegate = itemDelegateForIndex(target)) {
        delegate->setModelData(editor, m_model, target);
    }
    m_refused = m_commitFailed ? editor : nullptr;
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // A Tab sent to the grid itself (the one that follows Enter) while its open cell holds a
    // refused value: the user stays in the cell, and the refusal is not reported again.
    if (m_refused && m_refused == m_editor && state() == EditingState) {
        m_refused->setFocus();
        return true;
    }
    return QTableView::focusNextPrevChild(next);
}

int DBGrid::lastVisibleColumn() const
{
    int column = m_model->columnCount() - 1;
    while (column > 0 && isColumnHidden(column))
        --column;
    return column;
}

bool DBGrid::onLastCell() const
{
    const QModelIndex current = currentIndex();
    const ClientDataSet *ds = clientDataSet();
    return ds && ds->active() && current.isValid() && current.column() == lastVisibleColumn() &&
           current.row() == m_model->rowCount() - 1;
}

QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext || !onLastCell())
        return QTableView::moveCursor(action, modifiers);
    ClientDataSet *ds = clientDataSet();
    const QModelIndex current = currentIndex();
    const int lastColumn = lastVisibleColumn();

    // Tab (or Enter, which moves as Tab) on the last cell goes on to the next row as Down
    // does: the next packet, or a new row; it never wraps round to the top.
    if (!ds->allFetched()) {
        m_model->fetchMore(QModelIndex());
    } else if (!m_model->readOnly && ds->canModify() && !(ds->state() == DataSetState::Insert && !ds->modified())) {
        runGuarded([&] { ds->append(); });
    }
    if (m_model->rowCount() <= current.row() + 1)
        return current;
    int firstColumn = 0;
    while (firstColumn < lastColumn && isColumnHidden(firstColumn))
        ++firstColumn;
    return m_model->index(current.row() + 1, firstColumn);
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (m_commitFailed) {
        // The value was refused: the editor stays open with the typed text.
        m_commitFailed = false;
        editor->setFocus();
        return;
    }
    if (editor == m_editor)
        m_editor = nullptr;
    QTableView::closeEditor(editor, hint);
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    ClientDataSet *ds = clientDataSet();
    if (!ds || !ds->active()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool readOnlyGrid = m_model->readOnly || !ds->canModify();
    switch (event->key()) {
    case Qt::Key_Insert:
        if (!readOnlyGrid && event->modifiers() == Qt::NoModifier) {
            runGuarded([&] { ds->insert(); });
            return;
        }
        break;
    case Qt::Key_Delete:
        if (event->modifiers() & Qt::ControlModifier) {
            if (!readOnlyGrid && !ds->isEmpty() && Dialogs::instance().confirm(QStringLiteral("Delete record?")))
                runGuarded([&] { ds->deleteRecord(); });
            return;
        }
        break;
    case Qt::Key_Escape:
        if (state() != EditingState && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert)) {
            runGuarded([&] { ds->cancel(); });
            return;
        }
        break;
    case Qt::Key_Down:
        if (state() != EditingState && ds->currentIndex() == ds->recordCount() - 1 && !ds->allFetched())
            m_model->fetchMore(QModelIndex()); // the next packet, then move down into it
        if (state() != EditingState && !readOnlyGrid && ds->currentIndex() == ds->recordCount() - 1 &&
            ds->allFetched()) {
            // Below the last row: a new row, unless the current one is a new, untouched row.
            if (!(ds->state() == DataSetState::Insert && !ds->modified()))
                runGuarded([&] { ds->append(); });
            return;
        }
        break;
    case Qt::Key_Tab:
        if (state() != EditingState && event->modifiers() == Qt::NoModifier && onLastCell()) {
            // Handled here in full: the view would otherwise move on once more from the new row.
            const QModelIndex next = moveCursor(MoveNext, Qt::NoModifier);
            if (next.isValid() && next != currentIndex())
                setCurrentIndex(next);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Ctrl+Home and Ctrl+End go to the dataset's first and last row, not only to the edge of
        // the rows fetched so far.
        if (state() != EditingState && (event->modifiers() & Qt::ControlModifier)) {
            runGuarded([&] { event->key() == Qt::Key_Home ? ds->first() : ds->last(); });
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

bool DBGrid::ellipsisHit(const QModelIndex &index, const QPoint &pos) const
{
    if (!index.isValid() || !m_model->columns().value(index.column()).ellipsisButton || index != currentIndex())
        return false;
    const QRect r = visualRect(index);
    return pos.x() >= r.right() - 16;
}

void DBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (ellipsisHit(index, event->position().toPoint())) {
        emit editButtonClicked(index.column());
        return;
    }
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClicked();
}

void DBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    ClientDataSet *ds = clientDataSet();
    if (!m_multiSelect || !ds)
        return;
    QList<int> added, removed;
    for (const QItemSelectionRange &r : selected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (!added.contains(row))
                added << row;
    for (const QItemSelectionRange &r : deselected)
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (!removed.contains(row))
                removed << row;
    for (int row : removed)
        m_selected.removeAll(ds->bookmarkAt(row));
    for (int row : added) {
        const ClientDataSet::Bookmark b = ds->bookmarkAt(row);
        if (b && !m_selected.contains(b))
            m_selected << b;
    }
}
