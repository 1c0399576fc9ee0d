#pragma once

// The main window as the product suites drive it.

#include "product/TFormProdItem.h"
#include "support/GuiHelpers.h"

// Opens the product (by a double-click on its row in the product list) on the edit page;
// false when it is not listed or does not open in edit.
inline bool openProduct(prodmaster::product::TFormProdItem &w, const QString &id)
{
    enum { ColId = 1, ColName = 2 };
    prodmaster::widgets::DBGrid *products = w.DBGrid3;
    const int row = columnTexts(products, ColId).indexOf(id);
    if (row < 0)
        return false;
    const QModelIndex index = products->model()->index(row, ColName);
    products->scrollTo(index);
    doubleClick(products->viewport(), products->visualRect(index).center());
    return w.CDS_PRODUCT.state() == prodmaster::access::DataSetState::Edit && w.PageControl1->currentIndex() == 1
        && w.CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString() == id;
}
