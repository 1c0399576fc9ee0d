// Category groups and categories: the cascade group -> categories -> products, the group
// code and name boxes, and the deletion rules.
#include "access/DatabaseError.h"
#include "product/TFormProdItem.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"

#include <QLineEdit>
#include <QScopedValueRollback>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::product {

void TFormProdItem::CDS_HIITEMAfterScroll()
{
    if (m_rereadingGroups)
        return;
    Ed_Grpid->setText(CDS_HIITEM.fieldByName(QStringLiteral("PD_GRPID"))->asString());
    showGroupName(CDS_HIITEM.fieldByName(QStringLiteral("PD_GRPNAME"))->value());
    reloadCategories(Ed_Grpid->text().trimmed());
}

void TFormProdItem::showGroupName(const QVariant &name)
{
    m_groupNameShown = name;
    Ed_GrpName->setText(name.toString());
}

void TFormProdItem::reloadCategories(const QString &groupCode)
{
    CDS_ProdItem.close();
    CDS_ProdItem.commandText = QStringLiteral("select * from PROD_ITEM where PD_GRPID = :A order by PD_ITEMID");
    CDS_ProdItem.setParam(QStringLiteral("A"), groupCode);
    CDS_ProdItem.open();
}

void TFormProdItem::CDS_ProdItemAfterScroll()
{
    CDS_PRODUCT.close();
    CDS_PRODUCT.commandText = QStringLiteral("select * from PRODUCT where PD_ITEMID = :A order by PROD_ID");
    // An empty category list gives the empty code (a bound empty text, never null).
    const QString code = CDS_ProdItem.isEmpty() ? QString() : CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->asString();
    CDS_PRODUCT.setParam(QStringLiteral("A"), textParam(code));
    CDS_PRODUCT.open();
}

void TFormProdItem::Ed_GrpidKeyDown()
{
    keepOrDropRefusedChanges(true); // the category and product lists are read again
    const QString code = Ed_Grpid->text().trimmed();
    SQLQGRP.setSql(QStringLiteral("select PD_GRPID, PD_GRPNAME from PROD_HIITEM where PD_GRPID = :A"));
    // A code longer than the column is refused by the box's name, never cut into another code.
    SQLQGRP.setParam(QStringLiteral("A"), textParam(code, Ed_Grpid->accessibleName()));
    SQLQGRP.open();
    const bool found = SQLQGRP.next();
    const QVariant name = found ? SQLQGRP.value(1) : QVariant();
    SQLQGRP.close();
    if (!found) {
        // A code not on file becomes a group at once, with an empty name.
        SQLQGRP.setSql(QStringLiteral("insert into prod_hiitem(pd_grpid,pd_grpname) values (:a,:b)"));
        SQLQGRP.setParam(QStringLiteral("a"), textParam(code, Ed_Grpid->accessibleName()));
        SQLQGRP.setParam(QStringLiteral("b"), QStringLiteral(""));
        SQLQGRP.exec();
        showGroupName(QStringLiteral(""));
    } else {
        showGroupName(name);
    }
    reloadCategories(Ed_Grpid->text().trimmed());
    Ed_GrpName->setFocus(Qt::TabFocusReason);
    rereadGroupsKeepingPosition();
}

void TFormProdItem::rereadGroupsKeepingPosition()
{
    // The list shows the new group, but its highlighted row keeps its place number and no
    // move is reported: the boxes and categories stay with the typed group.
    const int position = std::max(CDS_HIITEM.currentIndex(), 0);
    const QScopedValueRollback rereading(m_rereadingGroups, true);
    CDS_HIITEM.close();
    CDS_HIITEM.open();
    if (!CDS_HIITEM.isEmpty())
        CDS_HIITEM.moveTo(std::min(position, CDS_HIITEM.recordCount() - 1));
}

