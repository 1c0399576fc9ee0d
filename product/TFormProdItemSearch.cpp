// The supplier pick: the search dialog over the supplier list, from the product list's
// supplier column and from the supplier combo; the picked code goes through the supplier check.
#include "product/TFormProdItem.h"
#include "search/TFormSearchData.h"
#include "widgets/DBGrid.h"

using namespace prodmaster::access;
using namespace prodmaster::search;
using namespace prodmaster::widgets;

namespace prodmaster::product {

void TFormProdItem::DBGrid3EditButtonClick(int column)
{
    const Field *f = m_ui.DBGrid3->dataModel()->fieldOf(column);
    if (!f || f->fieldName().toUpper() != QLatin1String("PROVIDER_ID"))
        return;
    // The ellipsis of a cell being typed in: picking replaces the typing, whose text would
    // otherwise be checked (and refused) as the dialog takes the focus, or written over the pick.
    if (m_ui.DBGrid3->isEditingCell())
        m_ui.DBGrid3->discardCellEdit();
    pickProvider();
}

void TFormProdItem::wwDBLookupCombo1DblClick() { pickProvider(); }

void TFormProdItem::pickProvider()
{
    if (!CDS_Provider.active())
        CDS_Provider.open();
    QString fieldList;
    for (int i = 0; i < CDS_Provider.fieldCount(); ++i)
        fieldList += (i ? QStringLiteral(",") : QString()) + CDS_Provider.field(i)->fieldName();
    fieldList += QLatin1Char(' ');
    DS_Search.setDataSet(&CDS_Provider);

    TFormSearchData *dlg = TFormSearchData::init(SQLConnection1);
    dlg->DataSrc = &DS_Search;
    dlg->TableName = QStringLiteral("PROVIDER");
    dlg->IniSection = QStringLiteral("PROVIDER");
    dlg->LookupSet = &CDS_Provider;
    dlg->FieldList = fieldList;
    if (!dlg->SHOW())
        return;
    // Read before anything else can run: the dialog goes once this handler has returned.
    const QString picked = dlg->GetValue(QStringLiteral("PROVIDER_ID")).toString();
    CDS_PRODUCT.edit(); // an empty list starts a new product; a record being edited or added stays so
    CDS_PRODUCT.fieldByName(QStringLiteral("PROVIDER_ID"))->setAsString(picked); // checked as typed
}

} // namespace prodmaster::product
