#pragma once

// Plays the user of the next search dialog that opens, while its modal loop runs: the steps
// given run once the dialog is active; a dialog they leave open is cancelled.

#include "search/TFormSearchData.h"

#include <QTest>
#include <QTimer>

#include <functional>

class SearchDialogDriver
{
public:
    SearchDialogDriver()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { check(); });
    }

    void whenOpens(std::function<void(prodmaster::search::TFormSearchData &)> steps)
    {
        m_steps = std::move(steps);
        m_poll.start(0);
    }
    // Stops waiting and forgets the steps and the count (a test's cleanup and init).
    void reset()
    {
        m_poll.stop();
        m_steps = nullptr;
        opened = 0;
    }

    int opened = 0; // dialogs met since the last reset

private:
    void check()
    {
        prodmaster::search::TFormSearchData *d = prodmaster::search::FormSearchData;
        if (!d || !d->isVisible())
            return;
        m_poll.stop();
        ++opened;
        if (QTest::qWaitForWindowActive(d) && m_steps)
            m_steps(*d);
        if (d->isVisible())
            d->reject();
    }

    QTimer m_poll;
    std::function<void(prodmaster::search::TFormSearchData &)> m_steps;
};
