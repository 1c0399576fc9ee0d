#pragma once

#include "widgets/Dialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QMetaObject>
#include <QStringList>

#include <functional>

// A scripted dialogs service: records every box shown and answers confirmations from a
// queue (Yes when the queue is empty). Installs itself for its lifetime.
//
// Like a real modal box, every box runs a nested event loop before it answers: events that
// were posted before the box (a Tab queued behind Enter, a queued commit, a deferred focus
// move) and those they post in turn are delivered while the box is "shown", so code that is
// not safe against re-entrancy fails in the suite as it would for the user.
class FakeDialogs : public prodmaster::widgets::Dialogs
{
public:
    FakeDialogs() { prodmaster::widgets::Dialogs::setInstance(this); }
    ~FakeDialogs() override { prodmaster::widgets::Dialogs::setInstance(nullptr); }

    QStringList shown;      // "warning: text", "confirm: text", "message: text", "error: title: text"
    QStringList details;    // the details of each box shown, in the same order (empty when none)
    QList<bool> answers;    // next confirmation answers
    // Runs inside the nested loop of every box, as the user acting while the box is up.
    std::function<void()> whileShown;
    int depth = 0;          // boxes open at this moment
    int deepest = 0;        // most boxes ever open at once (a box shown from inside another)

    void warning(const QString &text, const QString &detail = {}) override
    {
        shown << QStringLiteral("warning: ") + text;
        details << detail;
        runModal();
    }
    bool confirm(const QString &text, Buttons = Buttons::YesNo, const QString &detail = {}) override
    {
        shown << QStringLiteral("confirm: ") + text;
        details << detail;
        const bool answer = answers.isEmpty() ? true : answers.takeFirst();
        runModal();
        return answer;
    }
    void message(const QString &text) override
    {
        shown << QStringLiteral("message: ") + text;
        details << QString();
        runModal();
    }
    void error(const QString &title, const QString &text, const QString &detail = {}) override
    {
        shown << QStringLiteral("error: %1: %2").arg(title, text);
        details << detail;
        runModal();
    }

    // Nothing shown, no answer queued, nothing run while a box is up.
    void reset()
    {
        shown.clear();
        details.clear();
        answers.clear();
        whileShown = nullptr;
        deepest = depth;
    }

    // The boxes of one kind among those shown ("warning", "confirm", ...).
    int count(const QString &kind) const
    {
        int n = 0;
        for (const QString &s : shown)
            n += s.startsWith(kind + QLatin1String(": "));
        return n;
    }

private:
    void runModal()
    {
        ++depth;
        deepest = std::max(deepest, depth);
        QEventLoop loop;
        if (whileShown)
            QMetaObject::invokeMethod(&loop, [this] { if (whileShown) whileShown(); }, Qt::QueuedConnection);
        // Two rounds behind what is queued now, so that what the queued events post in turn
        // (a Tab posted by a queued commit, for instance) is delivered inside the box too.
        QMetaObject::invokeMethod(&loop, [&loop] {
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
        loop.exec();
        --depth;
    }
};
