#include "widgets/DBGrid.h"
#include "access/DatabaseError.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/TextWidthValidator.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cmath>

using namespace prodmaster::access;

namespace prodmaster::widgets {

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
            if (f)
                limitToField(edit, *f);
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
    DBGrid *m_grid; // not owned: the grid, which owns this delegate
};

// The grid's title row and row-indicator column. Qt's own size hint measures up to 200 titles
// (shaping each Chinese text) and is asked again after every change of the list; here the
// title row's height comes from one title (titles are one line in one font) and the indicator
// column keeps the width it is fixed at.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
    {
        // As the headers a table view makes for itself.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    QSize sizeHint() const override
    {
        if (orientation() == Qt::Vertical) {
            if (minimumWidth() != maximumWidth())
                return QHeaderView::sizeHint();
            return QSize(minimumWidth(), defaultSectionSize());
        }
        int section = 0;
        while (section < count() && isSectionHidden(section))
            ++section;
        if (section == count())
            return QHeaderView::sizeHint();
        if (!m_height || m_heightFont != font()) {
            // A title left empty measures lower than one with text.
            QStyleOptionHeader sample;
            initStyleOption(&sample);
            sample.text = QStringLiteral("國");
            const int textHeight = style()->sizeFromContents(QStyle::CT_HeaderSection, &sample, QSize(), this).height();
            m_height = std::max(sectionSizeFromContents(section).height(), textHeight);
        }
        m_heightFont = font();
        return QSize(length(), m_height);
    }

private:
    mutable int m_height = 0;
    mutable QFont m_heightFont;
};

} // namespace

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DataSetModel(this)), m_fitTimer(new QTimer(this))
{
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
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
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (currentIndex().isValid())
            m_columnBeforeReset = currentIndex().column();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::applyColumnWidths);
    // After the selection model has had its say: the selected-rows list follows the rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::syncSelectedBookmarks);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &DBGrid::syncSelectedBookmarks);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DBGrid::syncSelectedBookmarks);
    connect(m_model, &DataSetModel::editingStateChanged, this, [this] {
        // A cancel from elsewhere throws the typed text away, as it throws the record's.
        ClientDataSet *ds = clientDataSet();
        if (!m_holding && m_editor && m_dirty && ds && ds->state() == DataSetState::Browse)
            abandonEditor();
    });
    m_model->onUpdateData = [this] { takePendingEditor(); };

    m_fitTimer->setSingleShot(true);
    m_fitTimer->setInterval(0);
    connect(m_fitTimer, &QTimer::timeout, this, [this] { runGuarded([this] { fitShownValues(); }); });
    // Rows fetched or changed below the screen change nothing shown.
    const auto fitFrom = [this](int row) {
        const int lastShown = rowAt(viewport()->height() - 1);
        if (lastShown < 0 || row <= lastShown)
            scheduleFit();
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, [fitFrom](const QModelIndex &, int first, int) { fitFrom(first); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [fitFrom](const QModelIndex &topLeft, const QModelIndex &) { fitFrom(topLeft.row()); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &DBGrid::scheduleFit);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DBGrid::scheduleFit);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (m_sizingColumns || column < 0)
            return;
        if (m_sizedByUser.size() <= column)
            m_sizedByUser.resize(column + 1, false);
        m_sizedByUser[column] = true;
    });
}

void DBGrid::noteEditor(QWidget *editor, const QModelIndex &index)
{
    m_editor = editor;
    m_editorIndex = index;
    m_refused = nullptr;
    m_commitFailed = false;
    auto *edit = qobject_cast<QLineEdit *>(editor);
    m_dirty = !edit; // other editors cannot tell
    editor->installEventFilter(this);
    if (!edit)
        return;
    connectGuarded(edit, &QLineEdit::textEdited, this, [this, edit] {
        if (edit != m_editor)
            return;
        m_dirty = true;
        m_refused = nullptr;
        // Typing puts the record into edit at once, as in an edit: a post or a move started
        // elsewhere then asks the grid for the typed text.
        ClientDataSet *ds = clientDataSet();
        if (ds && ds->state() == DataSetState::Browse && m_editorIndex.row() == ds->currentIndex())
            ds->edit();
    });
}

void DBGrid::setDataSource(DataSource *source)
{
    m_model->setDataSource(source);
    applyColumnWidths();
}

