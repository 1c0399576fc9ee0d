#pragma once

#include <QtGlobal>

namespace Firebird {
class ITransaction;
}

namespace prodmaster::access {

class Connection;

// A write transaction spanning several statements (the apply of a change log): committed
// explicitly, rolled back when it goes out of scope uncommitted.
class Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    Firebird::ITransaction *handle() const { return m_handle; }
    // The connection's generation the transaction was started in.
    quint64 generation() const { return m_generation; }

private:
    Connection &m_connection;
    Firebird::ITransaction *m_handle; // owned; null once committed or rolled back
    quint64 m_generation;
};

} // namespace prodmaster::access
