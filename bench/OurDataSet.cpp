#include "data/SchemaDefs.h"
#include "OurDataSet.h"

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace bench {

namespace {

FieldKind kindOf(schema::FieldKind k)
{
    switch (k) {
    case schema::FieldKind::Integer:
        return FieldKind::Integer;
    case schema::FieldKind::Float:
        return FieldKind::Float;
    case schema::FieldKind::Text:
        break;
    }
    return FieldKind::Text;
}

} // namespace

ProductChain::ProductChain(Connection &connection, const QString &category, int packetRecords)
    : sql(connection), provider(sql), cds(QStringLiteral("CDS_PRODUCT"))
{
    sql.commandText = productSql;
    for (const schema::FieldDef &d : schema::CDS_PRODUCT)
        cds.addField(QString::fromLatin1(d.name), kindOf(d.kind), d.size,
                     d.label ? QString::fromUtf8(d.label) : QString(), d.required);
    cds.setProvider(&provider);
    cds.packetRecords = packetRecords;
    cds.setParam(QStringLiteral("A"), category);
}

} // namespace bench
