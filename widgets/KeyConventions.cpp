#include "widgets/KeyConventions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWheelEvent>

namespace prodmaster::widgets {

namespace {

template<typename Filter> void installOnce(QObject *target)
{
    if (target->findChild<Filter *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    target->installEventFilter(new Filter(target));
}

// QWidget::focusNextPrevChild is protected; reaching it through a member pointer keeps the
// widget's own override (and Qt's rules for what may take the focus).
struct FocusChain : QWidget
{
    static bool move(QWidget *widget, bool next)
    {
        bool (QWidget::*step)(bool) = &FocusChain::focusNextPrevChild;
        return (widget->*step)(next);
    }
};

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

} // namespace

bool WheelToArrowFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPoint delta = wheel->angleDelta();
    // A tilt wheel scrolls sideways; the convention is about the ordinary wheel only.
    if (delta.y() == 0 && delta.x() != 0)
        return false;
    // Touchpads open and close a gesture with events that carry no distance and stand for no
    // wheel turn; they must not become keys. A new gesture starts its count afresh.
    if (wheel->phase() == Qt::ScrollBegin)
        m_pending = 0;
    if (delta.isNull() && (wheel->phase() == Qt::ScrollBegin || wheel->phase() == Qt::ScrollEnd))
        return true;
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = qobject_cast<QWidget *>(watched);
    if (!target)
        return false; // reaches us again at the widget under the mouse
    wheel->accept();
    // Whole notches only: a fine wheel or a touch-pad adds its steps up to a notch. A turn the
    // other way, or another control, starts the count again. One event is still one key at
    // most, however many notches it reports at once (the suite's other programs move so too).
    if (target != m_pendingFor.data() || (m_pending > 0 && delta.y() < 0) || (m_pending < 0 && delta.y() > 0))
        m_pending = 0;
    m_pendingFor = target;
    m_pending += delta.y();
    const int notches = m_pending / QWheelEvent::DefaultDeltasPerStep;
    m_pending -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0)
        return true;
    const int key = notches > 0 ? Qt::Key_Up : Qt::Key_Down;
    const Qt::KeyboardModifiers modifiers = wheel->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    if (guard)
        QCoreApplication::sendEvent(target, &release);
    return true;
}

WheelToArrowFilter *installWheelToArrow(QApplication &app)
{
    installOnce<WheelToArrowFilter>(&app);
    return app.findChild<WheelToArrowFilter *>(QString(), Qt::FindDirectChildrenOnly);
}

bool GridEnterAsTabFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Ctrl+Enter and Alt+Enter are other keys to the grid; Shift+Enter is still Enter.
    if (!isEnter(key->key()) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Queued behind Enter, and behind the commit an item delegate queues for an open editor,
    // so the Tab moves on from the committed cell.
    QCoreApplication::postEvent(watched, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    return false;
}

void installEnterAsTab(QAbstractItemView *grid) { installOnce<GridEnterAsTabFilter>(grid); }

bool EditPageKeysFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (!isEnter(key) && key != Qt::Key_Escape)
        return false;
    if (auto *control = qobject_cast<QWidget *>(watched))
        FocusChain::move(control->window(), key != Qt::Key_Escape);
    return false;
}

void installEditPageKeys(QWidget *control) { installOnce<EditPageKeysFilter>(control); }

bool leavesTheControl(const QFocusEvent *event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

} // namespace prodmaster::widgets
