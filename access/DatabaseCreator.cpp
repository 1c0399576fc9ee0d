/*
 * Creates a Firebird database from SQL scripts, runs a script on an open connection, and drops a
 * database. Creation encodes all scripts to Big5 first, then creates the file and runs the scripts
 * in order through the same attachment; if one fails or the caller cancels, it tries to drop the
 * new database again. Both ways of running a script go through run, which decides where
 * transactions begin and end. Engine failures leave here as DatabaseError, and those of a creation
 * as DatabaseCreationError with the step that failed.
 */
#include "access/DatabaseCreator.h"
#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/RegularFile.h"
#include "access/internal/FbApi.h"
#include "access/SqlText.h"

#include <QFile>
#include <QRegularExpression>

namespace prodmaster::access {

using namespace Firebird;

namespace {

struct Statement
{
    // Data statements in a row share a transaction, Other statements each get their own, and
    // Commit is not sent to the engine: it only ends the open data transaction.
    enum Kind { Data, Commit, Other };
    Kind kind;
    QByteArray text; // Big5
    QString head;    // the start of the statement, for error messages
};

// The engine's failure as the access layer reports it (text, SQLSTATE, SQL code).
DatabaseError toError(const FbException &e)
{
    // The error is thrown only to be caught and returned as a value, so that callers can clean up
    // or add to it before they throw.
    try {
        fb::raise(e);
    } catch (const DatabaseError &error) {
        return error;
    }
}

// Ends a transaction that failed; its own failure (a lost link) only frees the handle.
void rollbackQuietly(ITransaction *transaction)
{
    // Callers pass their data transaction as it stands, which is null when none is open.
    if (!transaction)
        return;
    fb::Status status;
    try {
        transaction->rollback(&status);
    } catch (const FbException &) {
        transaction->release();
    }
}

// Thrown between statements when the caller's cancel check says stop.
struct CancelRequest
{
};

// Only the first word counts, in either case: "commit work" is a Commit, and whatever is not
// listed, such as CREATE or SELECT, is Other.
Statement::Kind kindOf(const QString &statement)
{
    const QString word = statement.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toUpper();
    if (word == u"COMMIT")
        return Statement::Commit;
    if (word == u"INSERT" || word == u"UPDATE" || word == u"DELETE" || word == u"MERGE")
        return Statement::Data;
    return Statement::Other;
}

// Throws DatabaseError (from the codec) when a character cannot be sent.
QList<Statement> encode(const SqlScript &script)
{
    QList<Statement> out;
    for (const QString &s : splitSqlScript(script.text)) {
        // The first line with its white space collapsed, at most 80 characters: a longer one keeps
        // 77 and gets three dots.
        QString head = s.section(u'\n', 0, 0).simplified();
        if (head.size() > 80)
            head = head.left(77) + QStringLiteral("...");
        out.append({kindOf(s), big5::encode(s), head});
    }
    return out;
}

// For INSERT, INSERT, CREATE, INSERT the first two commit together just before the CREATE, which
// commits alone, and the last commits at the end. What was committed before a failure stays in the
// database; only the open transaction is rolled back.
void run(IAttachment *attachment, unsigned dialect, const SqlScript &script, const QList<Statement> &statements,
         const std::function<bool()> &cancelled)
{
    fb::Status status;
    ITransaction *data = nullptr; // the open transaction of data statements
    const auto commitData = [&] {
        if (data) {
            // If the commit throws, data is still set, so the handlers below roll it back.
            data->commit(&status);
            data = nullptr;
        }
    };
    // Counts from 1 for the message, hence number - 1 as the index there. A failure of the last
    // commit is reported with the last statement.
    qsizetype number = 0;
    try {
        for (const Statement &s : statements) {
            ++number;
            // Asked before each statement, so one already running is finished first. An empty
            // function means the run cannot be cancelled.
            if (cancelled && cancelled())
                throw CancelRequest();
            switch (s.kind) {
            case Statement::Commit:
                commitData();
                break;
            case Statement::Data:
                if (!data)
                    data = attachment->startTransaction(&status, 0, nullptr);
                attachment->execute(&status, data, 0, s.text.constData(), dialect, nullptr, nullptr, nullptr, nullptr);
                break;
            case Statement::Other: {
                // Rows written so far are committed first, so that this statement's separate
                // transaction can see them.
                commitData();
                ITransaction *own = attachment->startTransaction(&status, 0, nullptr);
                try {
                    attachment->execute(&status, own, 0, s.text.constData(), dialect, nullptr, nullptr, nullptr,
                                        nullptr);
                    own->commit(&status);
                } catch (...) {
                    // The outer handlers know only the data transaction, so this one has to be
                    // ended here.
                    rollbackQuietly(own);
                    throw;
                }
                break;
            }
            }
        }
        commitData();
    } catch (const FbException &e) {
        rollbackQuietly(data);
        const DatabaseError error = toError(e);
        throw DatabaseError(QStringLiteral("%1\n(%2, statement %3: %4)")
                                .arg(error.message(), script.name)
                                .arg(number)
                                .arg(statements.value(number - 1).head),
                            error.sqlState(), error.sqlCode());
    } catch (...) {
        // A cancel arrives here too: the open rows are rolled back and the request goes on to the
        // caller unchanged.
        rollbackQuietly(data);
        throw;
    }
}

// True when the database is gone.
bool drop(IAttachment *attachment)
{
    fb::Status status;
    try {
        attachment->dropDatabase(&status); // releases the attachment
        return true;
    } catch (const FbException &) {
    }
    // The database could not be dropped, but the attachment still has to be given up. False tells
    // the caller that the file is left behind.
    try {
        attachment->detach(&status);
    } catch (const FbException &) {
        attachment->release();
    }
    return false;
}

} // namespace

// The path becomes the script's name, which run puts into its error messages.
SqlScript SqlScript::fromFile(const QString &path)
{
    // A script is a regular file (a FIFO would block); schema and demo data are far below this.
    RegularFile file(path, qint64(64) << 20, QStringLiteral("SQL 指令檔"));
    return {path, QString::fromUtf8(file.readAll())};
}

DatabaseCreationError::DatabaseCreationError(const DatabaseError &cause, Step step, int script, bool leftBehind)
    : DatabaseError(cause.message(), cause.sqlState(), cause.sqlCode()),
      m_step(step),
      m_script(script),
      m_leftBehind(leftBehind)
{
}

void createDatabase(const NewDatabase &database, const QList<SqlScript> &scripts,
                    const std::function<bool()> &cancelled)
{
    constexpr unsigned dialect = 3;

    // Encoding comes before anything is created, so a character Big5 lacks fails here with no
    // database to remove.
    QList<QList<Statement>> encoded;
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        try {
            encoded.append(encode(scripts[i]));
        } catch (const DatabaseError &e) {
            throw DatabaseCreationError(e, DatabaseCreationError::Converting, int(i), false);
        }
    }

