#pragma once

#include "access/SqlQuery.h"
#include "data/ColumnWidths.h"
#include "product/DirectProductLookup.h"
#include "product/Refusal.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace prodmaster::access {
class Connection;
}

namespace prodmaster::product {

class ProductLookup;

// The rules a product's values obey, wherever the values come from: the edit page (one value
// at a time, as the user leaves a box) or a file of many rows. The checks are static functions
// over a ProductLookup, so that both run the same rule on answers read either way:
//
//     ProductRules rules(connection);                  // the edit page
//     if (auto r = ProductRules::checkNewCode(rules.direct(), code)) warn(r->reason);
//
//     PrefetchedProductLookup sets(connection);        // many rows: a few statements in all
//     sets.fetch({.codes = ..., .barcodes = ..., .providers = ...});
//     for (row : rows) ProductRules::checkBarcode(sets, row.barcode, row.code, ...);
//
// A check returns a Refusal (the field and the warning text the edit page shows) or what the
// caller needs next; it never shows a box and never throws for a refused value. Database
// errors are thrown as access::DatabaseError.
class ProductRules
{
public:
    explicit ProductRules(access::Connection &connection);

    // The statement-per-value look-up over this connection.
    ProductLookup &direct() { return m_direct; }

    // ------------------------------------------------------------ a new product

    using FieldValue = std::pair<QString, QVariant>; // column name, value
    // The values a new product starts with, in the order they are set. `categoryId` and
    // `categoryName` are the category the product is filed under (null when there is none).
    static QList<FieldValue> newProductDefaults(const QVariant &categoryId, const QVariant &categoryName,
                                                const QDate &today = QDate::currentDate());

    // ------------------------------------------------------------ value checks

    // PROD_ID of a product not yet stored: refused when another product has the code
    // ("代號已被使用於" + its name + ", 可按ESC 取消編輯!"). A stored product's changed code is
    // not checked here (the database decides when the change is applied).
    static std::optional<Refusal> checkNewCode(ProductLookup &lookup, const QString &code);

    // PROD_BARCODE, three tests in order, the first that fails decides:
    // 1. when `code` (the product's PROD_ID) is not empty: another product has the barcode as
    //    its code, second code or barcode -> Refused "商品條碼與現有代號重複..!";
    // 2. when the barcode is not empty: a product of kind "商品" other than this one has it
    //    as its barcode -> OnFile with that product's code in `holder` and the text the edit
    //    page shows a new product (barcode + "條碼已經建檔..!"); the edit page then moves to
    //    the holder instead of keeping the value;
    // 3. a package has it -> Refused "條碼已經建檔在包裝品..!".
    // `storedCode` is the PROD_ID the product was read with, nullopt for a product not yet stored.
    struct BarcodeCheck
    {
        enum class Outcome { Accepted, Refused, OnFile };
        Outcome outcome = Outcome::Accepted;
        Refusal refusal; // Refused and OnFile
        QString holder;  // OnFile: the product that has the barcode already
        bool accepted() const { return outcome == Outcome::Accepted; }
    };
    static BarcodeCheck checkBarcode(ProductLookup &lookup, const QString &barcode, const QString &code,
                                     const std::optional<QString> &storedCode);

    // UNITNAME: refused when PROD_UNIT has no such unit ("單位代號錯誤!"); the empty unit passes.
    static std::optional<Refusal> checkUnit(ProductLookup &lookup, const QString &unit);
    // The columns that follow UNITNAME when it is set, in the order they are set.
    static const QStringList &packUnitColumns();

    // PROVIDER_ID: refused when no supplier has the code, the empty one too ("廠商代號錯誤!");
    // otherwise the supplier's name, which goes into PROVIDER_NAME.
    struct ProviderCheck
    {
        std::optional<Refusal> refusal;
        QString name;
    };
    static ProviderCheck checkProvider(ProductLookup &lookup, const QString &providerId);

    // A text for a PRODUCT column: refused when Big5 cannot hold a character of it, or when it
    // is longer, in Big5 bytes, than the column in this database (a file's value is never cut).
    // The texts are those the edit page shows. Null and empty text pass.
    std::optional<Refusal> checkText(const QString &column, const QString &text);
    // The width in Big5 bytes of a text column of PRODUCT in this database; 0 when unknown.
    int width(const QString &column) { return m_widths.width(QStringLiteral("PRODUCT"), column); }
    // The caption of a PRODUCT column ("商品條碼"), the name itself when it has none.
    static QString label(const QString &column);

    // ------------------------------------------------------------ deletion guard

    // Whether any document line (purchase, receipt, receipt return, point of sale, sale, sale
    // return, order) or any bill of materials, as product or as material, names the product.
    bool isReferenced(const QString &productId);
    // Deletes the product's row from PRODUCT; returns the number of rows deleted.
    int deleteProduct(const QString &productId);
    // The warning when isReferenced() is true, and the question asked before deleting.
    static QString referencedText() { return QStringLiteral("商品資料已有交易"); }
    static QString confirmDeleteText() { return QStringLiteral("確定刪除該筆資料.  Exit now?"); }

private:
    data::ColumnWidths m_widths;
    DirectProductLookup m_direct;
    access::SqlQuery m_references;
    access::SqlQuery m_delete;
};

} // namespace prodmaster::product
