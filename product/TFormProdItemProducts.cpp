// The product list and edit page: page switching and saving, column sorting, the values a
// new product starts with and the checks of its code, barcode, unit and supplier.
#include "access/DatabaseError.h"
#include "product/ProductRules.h"
#include "product/TFormProdItem.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QTabWidget>
#include <QTimer>

#include <optional>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::product {

namespace {

struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---------------------------------------------------------------- pages and saving

void TFormProdItem::N4Click()
{
    showPage(1);
    CDS_PRODUCT.append();
    m_ui.DBEdit1->setFocus(Qt::OtherFocusReason); // a new product starts with its code
}

void TFormProdItem::DBGrid3DblClick()
{
    CDS_PRODUCT.edit();
    showPage(1);
}

void TFormProdItem::PageControl1Change()
{
    if (CDS_PRODUCT.state() == DataSetState::Browse)
        CDS_PRODUCT.edit();
}

void TFormProdItem::CDS_PRODUCTAfterPost()
{
    try {
        m_productSave.applyPosted();
    } catch (...) {
        showPage(0);
        throw;
    }
    showPage(0);
}

void TFormProdItem::CDS_PRODUCTAfterCancel() { showPage(0); }

// ---------------------------------------------------------------- kept refusals

bool TFormProdItem::mayDropRefusedChanges(bool categoriesToo)
{
    // A product being typed in goes with the lists too: say so with the question.
    QString alsoDrops;
    const DataSetState state = CDS_PRODUCT.state();
    if ((state == DataSetState::Edit || state == DataSetState::Insert) && CDS_PRODUCT.modified()) {
        const QString code = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
        alsoDrops = QStringLiteral("(正在編輯的商品「%1」也會一併放棄)").arg(code);
    }
    return m_productSave.mayDropKept(alsoDrops) && (!categoriesToo || m_categorySave.mayDropKept());
}

void TFormProdItem::keepOrDropRefusedChanges(bool categoriesToo)
{
    if (!mayDropRefusedChanges(categoriesToo))
        abortSilently();
}

// ---------------------------------------------------------------- sorting

void TFormProdItem::DBGrid3TitleClick(int column)
{
    // The whole list first (with its progress), then its sort: a cancel in either leaves the
    // order and the titles as they were, so the marks change only once the sort is done.
    CDS_PRODUCT.fetchAll();
    const auto unmarked = [this](int i) {
        const QString title = m_ui.DBGrid3->columnTitle(i);
        return title.startsWith(u'▲') || title.startsWith(u'▼') ? title.mid(1) : title;
    };
    const auto removeMarks = [&] {
        for (int i = 0; i < m_ui.DBGrid3->columns().size(); ++i)
            if (const QString title = unmarked(i); title != m_ui.DBGrid3->columnTitle(i))
                m_ui.DBGrid3->setColumnTitle(i, title);
    };
    const Field *field = m_ui.DBGrid3->dataModel()->fieldOf(column);
    if (!field) {
        removeMarks();
        return;
    }
    const QString name = field->fieldName();
    QChar mark;
    // Clearing the one kind of order and setting the other is one change of order here: the
    // list is sorted once, not first back into its fetch order (a second sort at a million rows).
    if (!CDS_PRODUCT.indexFieldNames().isEmpty()) {
        // Ascending in force: descending on the clicked field, through an index made once.
        const QString indexName = QStringLiteral("i") + name;
        bool exists = false;
        for (const IndexDef &d : CDS_PRODUCT.indexDefs())
            exists = exists || d.name.compare(indexName, Qt::CaseInsensitive) == 0;
        if (!exists)
            CDS_PRODUCT.indexDefs().append({indexName, {name}, {name}});
        CDS_PRODUCT.setIndexName(indexName); // clears the index field names
        mark = u'▼';
    } else {
        CDS_PRODUCT.setIndexFieldNames(name); // clears the index name
        mark = u'▲';
    }
    removeMarks();
    m_ui.DBGrid3->setColumnTitle(column, mark + unmarked(column));
}

// ---------------------------------------------------------------- defaults and checks

void TFormProdItem::CDS_PRODUCTNewRecord()
{
    const bool haveCategory = CDS_ProdItem.active() && !CDS_ProdItem.isEmpty();
    const auto category = [&](const char *name) {
        return haveCategory ? CDS_ProdItem.fieldByName(QLatin1String(name))->value() : QVariant();
    };
    for (const auto &[name, value] : ProductRules::newProductDefaults(category("PD_ITEMID"), category("PD_ITEMNAME")))
        CDS_PRODUCT.fieldByName(name)->setValue(value);
}

void TFormProdItem::CDS_PRODUCTPROD_IDValidate(Field &field)
{
    if (CDS_PRODUCT.state() != DataSetState::Insert)
        return; // a changed code of an existing product is left to the database
    if (const std::optional<Refusal> refusal = ProductRules::checkNewCode(m_productRules.direct(), field.asString())) {
        Dialogs::instance().warning(refusal->reason);
        abortSilently();
    }
}

void TFormProdItem::CDS_PRODUCTPROD_BARCODEValidate(Field &field)
{
    // A product being edited is the one stored under its old code: finding itself is no clash.
    const std::optional<QString> stored =
        CDS_PRODUCT.state() == DataSetState::Edit
            ? std::optional<QString>(CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->oldValue().toString())
            : std::nullopt;
    const ProductRules::BarcodeCheck check =
        ProductRules::checkBarcode(m_productRules.direct(), field.asString(),
                                   CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString(), stored);
    switch (check.outcome) {
    case ProductRules::BarcodeCheck::Outcome::Accepted:
        return;
    case ProductRules::BarcodeCheck::Outcome::Refused:
        Dialogs::instance().warning(check.refusal.reason);
        break;
    case ProductRules::BarcodeCheck::Outcome::OnFile:
        // The product that has the barcode is the one meant: go there instead.
        if (CDS_PRODUCT.state() == DataSetState::Insert) {
            Dialogs::instance().warning(check.refusal.reason);
            WaitCursor wait;
            CDS_PRODUCT.cancel();
            CDS_PRODUCT.locate(QStringLiteral("PROD_ID"), check.holder);
        } else {
            CDS_PRODUCT.cancel();
            CDS_PRODUCT.locate(QStringLiteral("PROD_ID"), check.holder);
        }
        break;
    }
    abortSilently();
}

void TFormProdItem::CDS_PRODUCTUNITNAMEValidate(Field &field)
{
    const QVariant unit = field.value();
    for (const QString &column : ProductRules::packUnitColumns())
        CDS_PRODUCT.fieldByName(column)->setValue(unit);
}

void TFormProdItem::CDS_PRODUCTPROVIDER_IDValidate(Field &field)
{
    const ProductRules::ProviderCheck check = ProductRules::checkProvider(m_productRules.direct(), field.asString());
    if (check.refusal) {
        Dialogs::instance().warning(check.refusal->reason);
        abortSilently();
    }
    CDS_PRODUCT.fieldByName(QStringLiteral("PROVIDER_NAME"))->setValue(check.name);
}

void TFormProdItem::wwDBLookupCombo1BeforeDropDown()
{
    if (!CDS_Provider.active())
        CDS_Provider.open();
}

} // namespace prodmaster::product
