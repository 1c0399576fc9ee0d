/*
 * Opens one category of PRODUCT through a statement, provider and client dataset, and times the
 * open and the sort. The ProductChain constructor wires the three together but opens nothing;
 * openAndSort then opens, sorts and only afterwards checks the row count and order, so the checks
 * add nothing to either time.
 */
#include "access/Big5Codec.h"
#include "data/SchemaDefs.h"
#include "BenchDatabase.h"
#include "Measure.h"
#include "OurDataSet.h"

#include <stdexcept>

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

double openAndSort(Connection &connection, const QString &field, double &opened, int rows)
{
    ProductChain chain(connection, largeCategory, 1000);
    const Stopwatch watch;
    chain.cds.open();
    opened = watch.seconds();
    chain.cds.setIndexFieldNames(field);
    const double t = watch.seconds();
    if (chain.cds.recordCount() != rows)
        throw std::runtime_error("check failed: ours holds every row");
    const int name = chain.cds.fieldByName(field)->index();
    // Compares just the first and last row, as Big5 bytes; equal values pass, and rows must be at
    // least 1.
    if (big5::encode(chain.cds.valueAt(0, name).toString()) > big5::encode(chain.cds.valueAt(rows - 1, name).toString()))
        throw std::runtime_error("check failed: ours is sorted");
    return t;
}

} // namespace bench
