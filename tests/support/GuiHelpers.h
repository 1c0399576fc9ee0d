#pragma once

// Keys, clicks and reads on the main window's controls for GUI tests. Helpers that can fail
// return false; the test checks the result where a failure stops it.

#include "support/TestInput.h"
#include "widgets/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTest>

// One key into the focused widget; false when no widget has the focus.
inline bool key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return false;
    QTest::keyClick(target, Qt::Key(k), modifiers);
    return true;
}

// Selects the whole text of the focused line edit and types over it (empty: erases it).
inline bool retype(const QString &text)
{
    if (!key(Qt::Key_A, Qt::ControlModifier))
        return false;
    if (text.isEmpty())
        return key(Qt::Key_Backspace);
    return typeText(text);
}

// Queued commits, injected Tab keys and refocusing of refused edits.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline bool focusIn(const QWidget *w)
{
    const QWidget *f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// Clicks into a control (a combo: its line edit), then types over its text.
inline bool typeInto(QWidget *control, const QString &text)
{
    QWidget *target = control;
    if (auto *combo = qobject_cast<QComboBox *>(control))
        target = combo->lineEdit();
    QTest::mouseClick(target, Qt::LeftButton);
    return focusIn(control) && retype(text);
}

inline void clickCell(prodmaster::widgets::DBGrid *grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

inline void clickTitle(prodmaster::widgets::DBGrid *grid, int column)
{
    grid->scrollTo(grid->model()->index(0, column));
    QHeaderView *header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 6, header->height() / 2));
}

// Whether the cell shows its whole text: the text fits between the item's margins (the grid
// line aside) and is not elided.
inline bool shownWhole(prodmaster::widgets::DBGrid *grid, int row, int column)
{
    const QString text = grid->model()->index(row, column).data().toString();
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const int room = grid->columnWidth(column) - 2 * margin - (grid->showGrid() ? 1 : 0);
    const QFontMetrics metrics(grid->font());
    return metrics.horizontalAdvance(text) <= room && metrics.elidedText(text, grid->textElideMode(), room) == text;
}

// The numbers and codes on screen that the grid shows cut, as "row,column: text" (free text
// may be cut at its column's end).
inline QStringList cutValues(prodmaster::widgets::DBGrid *grid)
{
    QStringList out;
    const int last = grid->rowAt(grid->viewport()->height() - 1);
    for (int row = std::max(0, grid->rowAt(0)); row <= (last < 0 ? grid->model()->rowCount() - 1 : last); ++row)
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const prodmaster::access::Field *f = grid->dataModel()->fieldOf(column);
            if (grid->isColumnHidden(column) || !f ||
                (f->kind() == prodmaster::access::FieldKind::Text && !f->refuseLonger))
                continue;
            if (!shownWhole(grid, row, column))
                out << QStringLiteral("%1,%2: %3").arg(row).arg(column).arg(grid->model()->index(row, column).data().toString());
        }
    return out;
}

inline QStringList columnTexts(prodmaster::widgets::DBGrid *grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, column).data().toString();
    return out;
}

// A double-click as the platform delivers it: press, release, double-click, release.
inline void doubleClick(QWidget *widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    settle();
}

// Right-clicks the grid (which also selects the row under the mouse) and chooses the item
// from the context menu that opens. False when the menu does not open or close, or the
// window does not get the keyboard back.
inline bool chooseFromMenu(prodmaster::widgets::DBGrid *grid, int row, QMenu *menu, QAction *action)
{
    QPoint at(20, 10);
    if (row >= 0 && row < grid->model()->rowCount()) {
        const QModelIndex index = grid->model()->index(row, 1);
        grid->scrollTo(index);
        at = grid->visualRect(index).center();
    }
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &context);
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }))
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    if (!QTest::qWaitFor([menu] { return !menu->isVisible(); }))
        return false;
    settle();
    // The closed popup leaves the keyboard with nobody on this platform; a desktop gives it back.
    QApplication::setActiveWindow(grid->window());
    return QTest::qWaitFor([grid] { return QApplication::activeWindow() == grid->window(); });
}
