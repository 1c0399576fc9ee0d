/*
 * Answers each look-up from the database with a query of its own. A value is first tested against
 * the width of the column it is compared with, and one that cannot be there is answered as "no
 * match" without running a statement. What is bound is the value's ColumnWidths::key, not the text
 * as given. The package, unit and provider look-ups share hasRow for these steps; each method
 * closes its query before returning, so the same query can serve the next call.
 */
#include "product/DirectProductLookup.h"
#include "data/ColumnWidths.h"

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace prodmaster::product {

namespace {

const QString kProduct = QStringLiteral("PRODUCT");

} // namespace

DirectProductLookup::DirectProductLookup(Connection &connection, ColumnWidths &widths)
    : m_widths(widths), m_code(connection), m_matching(connection), m_holders(connection), m_package(connection),
      m_unit(connection), m_provider(connection)
{
    m_code.setSql(QStringLiteral("select PROD_ID, PROD_NAME from PRODUCT where PROD_ID = :A"));
    // There is no "order by", so callers cannot rely on the order of the codes, unlike those from
    // m_holders.
    m_matching.setSql(QStringLiteral("select PROD_ID from PRODUCT where PROD_ID = :A or PROD_ID2 = :B "
                                     "or PROD_BARCODE = :C"));
    m_holders.setSql(QStringLiteral("select PROD_ID from PRODUCT where PROD_BARCODE = :A and FLAG = :B "
                                    "order by PROD_ID"));
    m_package.setSql(QStringLiteral("select PROD_ID, SAL_BARCODE from PROD_SALE where SAL_BARCODE = :A"));
    m_unit.setSql(QStringLiteral("select UNIT_ID from PROD_UNIT where UNIT_ID = :A"));
    m_provider.setSql(QStringLiteral("select PROVIDER_ID, PROVIDER_NAME from PROVIDER where PROVIDER_ID = :A"));
}

std::optional<QString> DirectProductLookup::nameOfProduct(const QString &code)
{
    if (!m_widths.canMatch(kProduct, QStringLiteral("PROD_ID"), code))
        return std::nullopt;
    m_code.setParam(QStringLiteral("A"), textParam(ColumnWidths::key(code)));
    m_code.open();
    std::optional<QString> name;
    // A row with an empty code is passed over. A product found with a null name gives an empty
    // text, which is not the same as nullopt.
    while (!name && m_code.next())
        if (!m_code.value(0).toString().isEmpty())
            name = m_code.value(1).toString();
    m_code.close();
    return name;
}

QStringList DirectProductLookup::productsMatching(const QString &value)
{
    // A value that cannot be in one of the columns is compared with a null there (no match).
    const QString key = ColumnWidths::key(value);
    const auto bound = [&](const char *column) {
        return m_widths.canMatch(kProduct, QLatin1String(column), value) ? textParam(key) : QVariant();
    };
    const QVariant a = bound("PROD_ID"), b = bound("PROD_ID2"), c = bound("PROD_BARCODE");
    // A null satisfies no "=", so a value that fits only PROD_BARCODE leaves A and B null and is
    // matched through C alone. With all three null no row could match, and the statement is
    // spared.
    if (a.isNull() && b.isNull() && c.isNull())
        return {};
    m_matching.setParam(QStringLiteral("A"), a);
    m_matching.setParam(QStringLiteral("B"), b);
    m_matching.setParam(QStringLiteral("C"), c);
    m_matching.open();
    QStringList ids;
    while (m_matching.next())
        ids << m_matching.value(0).toString();
    m_matching.close();
    return ids;
}

QStringList DirectProductLookup::barcodeHolders(const QString &barcode)
{
    if (!m_widths.canMatch(kProduct, QStringLiteral("PROD_BARCODE"), barcode))
        return {};
    m_holders.setParam(QStringLiteral("A"), textParam(ColumnWidths::key(barcode)));
    m_holders.setParam(QStringLiteral("B"), QStringLiteral("商品"));
    m_holders.open();
    QStringList ids;
    while (m_holders.next())
        ids << m_holders.value(0).toString();
    m_holders.close();
    return ids;
}

bool DirectProductLookup::isPackageBarcode(const QString &barcode)
{
    return hasRow(m_package, QStringLiteral("PROD_SALE"), QStringLiteral("SAL_BARCODE"), barcode);
}

bool DirectProductLookup::unitExists(const QString &unit)
{
    return hasRow(m_unit, QStringLiteral("PROD_UNIT"), QStringLiteral("UNIT_ID"), unit);
}

std::optional<QString> DirectProductLookup::providerName(const QString &id)
{
    std::optional<QString> name;
    // The name is copied out by the callback because the query is already closed when hasRow
    // returns.
    if (hasRow(m_provider, QStringLiteral("PROVIDER"), QStringLiteral("PROVIDER_ID"), id,
               [&] { name = m_provider.value(1).toString(); }))
        return name;
    return std::nullopt;
}

bool DirectProductLookup::hasRow(SqlQuery &query, const QString &table, const QString &column, const QString &value,
                                 const std::function<void()> &onRow)
{
    if (!m_widths.canMatch(table, column, value))
        return false;
    query.setParam(QStringLiteral("A"), textParam(ColumnWidths::key(value)));
    query.open();
    const bool found = query.next();
    // An empty onRow tests false, so callers that only ask whether a row exists pass none. Only
    // the first row is looked at.
    if (found && onRow)
        onRow();
    query.close();
    return found;
}

} // namespace prodmaster::product
