/*
 * Holds one Firebird attachment and makes it again when it turns out to be dead. open() reads the
 * settings, attaches and advances m_generation; startTransaction() connects on demand. A loss
 * found there or reported through noteFailure() ends in dropLost(), which gives up the handle and
 * sets m_lost, so that the next successful open() calls onReconnect. Statements and cursors
 * compare generations to learn that their attachment is gone.
 */
#include "access/Connection.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/internal/FbApi.h"
#include "access/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace prodmaster::access {

using namespace Firebird;

namespace {

bool isTrue(const QString &v) { return v.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0; }

// Walks the engine's status vector of tagged entries. The system error is taken only from an entry
// that follows the wanted code: isc_arg_gds, isc_io_error, isc_arg_unix, ENOENT, isc_arg_end gives
// true with osError set to ENOENT.
bool hasCode(const FbException &e, intptr_t code, intptr_t *osError = nullptr)
{
    bool found = false;
    const intptr_t *v = e.getStatus()->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t tag = *v++;
        if (tag == isc_arg_gds && *v == code)
            found = true;
        if (tag == isc_arg_unix && osError && found)
            *osError = *v;
        // A counted string takes two slots, length and pointer, and other entries one. A wrong
        // step here would read values as tags.
        v += tag == isc_arg_cstring ? 2 : 1;
    }
    return found;
}

// Why the embedded engine could not open `file`, for the user; the engine's own text goes
// into the details.
QString whyFileNotOpened(const FbException &e, const QString &file)
{
    const QString head = QStringLiteral("無法開啟資料庫檔案 '%1'：").arg(file);
    intptr_t os = 0;
    if (hasCode(e, isc_already_opened))
        return head + QStringLiteral("另一個程式正以獨占的方式開著它（資料庫伺服器，或沒有與本程式共用引擎設定的程式，"
                                     "例如未設定 FIREBIRD 的 isql-fb）。請先結束那個程式，或改經資料庫伺服器連線。");
    if (hasCode(e, isc_lock_dir_access) || hasCode(e, isc_sys_request))
        return head + QStringLiteral("無法使用資料庫鎖定資料夾 '%1'（可能屬於另一位使用者，或無法寫入）。"
                                     "請改用 FIREBIRD_LOCK 指定一個只屬於您的資料夾。")
                          .arg(QFile::decodeName(fb::lockFolder()));
    if (hasCode(e, isc_no_priv) || hasCode(e, isc_read_only_database))
        return head + QStringLiteral("這個檔案只能讀取，本程式需要讀寫它。請檢查檔案及其資料夾的權限，或改經資料庫伺服器連線。");
    // When no system error follows the code, os stays 0, none of the cases inside match, and the
    // general text at the end is used.
    if (hasCode(e, isc_io_error, &os) || hasCode(e, isc_io_open_err, &os)) {
        if (os == ENOENT)
            return head + QStringLiteral("找不到這個檔案。請檢查 connections.ini 中 [Quellon] 的 Database 設定。");
        if (os == EACCES || os == EPERM)
            return head + QStringLiteral("沒有權限讀寫這個檔案。請檢查檔案及其資料夾的權限。");
        if (os == EROFS)
            return head + QStringLiteral("它所在的磁碟只能讀取，本程式需要讀寫它。");
    }
    if (hasCode(e, isc_bad_db_format))
        return head + QStringLiteral("它不是 Firebird 資料庫檔案。");
    return head + QStringLiteral("資料庫引擎拒絕開啟（原因見詳細資料）。");
}

} // namespace

void Connection::setEmbeddedMode(EmbeddedMode mode) { fb::setEmbeddedMode(mode); }

EmbeddedMode Connection::embeddedMode() { return fb::embeddedMode(); }

bool Connection::isLocalFile(const QString &database)
{
    // host:path, host/port:path, inet://, xnet:// ... name a server; a path starts with '/'
    // or has no colon at all.
    return database.startsWith(QLatin1Char('/')) || !database.contains(QLatin1Char(':'));
}

Connection::Connection() : m_params(ConnectionParams::windowDefaults()) {}

Connection::~Connection()
{
    // close() throws when the detach fails, and an exception leaving a destructor would end the
    // program.
    try {
        close();
    } catch (...) {
    }
}

