#include "data/SchemaFields.h"
#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"

#include <cstring>

using namespace prodmaster::access;

namespace prodmaster::data {

namespace schema {

void addFields(ClientDataSet &dataSet, const DataSetDef &def)
{
    for (const FieldDef &d : def.fields) {
        const QString name = QString::fromLatin1(d.name);
        const QString label = d.label ? QString::fromUtf8(d.label) : QString();
        Field *f = d.calculated ? dataSet.addCalculatedField(name, d.kind, d.size, label)
                                : dataSet.addField(name, d.kind, d.size, label, d.required);
        if (d.displayFormat)
            f->displayFormat = QString::fromLatin1(d.displayFormat);
    }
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
