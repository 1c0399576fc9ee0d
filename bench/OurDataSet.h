#pragma once

#include "access/ClientDataSet.h"
#include "access/DataSetProvider.h"
#include "access/SqlDataSet.h"

namespace prodmaster::access {
class Connection;
}

namespace bench {

// The product list's chain: statement, provider and a client dataset with the 106 persistent
// fields of PRODUCT, fetching in packets.
class ProductChain
{
public:
    ProductChain(prodmaster::access::Connection &connection, const QString &category, int packetRecords);

    prodmaster::access::SqlDataSet sql;
    prodmaster::access::DataSetProvider provider;
    prodmaster::access::ClientDataSet cds;
};

// The large category opened and sorted by `field` as a title click sorts it: returns the whole
// time in seconds and puts the time to the first packet in `opened`. Throws when a row is
// missing or the rows are not in order.
double openAndSort(prodmaster::access::Connection &connection, const QString &field, double &opened,
                   int rows = 100000);

inline const QString productSql = QStringLiteral("select * from PRODUCT where PD_ITEMID = :A order by PROD_ID");

} // namespace bench
