/*
 * Builds the fields of a client dataset from a description table: each FieldDef becomes one
 * calculated or stored field, in table order. The form that takes a name looks the description up
 * and passes it to the form that takes a DataSetDef, so both give the same fields.
 */
#include "data/SchemaFields.h"
#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"

#include <cstring>
#include <string_view>

using namespace prodmaster::access;

namespace prodmaster::data {

namespace schema {

namespace {

bool endsWith(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

// The columns that hold a code: ids (PROD_ID, PD_ITEMID, TEMPPRODID, PROD_ID2), numbers
// (TAX_ITEM_NO), barcodes, and a product's unit, which must be one of PROD_UNIT's.
bool isCodeColumn(std::string_view dataSet, std::string_view column)
{
    // Only the end of the name counts, so PROD_ID and TEMPPRODID both match. The comparison is
    // case-sensitive and relies on the upper-case names of the tables.
    return endsWith(column, "ID") || endsWith(column, "ID2") || endsWith(column, "_NO") || endsWith(column, "BARCODE")
           || (dataSet == "CDS_PRODUCT" && column == "UNITNAME");
}

} // namespace

void addFields(ClientDataSet &dataSet, const DataSetDef &def)
{
    for (const FieldDef &d : def.fields) {
        const QString name = QString::fromLatin1(d.name);
        const QString label = d.label ? QString::fromUtf8(d.label) : QString();
        // A calculated field is added without a required flag, so d.required has no effect on it.
        Field *f = d.calculated ? dataSet.addCalculatedField(name, d.kind, d.size, label)
                                : dataSet.addField(name, d.kind, d.size, label, d.required);
        if (d.displayFormat)
            f->displayFormat = QString::fromLatin1(d.displayFormat);
        f->refuseLonger = d.kind == FieldKind::Text && isCodeColumn(def.name, d.name);
    }
    // DataSetDef has no place for aggregates, so they are tied to this one description by its
    // name.
    if (std::strcmp(def.name, "BOM_LINES") == 0)
        for (const AggregateDef &a : BOM_AGGREGATES)
            dataSet.addAggregate(QString::fromLatin1(a.name), QString::fromLatin1(a.expression),
                                 a.displayFormat ? QString::fromLatin1(a.displayFormat) : QString());
}

void addFields(ClientDataSet &dataSet, const char *dataSetName)
{
    const DataSetDef *def = findDataSet(dataSetName);
    if (!def)
        throw DatabaseError(QStringLiteral("Unknown dataset description '%1'").arg(QString::fromLatin1(dataSetName)));
    addFields(dataSet, *def);
}

} // namespace schema

} // namespace prodmaster::data
