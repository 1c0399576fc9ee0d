#include "Transaction.h"
#include "Connection.h"
#include "FbApi.h"

Transaction::Transaction(Connection &connection) : m_handle(connection.startTransaction(false)) {}

Transaction::~Transaction()
{
    try {
        rollback();
    } catch (...) {
    }
}

void Transaction::commit()
{
    if (!m_handle)
        return;
    fb::Status status;
    try {
        m_handle->commit(&status);
        m_handle = nullptr;
    } catch (const Firebird::FbException &e) {
        fb::raise(e);
    }
}

void Transaction::rollback()
{
    if (!m_handle)
        return;
    Firebird::ITransaction *t = m_handle;
    m_handle = nullptr;
    fb::Status status;
    try {
        t->rollback(&status);
    } catch (const Firebird::FbException &) {
        t->release();
    }
}
