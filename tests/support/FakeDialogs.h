#pragma once

#include "Dialogs.h"

#include <QStringList>
#include <QList>

// A scripted dialogs service: records every box shown and answers confirmations from a
// queue (Yes when the queue is empty). Installs itself for its lifetime.
class FakeDialogs : public Dialogs
{
public:
    FakeDialogs() { Dialogs::setInstance(this); }
    ~FakeDialogs() override { Dialogs::setInstance(nullptr); }

    QStringList shown;      // "warning: text", "confirm: text", "message: text", "error: title: text"
    QList<bool> answers;    // next confirmation answers

    void warning(const QString &text) override { shown << QStringLiteral("warning: ") + text; }
    bool confirm(const QString &text, Buttons) override
    {
        shown << QStringLiteral("confirm: ") + text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void message(const QString &text) override { shown << QStringLiteral("message: ") + text; }
    void error(const QString &title, const QString &text) override
    {
        shown << QStringLiteral("error: %1: %2").arg(title, text);
    }
};
