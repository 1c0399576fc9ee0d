#pragma once

#include "access/SqlQuery.h"
#include "data/ColumnWidths.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace prodmaster::access {
class Connection;
}

namespace prodmaster::bom {

// The look-ups behind a bill's lines: which product a typed code or barcode names, what a
// component's line copies from its product, and the components of another bill to copy. Each
// value is a bound parameter; a value that no row can hold (longer than the column in this
// database, or with a character Big5 cannot hold) matches nothing rather than being refused by
// the database, except where the user typed it into a box that names it (the copy source).
// Owns its statements; every read goes through the given connection.
class BomLines
{
public:
    explicit BomLines(access::Connection &connection);

    // The PROD_ID of the product `typed` names: the product whose code it is, else, among the
    // products that have it as their barcode, the lowest code (the same one every time).
    // nullopt when none does.
    std::optional<QString> componentFor(const QString &typed);

    // What a line copies from its component's product. A product without a cost costs 0 until
    // it gets one (the roll-up brings it).
    struct Component
    {
        QVariant name, unit, cost;
    };
    std::optional<Component> component(const QString &productId);

    // The TEMPPRODID of each stored line of the product's bill, in KEYINTIME order. A code no
    // line can hold is refused by `label` (the box it was typed into), never cut.
    QVariantList copySource(const QString &productId, const QString &label);

    // The value to bind for the bill's own lines of `productId` (PD_BOM.PROD_ID = :A): the code,
    // or null when no line can hold it, so that such a bill opens empty.
    QVariant billKey(const QString &productId);
    // Why no line can be added to the product's bill (its code is longer than PD_BOM's column in
    // this database, or cannot be stored at all), in the words the bill window shows; nullopt
    // when lines can be added. `label` names the code's box.
    std::optional<QString> linesRefusal(const QString &productId, const QString &label);

private:
    data::ColumnWidths m_widths;
    access::SqlQuery m_byCode, m_byBarcode, m_component, m_source;
};

} // namespace prodmaster::bom