void DBGrid::setColumns(const QList<DBGridColumn> &columns)
{
    m_sizedByUser.clear();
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
    clearSelection(); // a cell selected before is no row the user picked
    m_selected.clear();
    setSelectionMode(on ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    if (on)
        setSelectionBehavior(SelectRows);
}

void DBGrid::applyColumnWidths()
{
    const QScopedValueRollback sizing(m_sizingColumns, true);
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
    fitShownValues();
}

void DBGrid::scheduleFit() { m_fitTimer->start(); }

void DBGrid::fitShownValues()
{
    m_fitTimer->stop();
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // The rows on screen; before the grid is laid out, as many as its height would hold.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    int first = rowAt(0);
    if (first < 0)
        first = 0;
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = std::min(rows - 1, first + viewport()->height() / rowHeight + 1);
    // The cell's text between the item's margins, as the grid's delegate draws it (one font, no
    // icons); the grid line takes a pixel of the cell.
    const QFontMetricsF metrics(font()); // fractional: eliding compares the unrounded width
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + (showGrid() ? 1 : 0);
    const QScopedValueRollback sizing(m_sizingColumns, true);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (isColumnHidden(column) || m_sizedByUser.value(column))
            continue;
        const Field *f = m_model->fieldOf(column);
        if (!f || (f->kind() == FieldKind::Text && !f->refuseLonger))
            continue; // free text may be cut at its column's end, as a name or a remark is
        qreal widest = 0;
        for (int row = first; row <= last; ++row)
            widest = std::max(widest, metrics.horizontalAdvance(m_model->index(row, column).data().toString()));
        if (widest == 0)
            continue;
        const int text = static_cast<int>(std::ceil(widest));
        // The ellipsis button covers the right end of the current cell.
        const int needed = text + padding + (m_model->columns().value(column).ellipsisButton ? 16 : 0);
        if (needed > columnWidth(column))
            setColumnWidth(column, needed);
    }
}

void DBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    scheduleFit(); // a taller grid shows more rows
}

int DBGrid::firstVisibleColumn() const
{
    int column = 0;
    while (column < m_model->columnCount() - 1 && isColumnHidden(column))
        ++column;
    return column;
}

void DBGrid::followDataSet(int row)
{
    if (m_following)
        return;
    const QScopedValueRollback following(m_following, true);
    if (row >= 0 && row < m_model->rowCount()) {
        // Always a visible cell: a hidden current column would leave the keys nowhere to go.
        // The column the user was in stays, also through a reset of the rows (a new order of a
        // list fetched only in part).
        int column = currentIndex().isValid() ? currentIndex().column()
                     : m_columnBeforeReset >= 0 && m_columnBeforeReset < m_model->columnCount() ? m_columnBeforeReset
                                                                                                 : firstVisibleColumn();
        if (isColumnHidden(column))
            column = firstVisibleColumn();
        const QModelIndex target = m_model->index(row, column);
        if (currentIndex() != target) {
            if (m_multiSelect)
                selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
            else
                setCurrentIndex(target);
        }
        // A new order or new rows are laid out later; scrolling before that scrolls nowhere.
        executeDelayedItemsLayout();
        scrollTo(target);
    }
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (m_model->changingRows()) {
        // The selection model moving off removed rows: the dataset says where to be next.
        QTableView::currentChanged(current, previous);
        return;
    }
    if (!m_following && previous.isValid() && state() == EditingState) {
        // Leaving an edited cell: a refused value keeps the user in that cell, editing.
        if (QWidget *editor = indexWidgetForEditor(previous)) {
            const QPointer<QWidget> guard(editor);
            commitData(editor);
            if (m_editor != guard)
                return; // the check ended the edit and put the grid where the dataset is
            if (m_commitFailed) {
                m_commitFailed = false;
                {
                    const QScopedValueRollback following(m_following, true);
                    selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
                }
                editor->setFocus();
                return;
            }
        }
    }
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid())
        return;
    ClientDataSet *ds = clientDataSet();
    if (!ds || current.row() == ds->currentIndex())
        return;
    // Leaving a row posts it when changed; a refused post keeps the user on the row.
    {
        const QScopedValueRollback following(m_following, true);
        runGuarded([&] { ds->moveTo(current.row()); });
    }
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
    if (!editor || editor != m_editor || !m_editorIndex.isValid())
        return; // closed already, or its cell is gone
    if (m_holding)
        return; // this cell's commit is running (a box is up): not a second time
    m_commitFailed = false;
    if (const ClientDataSet *ds = clientDataSet(); ds && ds->currentIndex() != m_editorIndex.row()) {
        // The dataset has left the editor's record (moved from elsewhere): the text belongs
        // to no current record any more, and writing it would drag the dataset back.
        abandonEditor();
        return;
    }
    if (!m_dirty) {
        m_refused = nullptr;
        return; // nothing typed, or the text is in the field already
    }
    if (m_stopGesture && m_refused == editor) {
        m_commitFailed = true; // refused a moment ago, in this same gesture: once is enough
        return;
    }
    const QPointer<QWidget> guard(editor);
    bool ok = true;
    {
        QScopedValueRollback hold(m_holding, true);
        const QModelIndex target = m_editorIndex;
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // Run the write ourselves to learn whether the field took the value.
            ok = m_model->setData(target, edit->text(), Qt::EditRole);
        } else if (QAbstractItemDelegate *delegate = itemDelegateForIndex(target)) {
            delegate->setModelData(editor, m_model, target);
        }
    }
    const int tab = std::exchange(m_deferredTab, 0);
    if (editorAbandoned(guard)) {
        // The check cancelled the row or moved the dataset to another record: the editor
        // has nothing left to write, and the grid shows where the dataset now is.
        abandonEditor();
        stopGesture();
        return;
    }
    m_commitFailed = !ok;
    m_refused = ok ? nullptr : editor;
    if (!ok)
        stopGesture();
    if (ok)
        m_dirty = false;
    if (ok && tab != 0) // the Tab that came while a box was up moves on now
        QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, tab > 0 ? Qt::Key_Tab : Qt::Key_Backtab,
                                                        tab > 0 ? Qt::NoModifier : Qt::ShiftModifier));
}

