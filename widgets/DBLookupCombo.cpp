#include "widgets/DBLookupCombo.h"
#include "widgets/Guard.h"
#include "widgets/KeyConventions.h"
#include "widgets/TextWidthValidator.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

using namespace prodmaster::access;

namespace prodmaster::widgets {

DBLookupCombo::DBLookupCombo(QWidget *parent)
    : QComboBox(parent), m_listModel(new DataSetModel(this)), m_view(new QTableView(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr); // typing never drops the list down
    m_listModel->readOnly = true;
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->setShowGrid(false);
    setModel(m_listModel);
    setView(m_view);
    lineEdit()->installEventFilter(this);

    m_link.onDataChange = [this] { showField(); };
    m_link.onUpdateData = [this] {
        if (Field *f = m_link.field())
            f->setAsString(currentText());
    };
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_link.modified = true;
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, &DBLookupCombo::choose);

    // A combo whose list changes picks the list's first row and empties what was typed; the
    // edit shows the field's value (or the typed text) again after any change of the list.
    const auto before = [this] { m_textBeforeListChange = lineEdit()->text(); };
    const auto after = [this] {
        if (m_link.modified) {
            setCurrentIndex(-1);
            setEditText(m_textBeforeListChange);
        } else {
            showField();
        }
    };
    connect(m_listModel, &QAbstractItemModel::modelAboutToBeReset, this, before);
    connect(m_listModel, &QAbstractItemModel::modelReset, this, after);
    connect(m_listModel, &QAbstractItemModel::rowsAboutToBeInserted, this, before);
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, after);
    connect(m_listModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, before);
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, after);
    connect(m_listModel, &QAbstractItemModel::layoutAboutToBeChanged, this, before);
    connect(m_listModel, &QAbstractItemModel::layoutChanged, this, after);
}

void DBLookupCombo::setLookupSource(DataSource *source)
{
    m_listModel->setDataSource(source);
    setDropDownColumns(m_dropColumns);
}

void DBLookupCombo::setDropDownColumns(const QList<Column> &columns)
{
    m_dropColumns = columns;
    QList<DBGridColumn> gridColumns;
    for (const Column &c : columns)
        gridColumns.append({.fieldName = c.fieldName, .title = c.title, .width = c.width, .readOnly = true});
    m_listModel->setColumns(gridColumns);
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int total = 0;
    for (int i = 0; i < columns.size(); ++i) {
        const int w = columns[i].width * charWidth + 12;
        m_view->setColumnWidth(i, w);
        total += w;
    }
    m_view->setMinimumWidth(total + 20);
    int keyColumn = 0;
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].fieldName.compare(m_lookupField, Qt::CaseInsensitive) == 0)
            keyColumn = i;
    setModelColumn(keyColumn);
}

void DBLookupCombo::showField()
{
    // Typed text stays until it is written or the record it was typed for is left (post,
    // cancel, move): the link then drops it and the field's value shows again.
    if (m_link.modified)
        return;
    const Field *f = m_link.field();
    if (f)
        limitToField(lineEdit(), *f);
    setCurrentIndex(-1);
    setEditText(f ? f->asString() : QString());
}

access::ClientDataSet *DBLookupCombo::lookupDataSet() const { return m_listModel->clientDataSet(); }

void DBLookupCombo::showPopup()
{
    if (beforeDropDown && !runGuarded(beforeDropDown))
        return;
    if (ClientDataSet *list = m_listModel->clientDataSet())
        runGuarded([&] { list->fetchAll(); });
    QComboBox::showPopup();
}

void DBLookupCombo::choose(int row)
{
    ClientDataSet *list = m_listModel->clientDataSet();
    Field *f = m_link.field();
    if (!list || !f || row < 0)
        return;
    const Field *key = list->findField(m_lookupField);
    if (!key)
        return;
    const QVariant value = list->valueAt(row, key->index());
    if (f->value() == value) {
        // Nothing to change. Qt also "activates" the row whose text the edit shows when the
        // focus leaves, which must not start an edit of a record just saved or cancelled.
        m_link.modified = false;
        showField();
        return;
    }
    runGuarded([&] {
        if (!m_link.edit())
            return;
        f->setValue(value);
    });
    m_link.modified = false;
    showField(); // the chosen key, or the field's own value when it was refused
}

bool DBLookupCombo::commit()
{
    Field *f = m_link.field();
    if (!m_link.modified || !f)
        return true;
    const bool ok = runGuarded([&] {
        if (!m_link.edit())
            return;
        f->setAsString(currentText());
    });
    if (ok) {
        m_link.modified = false;
        showField();
    }
    return ok;
}

void DBLookupCombo::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    if (view()->isVisible() || !leavesTheControl(event))
        return; // focus went to our own list, or to another window for a while
    if (!commit())
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) // not when the refusal ended the edit and the page went away
                setFocus(Qt::OtherFocusReason);
        });
}

bool DBLookupCombo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
        emit doubleClicked();
        return true;
    }
    if (watched == lineEdit() && event->type() == QEvent::KeyPress && !m_link.editing() && m_link.field()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && key->text().at(0).isPrint() && !m_link.canModify())
            return true;
    }
    return QComboBox::eventFilter(watched, event);
}

} // namespace prodmaster::widgets
