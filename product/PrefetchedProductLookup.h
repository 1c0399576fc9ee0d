#pragma once

#include "data/ColumnWidths.h"
#include "product/DirectProductLookup.h"
#include "product/ProductLookup.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>

namespace prodmaster::product {

// The look-ups for many rows at once: fetch() reads, for all the values given, the products,
// packages and suppliers they may meet, with chunks of bound parameters in IN lists (a few
// statements per chunk of values, never one per value), and the whole unit table. The checks
// then run on these answers. A value that was not fetched is asked of the database one at a
// time, so an answer is never wrong, only slower.
class PrefetchedProductLookup : public ProductLookup
{
public:
    explicit PrefetchedProductLookup(access::Connection &connection);

    struct Wanted
    {
        QStringList codes;     // PROD_IDs to be checked as new codes
        QStringList barcodes;  // barcodes to be checked
        QStringList providers; // supplier codes to be checked
    };
    // `step(done, total)` is called between chunks; when it returns false the fetch stops and
    // returns false (the lookup then knows only what it read so far).
    bool fetch(const Wanted &wanted, const std::function<bool(int, int)> &step = {});

    // A product the caller is about to write (a row accepted earlier in the same file): from
    // now on it is answered as if it were on file, in place of a stored row with its PROD_ID.
    // Its barcode and second code are seen by the barcode look-ups of fetched values.
    struct Product
    {
        QString id, name, barcode, id2, flag;
    };
    void remember(const Product &product);

    // Values per statement in an IN list.
    static constexpr int chunkSize = 200;
    // From this many values asked of one table on, that table's columns are read whole in one
    // statement (once per lookup) and the values answered from it: cheaper than thousands of IN
    // lists, and the same answers, since both compare the keys the same way.
    static constexpr int defaultWholeTableFrom = 5000;
    void setWholeTableFrom(int values) { m_wholeTableFrom = values; }

    std::optional<QString> nameOfProduct(const QString &code) override;
    QStringList productsMatching(const QString &value) override;
    QStringList barcodeHolders(const QString &barcode) override;
    bool isPackageBarcode(const QString &barcode) override;
    bool unitExists(const QString &unit) override;
    std::optional<QString> providerName(const QString &id) override;

private:
    // A product as read; null columns stay null (a null never equals a value).
    struct Row
    {
        QString id, name, barcode, id2, flag;
        bool nullBarcode = true, nullId2 = true, nullFlag = true;
    };
    void addRow(const Row &row);
    void forgetRow(const QString &id);

    access::Connection &m_connection; // not owned; outlives this
    data::ColumnWidths m_widths;
    DirectProductLookup m_direct;                        // for values not fetched
    QHash<QString, Row> m_products;                      // by key of PROD_ID
    QHash<QString, QList<QString>> m_byBarcode, m_byId2; // key -> keys of m_products
    QSet<QString> m_codesAsked, m_matchesAsked;          // keys the product sets cover
    QSet<QString> m_packages, m_packagesAsked;
    QHash<QString, QString> m_providers;
    QSet<QString> m_providersAsked;
    QSet<QString> m_units;
    bool m_unitsRead = false;
    int m_wholeTableFrom = defaultWholeTableFrom;
    bool m_productsWhole = false, m_packagesWhole = false, m_providersWhole = false; // read whole
};

} // namespace prodmaster::product
