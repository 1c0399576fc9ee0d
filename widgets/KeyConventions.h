#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QApplication;
class QWidget;
class QFocusEvent;

namespace prodmaster::widgets {

// The program's keyboard and wheel conventions, shared by every window.

// Turns the mouse wheel into Up (wheel turned away from the user) and Down arrow keys for the
// focused control, one key per whole notch (120 units of angle): a high-resolution wheel or a
// touch-pad reports a notch in several smaller events, which add up to one key. Lists and grids
// then move one row per notch instead of scrolling the view away from their current row.
class WheelToArrowFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_pending = 0;             // angle turned so far towards the next whole notch
    QPointer<QObject> m_pendingFor;
};

// Installs the wheel filter on the application, once. The application owns it (its Qt parent)
// and it stays for the application's life: windows use it but never delete it.
WheelToArrowFilter *installWheelToArrow(QApplication &app);

// Enter in a grid: the grid handles it as usual (an open cell editor commits its text), then
// a Tab follows so the cursor moves on to the next column as Tab moves it.
class GridEnterAsTabFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Installs the Enter-as-Tab filter on the grid (once per grid; owned by the grid).
void installEnterAsTab(QAbstractItemView *grid);

// Edit-page keys: Enter moves the focus to the next control of the window's tab order, Esc to
// the previous one. The key is not consumed: the control's own handling of it still follows.
class EditPageKeysFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Installs the edit-page key filter on the control (once per control; owned by the control).
void installEditPageKeys(QWidget *control);

// Whether a focus-out means the user left the control for another one of the same window.
// A message box, a menu or another application taking the focus for a while does not: the
// control is not left, and what it holds is neither committed nor checked then.
bool leavesTheControl(const QFocusEvent *event);

} // namespace prodmaster::widgets