void TFormProdItem::Ed_GrpNameExit()
{
    // Only a name the user changed is written, and only over the name the box was filled
    // with: a desk that merely passes through the box overwrites nobody's rename, and is
    // shown the name another desk gave the group meanwhile.
    const QString code = Ed_Grpid->text().trimmed();
    if (Ed_GrpName->text() == m_groupNameShown.toString()) {
        SQLQGRP.setSql(QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = :A"));
        SQLQGRP.setParam(QStringLiteral("A"), textParam(code, Ed_Grpid->accessibleName()));
        SQLQGRP.open();
        const bool exists = SQLQGRP.next();
        const QVariant stored = exists ? SQLQGRP.value(0) : QVariant();
        SQLQGRP.close();
        if (exists && stored.toString() != m_groupNameShown.toString()) {
            showGroupName(stored);
            rereadGroupsKeepingPosition();
        }
        return;
    }
    SQLQGRP.setSql(QStringLiteral("UPDATE prod_hiitem SET PD_GRPNAME = :B WHERE PD_GRPID = :a "
                                  "and PD_GRPNAME is not distinct from :old"));
    SQLQGRP.setParam(QStringLiteral("a"), textParam(code, Ed_Grpid->accessibleName()));
    SQLQGRP.setParam(QStringLiteral("B"), Ed_GrpName->text().trimmed());
    SQLQGRP.setParam(QStringLiteral("old"), m_groupNameShown);
    const int renamed = SQLQGRP.exec();
    if (renamed > 0) {
        showGroupName(Ed_GrpName->text().trimmed()); // what is stored now
    } else {
        // Either no group has the code (nothing to rename, nothing to say), or another desk
        // renamed it since the box was filled: show the name it has now.
        SQLQGRP.setSql(QStringLiteral("select PD_GRPNAME from PROD_HIITEM where PD_GRPID = :A"));
        SQLQGRP.setParam(QStringLiteral("A"), code);
        SQLQGRP.open();
        const bool exists = SQLQGRP.next();
        const QVariant stored = exists ? SQLQGRP.value(0) : QVariant();
        SQLQGRP.close();
        if (exists) {
            const QString typed = Ed_GrpName->text().trimmed();
            showGroupName(stored);
            Dialogs::instance().warning(QStringLiteral("組別 %1 的名稱已被改為「%2」,\n"
                                                       "您輸入的「%3」沒有存入。")
                                            .arg(code, stored.toString(), typed));
        }
    }
    rereadGroupsKeepingPosition();
}

void TFormProdItem::MenuItem1Click()
{
    if (!CDS_HIITEM.active() || CDS_HIITEM.isEmpty())
        return;
    if (!Dialogs::instance().confirm(QStringLiteral("確定刪除該資料..?")))
        return;
    CDS_HIITEM.deleteRecord();
}

void TFormProdItem::CDS_HIITEMBeforeDelete()
{
    const QString code = CDS_HIITEM.fieldByName(QStringLiteral("PD_GRPID"))->asString();
    // Asked of the database: the category list may show another group's categories.
    SQLQuery1.setSql(QStringLiteral("select count(*) from PROD_ITEM where PD_GRPID = :A"));
    SQLQuery1.setParam(QStringLiteral("A"), textParam(code));
    if (SQLQuery1.scalar().toInt() > 0) {
        Dialogs::instance().warning(QStringLiteral("子類尚有資料,不可刪除"));
        abortSilently();
    }
    keepOrDropRefusedChanges(true); // asked before anything is deleted
    SQLQuery1.setSql(QStringLiteral("DELETE FROM PROD_HIITEM WHERE PD_GRPID = :A "));
    SQLQuery1.setParam(QStringLiteral("A"), textParam(code));
    SQLQuery1.exec();
}

void TFormProdItem::CDS_ProdItemNewRecord()
{
    CDS_ProdItem.fieldByName(QStringLiteral("PD_GRPID"))->setValue(Ed_Grpid->text()); // blanks kept
}

void TFormProdItem::CDS_ProdItemPD_ITEMIDValidate(Field &field)
{
    if (CDS_ProdItem.state() != DataSetState::Insert)
        return;
    refuseTakenCode(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = :A "), QStringLiteral("PD_ITEMID"),
                    QStringLiteral("PD_ITEMNAME"), field.asString());
}

void TFormProdItem::refuseTakenCode(const QString &select, const QString &codeColumn, const QString &nameColumn,
                                    const QString &code)
{
    SQLQuery1.setSql(select);
    SQLQuery1.setParam(QStringLiteral("A"), textParam(code));
    SQLQuery1.open();
    QString holder;
    bool clash = false;
    while (!clash && SQLQuery1.next())
        if (!SQLQuery1.value(codeColumn).toString().isEmpty()) {
            clash = true;
            holder = SQLQuery1.value(nameColumn).toString();
        }
    SQLQuery1.close();
    if (clash) {
        Dialogs::instance().warning(QStringLiteral("代號已被使用於") + holder + QStringLiteral(", 可按ESC 取消編輯!"));
        abortSilently();
    }
}

void TFormProdItem::N1Click()
{
    if (!CDS_ProdItem.active() || CDS_ProdItem.isEmpty())
        return;
    if (!Dialogs::instance().confirm(QStringLiteral("確定刪除該資料..?")))
        return;
    CDS_ProdItem.deleteRecord();
}

void TFormProdItem::CDS_ProdItemBeforeDelete()
{
    // A new category the database refused was never stored: it only leaves the list (the
    // statement would delete the other category that has its code).
    if (CDS_ProdItem.updateStatus() == UpdateStatus::Inserted)
        return;
    if (CDS_PRODUCT.recordCount() > 0) {
        Dialogs::instance().warning(QStringLiteral("商品尚有該類資料,不可刪除"));
        abortSilently();
    }
    const QString code = CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->oldValue().toString();
    // The list shown may be stale: another desk may have filed a product under the category
    // since. The database is asked in the statement that deletes, so nothing comes between.
    SQLQuery1.setSql(QStringLiteral("DELETE FROM PROD_ITEM WHERE PD_ITEMID = :A "
                                    "and not exists (select 1 from PRODUCT where PD_ITEMID = :A)"));
    SQLQuery1.setParam(QStringLiteral("A"), textParam(code));
    if (SQLQuery1.exec() > 0)
        return;
    SQLQuery1.setSql(QStringLiteral("select count(*) from PRODUCT where PD_ITEMID = :A"));
    SQLQuery1.setParam(QStringLiteral("A"), textParam(code));
    if (SQLQuery1.scalar().toInt() > 0) {
        Dialogs::instance().warning(QStringLiteral("商品尚有該類資料,不可刪除"));
        abortSilently();
    }
    // Gone already (another desk deleted it): it leaves this list too.
}

} // namespace prodmaster::product
