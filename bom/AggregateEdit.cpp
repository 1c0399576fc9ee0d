#include "bom/AggregateEdit.h"

namespace prodmaster::bom {

AggregateEdit::AggregateEdit(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::ClickFocus);
}

void AggregateEdit::showFigure()
{
    access::DataSet *ds = m_link.dataSet();
    if (!ds || !ds->active()) {
        setText(QString());
        return;
    }
    if (ds->state() != access::DataSetState::Browse || !figure)
        return; // a row in edit counts when it is posted
    setText(figure(*ds));
}

} // namespace prodmaster::bom
