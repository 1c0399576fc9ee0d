#include "data/SchemaDefs.h"
#include "OurDataSet.h"

using namespace prodmaster::access;
using namespace prodmaster::data;

namespace bench {

ProductChain::ProductChain(Connection &connection, const QString &category, int packetRecords)
    : sql(connection), provider(sql), cds(QStringLiteral("CDS_PRODUCT"))
{
    sql.commandText = productSql;
    for (const schema::FieldDef &d : schema::CDS_PRODUCT)
        cds.addField(QString::fromLatin1(d.name), d.kind, d.size,
                     d.label ? QString::fromUtf8(d.label) : QString(), d.required);
    cds.setProvider(&provider);
    cds.packetRecords = packetRecords;
    cds.setParam(QStringLiteral("A"), category);
}

} // namespace bench
