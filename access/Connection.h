#pragma once

#include "access/ConnectionStore.h"

#include <functional>
#include <memory>

namespace Firebird {
class FbException;
class IAttachment;
class ITransaction;
}

namespace prodmaster::access {

// How the embedded engine (a database file without a server) shares a file with other
// processes. Exclusive: one process per file, the engine's default. SuperClassic (one page
// cache per process) and Classic (one per connection): several processes of one user on one
// machine, whose lock files meet in one folder.
enum class EmbeddedMode { Exclusive, SuperClassic, Classic };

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
    // Takes the attachment of `from` (connected, same definition) and the settings it was made
    // with, when this connection has none; `from` is left closed. A connect made on another
    // thread is handed over so: after this only this connection's thread uses it.
    void takeOver(Connection &from);

    // The embedded engine's mode for the whole process; takes effect only before anything
    // of the access layer calls into the client library (the program's default: SuperClassic).
    static void setEmbeddedMode(EmbeddedMode mode);
    // The mode in use: the one asked for, or Exclusive when its configuration could not be made.
    static EmbeddedMode embeddedMode();
    // A database named by a file path (the embedded engine), not host:path on a server.
    static bool isLocalFile(const QString &database);
    bool connected() const { return m_attachment != nullptr; }

    // For the access layer's statements: a new transaction with this connection's settings.
    Firebird::ITransaction *startTransaction(bool readOnly);
    Firebird::IAttachment *attachment();
    unsigned dialect() const { return m_dialect; }
    bool trimChar() const { return m_trimChar; }
    // Changes with every connect and every loss of the attachment, so that prepared statements
    // know when to prepare again and cursors know they belong to a dead attachment.
    quint64 generation() const { return m_generation; }

    // A failed call on an object made in `generation`: when the failure says the attachment is
    // gone (server stopped, network down, connection shut), the attachment is dropped without
    // further calls on it, and the next action connects again with the same settings.
    void noteFailure(const Firebird::FbException &e, quint64 generation);
    static bool isLostAttachment(const Firebird::FbException &e);
    // The attachment was found lost and not yet made again.
    bool lost() const { return m_lost; }
    // Called after a lost attachment was made again (the program tells the user).
    std::function<void()> onReconnect;

private:
    void dropLost();
    void releaseMark();
    Firebird::ITransaction *beginTransaction(bool readOnly); // throws Firebird::FbException

    ConnectionParams m_params;
    ConnectionStore m_store;
    bool m_paramsLoaded = false;
    QString m_paramsFile; // where the loaded definition came from, for messages
    // Owned; detached by close(); null while closed.
    Firebird::IAttachment *m_attachment = nullptr;
    unsigned m_dialect = 3;
    bool m_trimChar = false;
    bool m_waitOnLocks = true;
    bool m_snapshot = false;
    quint64 m_generation = 0;
    bool m_lost = false;
    int m_markFd = -1; // holds this process's mark on an embedded database file while attached
};

} // namespace prodmaster::access
