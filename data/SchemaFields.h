#pragma once

#include "data/SchemaDefs.h"

namespace prodmaster::access {
class ClientDataSet;
}

namespace prodmaster::data {

namespace schema {

// Gives a client dataset the persistent fields of a dataset description, in order, with
// their labels, widths, required flags and display formats; the bill-of-materials lines also
// get their two aggregates.
void addFields(access::ClientDataSet &dataSet, const DataSetDef &def);
// The same by name ("CDS_PRODUCT", "BOM_LINES", ...); throws DatabaseError when unknown.
void addFields(access::ClientDataSet &dataSet, const char *dataSetName);

} // namespace schema

} // namespace prodmaster::data