void Connection::open()
{
    if (m_attachment)
        return;
    // The definition is read once, so a reconnect uses the same settings, including changes made
    // through params() since. If reading throws, the flag stays false and the next open() tries
    // again.
    if (loadParamsOnConnect && !m_paramsLoaded) {
        m_params = m_store.definition(connectionName, &m_paramsFile);
        m_paramsLoaded = true;
    }
    const QString database = m_params.value(QStringLiteral("Database"));
    if (database.isEmpty())
        throw DatabaseError(QStringLiteral("Missing Database property"));

    bool ok = false;
    const int dialect = m_params.value(QStringLiteral("SQLDialect"), QStringLiteral("3")).toInt(&ok);
    // Text that is no number, or a value outside 1 to 3, falls back to 3: "1" gives 1, "4" and
    // "abc" give 3.
    m_dialect = ok && dialect >= 1 && dialect <= 3 ? static_cast<unsigned>(dialect) : 3;
    m_trimChar = isTrue(m_params.value(QStringLiteral("Trim Char")));
    // Waiting is the default and only "False" turns it off, whereas Trim Char above is off unless
    // it says "True".
    m_waitOnLocks = m_params.value(QStringLiteral("WaitOnLocks"), QStringLiteral("True"))
                        .compare(QStringLiteral("False"), Qt::CaseInsensitive) != 0;
    m_snapshot = m_params.value(QStringLiteral("Interbase TransIsolation"))
                     .compare(QStringLiteral("RepeatableRead"), Qt::CaseInsensitive) == 0;

    // Where and as whom, never the password.
    qCDebug(lcAccess).noquote() << "connect:" << database << "as" << m_params.value(QStringLiteral("User_Name"));
    fb::Status status;
    fb::FbRef<IXpbBuilder> dpb;
    try {
        dpb.reset(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        const auto addText = [&](unsigned char tag, const QString &key) {
            const QString v = m_params.value(key);
            // An empty setting is left out of the parameter block instead of being sent as empty
            // text.
            if (v.isEmpty())
                return;
            QByteArray bytes;
            if (!big5::tryEncode(v, &bytes)) {
                // Names the setting, never its value: this may be the password.
                if (m_paramsFile.isEmpty())
                    throw DatabaseError(QStringLiteral("連線參數 %1 含有 Big5 無法表示的字元，無法連線。").arg(key));
                throw DatabaseError(QStringLiteral("連線設定檔 '%1' 中 [%2] 的 %3 含有 Big5 無法表示的字元，"
                                                   "請修改這項設定後再連線。")
                                        .arg(m_paramsFile, connectionName, key));
            }
            dpb->insertString(&status, tag, bytes.constData());
        };
        addText(isc_dpb_user_name, QStringLiteral("User_Name"));
        addText(isc_dpb_password, QStringLiteral("Password"));
        addText(isc_dpb_sql_role_name, QStringLiteral("RoleName"));
        addText(isc_dpb_lc_ctype, QStringLiteral("ServerCharSet"));
        dpb->insertInt(&status, isc_dpb_sql_dialect, static_cast<int>(m_dialect));
        const QByteArray db = QFile::encodeName(database);
        const bool local = isLocalFile(database);
        // Taken before the attach, so the mark is already held when the engine opens the file.
        // Both handlers below give it back if anything fails.
        if (local)
            m_markFd = fb::markDatabaseFile(db);
        m_attachment = fb::provider()->attachDatabase(&status, db.constData(), dpb->getBufferLength(&status),
                                                      dpb->getBuffer(&status));
        // Counted only after a successful attach; a failed open() leaves the generation as it was.
        ++m_generation;
    } catch (const FbException &e) {
        releaseMark();
        // For a server the engine's error is raised as it is; the explanations below concern only
        // files opened by this process.
        if (!isLocalFile(database))
            fb::raise(e, QStringLiteral("connect"), QString());
        // Five characters of SQLSTATE and the terminating zero.
        char state[6] = {};
        fb_sqlstate(state, e.getStatus()->getErrors());
        DatabaseError error(whyFileNotOpened(e, QFileInfo(database).absoluteFilePath()), QString::fromLatin1(state),
                            isc_sqlcode(e.getStatus()->getErrors()), DatabaseError::Kind::Unreachable);
        error.setEngineText(fb::errorText(e));
        error.setContext(QStringLiteral("connect"));
        qCDebug(lcAccess).noquote() << "failed:" << error.details();
        throw error;
    } catch (...) {
        // Reached by errors other than the engine's, such as a setting that Big5 cannot encode.
        releaseMark();
        throw;
    }
    if (m_lost) {
        // Cleared before the callback, which therefore finds the connection attached and lost()
        // false.
        m_lost = false;
        if (onReconnect)
            onReconnect();
    }
}

void Connection::takeOver(Connection &from)
{
    // Does nothing unless this connection is closed, the other is attached and both have the same
    // name; the caller gets no sign of it.
    if (m_attachment || !from.m_attachment || from.connectionName != connectionName)
        return;
    m_params = from.m_params;
    m_paramsLoaded = from.m_paramsLoaded;
    m_paramsFile = from.m_paramsFile;
    m_dialect = from.m_dialect;
    m_trimChar = from.m_trimChar;
    m_waitOnLocks = from.m_waitOnLocks;
    m_snapshot = from.m_snapshot;
    // Moved, not copied: an attachment has one owner, and the close() of `from` must find null and
    // leave it alone.
    m_attachment = std::exchange(from.m_attachment, nullptr);
    releaseMark();
    m_markFd = std::exchange(from.m_markFd, -1);
    m_lost = false;
    from.m_lost = false;
    // This connection's own counter moves on instead of taking over the other's, so anything
    // prepared here earlier is seen as outdated.
    ++m_generation;
    ++from.m_generation; // what `from` prepared belongs to an attachment it no longer has
}

void Connection::close()
{
    // Cleared even when nothing is attached: after a deliberate close() the next open() is no
    // reconnect and onReconnect stays silent.
    m_lost = false;
    if (!m_attachment)
        return;
    fb::Status status;
    IAttachment *att = m_attachment;
    // Cleared before the detach, so the connection counts as closed even if the detach throws.
    m_attachment = nullptr;
    try {
        att->detach(&status);
    } catch (const FbException &e) {
        att->release(); // the link is gone (lost server): drop the handle all the same
        releaseMark();
        fb::raise(e);
    }
    releaseMark();
}

void Connection::releaseMark()
{
    // The value -1 means no mark is held, so repeated calls do no harm.
    if (m_markFd >= 0)
        ::close(m_markFd);
    m_markFd = -1;
}

IAttachment *Connection::attachment()
{
    if (!m_attachment)
        open();
    return m_attachment;
}

bool Connection::isLostAttachment(const FbException &e)
{
    // The whole vector is searched, since the code that tells of the loss may come after a more
    // general one.
    const intptr_t *v = e.getStatus()->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t tag = *v++;
        if (tag == isc_arg_gds && fb::isLostCode(*v))
            return true;
        v += tag == isc_arg_cstring ? 2 : 1;
    }
    return false;
}

