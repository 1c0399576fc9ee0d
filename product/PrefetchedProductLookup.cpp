/*
 * Reads the rows for many values in bulk and then answers the look-ups from memory. fetch() loads
 * products, package barcodes, providers and units, and records which keys it asked for; a look-up
 * whose key was not recorded goes to m_direct instead. The record matters as much as the rows: a
 * key asked for but without a row is known to be absent. remember() puts a product into the same
 * tables, replacing what was read under its code. Rows, indexes and records are all keyed by
 * ColumnWidths::key, so every access has to go through it.
 */
#include "product/PrefetchedProductLookup.h"
#include "access/Big5Codec.h"
#include "access/SqlQuery.h"

#include <algorithm>

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace prodmaster::product {

namespace {

const QString kProduct = QStringLiteral("PRODUCT");
const QString kGoods = QStringLiteral("商品");

// "(:V0,:V1,...)" for one chunk: every chunk binds the same number of values (the last one
// repeats its last value), so each statement is prepared once.
QString inList()
{
    // The names :V0, :V1 and so on must stay the ones bindChunk sets.
    QStringList names;
    for (int i = 0; i < PrefetchedProductLookup::chunkSize; ++i)
        names << QStringLiteral(":V%1").arg(i);
    return QLatin1Char('(') + names.join(QLatin1Char(',')) + QLatin1Char(')');
}

void bindChunk(SqlQuery &q, const QStringList &values, qsizetype from)
{
    for (int i = 0; i < PrefetchedProductLookup::chunkSize; ++i) {
        // Past the end the last value is bound again, which adds no rows to an IN. With 5 values
        // and a chunk of 3, the second chunk starts at 3 and binds positions 3, 4, 4. The list
        // must not be empty, or the position would be -1.
        const qsizetype at = std::min(from + i, values.size() - 1);
        q.setParam(QStringLiteral("V%1").arg(i), textParam(values.at(at)));
    }
}

// Distinct keys of `values` that can be in the column, in their first order.
QStringList keysFor(ColumnWidths &widths, const QString &table, const QString &column, const QStringList &values)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &v : values) {
        const QString k = ColumnWidths::key(v);
        // Keys that cannot be in the column are left out of the statements, yet fetch() still
        // records them as asked, so they are answered as absent without a query.
        if (!seen.contains(k) && widths.canMatch(table, column, k)) {
            seen.insert(k);
            out << k;
        }
    }
    return out;
}

QSet<QString> keySet(const QStringList &values)
{
    QSet<QString> out;
    for (const QString &v : values)
        out.insert(ColumnWidths::key(v));
    return out;
}

// The server's order of codes: their Big5 bytes.
bool codeLess(const QString &a, const QString &b)
{
    // Comparing the QStrings themselves would order by UTF-16 units, which can differ from the
    // byte order.
    QByteArray x, y;
    big5::tryEncode(a, &x);
    big5::tryEncode(b, &y);
    return x < y;
}

} // namespace

// m_direct works with this object's m_widths, so both ways of answering judge by the same column
// widths.
PrefetchedProductLookup::PrefetchedProductLookup(Connection &connection)
    : m_connection(connection), m_widths(connection), m_direct(connection, m_widths)
{}

