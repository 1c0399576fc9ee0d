// The product list and edit page: page switching and saving, column sorting, the values a
// new product starts with and the checks of its code, barcode, unit and supplier.
#include "access/DatabaseError.h"
#include "product/TFormProdItem.h"
#include "product/TextParam.h"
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
        applyAfterPost(CDS_PRODUCT, "PROD_ID", "PROD_NAME", QStringLiteral("商品"));
    } catch (...) {
        showPage(0);
        throw;
    }
    showPage(0);
}

void TFormProdItem::CDS_PRODUCTAfterCancel() { showPage(0); }

// ---------------------------------------------------------------- refused saves

namespace {

// Why the database refused a change, in the user's words.
QString refusalReason(const DatabaseError &e)
{
    QString why;
    if (e.message() == QLatin1String("Record not found or changed by another user"))
        why = QStringLiteral("這筆資料已被其他使用者修改或刪除。");
    else if (e.sqlCode() == -803 || e.message().contains(QLatin1String("PRIMARY or UNIQUE KEY")))
        why = QStringLiteral("代號與資料庫中的其他資料重複。");
    else
        why = QStringLiteral("資料庫拒絕了這筆修改。");
    return why + QStringLiteral("\n(") + e.message() + u')';
}

} // namespace

void TFormProdItem::applyAfterPost(ClientDataSet &list, const char *keyField, const char *nameField, const QString &what)
{
    const ClientDataSet::Bookmark posted = list.bookmark();
    // One by one, so that a row the database refuses holds up no other row's save.
    if (list.applyUpdates(-1) == 0)
        return;
    for (const ClientDataSet::ApplyError &refused : list.applyErrors()) {
        // Rows refused before were told then and stay pending; the user is asked again
        // before anything would drop them.
        if (refused.row != posted || !list.gotoBookmark(posted))
            continue;
        Field *key = list.fieldByName(QLatin1String(keyField));
        const Field *name = list.findField(QLatin1String(nameField));
        const QString row = key->asString() + (name && !name->asString().isEmpty() ? u' ' + name->asString() : QString());
        const bool revert = Dialogs::instance().confirm(
            QStringLiteral("%1「%2」沒有存入資料庫:\n%3\n\n"
                           "要回復為資料庫中的資料嗎?\n"
                           "(選「否」保留您輸入的內容, 可修改後再儲存)")
                .arg(what, row, refusalReason(refused.error)));
        if (!revert)
            continue;
        const QVariant storedKey = key->oldValue();
        const bool wasNew = list.updateStatus() == UpdateStatus::Inserted;
        list.revertRecord();
        if (wasNew)
            continue;
        // What another desk stored: the list is read again once the post that got here (a
        // save, a move in the list) is over, and stays on the row.
        QTimer::singleShot(0, this, [this, &list, keyField, storedKey] {
            runGuarded([&] {
                if (!list.active() || list.state() != DataSetState::Browse || list.changeCount() > 0)
                    return;
                list.refresh();
                list.locate(QLatin1String(keyField), storedKey);
            });
        });
    }
}

bool TFormProdItem::mayDropRefusedChanges(ClientDataSet &list, const QString &what)
{
    if (!list.active() || list.changeCount() == 0)
        return true;
    if (!Dialogs::instance().confirm(QStringLiteral("%1清單中有 %2 筆修改沒有存入資料庫。\n"
                                                    "要放棄這些修改嗎?\n"
                                                    "(選「否」留在這裡, 可修改後再儲存)")
                                         .arg(what)
                                         .arg(list.changeCount())))
        return false;
    list.cancelUpdates();
    return true;
}

void TFormProdItem::keepOrDropRefusedChanges(bool categoriesToo)
{
    if (!mayDropRefusedChanges(CDS_PRODUCT, QStringLiteral("商品")) ||
        (categoriesToo && !mayDropRefusedChanges(CDS_ProdItem, QStringLiteral("類別"))))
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
