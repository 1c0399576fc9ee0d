/*
 * Turns button clicks into DataSet moves and greys the buttons out by the dataset's state. A click
 * acts on whatever dataset the link has then, and the link's active, data and editing
 * notifications lead back to updateButtons().
 */
#include "widgets/DBNavigator.h"
#include "widgets/Guard.h"

#include <QHBoxLayout>
#include <QToolButton>

using namespace prodmaster::access;

namespace prodmaster::widgets {

DBNavigator::DBNavigator(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto make = [&](const QString &text, const QString &tip, void (DataSet::*op)()) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        layout->addWidget(b);
        connectGuarded(b, &QToolButton::clicked, this, [this, op] {
            // Looked up at click time, so a changed data source needs no reconnecting; without a
            // dataset the click does nothing.
            if (DataSet *ds = dataSet())
                (ds->*op)();
        });
        return b;
    };
    m_first = make(QStringLiteral("|◀"), QStringLiteral("首筆"), &DataSet::first);
    m_prior = make(QStringLiteral("◀"), QStringLiteral("前筆"), &DataSet::prior);
    m_next = make(QStringLiteral("▶"), QStringLiteral("次筆"), &DataSet::next);
    m_last = make(QStringLiteral("▶|"), QStringLiteral("末筆"), &DataSet::last);
    // Must follow the four assignments, as it dereferences each button pointer.
    updateButtons();
}

void DBNavigator::updateButtons()
{
    DataSet *ds = dataSet();
    // False also covers a null ds, so the && below never dereferences it. With bof() true and
    // eof() false, only next and last are enabled.
    const bool on = ds && ds->active() && !editing();
    m_first->setEnabled(on && !ds->bof());
    m_prior->setEnabled(on && !ds->bof());
    m_next->setEnabled(on && !ds->eof());
    m_last->setEnabled(on && !ds->eof());
}

} // namespace prodmaster::widgets
