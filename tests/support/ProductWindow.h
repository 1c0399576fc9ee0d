#pragma once

// The main window as the product suites drive it.

#include "product/TFormProdItem.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "widgets/DBLookupCombo.h"

#include <QTabWidget>
#include <QTest>

#include <memory>

// A new main window, shown and active; false when it does not become active.
inline bool openProductWindow(std::unique_ptr<prodmaster::product::TFormProdItem> &w)
{
    w = std::make_unique<prodmaster::product::TFormProdItem>();
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w.get());
}

// The window's lists, reached through the controls that show them (W: the window, a pointer
// or a unique_ptr to it).
template <typename W>
prodmaster::access::ClientDataSet &shownBy(const W &w, const QString &grid)
{
    return *child<prodmaster::widgets::DBGrid>(w, grid)->clientDataSet();
}
template <typename W>
prodmaster::access::ClientDataSet &listedBy(const W &w, const QString &combo)
{
    return *child<prodmaster::widgets::DBLookupCombo>(w, combo)->lookupDataSet();
}
template <typename W>
prodmaster::access::ClientDataSet &productSet(const W &w) { return shownBy(w, QStringLiteral("DBGrid3")); }
template <typename W>
prodmaster::access::ClientDataSet &categorySet(const W &w) { return shownBy(w, QStringLiteral("DBGrid1")); }
template <typename W>
prodmaster::access::ClientDataSet &groupSet(const W &w) { return shownBy(w, QStringLiteral("DBGrid2")); }
template <typename W>
prodmaster::access::ClientDataSet &supplierSet(const W &w) { return listedBy(w, QStringLiteral("wwDBLookupCombo1")); }
template <typename W>
prodmaster::access::ClientDataSet &unitSet(const W &w) { return listedBy(w, QStringLiteral("wwDBLookupCombo2")); }

// Opens the product (by a double-click on its row in the product list) on the edit page;
// false when it is not listed or does not open in edit.
inline bool openProduct(prodmaster::product::TFormProdItem &w, const QString &id)
{
    enum { ColId = 1, ColName = 2 };
    auto *products = child<prodmaster::widgets::DBGrid>(w, QStringLiteral("DBGrid3"));
    const int row = columnTexts(products, ColId).indexOf(id);
    if (row < 0)
        return false;
    const QModelIndex index = products->model()->index(row, ColName);
    products->scrollTo(index);
    doubleClick(products->viewport(), products->visualRect(index).center());
    return productSet(w).state() == prodmaster::access::DataSetState::Edit &&
           child<QTabWidget>(w, QStringLiteral("PageControl1"))->currentIndex() == 1 &&
           productSet(w).fieldByName(QStringLiteral("PROD_ID"))->asString() == id;
}