    IAttachment *attachment = nullptr;
    {
        fb::Status status;
        fb::FbRef<IXpbBuilder> dpb;
        try {
            dpb.reset(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
            dpb->insertString(&status, isc_dpb_user_name, big5::encode(database.user).constData());
            // An empty password is left out of the parameter block rather than sent as an empty
            // string.
            if (!database.password.isEmpty())
                dpb->insertString(&status, isc_dpb_password, big5::encode(database.password).constData());
            dpb->insertInt(&status, isc_dpb_page_size, 8192);
            dpb->insertInt(&status, isc_dpb_sql_dialect, dialect);
            // With NONE the engine stores text bytes without converting them, so the scripts' Big5
            // goes in as sent.
            dpb->insertString(&status, isc_dpb_set_db_charset, "NONE");
            dpb->insertInt(&status, isc_dpb_force_write, database.forcedWrites ? 1 : 0);
            attachment = fb::provider()->createDatabase(&status, QFile::encodeName(database.database).constData(),
                                                        dpb->getBufferLength(&status), dpb->getBuffer(&status));
        } catch (const FbException &e) {
            throw DatabaseCreationError(toError(e), DatabaseCreationError::Creating, -1, false);
        } catch (const DatabaseError &e) {
            // The user name or password can fail to encode; nothing has been created at that
            // point.
            throw DatabaseCreationError(e, DatabaseCreationError::Creating, -1, false);
        }
    }

    for (qsizetype i = 0; i < scripts.size(); ++i) {
        try {
            run(attachment, dialect, scripts[i], encoded[i], cancelled);
        } catch (const DatabaseError &e) {
            // drop gives up the attachment whether or not it succeeds, so it must not be used
            // after this. The index tells the caller which script failed.
            throw DatabaseCreationError(e, DatabaseCreationError::Running, int(i), !drop(attachment));
        } catch (const CancelRequest &) {
            throw DatabaseCreationError(DatabaseError(QStringLiteral("已取消建立資料庫。")),
                                        DatabaseCreationError::Cancelled, -1, !drop(attachment));
        }
    }

    // Everything is committed: a failed detach (a lost link) does not make the database incomplete.
    fb::Status status;
    try {
        attachment->detach(&status);
    } catch (const FbException &) {
        attachment->release();
    }
}

// The script is encoded in full before run starts, so a character that cannot be sent stops it
// before the first statement. The transactions are run's own.
void runSqlScript(Connection &connection, const SqlScript &script)
{
    run(connection.attachment(), connection.dialect(), script, encode(script), {});
}

// The engine drops a database through an attachment to it, so this connects first.
void dropDatabase(const QString &database, const QString &user, const QString &password)
{
    fb::Status status;
    try {
        fb::FbRef<IXpbBuilder> dpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, big5::encode(user).constData());
        if (!password.isEmpty())
            dpb->insertString(&status, isc_dpb_password, big5::encode(password).constData());
        IAttachment *attachment = fb::provider()->attachDatabase(
            &status, QFile::encodeName(database).constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status));
        dpb.reset();
        try {
            attachment->dropDatabase(&status); // releases the attachment
        } catch (const FbException &e) {
            // Taken before the detach, whose own failure goes to a separate status and must not
            // replace the reason the drop failed.
            const DatabaseError error = toError(e); // while others are connected, say
            fb::Status ignored;
            try {
                attachment->detach(&ignored);
            } catch (const FbException &) {
                attachment->release();
            }
            // A DatabaseError is not an FbException, so it passes the outer handler, which is for
            // failures up to and including the attach.
            throw error;
        }
    } catch (const FbException &e) {
        fb::raise(e);
    }
}

} // namespace prodmaster::access
