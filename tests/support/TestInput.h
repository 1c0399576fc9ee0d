#pragma once

// Keyboard and wheel input for GUI tests, sent as events the way the platform would send them.

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// Types any text, Chinese included, into whatever widget has the focus, or into `start` while
// none has (the first key may open a cell editor, which then takes the rest). False when there
// was no widget to type into.
inline bool typeText(QWidget *start, const QString &text)
{
    for (const QChar c : text) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : start;
        if (!target)
            return false;
        QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : 0,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QWidget *now = QApplication::focusWidget();
        QApplication::sendEvent(now ? now : start ? start : target, &release);
    }
    return true;
}

// Into the focused widget only.
inline bool typeText(const QString &text) { return typeText(nullptr, text); }

// One turn of the wheel over the middle of `target`.
inline void sendWheel(QWidget *target, QPoint angleDelta, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    const QPointF pos(target->width() / 2, target->height() / 2);
    QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(target, &wheel);
}
