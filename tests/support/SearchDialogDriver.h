#pragma once

// Plays the user of the next search dialog that opens, while its modal loop runs: the steps
// given run once the dialog is active; a dialog they leave open is cancelled.

#include "search/TFormSearchData.h"
#include "support/FindChild.h"
#include "widgets/DBGrid.h"

#include <QComboBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>

// What the dialog's controls show, read as the user reads them.

// The column list's entry whose text the list shows (-1 for none: the list is editable).
inline int columnPosition(const prodmaster::search::TFormSearchData &d)
{
    const auto *list = child<QComboBox>(d, QStringLiteral("ComboBox1"));
    const int i = list->currentIndex();
    if (i >= 0 && list->itemText(i) == list->currentText())
        return i;
    return list->findText(list->currentText(), Qt::MatchExactly);
}

// The match mode checked (0 exact, 1 prefix, 2 contains; -1 for none).
inline int matchMode(const prodmaster::search::TFormSearchData &d)
{
    for (int i = 0; i < 3; ++i)
        if (child<QRadioButton>(d, QStringLiteral("RadioGroup1_%1").arg(i))->isChecked())
            return i;
    return -1;
}

// The connector captions offered.
inline QStringList connectorItems(const prodmaster::search::TFormSearchData &d)
{
    QStringList out;
    for (int i = 0; i < 2; ++i)
        if (const auto *b = child<QRadioButton>(d, QStringLiteral("RadioGroup2_%1").arg(i)); !b->isHidden())
            out << b->text();
    return out;
}

// The conditions added so far, as their list shows them.
inline prodmaster::access::ClientDataSet &conditionList(const prodmaster::search::TFormSearchData &d)
{
    return *child<prodmaster::widgets::DBGrid>(d, QStringLiteral("DBGridSQL"))->clientDataSet();
}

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
