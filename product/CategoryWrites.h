#pragma once

#include "access/SqlQuery.h"
#include "product/Refusal.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace prodmaster::access {
class Connection;
}

namespace prodmaster::product {

// The reads and writes of category groups (PROD_HIITEM) and categories (PROD_ITEM) the main
// window makes by its own statements, with the rules that guard them. Codes are bound, never
// spliced; a code longer than its column is refused by `codeLabel` (the box it was typed into),
// never cut into another code.
class CategoryWrites
{
public:
    explicit CategoryWrites(access::Connection &connection);

    // The name of the group with this code (null for a null name); nullopt when there is none.
    std::optional<QVariant> groupName(const QString &code, const QString &codeLabel = {});
    // A new group with this code and the empty name.
    void createGroup(const QString &code, const QString &codeLabel = {});
    // Renames the group, but only while its name is still `shownName` (what the desk was shown):
    // true when renamed. False when no group has the code, or another desk renamed it meanwhile.
    bool renameGroup(const QString &code, const QString &name, const QVariant &shownName,
                     const QString &codeLabel = {});
    bool groupHasCategories(const QString &code);
    void deleteGroup(const QString &code);
    static QString groupHasCategoriesText() { return QStringLiteral("子類尚有資料,不可刪除"); }

    // PD_ITEMID of a category not yet stored: refused when a category of any group has the code
    // ("代號已被使用於" + its name + ", 可按ESC 取消編輯!").
    std::optional<Refusal> checkNewCategoryCode(const QString &code);

    // Deletes the category unless products are filed under it, asked in the same statement so
    // that no product filed meanwhile by another desk is orphaned.
    enum class CategoryDeletion { Deleted, HasProducts, Gone };
    CategoryDeletion deleteCategory(const QString &code);
    static QString categoryHasProductsText() { return QStringLiteral("商品尚有該類資料,不可刪除"); }

private:
    access::SqlQuery m_group, m_insertGroup, m_rename, m_groupCategories, m_deleteGroup;
    access::SqlQuery m_category, m_deleteCategory, m_categoryProducts;
};

} // namespace prodmaster::product