// Works in three stages: it builds the IN-list passes for each table, swaps them for one whole
// read where many values are asked, then runs them chunk by chunk. False means that `step` stopped
// the run. The rows read so far stay, but their keys are not recorded as asked, so those look-ups
// still go to the database.
bool PrefetchedProductLookup::fetch(const Wanted &wanted, const std::function<bool(int, int)> &step)
{
    struct Pass
    {
        QString sql;
        QStringList keys;
        std::function<void(SqlQuery &)> row;
        bool whole = false; // the table read whole, no IN list
    };
    const QString productColumns = QStringLiteral("select PROD_ID, PROD_NAME, PROD_BARCODE, PROD_ID2, FLAG from PRODUCT");
    const QString products = productColumns + QStringLiteral(" where ");
    const auto productRow = [this](SqlQuery &q) {
        Row r;
        r.id = q.value(0).toString();
        r.name = q.value(1).toString();
        r.nullBarcode = q.isNull(2);
        r.barcode = q.value(2).toString();
        r.nullId2 = q.isNull(3);
        r.id2 = q.value(3).toString();
        r.nullFlag = q.isNull(4);
        r.flag = q.value(4).toString();
        // One product can come back from several passes, by code and by barcode; adding it twice
        // would put its key twice into the indexes. The test also keeps a remembered product from
        // being overwritten by the stored row.
        if (!m_products.contains(ColumnWidths::key(r.id)))
            addRow(r);
    };
    const auto packageRow = [this](SqlQuery &q) {
        if (!q.isNull(0))
            m_packages.insert(ColumnWidths::key(q.value(0).toString()));
    };
    const auto providerRow = [this](SqlQuery &q) {
        if (q.isNull(0))
            return;
        const QString k = ColumnWidths::key(q.value(0).toString());
        // The first row for a key wins, as in the direct look-up, which reads one row only.
        if (!m_providers.contains(k))
            m_providers.insert(k, q.value(1).toString());
    };
    // Barcodes are asked as codes too, because productsMatching compares its value with PROD_ID as
    // well.
    const QStringList codesAndBarcodes = wanted.codes + wanted.barcodes;
    QList<Pass> productPasses = {
        {products + QStringLiteral("PROD_ID in ") + inList(),
         keysFor(m_widths, kProduct, QStringLiteral("PROD_ID"), codesAndBarcodes), productRow},
        {products + QStringLiteral("PROD_ID2 in ") + inList(),
         keysFor(m_widths, kProduct, QStringLiteral("PROD_ID2"), wanted.barcodes), productRow},
        {products + QStringLiteral("PROD_BARCODE in ") + inList(),
         keysFor(m_widths, kProduct, QStringLiteral("PROD_BARCODE"), wanted.barcodes), productRow},
    };
    QList<Pass> packagePasses = {
        {QStringLiteral("select SAL_BARCODE from PROD_SALE where SAL_BARCODE in ") + inList(),
         keysFor(m_widths, QStringLiteral("PROD_SALE"), QStringLiteral("SAL_BARCODE"), wanted.barcodes), packageRow},
    };
    QList<Pass> providerPasses = {
        {QStringLiteral("select PROVIDER_ID, PROVIDER_NAME from PROVIDER where PROVIDER_ID in ") + inList(),
         keysFor(m_widths, QStringLiteral("PROVIDER"), QStringLiteral("PROVIDER_ID"), wanted.providers),
         providerRow},
    };
    // Many values of one table: its rows read whole, once; a table read whole needs no pass more.
    bool readsProducts = false, readsPackages = false, readsProviders = false;
    const auto wholeOr = [this](QList<Pass> &ps, bool &whole, bool &reads, const QString &sql,
                                const std::function<void(SqlQuery &)> &row) {
        // Keys are summed over all passes of the table, so a barcode can count three times for
        // PRODUCT. With a threshold of 100, 30 codes and 40 other barcodes that fit every column
        // give 70 + 40 + 40 = 150, and the table is read whole.
        qsizetype asked = 0;
        for (const Pass &p : ps)
            asked += p.keys.size();
        // Already read whole: the passes are dropped. Too few keys: they stay as they are. The
        // test for 0 keeps a threshold of 0 from reading a table nobody asked about.
        if (whole || asked == 0 || asked < m_wholeTableFrom) {
            if (whole)
                ps.clear();
            return;
        }
        ps = {{sql, {}, row, true}};
        // Noted in a local flag only; the member is set after the last pass, so a stopped run
        // never claims a whole table.
        reads = true;
    };
    wholeOr(productPasses, m_productsWhole, readsProducts, productColumns, productRow);
    wholeOr(packagePasses, m_packagesWhole, readsPackages,
            QStringLiteral("select SAL_BARCODE from PROD_SALE"), packageRow);
    wholeOr(providerPasses, m_providersWhole, readsProviders,
            QStringLiteral("select PROVIDER_ID, PROVIDER_NAME from PROVIDER"), providerRow);
    const QList<Pass> passes = productPasses + packagePasses + providerPasses;
    int total = 1; // the unit table
    // Chunks are rounded up: 25 keys in chunks of 10 make 3 steps. A pass without keys adds none.
    for (const Pass &p : passes)
        total += p.whole ? 1 : int((p.keys.size() + chunkSize - 1) / chunkSize);
    int done = 0;
    // Without a `step` the run cannot be stopped.
    const auto stepped = [&] { return !step || step(++done, total); };

    // The units are read whole, once for the life of this object. The step below is counted even
    // when they are already there, which keeps `done` in line with `total`.
    if (!m_unitsRead) {
        SqlQuery q(m_connection);
        q.setSql(QStringLiteral("select UNIT_ID from PROD_UNIT"));
        q.open();
        while (q.next())
            if (!q.isNull(0))
                m_units.insert(ColumnWidths::key(q.value(0).toString()));
        m_unitsRead = true;
    }
    if (!stepped())
        return false;
    for (const Pass &p : passes) {
        if (p.keys.isEmpty() && !p.whole)
            continue;
        SqlQuery q(m_connection);
        q.setSql(p.sql);
        // A whole table is one statement without values.
        for (qsizetype from = 0; p.whole ? from == 0 : from < p.keys.size(); from += chunkSize) {
            if (!p.whole)
                bindChunk(q, p.keys, from);
            q.open();
            while (q.next())
                p.row(q);
            // Closed before the next chunk is bound to the same query.
            q.close();
            if (!stepped())
                return false;
        }
    }
    // Only now are the answers whole for these values.
    m_productsWhole = m_productsWhole || readsProducts;
    m_packagesWhole = m_packagesWhole || readsPackages;
    m_providersWhole = m_providersWhole || readsProviders;
    // The look-ups go by these records even after a whole read. A later fetch() then runs no
    // statement for that table but must still add its keys here, or they would be asked one by
    // one.
    m_codesAsked.unite(keySet(codesAndBarcodes));
    m_matchesAsked.unite(keySet(wanted.barcodes));
    m_packagesAsked.unite(keySet(wanted.barcodes));
    m_providersAsked.unite(keySet(wanted.providers));
    return true;
}

