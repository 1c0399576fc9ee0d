#pragma once

#include "access/DataSource.h"

#include <QWidget>

class QToolButton;

namespace prodmaster::widgets {

// First, prior, next and last over a data source's dataset, each usable when it can move.
class DBNavigator : public QWidget, private access::DataLink
{
    Q_OBJECT

public:
    explicit DBNavigator(QWidget *parent = nullptr);
    void setDataSource(access::DataSource *source) { access::DataLink::setDataSource(source); }

    QToolButton *firstButton() const { return m_first; }
    QToolButton *priorButton() const { return m_prior; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *lastButton() const { return m_last; }

private:
    void activeChanged() override { updateButtons(); }
    void dataSetChanged() override { updateButtons(); }
    void editingChanged() override { updateButtons(); }
    void updateButtons();

    QToolButton *m_first, *m_prior, *m_next, *m_last; // children: owned by their Qt parent, this navigator
};

} // namespace prodmaster::widgets
