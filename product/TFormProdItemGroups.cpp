// Category groups and categories: the cascade group -> categories -> products, the group
// code and name boxes, and the deletion rules.
#include "access/DatabaseError.h"
#include "product/CategoryWrites.h"
#include "product/TFormProdItem.h"
#include "widgets/DBGrid.h"
#include "widgets/Dialogs.h"

#include <QLineEdit>
#include <QScopedValueRollback>

#include <optional>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::product {

void TFormProdItem::CDS_HIITEMAfterScroll()
{
    if (m_rereadingGroups)
        return;
    m_ui.Ed_Grpid->setText(CDS_HIITEM.fieldByName(QStringLiteral("PD_GRPID"))->asString());
    showGroupName(CDS_HIITEM.fieldByName(QStringLiteral("PD_GRPNAME"))->value());
    reloadCategories(m_ui.Ed_Grpid->text().trimmed());
}

void TFormProdItem::showGroupName(const QVariant &name)
{
    m_groupNameShown = name;
    m_ui.Ed_GrpName->setText(name.toString());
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
    const QString code = m_ui.Ed_Grpid->text().trimmed();
    // A code longer than the column is refused by the box's name, never cut into another code.
    if (const std::optional<QVariant> name = m_categoryWrites.groupName(code, m_ui.Ed_Grpid->accessibleName())) {
        showGroupName(*name);
    } else {
        // A code not on file becomes a group at once, with an empty name.
        m_categoryWrites.createGroup(code, m_ui.Ed_Grpid->accessibleName());
        showGroupName(QStringLiteral(""));
    }
    reloadCategories(m_ui.Ed_Grpid->text().trimmed());
    m_ui.Ed_GrpName->setFocus(Qt::TabFocusReason);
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
    const QString code = m_ui.Ed_Grpid->text().trimmed();
    const QString codeLabel = m_ui.Ed_Grpid->accessibleName();
    if (m_ui.Ed_GrpName->text() == m_groupNameShown.toString()) {
        const std::optional<QVariant> stored = m_categoryWrites.groupName(code, codeLabel);
        if (stored && stored->toString() != m_groupNameShown.toString()) {
            showGroupName(*stored);
            rereadGroupsKeepingPosition();
        }
        return;
    }
    const QString typed = m_ui.Ed_GrpName->text().trimmed();
    if (m_categoryWrites.renameGroup(code, typed, m_groupNameShown, codeLabel)) {
        showGroupName(typed); // what is stored now
    } else if (const std::optional<QVariant> stored = m_categoryWrites.groupName(code, codeLabel)) {
        // Another desk renamed it since the box was filled: show the name it has now. (No
        // group with the code: nothing to rename, nothing to say.)
        showGroupName(*stored);
        Dialogs::instance().warning(QStringLiteral("組別 %1 的名稱已被改為「%2」,\n"
                                                   "您輸入的「%3」沒有存入。")
                                        .arg(code, stored->toString(), typed));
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
    if (m_categoryWrites.groupHasCategories(code)) {
        Dialogs::instance().warning(CategoryWrites::groupHasCategoriesText());
        abortSilently();
    }
    keepOrDropRefusedChanges(true); // asked before anything is removed
    m_categoryWrites.deleteGroup(code);
}

void TFormProdItem::CDS_ProdItemNewRecord()
{
    CDS_ProdItem.fieldByName(QStringLiteral("PD_GRPID"))->setValue(m_ui.Ed_Grpid->text()); // blanks kept
}

void TFormProdItem::CDS_ProdItemPD_ITEMIDValidate(Field &field)
{
    if (CDS_ProdItem.state() != DataSetState::Insert)
        return;
    if (const std::optional<Refusal> refusal = m_categoryWrites.checkNewCategoryCode(field.asString())) {
        Dialogs::instance().warning(refusal->reason);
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
    // statement would remove the other category that has its code).
    if (CDS_ProdItem.updateStatus() == UpdateStatus::Inserted)
        return;
    if (CDS_PRODUCT.recordCount() > 0) {
        Dialogs::instance().warning(CategoryWrites::categoryHasProductsText());
        abortSilently();
    }
    const QString code = CDS_ProdItem.fieldByName(QStringLiteral("PD_ITEMID"))->oldValue().toString();
    // The list shown may be stale: another desk may have filed a product under the category
    // since; the database is asked as the row goes. Gone already (another desk took it away):
    // it leaves this list too.
    if (m_categoryWrites.deleteCategory(code) == CategoryWrites::CategoryDeletion::HasProducts) {
        Dialogs::instance().warning(CategoryWrites::categoryHasProductsText());
        abortSilently();
    }
}

} // namespace prodmaster::product