// The indexes hold product keys, not rows. The key must not be in m_products yet, or it would be
// listed twice. Null barcodes and second codes stay out, as a null matches no value.
void PrefetchedProductLookup::addRow(const Row &row)
{
    const QString k = ColumnWidths::key(row.id);
    m_products.insert(k, row);
    if (!row.nullBarcode)
        m_byBarcode[ColumnWidths::key(row.barcode)].append(k);
    if (!row.nullId2)
        m_byId2[ColumnWidths::key(row.id2)].append(k);
}

void PrefetchedProductLookup::forgetRow(const QString &k)
{
    const auto it = m_products.constFind(k);
    if (it == m_products.cend())
        return;
    // The index entries go first, since they are found through the row that is erased last.
    if (!it->nullBarcode)
        m_byBarcode[ColumnWidths::key(it->barcode)].removeAll(k);
    if (!it->nullId2)
        m_byId2[ColumnWidths::key(it->id2)].removeAll(k);
    m_products.erase(it);
}

void PrefetchedProductLookup::remember(const Product &product)
{
    // A new row's empty texts are stored as nulls (as the product list stores them).
    Row r;
    r.id = product.id;
    r.name = product.name;
    r.barcode = product.barcode;
    r.nullBarcode = product.barcode.isEmpty();
    r.id2 = product.id2;
    r.nullId2 = product.id2.isEmpty();
    r.flag = product.flag;
    r.nullFlag = product.flag.isEmpty();
    const QString k = ColumnWidths::key(product.id);
    // Without this the old barcode would still lead to the product: if P1 changes from barcode 111
    // to 222, 111 must no longer find it.
    forgetRow(k);
    addRow(r);
    m_codesAsked.insert(k); // whatever the database holds under this code is replaced
}

