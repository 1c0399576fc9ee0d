#pragma once

#include "access/SqlQuery.h"
#include "product/ProductLookup.h"

#include <functional>

namespace prodmaster::data {
class ColumnWidths;
}

namespace prodmaster::product {

// The look-ups one statement per value, each a bound parameter; the statements stay prepared
// between calls.
class DirectProductLookup : public ProductLookup
{
public:
    DirectProductLookup(access::Connection &connection, data::ColumnWidths &widths);

    std::optional<QString> nameOfProduct(const QString &code) override;
    QStringList productsMatching(const QString &value) override;
    QStringList barcodeHolders(const QString &barcode) override;
    bool isPackageBarcode(const QString &barcode) override;
    bool unitExists(const QString &unit) override;
    std::optional<QString> providerName(const QString &id) override;

private:
    // Whether `query` (the value bound as :A) gives a row; `onRow` reads it before the close.
    bool hasRow(access::SqlQuery &query, const QString &table, const QString &column, const QString &value,
                const std::function<void()> &onRow = {});

    data::ColumnWidths &m_widths; // not owned; outlives this
    access::SqlQuery m_code, m_matching, m_holders, m_package, m_unit, m_provider;
};

} // namespace prodmaster::product
