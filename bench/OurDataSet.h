#pragma once

#include "ClientDataSet.h"
#include "DataSetProvider.h"
#include "SqlDataSet.h"

class Connection;

namespace bench {

// The product list's chain: statement, provider and a client dataset with the 106 persistent
// fields of PRODUCT, fetching in packets.
class ProductChain
{
public:
    ProductChain(Connection &connection, const QString &category, int packetRecords);

    SqlDataSet sql;
    DataSetProvider provider;
    ClientDataSet cds;
};

inline const QString productSql = QStringLiteral("select * from PRODUCT where PD_ITEMID = :A order by PROD_ID");

} // namespace bench