std::optional<QString> PrefetchedProductLookup::nameOfProduct(const QString &code)
{
    const QString k = ColumnWidths::key(code);
    if (!m_codesAsked.contains(k))
        return m_direct.nameOfProduct(code);
    if (!m_widths.canMatch(kProduct, QStringLiteral("PROD_ID"), code))
        return std::nullopt;
    const auto it = m_products.constFind(k);
    // A row with an empty code counts as no product, as in the direct look-up.
    if (it == m_products.cend() || it->id.isEmpty())
        return std::nullopt;
    return it->name;
}

QStringList PrefetchedProductLookup::productsMatching(const QString &value)
{
    const QString k = ColumnWidths::key(value);
    if (!m_matchesAsked.contains(k))
        return m_direct.productsMatching(value);
    // A set, because one product may match in more than one column: with the same text as code and
    // barcode it is still returned once. Each column has its own width test, since a value may fit
    // one and not another.
    QSet<QString> keys;
    if (m_products.contains(k) && m_widths.canMatch(kProduct, QStringLiteral("PROD_ID"), value))
        keys.insert(k);
    if (m_widths.canMatch(kProduct, QStringLiteral("PROD_ID2"), value))
        for (const QString &p : m_byId2.value(k))
            keys.insert(p);
    if (m_widths.canMatch(kProduct, QStringLiteral("PROD_BARCODE"), value))
        for (const QString &p : m_byBarcode.value(k))
            keys.insert(p);
    QStringList ids;
    for (const QString &p : keys)
        ids << m_products.value(p).id;
    // The set has no order of its own; sorting makes the result repeatable.
    std::sort(ids.begin(), ids.end(), codeLess);
    return ids;
}

QStringList PrefetchedProductLookup::barcodeHolders(const QString &barcode)
{
    const QString k = ColumnWidths::key(barcode);
    if (!m_matchesAsked.contains(k))
        return m_direct.barcodeHolders(barcode);
    if (!m_widths.canMatch(kProduct, QStringLiteral("PROD_BARCODE"), barcode))
        return {};
    QStringList ids;
    for (const QString &p : m_byBarcode.value(k)) {
        // addRow and forgetRow keep each indexed key present in m_products; for a missing key
        // operator[] would insert an empty row.
        const Row &r = m_products[p];
        if (!r.nullFlag && ColumnWidths::key(r.flag) == kGoods)
            ids << r.id;
    }
    // Gives the order that the direct query gets from "order by PROD_ID".
    std::sort(ids.begin(), ids.end(), codeLess);
    return ids;
}

bool PrefetchedProductLookup::isPackageBarcode(const QString &barcode)
{
    const QString k = ColumnWidths::key(barcode);
    if (!m_packagesAsked.contains(k))
        return m_direct.isPackageBarcode(barcode);
    return m_packages.contains(k) &&
           m_widths.canMatch(QStringLiteral("PROD_SALE"), QStringLiteral("SAL_BARCODE"), barcode);
}

bool PrefetchedProductLookup::unitExists(const QString &unit)
{
    // The table is in memory whole or not at all, so no record of asked units is needed.
    if (!m_unitsRead)
        return m_direct.unitExists(unit);
    return m_widths.canMatch(QStringLiteral("PROD_UNIT"), QStringLiteral("UNIT_ID"), unit) &&
           m_units.contains(ColumnWidths::key(unit));
}

std::optional<QString> PrefetchedProductLookup::providerName(const QString &id)
{
    const QString k = ColumnWidths::key(id);
    if (!m_providersAsked.contains(k))
        return m_direct.providerName(id);
    const auto it = m_providers.constFind(k);
    // The key was asked for, so a missing entry means there is no such provider, and the database
    // is not asked again.
    if (it == m_providers.cend() ||
        !m_widths.canMatch(QStringLiteral("PROVIDER"), QStringLiteral("PROVIDER_ID"), id))
        return std::nullopt;
    return *it;
}

} // namespace prodmaster::product
