#pragma once

#include "access/DataSource.h"

#include <QLineEdit>

#include <functional>

namespace prodmaster::bom {

// A read-only edit that shows a figure over the rows of a dataset (a total, a count). The
// figure counts the stored rows: it is taken again whenever the dataset changes while it is
// browsing, and stands while a row is being edited, until that row is posted or cancelled.
class AggregateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit AggregateEdit(QWidget *parent = nullptr);

    void setDataSource(access::DataSource *source) { m_link.setDataSource(source); }
    // The text of the figure; empty when the dataset is closed.
    std::function<QString(access::DataSet &)> figure;
    // Takes the figure again now.
    void showFigure();

private:
    class Link : public access::DataLink
    {
    public:
        explicit Link(AggregateEdit &edit) : m_edit(edit) {}
        void activeChanged() override { m_edit.showFigure(); }
        void editingChanged() override { m_edit.showFigure(); }
        void dataSetChanged() override { m_edit.showFigure(); }

    private:
        AggregateEdit &m_edit; // owns this link
    };
    Link m_link{*this};
};

} // namespace prodmaster::bom
