#include "product/ProductRules.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "data/SchemaDefs.h"
#include "product/ProductLookup.h"

#include <iterator>

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace prodmaster::product {

namespace {

struct Reference
{
    const char *table;
    const char *column;
};
// What names a product: the document lines of the suite, and a bill as product or material.
constexpr Reference kReferences[] = {
    {"BUYBILL_SUB", "PROD_ID"}, {"INSTORAGE_SUB", "PROD_ID"}, {"INSTORAGEBK_SUB", "PROD_ID"},
    {"POS_SUB", "PROD_ID"},     {"SAL_SUB", "PROD_ID"},       {"SALBK_SUB", "PROD_ID"},
    {"ORDER_SUB", "PROD_ID"},   {"PD_BOM", "PROD_ID"},        {"PD_BOM", "DE_PRODID"},
};

} // namespace

ProductRules::ProductRules(Connection &connection)
    : m_widths(connection), m_direct(connection, m_widths), m_references(connection), m_delete(connection)
{
    // Every document line and both ends of a bill of materials, each bound on its own: a code
    // longer than one table's column cannot be there, and is compared with null in it.
    QStringList selects;
    for (int i = 0; i < int(std::size(kReferences)); ++i)
        selects << QStringLiteral("select PROD_ID from %1 where %2 = :A%3")
                       .arg(QLatin1String(kReferences[i].table), QLatin1String(kReferences[i].column))
                       .arg(i);
    m_references.setSql(selects.join(QStringLiteral("\nunion ")));
    m_delete.setSql(QStringLiteral("delete from PRODUCT where PROD_ID = :A"));
}

QList<ProductRules::FieldValue> ProductRules::newProductDefaults(const QVariant &categoryId,
                                                                 const QVariant &categoryName, const QDate &today)
{
    QList<FieldValue> v;
    const auto set = [&v](const char *name, const QVariant &value) { v.append({QLatin1String(name), value}); };
    set("PD_ITEMID", categoryId);
    set("PD_ITEMNAME", categoryName);
    set("BUY_Q", 1.0);
    set("BUY_G", 0.0);
    set("STK_PRN", QStringLiteral("Y"));
    set("POINT_YN", QStringLiteral("Y"));
    set("SEND_YN", QStringLiteral("N"));
    // The suite stores dates as text with the slash, whatever the desktop's locale.
    set("CR_DATE", today.toString(QStringLiteral("yyyy/MM/dd")));
    set("MS", QStringLiteral("N"));
    for (const char *f : {"PUT_FACE", "PUT_X", "PUT_Y"})
        set(f, 1.0);
    for (const char *f : {"DE_RATE", "ERN_RATE", "P_VALUE", "HEA_TAX", "DEF_PROFIT"})
        set(f, 0.0);
    set("P_LOWQTY", 1.0);
    set("MAKE_POINT", 0);
    set("ADV_MON_DIS_YN", QStringLiteral("N"));
    set("ADV_MON_DIS", 0.0);
    set("GIVE_QTY2", 0.0);
    set("FLAG", QStringLiteral("商品"));
    for (const char *f : {"BEFORE_QTY", "NOW_QTY", "STD_COST"})
        set(f, 0.0);
    set("STOCK_QTY", QStringLiteral("Y"));
    set("SHOW_QTY", QStringLiteral("True"));
    set("TAX_KIND", QStringLiteral("應稅"));
    set("BUY_CLASS", QStringLiteral("S"));
    set("AVG_COST", 0.0);
    set("IN_TAG", 0);
    set("SAL_TAG", 0);
    set("DEL_FLAG", QStringLiteral("False"));
    set("SAFE_DAY", 0);
    set("SAFE_QTY", 0);
    set("P_PU", QStringLiteral("1"));
    for (const char *f : {"P_PRICE", "N_PRICE", "P_PRICE2", "NET_COST", "ADD_COST", "LEND_QTY", "SALE_PRICE"})
        set(f, 0.0);
    for (const char *f : {"PACK1", "PACK2", "SAL_PACK", "IN_PACK"})
        set(f, QString());
    set("PACK1_QTY", 1.0);
    set("PACK2_QTY", 1.0);
    return v;
}

std::optional<Refusal> ProductRules::checkNewCode(ProductLookup &lookup, const QString &code)
{
    // The check spans every category.
    if (const std::optional<QString> holder = lookup.nameOfProduct(code))
        return Refusal{QStringLiteral("PROD_ID"), codeTakenText(*holder)};
    return std::nullopt;
}

ProductRules::BarcodeCheck ProductRules::checkBarcode(ProductLookup &lookup, const QString &barcode,
                                                      const QString &code, const std::optional<QString> &storedCode)
{
    const QString field = QStringLiteral("PROD_BARCODE");
    BarcodeCheck result;
    // 1. Not another product's code, second code or barcode. Every matching product is
    //    compared: the product itself may be among them.
    // Codes compare as the server compares them: trailing blanks do not count.
    const auto same = [](const QString &a, const QString &b) { return ColumnWidths::key(a) == ColumnWidths::key(b); };
    if (!code.isEmpty()) {
        for (const QString &id : lookup.productsMatching(barcode))
            if (!same(id, code)) {
                result.outcome = BarcodeCheck::Outcome::Refused;
                result.refusal = {field, QStringLiteral("商品條碼與現有代號重複..!")};
                return result;
            }
    }
    // 2. On file as a product's barcode: that product is the one meant. A stored product
    //    finding itself is no clash (retyping its own barcode keeps the other changes).
    if (!barcode.isEmpty()) {
        for (const QString &id : lookup.barcodeHolders(barcode))
            if (!id.isEmpty() && !(storedCode && same(id, *storedCode))) {
                result.outcome = BarcodeCheck::Outcome::OnFile;
                result.refusal = {field, barcode + QStringLiteral("條碼已經建檔..!")};
                result.holder = id;
                return result;
            }
    }
    // 3. Nor a package's barcode (also when empty).
    if (lookup.isPackageBarcode(barcode)) {
        result.outcome = BarcodeCheck::Outcome::Refused;
        result.refusal = {field, QStringLiteral("條碼已經建檔在包裝品..!")};
    }
    return result;
}

std::optional<Refusal> ProductRules::checkUnit(ProductLookup &lookup, const QString &unit)
{
    if (unit.isEmpty() || lookup.unitExists(unit))
        return std::nullopt;
    return Refusal{QStringLiteral("UNITNAME"), QStringLiteral("單位代號錯誤!")};
}

const QStringList &ProductRules::packUnitColumns()
{
    static const QStringList columns = {QStringLiteral("PACK1"), QStringLiteral("PACK2"), QStringLiteral("SAL_PACK"),
                                        QStringLiteral("IN_PACK")};
    return columns;
}

ProductRules::ProviderCheck ProductRules::checkProvider(ProductLookup &lookup, const QString &providerId)
{
    ProviderCheck result;
    if (const std::optional<QString> name = lookup.providerName(providerId))
        result.name = *name;
    else
        result.refusal = Refusal{QStringLiteral("PROVIDER_ID"), QStringLiteral("廠商代號錯誤!")};
    return result;
}

QString ProductRules::label(const QString &column)
{
    const schema::FieldDef *f = schema::findField(schema::CDS_PRODUCT, column.toUpper().toStdString());
    return f && f->label ? QString::fromUtf8(f->label) : column;
}

std::optional<Refusal> ProductRules::checkText(const QString &column, const QString &text)
{
    const QString name = column.toUpper();
    QByteArray bytes;
    try {
        bytes = big5::encode(text, label(name)); // the edit page's own words for it
    } catch (const DatabaseError &e) {
        return Refusal{name, e.message()};
    }
    const int w = width(name);
    if (w > 0 && bytes.size() > w)
        return Refusal{name, big5::tooLongText(label(name), w, text, bytes.size())};
    return std::nullopt;
}

bool ProductRules::isReferenced(const QString &productId)
{
    for (int i = 0; i < int(std::size(kReferences)); ++i) {
        const bool fits =
            m_widths.canMatch(QLatin1String(kReferences[i].table), QLatin1String(kReferences[i].column), productId);
        m_references.setParam(QStringLiteral("A%1").arg(i),
                              fits ? textParam(ColumnWidths::key(productId)) : QVariant());
    }
    m_references.open();
    const bool found = m_references.next();
    m_references.close();
    return found;
}

int ProductRules::deleteProduct(const QString &productId)
{
    m_delete.setParam(QStringLiteral("A"), textParam(productId));
    return m_delete.exec();
}

} // namespace prodmaster::product
