// The product list and edit page: page switching and saving, column sorting, the values a
// new product starts with and the checks of its code, barcode, unit and supplier.
#include "access/DatabaseError.h"
#include "product/TFormProdItem.h"
#include "widgets/DBEdit.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QDate>
#include <QTabWidget>
#include <QTimer>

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
    DBEdit1->setFocus(Qt::OtherFocusReason); // a new product starts with its code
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
    // The whole list first (with its progress): a cancel there leaves titles and order as they were.
    CDS_PRODUCT.fetchAll();
    for (int i = 0; i < DBGrid3->columns().size(); ++i) {
        const QString title = DBGrid3->columnTitle(i);
        if (title.startsWith(u'▲') || title.startsWith(u'▼'))
            DBGrid3->setColumnTitle(i, title.mid(1));
    }
    const Field *field = DBGrid3->dataModel()->fieldOf(column);
    if (!field)
        return;
    const QString name = field->fieldName();
    const QString title = DBGrid3->columnTitle(column);
    if (!CDS_PRODUCT.indexFieldNames().isEmpty()) {
        // Ascending in force: descending on the clicked field, through an index made once.
        const QString indexName = QStringLiteral("i") + name;
        bool exists = false;
        for (const IndexDef &d : CDS_PRODUCT.indexDefs())
            exists = exists || d.name.compare(indexName, Qt::CaseInsensitive) == 0;
        if (!exists)
            CDS_PRODUCT.indexDefs().append({indexName, {name}, {name}});
        CDS_PRODUCT.setIndexFieldNames(QString());
        CDS_PRODUCT.setIndexName(indexName);
        DBGrid3->setColumnTitle(column, QStringLiteral("▼") + title);
    } else {
        CDS_PRODUCT.setIndexName(QString());
        CDS_PRODUCT.setIndexFieldNames(name);
        DBGrid3->setColumnTitle(column, QStringLiteral("▲") + title);
    }
}

// ---------------------------------------------------------------- defaults and checks

