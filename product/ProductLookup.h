#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace prodmaster::product {

// What the product rules ask of the database. DirectProductLookup asks with one statement per
// call (the edit page, one value at a time); PrefetchedProductLookup answers from sets read
// beforehand in a few statements (many rows at once). Both answer alike: values compare as
// the server compares them (trailing blanks do not count, case does), and a value longer than
// the column it is compared with matches nothing.
class ProductLookup
{
public:
    virtual ~ProductLookup() = default;

    // The PROD_NAME of a product whose PROD_ID equals `code` and is not empty; nullopt when
    // there is none.
    virtual std::optional<QString> nameOfProduct(const QString &code) = 0;
    // The PROD_ID of every product whose PROD_ID, PROD_ID2 or PROD_BARCODE equals `value`.
    virtual QStringList productsMatching(const QString &value) = 0;
    // The PROD_ID of every product of kind "商品" whose PROD_BARCODE equals `barcode`, in
    // PROD_ID order.
    virtual QStringList barcodeHolders(const QString &barcode) = 0;
    // Whether a package (PROD_SALE) has `barcode` as its SAL_BARCODE.
    virtual bool isPackageBarcode(const QString &barcode) = 0;
    // Whether PROD_UNIT has a unit with this UNIT_ID.
    virtual bool unitExists(const QString &unit) = 0;
    // The PROVIDER_NAME of the supplier whose PROVIDER_ID equals `id` (empty for a null
    // name); nullopt when there is no such supplier.
    virtual std::optional<QString> providerName(const QString &id) = 0;
};

} // namespace prodmaster::product
