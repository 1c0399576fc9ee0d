#pragma once

// A window's control found by its object name, as a test reaches it: the windows keep their
// controls to themselves.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

// The child (at any depth) named `name` of type T. A missing one ends the test program at
// once (QFATAL, naming the child, its type and the window): every step after it would only
// fail less clearly, or crash on the null pointer.
template <typename T = QWidget>
T *child(const QObject &parent, const QString &name)
{
    T *found = parent.findChild<T *>(name);
    if (!found)
        qFatal("%s has no child \"%s\" of type %s", qPrintable(parent.objectName()), qPrintable(name),
               T::staticMetaObject.className());
    return found;
}

template <typename T = QWidget>
T *child(const QObject *parent, const QString &name)
{
    return child<T>(*parent, name);
}

template <typename T = QWidget, typename Window>
T *child(const std::unique_ptr<Window> &parent, const QString &name)
{
    return child<T>(*parent, name);
}
