#pragma once

#include "access/DatabaseError.h"

#include <QList>
#include <QString>

#include <functional>

namespace prodmaster::access {

class Connection;

// A database to create. It is always made with SQL dialect 3, default character set NONE (text
// columns keep the Big5 bytes exactly as the client sends them) and pages of 8 KiB.
struct NewDatabase
{
    QString database;                         // a file path (embedded engine) or host[/port]:path
    QString user = QStringLiteral("SYSDBA");
    QString password;                         // empty: none is sent (the embedded engine needs none)
    // Only throw-away databases (tests) turn this off: without it a crash of the machine can
    // leave the file corrupt.
    bool forcedWrites = true;
};

// A script of statements separated by ";" (outside quotes and comments; no SET TERM). Data
// statements (INSERT, UPDATE, DELETE, MERGE) share one transaction up to a COMMIT or the end;
// every other statement is committed on its own, as new metadata must be before it is used.
// Text is sent as Big5.
struct SqlScript
{
    QString name; // names the script in errors, usually its path
    QString text;

    // Reads a UTF-8 file; throws DatabaseError when it cannot be read.
    static SqlScript fromFile(const QString &path);
};

// Why createDatabase failed; message() is the engine's or the codec's text.
class DatabaseCreationError : public DatabaseError
{
public:
    enum Step {
        Converting, // a script holds a character Big5 cannot hold; nothing was created
        Creating,   // the engine refused to create the database
        Running,    // a statement of script() failed
        Cancelled,  // the caller's cancel check said stop
    };

    DatabaseCreationError(const DatabaseError &cause, Step step, int script, bool leftBehind);

    Step step() const { return m_step; }
    // Index of the script that could not be converted or run; -1 otherwise.
    int script() const { return m_script; }
    // The half-made database could not be removed (a server that went away, say).
    bool leftBehind() const { return m_leftBehind; }

private:
    Step m_step;
    int m_script;
    bool m_leftBehind;
};

// Creates the database and runs the scripts in it, in order. Every script is converted to Big5
// before anything is created, so that a bad character leaves nothing behind; when creating has
// begun and a statement fails, or `cancelled` (asked between statements) returns true, the new
// database is dropped again. Throws DatabaseCreationError.
void createDatabase(const NewDatabase &database, const QList<SqlScript> &scripts,
                    const std::function<bool()> &cancelled = {});

// Drops a database; throws DatabaseError (also while anyone else is connected to it).
void dropDatabase(const QString &database, const QString &user, const QString &password);

// Runs a script on an open connection (the same rules as above; test fixtures and tools).
void runSqlScript(Connection &connection, const SqlScript &script);

} // namespace prodmaster::access
