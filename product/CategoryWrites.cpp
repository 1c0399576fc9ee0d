/*
 * Runs the checks and changes on category groups and categories through prepared queries whose SQL
 * is set once, in the constructor. Each method binds its values to its own query and runs it; a
 * method that walks rows closes the query before it returns, ready for the next call. Guards sit
 * in the SQL where the data could change between a check and a write, and the affected-row count
 * then tells the caller whether the write took place.
 */
#include "product/CategoryWrites.h"

using namespace prodmaster::access;

namespace prodmaster::product {

CategoryWrites::CategoryWrites(Connection &connection)
    : m_group(connection), m_insertGroup(connection), m_rename(connection), m_groupCategories(connection),
      m_deleteGroup(connection), m_category(connection), m_deleteCategory(connection), m_categoryProducts(connection)
{
    m_group.setSql(QStringLiteral("select PD_GRPID, PD_GRPNAME from PROD_HIITEM where PD_GRPID = :A"));
    m_insertGroup.setSql(QStringLiteral("insert into prod_hiitem(pd_grpid,pd_grpname) values (:a,:b)"));
    // "is not distinct from" also matches null with null; with "=" a group whose stored name is
    // null could never be renamed.
    m_rename.setSql(QStringLiteral("UPDATE prod_hiitem SET PD_GRPNAME = :B WHERE PD_GRPID = :a "
                                   "and PD_GRPNAME is not distinct from :old"));
    m_groupCategories.setSql(QStringLiteral("select count(*) from PROD_ITEM where PD_GRPID = :A"));
    m_deleteGroup.setSql(QStringLiteral("DELETE FROM PROD_HIITEM WHERE PD_GRPID = :A "));
    m_category.setSql(QStringLiteral("SELECT PD_ITEMID, PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = :A "));
    // Asked in the statement that deletes, so that nothing comes between the check and the delete.
    m_deleteCategory.setSql(QStringLiteral("DELETE FROM PROD_ITEM WHERE PD_ITEMID = :A "
                                           "and not exists (select 1 from PRODUCT where PD_ITEMID = :A)"));
    m_categoryProducts.setSql(QStringLiteral("select count(*) from PRODUCT where PD_ITEMID = :A"));
}

std::optional<QVariant> CategoryWrites::groupName(const QString &code, const QString &codeLabel)
{
    m_group.setParam(QStringLiteral("A"), textParam(code, codeLabel));
    m_group.open();
    std::optional<QVariant> name;
    if (m_group.next())
        name = m_group.value(1);
    m_group.close();
    return name;
}

void CategoryWrites::createGroup(const QString &code, const QString &codeLabel)
{
    m_insertGroup.setParam(QStringLiteral("a"), textParam(code, codeLabel));
    m_insertGroup.setParam(QStringLiteral("b"), QStringLiteral(""));
    m_insertGroup.exec();
}

bool CategoryWrites::renameGroup(const QString &code, const QString &name, const QVariant &shownName,
                                 const QString &codeLabel)
{
    m_rename.setParam(QStringLiteral("a"), textParam(code, codeLabel));
    m_rename.setParam(QStringLiteral("B"), name);
    m_rename.setParam(QStringLiteral("old"), shownName);
    return m_rename.exec() > 0;
}

bool CategoryWrites::groupHasCategories(const QString &code)
{
    m_groupCategories.setParam(QStringLiteral("A"), textParam(code));
    return m_groupCategories.scalar().toInt() > 0;
}

void CategoryWrites::deleteGroup(const QString &code)
{
    // Nothing here looks for categories in the group; groupHasCategories has to be asked first.
    m_deleteGroup.setParam(QStringLiteral("A"), textParam(code));
    m_deleteGroup.exec();
}

std::optional<Refusal> CategoryWrites::checkNewCategoryCode(const QString &code)
{
    m_category.setParam(QStringLiteral("A"), textParam(code));
    m_category.open();
    std::optional<Refusal> refusal;
    // Rows whose code reads as empty text do not count as taken; the first other row ends the loop
    // and its name goes into the refusal.
    while (!refusal && m_category.next())
        if (!m_category.value(0).toString().isEmpty())
            refusal = Refusal{QStringLiteral("PD_ITEMID"), codeTakenText(m_category.value(1).toString())};
    m_category.close();
    return refusal;
}

CategoryWrites::CategoryDeletion CategoryWrites::deleteCategory(const QString &code)
{
    m_deleteCategory.setParam(QStringLiteral("A"), textParam(code));
    if (m_deleteCategory.exec() > 0)
        return CategoryDeletion::Deleted;
    // No row deleted has two possible reasons, and the count tells them apart: with 3 products
    // filed the delete affects 0 rows and the count gives HasProducts; with 0 products the answer
    // is Gone.
    m_categoryProducts.setParam(QStringLiteral("A"), textParam(code));
    return m_categoryProducts.scalar().toInt() > 0 ? CategoryDeletion::HasProducts : CategoryDeletion::Gone;
}

} // namespace prodmaster::product
