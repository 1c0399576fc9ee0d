/*
 * Bundles a select on the caller's non-null connection with the provider and client dataset that
 * read through it.
 */
#pragma once

// Statement, provider and client dataset wired as the forms wire them.

#include "access/ClientDataSet.h"
#include "access/DataSetProvider.h"
#include "access/SqlDataSet.h"

struct DataSetChain
{
    // Declaration order matters: provider is built on sql, and cds, destroyed first, points at
    // provider.
    prodmaster::access::SqlDataSet sql;
    prodmaster::access::DataSetProvider provider;
    prodmaster::access::ClientDataSet cds;

    DataSetChain(prodmaster::access::Connection *connection, const QString &select,
                 const QString &name = QStringLiteral("CDS_Test"))
        : sql(*connection), provider(sql), cds(name)
    {
        sql.commandText = select;
        cds.setProvider(&provider);
    }
};
