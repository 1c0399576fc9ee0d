#pragma once

#include "ConnectionStore.h"

#include <memory>

namespace Firebird {
class IAttachment;
class ITransaction;
}

// One database connection. On the first connect its parameters are replaced by the named
// definition of the store (when loadParamsOnConnect is set).
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QString connectionName = QStringLiteral("Quellon");
    bool loadParamsOnConnect = true;

    ConnectionParams &params() { return m_params; }
    const ConnectionParams &params() const { return m_params; }
    void setStore(ConnectionStore store) { m_store = std::move(store); }

    void open();
    void close();
    bool connected() const { return m_attachment != nullptr; }

    // For the access layer's statements: a new transaction with this connection's settings.
    Firebird::ITransaction *startTransaction(bool readOnly);
    Firebird::IAttachment *attachment();
    unsigned dialect() const { return m_dialect; }
    bool trimChar() const { return m_trimChar; }
    // Changes with every connect, so that prepared statements know when to prepare again.
    quint64 generation() const { return m_generation; }

private:
    ConnectionParams m_params;
    ConnectionStore m_store;
    bool m_paramsLoaded = false;
    Firebird::IAttachment *m_attachment = nullptr;
    unsigned m_dialect = 3;
    bool m_trimChar = false;
    bool m_waitOnLocks = true;
    bool m_snapshot = false;
    quint64 m_generation = 0;
};
