/*
 * Runs one transaction from construction to commit or rollback, with a null handle meaning that it
 * has ended and that further calls do nothing.
 */
#include "access/Transaction.h"
#include "access/Connection.h"
#include "access/internal/FbApi.h"

namespace prodmaster::access {

Transaction::Transaction(Connection &connection)
    : m_connection(connection), m_handle(connection.startTransaction(false)), m_generation(connection.generation())
{
}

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
        // Cleared only after success: when the commit throws, the handle stays set and rollback()
        // can still end the transaction.
        m_handle = nullptr;
    } catch (const Firebird::FbException &e) {
        m_connection.noteFailure(e, m_generation);
        fb::raise(e, QStringLiteral("commit"));
    }
}

void Transaction::rollback()
{
    if (!m_handle)
        return;
    Firebird::ITransaction *t = m_handle;
    // Cleared before any call that may throw, so a repeated rollback returns early.
    m_handle = nullptr;
    if (m_generation != m_connection.generation()) {
        t->release(); // its attachment is gone
        return;
    }
    fb::Status status;
    try {
        t->rollback(&status);
    } catch (const Firebird::FbException &) {
        t->release();
    }
}

} // namespace prodmaster::access
