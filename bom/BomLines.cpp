/*
 * Answers the look-ups behind a bill's lines with four statements whose SQL is set once in the
 * constructor; later calls only bind :A, open, read and close. Apart from copySource, the methods
 * first pass the code through ColumnWidths::key and test that key against the column it is meant
 * for. A code without a match comes back as nullopt, an empty list or a null value, while
 * copySource lets an encoding error out to its caller.
 */
#include "bom/BomLines.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace prodmaster::bom {

namespace {

const QString kProduct = QStringLiteral("PRODUCT");
const QString kBom = QStringLiteral("PD_BOM");

} // namespace

BomLines::BomLines(Connection &connection)
    : m_widths(connection), m_byCode(connection), m_byBarcode(connection), m_component(connection), m_source(connection)
{
    m_byCode.setSql(QStringLiteral("select PROD_ID from PRODUCT where PROD_ID = :A"));
    m_byBarcode.setSql(QStringLiteral("select PROD_ID from PRODUCT where PROD_BARCODE = :A order by PROD_ID"));
    m_component.setSql(QStringLiteral("select PROD_NAME, UNITNAME, STD_COST from PRODUCT where PROD_ID = :A"));
    m_source.setSql(QStringLiteral("select TEMPPRODID from PD_BOM where PROD_ID = :A order by KEYINTIME"));
}

std::optional<QString> BomLines::componentFor(const QString &typed)
{
    // A product's own code wins over another product's barcode. A product found with the empty
    // code names nothing.
    const QString key = ColumnWidths::key(typed);
    for (auto [query, column] :
         {std::pair{&m_byCode, QStringLiteral("PROD_ID")}, std::pair{&m_byBarcode, QStringLiteral("PROD_BARCODE")}}) {
        if (!m_widths.canMatch(kProduct, column, key))
            continue;
        query->setParam(QStringLiteral("A"), textParam(key));
        query->open();
        // Only the first row counts. No row and an empty PROD_ID both give an empty id, which
        // sends the loop on to the barcode query.
        const QString id = query->next() ? query->value(0).toString() : QString();
        query->close();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

std::optional<BomLines::Component> BomLines::component(const QString &productId)
{
    const QString key = ColumnWidths::key(productId);
    if (!m_widths.canMatch(kProduct, QStringLiteral("PROD_ID"), key))
        return std::nullopt;
    m_component.setParam(QStringLiteral("A"), textParam(key));
    m_component.open();
    std::optional<Component> found;
    if (m_component.next()) {
        const QVariant cost = m_component.value(2);
        found = Component{m_component.value(0), m_component.value(1), cost.isNull() ? QVariant(0.0) : cost};
    }
    m_component.close();
    return found;
}

QVariantList BomLines::copySource(const QString &productId, const QString &label)
{
    big5::encode(productId, label); // a character Big5 cannot hold, refused by the box's name
    m_source.setParam(QStringLiteral("A"), textParam(productId, label));
    m_source.open();
    QVariantList codes;
    while (m_source.next())
        codes << m_source.value(0);
    m_source.close();
    return codes;
}

QVariant BomLines::billKey(const QString &productId)
{
    const QString key = ColumnWidths::key(productId);
    // In SQL a comparison with null is true for no row, so binding the null QVariant selects no
    // lines.
    return m_widths.canMatch(kBom, QStringLiteral("PROD_ID"), key) ? textParam(key) : QVariant();
}

std::optional<QString> BomLines::linesRefusal(const QString &productId, const QString &label)
{
    const QString key = ColumnWidths::key(productId);
    QByteArray bytes;
    // encode runs only after tryEncode has failed, to obtain the message that names the box; its
    // exception ends here as a returned text.
    if (!big5::tryEncode(key, &bytes)) {
        try {
            big5::encode(key, label);
        } catch (const DatabaseError &e) {
            return e.message();
        }
    }
    const int width = m_widths.width(kBom, QStringLiteral("PROD_ID"));
    // The limit is in Big5 bytes, not characters: "料A" is two characters but three bytes, so a
    // width of 2 refuses it. A width of 0 or less skips the check.
    if (width > 0 && bytes.size() > width)
        return QStringLiteral("%1「%2」有 %3 個位元組，物料組合的商品代號只能存放 %4 個位元組，這個商品不能新增物料。")
            .arg(label, key)
            .arg(bytes.size())
            .arg(width);
    return std::nullopt;
}

} // namespace prodmaster::bom