void Connection::noteFailure(const FbException &e, quint64 generation)
{
    // A late failure from an older attachment must not drop the present one. If a cursor was made
    // in generation 4, the loss makes it 5 and the reconnect 6; its further errors still carry 4
    // and are ignored.
    if (m_attachment && generation == m_generation && isLostAttachment(e))
        dropLost();
}

// Needs a non-null m_attachment; both callers make sure of that.
void Connection::dropLost()
{
    // No detach: the link is dead, and statements, cursors and transactions made on it are
    // only released by their owners (they see the generation move on).
    IAttachment *att = m_attachment;
    m_attachment = nullptr;
    m_lost = true;
    ++m_generation;
    att->release();
    releaseMark();
}

ITransaction *Connection::startTransaction(bool readOnly)
{
    // Every action starts here, so an attachment that died since the last one is found here,
    // before anything was sent: connect again and start over, once.
    const bool wasConnected = m_attachment != nullptr;
    try {
        return beginTransaction(readOnly);
    } catch (const FbException &e) {
        // If this call itself had to connect, the attachment was new and a second try is not made.
        // Errors from open() are DatabaseError and pass by these handlers.
        if (!wasConnected || !isLostAttachment(e))
            fb::raise(e);
        dropLost();
    }
    try {
        // Connects again through attachment(), so onReconnect runs before the new transaction
        // starts.
        return beginTransaction(readOnly);
    } catch (const FbException &e) {
        // No third try, but an attachment lost again is dropped, so the next action starts with a
        // fresh connect.
        noteFailure(e, m_generation);
        fb::raise(e);
    }
}

ITransaction *Connection::beginTransaction(bool readOnly)
{
    // Must come first: it may call open(), which sets m_snapshot and m_waitOnLocks read below.
    IAttachment *att = attachment();
    fb::Status status;
    fb::FbRef<IXpbBuilder> tpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0));
    // A snapshot sees the data as of its start. Otherwise each read sees what is committed by
    // then, and rec_version lets it take the last committed version of a row that another
    // transaction is changing.
    if (m_snapshot) {
        tpb->insertTag(&status, isc_tpb_concurrency);
    } else {
        tpb->insertTag(&status, isc_tpb_read_committed);
        tpb->insertTag(&status, isc_tpb_rec_version);
    }
    tpb->insertTag(&status, m_waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    tpb->insertTag(&status, readOnly ? isc_tpb_read : isc_tpb_write);
    return att->startTransaction(&status, tpb->getBufferLength(&status), tpb->getBuffer(&status));
}

} // namespace prodmaster::access