void DBGrid::stopGesture()
{
    if (m_stopGesture)
        return;
    m_stopGesture = true;
    QTimer::singleShot(0, this, [this] { m_stopGesture = false; });
}

bool DBGrid::editorAbandoned(const QPointer<QWidget> &editor) const
{
    if (!editor || editor != m_editor || !m_editorIndex.isValid())
        return true;
    const ClientDataSet *ds = clientDataSet();
    return !ds || !ds->active() || ds->currentIndex() != m_editorIndex.row();
}

void DBGrid::abandonEditor()
{
    const QPointer<QWidget> editor = m_editor;
    const bool known = m_editorIndex.isValid();
    m_editor = nullptr;
    m_dirty = false;
    m_refused = nullptr;
    m_commitFailed = false;
    m_deferredTab = 0;
    if (editor && known) {
        const bool hadFocus = editor->hasFocus();
        QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        if (hadFocus)
            setFocus();
    }
    if (ClientDataSet *ds = clientDataSet())
        followDataSet(ds->currentIndex());
}

bool DBGrid::commitOpenEditor()
{
    const QPointer<QWidget> editor = m_editor;
    if (!editor || state() != EditingState)
        return true;
    commitData(editor);
    if (m_editor != editor)
        return false;
    if (m_commitFailed) {
        m_commitFailed = false;
        editor->setFocus();
        return false;
    }
    return true;
}

void DBGrid::takePendingEditor()
{
    if (m_holding || !m_editor || !m_dirty || !m_editorIndex.isValid())
        return;
    ClientDataSet *ds = clientDataSet();
    Field *f = m_model->fieldOf(m_editorIndex.column());
    auto *edit = qobject_cast<QLineEdit *>(m_editor.data());
    if (!ds || !f || !edit || m_editorIndex.row() != ds->currentIndex())
        return;
    const QPointer<QWidget> editor = m_editor;
    if (m_stopGesture && m_refused == editor)
        abortSilently(); // refused a moment ago: the post stops without a second warning
    QScopedValueRollback hold(m_holding, true);
    try {
        f->setAsString(edit->text());
    } catch (...) {
        // Refused: the post or move stops, and the user stays in the cell with the text.
        m_deferredTab = 0;
        if (editor == m_editor) {
            m_refused = editor;
            stopGesture();
        }
        throw;
    }
    m_deferredTab = 0;
    if (editor == m_editor)
        m_dirty = false;
}

bool DBGrid::focusNextPrevChild(bool next)
{
    // A Tab that arrives while a commit runs (inside its box's event loop) waits for it.
    if (m_holding) {
        m_deferredTab = next ? 1 : -1;
        return true;
    }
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
    if (!editor || editor != m_editor)
        return; // closed or given up already (maybe destroyed: not to be touched)
    if (m_holding)
        return; // its commit is still running: a box took the focus for a while
    if (m_commitFailed) {
        // The value was refused: the editor stays open with the typed text.
        m_commitFailed = false;
        editor->setFocus();
        return;
    }
    m_editor = nullptr;
    m_dirty = false;
    m_refused = nullptr;
    QTableView::closeEditor(editor, hint);
}

void DBGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    if (m_editor && m_editorIndex.isValid() && m_editorIndex.row() >= start && m_editorIndex.row() <= end) {
        // The edited row goes (a cancelled new row): the grid keeps the focus, so that the
        // focus does not wander off to another control and end more than the row.
        QWidget *editor = m_editor;
        m_editor = nullptr;
        m_dirty = false;
        m_refused = nullptr;
        if (editor->hasFocus())
            setFocus();
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DBGrid::reset()
{
    if (QWidget *editor = m_editor) {
        m_editor = nullptr;
        m_dirty = false;
        m_refused = nullptr;
        if (editor->hasFocus())
            setFocus();
    }
    QTableView::reset();
}

bool DBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Delete is the grid's delete key, also while a cell is being edited (the line
    // edit would take it as delete-word).
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            deleteAfterQuestion();
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DBGrid::deleteAfterQuestion()
{
    ClientDataSet *ds = clientDataSet();
    if (!ds || !ds->active() || m_model->readOnly || !ds->canModify() || ds->isEmpty())
        return;
    bool yes = false;
    {
        QScopedValueRollback hold(m_holding, true);
        yes = Dialogs::instance().confirm(QStringLiteral("Delete record?"));
        m_deferredTab = 0;
    }
    if (yes)
        runGuarded([&] { ds->deleteRecord(); });
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    ClientDataSet *ds = clientDataSet();
    if (!ds || !ds->active()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool readOnlyGrid = m_model->readOnly || !ds->canModify();
    const int key = event->key();
    if (state() == EditingState && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) &&
        !commitOpenEditor())
        return; // the open cell's value was refused, or a check ended the edit: no move
    switch (key) {
    case Qt::Key_Insert:
        if (!readOnlyGrid && event->modifiers() == Qt::NoModifier) {
            runGuarded([&] { ds->insert(); });
            return;
        }
        break;
    case Qt::Key_Delete:
        if (event->modifiers() & Qt::ControlModifier) {
            deleteAfterQuestion();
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
    case Qt::Key_PageDown:
        if (event->modifiers() != Qt::NoModifier || ds->currentIndex() != ds->recordCount() - 1)
            break;
        if (state() == EditingState) {
            // The open cell goes into its field first; a refused value stays where it is.
            if (!commitOpenEditor())
                return;
            if (m_editor)
                closeEditor(m_editor, QAbstractItemDelegate::NoHint);
            if (state() == EditingState)
                return;
        }
        if (!ds->allFetched()) {
            m_model->fetchMore(QModelIndex()); // the next packet, then move down into it
        } else if (!readOnlyGrid) {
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
    m_swallowRelease = false;
    if (m_stopGesture) {
        // The focus moving here with this press already ended in a refusal or moved the
        // dataset: the click is spent.
        m_swallowRelease = true;
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (ellipsisHit(index, event->position().toPoint())) {
        emit editButtonClicked(index.column());
        return;
    }
    // A click on another cell leaves the edited one: its text goes into the field first. A
    // refusal keeps the user in the cell, and a check that ends the edit (and moves the
    // dataset) has the last word on where the user lands: the click does nothing more.
    if (state() == EditingState && m_editor && index != QModelIndex(m_editorIndex) && !commitOpenEditor()) {
        m_swallowRelease = true;
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_swallowRelease, false)) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClicked();
}

void DBGrid::syncSelectedBookmarks()
{
    ClientDataSet *ds = clientDataSet();
    if (!m_multiSelect || !ds || !ds->active() || !selectionModel()) {
        m_selected.clear();
        return;
    }
    // The highlighted rows decide; those already listed keep their place in the order.
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<ClientDataSet::Bookmark> now;
    for (int row : rows)
        if (const ClientDataSet::Bookmark b = ds->bookmarkAt(row))
            now << b;
    QList<ClientDataSet::Bookmark> kept;
    for (ClientDataSet::Bookmark b : std::as_const(m_selected))
        if (now.contains(b))
            kept << b;
    for (ClientDataSet::Bookmark b : std::as_const(now))
        if (!kept.contains(b))
            kept << b;
    m_selected = kept;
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

} // namespace prodmaster::widgets