void TFormProdItem::CDS_PRODUCTNewRecord()
{
    const auto set = [this](const char *name, const QVariant &value) {
        CDS_PRODUCT.fieldByName(QLatin1String(name))->setValue(value);
    };
    const bool haveCategory = CDS_ProdItem.active() && !CDS_ProdItem.isEmpty();
    set("PD_ITEMID", haveCategory ? CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->value() : QVariant());
    set("PD_ITEMNAME", haveCategory ? CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMNAME"))->value() : QVariant());
    set("BUY_Q", 1.0);
    set("BUY_G", 0.0);
    set("STK_PRN", QStringLiteral("Y"));
    set("POINT_YN", QStringLiteral("Y"));
    set("SEND_YN", QStringLiteral("N"));
    // The suite stores dates as text with the slash, whatever the desktop's locale.
    set("CR_DATE", QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    set("MS", QStringLiteral("N"));
    for (const char *f : {"PUT_FACE", "PUT_X", "PUT_Y"})
        set(f, 1.0);
    for (const char *f : {"DE_RATE", "ERN_RATE", "P_VALUE", "HEA_TAX", "DEF_PROFIT"})
        set(f, 0.0);
    set("P_LOWQTY", 1.0);
    set("MAKE_POINT", 0);
    set("ADV_MON_DIS_YN", QStringLiteral("N"));
    set("ADV_MON_DIS", 0.0);
    set("GIVE_QTY2", 0.0);
    set("FLAG", QStringLiteral("商品"));
    for (const char *f : {"BEFORE_QTY", "NOW_QTY", "STD_COST"})
        set(f, 0.0);
    set("STOCK_QTY", QStringLiteral("Y"));
    set("SHOW_QTY", QStringLiteral("True"));
    set("TAX_KIND", QStringLiteral("應稅"));
    set("BUY_CLASS", QStringLiteral("S"));
    set("AVG_COST", 0.0);
    set("IN_TAG", 0);
    set("SAL_TAG", 0);
    set("DEL_FLAG", QStringLiteral("False"));
    set("SAFE_DAY", 0);
    set("SAFE_QTY", 0);
    set("P_PU", QStringLiteral("1"));
    for (const char *f : {"P_PRICE", "N_PRICE", "P_PRICE2", "NET_COST", "ADD_COST", "LEND_QTY", "SALE_PRICE"})
        set(f, 0.0);
    for (const char *f : {"PACK1", "PACK2", "SAL_PACK", "IN_PACK"})
        set(f, QString());
    set("PACK1_QTY", 1.0);
    set("PACK2_QTY", 1.0);
}

void TFormProdItem::CDS_PRODUCTPROD_IDValidate(Field &field)
{
    if (CDS_PRODUCT.state() != DataSetState::Insert)
        return; // a changed code of an existing product is left to the database
    refuseTakenCode(QStringLiteral("SELECT * FROM PRODUCT WHERE PROD_ID = :A "), QStringLiteral("PROD_ID"),
                    QStringLiteral("PROD_NAME"), field.asString());
}

void TFormProdItem::CDS_PRODUCTPROD_BARCODEValidate(Field &field)
{
    const QString code = CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->asString();
    const QString barcode = field.asString();

    // 1. The barcode may not be another product's code, second code or barcode. Every
    //    returned row is compared: the product itself may come back among them.
    if (!code.isEmpty()) {
        SQLQuery1.setSql(QStringLiteral("select PROD_ID, PROD_BARCODE, PROD_ID2 from PRODUCT "
                                        "where PROD_ID = :A or PROD_ID2 = :A or PROD_BARCODE = :A"));
        SQLQuery1.setParam(QStringLiteral("A"), textParam(barcode));
        SQLQuery1.open();
        bool clash = false;
        while (!clash && SQLQuery1.next())
            clash = SQLQuery1.value(0).toString() != code;
        SQLQuery1.close();
        if (clash) {
            Dialogs::instance().warning(QStringLiteral("商品條碼與現有代號重複..!"));
            abortSilently();
        }
    }

    // 2. A barcode already on file as another product's: go to that product instead.
    if (!barcode.isEmpty()) {
        SQLQuery1.setSql(QStringLiteral("select PROD_ID from PRODUCT where PROD_BARCODE = :A and FLAG = :B"));
        SQLQuery1.setParam(QStringLiteral("A"), textParam(barcode));
        SQLQuery1.setParam(QStringLiteral("B"), QStringLiteral("商品"));
        SQLQuery1.open();
        // The product being edited finding itself is no clash (retyping its own barcode must
        // not throw away the user's other changes).
        const QString self = CDS_PRODUCT.state() == DataSetState::Edit
                                 ? CDS_PRODUCT.fieldByName(QStringLiteral("PROD_ID"))->oldValue().toString()
                                 : QString();
        QString holder;
        while (holder.isEmpty() && SQLQuery1.next()) {
            const QString id = SQLQuery1.value(0).toString();
            if (!id.isEmpty() && !(CDS_PRODUCT.state() == DataSetState::Edit && id == self))
                holder = id;
        }
        SQLQuery1.close();
        if (!holder.isEmpty()) {
            if (CDS_PRODUCT.state() == DataSetState::Insert) {
                Dialogs::instance().warning(barcode + QStringLiteral("條碼已經建檔..!"));
                WaitCursor wait;
                CDS_PRODUCT.cancel();
                CDS_PRODUCT.locate(QStringLiteral("PROD_ID"), holder);
            } else {
                CDS_PRODUCT.cancel();
                CDS_PRODUCT.locate(QStringLiteral("PROD_ID"), holder);
            }
            abortSilently();
        }
    }

    // 3. Nor may it be a package's barcode (also when empty).
    SQLQuery1.setSql(QStringLiteral("select PROD_ID, SAL_BARCODE from PROD_SALE where SAL_BARCODE = :A"));
    SQLQuery1.setParam(QStringLiteral("A"), textParam(barcode));
    SQLQuery1.open();
    const bool package = SQLQuery1.next();
    SQLQuery1.close();
    if (package) {
        Dialogs::instance().warning(QStringLiteral("條碼已經建檔在包裝品..!"));
        abortSilently();
    }
}

void TFormProdItem::CDS_PRODUCTUNITNAMEValidate(Field &field)
{
    const QVariant unit = field.value();
    for (const char *f : {"PACK1", "PACK2", "SAL_PACK", "IN_PACK"})
        CDS_PRODUCT.fieldByName(QLatin1String(f))->setValue(unit);
}

void TFormProdItem::CDS_PRODUCTPROVIDER_IDValidate(Field &field)
{
    SQLQFac.setSql(QStringLiteral("select PROVIDER_ID, PROVIDER_NAME from PROVIDER where PROVIDER_ID = :A"));
    SQLQFac.setParam(QStringLiteral("A"), textParam(field.asString()));
    SQLQFac.open();
    const bool found = SQLQFac.next();
    const QVariant name = found ? SQLQFac.value(1) : QVariant();
    SQLQFac.close();
    if (!found) {
        Dialogs::instance().warning(QStringLiteral("廠商代號錯誤!"));
        abortSilently();
    }
    CDS_PRODUCT.fieldByName(QStringLiteral("PROVIDER_NAME"))->setValue(name);
}

void TFormProdItem::wwDBLookupCombo1BeforeDropDown()
{
    if (!CDS_Provider.active())
        CDS_Provider.open();
}

} // namespace prodmaster::product
