#pragma once

#include "widgets/DataSetModel.h"

#include <QPointer>
#include <QTableView>

namespace prodmaster::widgets {

// A data-aware grid: a table view over a client dataset whose current row is the dataset's
// current record, both ways. It edits in place, fetches rows in packets as the user
// scrolls, and keeps the grid keys of the suite's other programs: Insert starts a new row,
// moving below the last row appends one, Esc cancels, Ctrl+Delete deletes after a question.
class DBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DBGrid(QWidget *parent = nullptr);

    void setDataSource(access::DataSource *source);
    access::DataSource *dataSource() const { return m_model->dataSource(); }
    access::ClientDataSet *clientDataSet() const { return m_model->clientDataSet(); }
    DataSetModel *dataModel() const { return m_model; }

    void setColumns(const QList<DBGridColumn> &columns);
    const QList<DBGridColumn> &columns() const { return m_model->columns(); }
    // Changes a column's title (the sort marks of a title click, for instance).
    void setColumnTitle(int column, const QString &title);
    QString columnTitle(int column) const;
    // The field of the grid's current column ("selected field"), or nullptr.
    access::Field *selectedField() const;

    // Options.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_model->readOnly; }
    void setRowSelect(bool on);
    void setMultiSelect(bool on);
    void setTitleButtons(bool on) { m_titleButtons = on; }
    void setShowGridLines(bool on) { setShowGrid(on); }

    // Called by the grid's delegate when it opens a cell editor.
    void noteEditor(QWidget *editor, const QModelIndex &index);

    // Whether a cell editor is open.
    bool isEditingCell() const { return state() == EditingState; }
    // Closes an open cell editor without writing its text into the field (the user chose to
    // pick the value instead of typing it).
    void discardCellEdit() { abandonEditor(); }

    void reset() override;

    // Multi-select: the selected rows as bookmarks, in the order the user selected them.
    const QList<access::ClientDataSet::Bookmark> &selectedBookmarks() const { return m_selected; }

signals:
    void titleClicked(int column);
    void editButtonClicked(int column);
    // Any double-click in the cells area, also below the last row or on an empty grid (the
    // view's doubleClicked needs a cell under the mouse).
    void dblClicked();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The open editor's text into its field before the dataset posts or moves; throws when the
    // field refuses it, which stops the post or the move.
    void takePendingEditor();
    // Commits the open editor; false when the value was refused or the edit ended otherwise
    // (the row was cancelled, the dataset moved away): the caller's move does not happen.
    bool commitOpenEditor();
    // The editor's cell is gone or the dataset left its row: closed without a commit.
    bool editorAbandoned(const QPointer<QWidget> &editor) const;
    void abandonEditor();
    void deleteAfterQuestion();
    void stopGesture();
    void syncSelectedBookmarks();
    int firstVisibleColumn() const;

    int lastVisibleColumn() const;
    bool onLastCell() const;
    void followDataSet(int row);
    void applyColumnWidths();
    // A number or a code is never shown cut: its column widens to the longest value in the rows
    // on screen (only those are measured, so a list of any length costs the same). A column the
    // user sized by hand keeps that width.
    void fitShownValues();
    void scheduleFit();
    QWidget *indexWidgetForEditor(const QModelIndex &index) const;
    bool ellipsisHit(const QModelIndex &index, const QPoint &pos) const;

    // A child of the grid: owned by its Qt parent; never null.
    DataSetModel *m_model;
    bool m_following = false;
    bool m_commitFailed = false;
    QPointer<QWidget> m_editor;
    QPersistentModelIndex m_editorIndex;
    bool m_dirty = false;          // the editor holds text its field has not taken yet
    // A commit, or a question of the grid's own, is running: a box may be up with its own
    // event loop. The editor is neither committed again nor closed meanwhile, and a Tab that
    // arrives then waits for the commit's outcome.
    bool m_holding = false;
    int m_deferredTab = 0;         // 1 Tab, -1 Backtab, held back during a commit
    bool m_swallowRelease = false; // the press was refused: its release does nothing either
    // A refusal, or an edit ended by a check, in the event now being handled: the rest of the
    // same gesture (the focus leaving the editor, then the click itself) neither warns again
    // nor moves on.
    bool m_stopGesture = false;
    QPointer<QWidget> m_refused;   // this editor's text was refused by its field
    int m_columnBeforeReset = -1; // the current column when the rows were last reset
    // A child of the grid: owned by its Qt parent; never null. Gathers the changes of one
    // event-loop turn into one fit.
    QTimer *m_fitTimer;
    bool m_sizingColumns = false; // the grid itself is setting widths: no resize by the user
    QList<bool> m_sizedByUser;    // by column
    bool m_titleButtons = true;
    bool m_multiSelect = false;
    QList<access::ClientDataSet::Bookmark> m_selected;
};

} // namespace prodmaster::widgets
