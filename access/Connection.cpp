#include "access/Connection.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/internal/FbApi.h"
#include "access/Logging.h"

#include <QFile>

namespace prodmaster::access {

using namespace Firebird;

namespace {

bool isTrue(const QString &v) { return v.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0; }

} // namespace

Connection::Connection() : m_params(ConnectionParams::windowDefaults()) {}

Connection::~Connection()
{
    try {
        close();
    } catch (...) {
    }
}

void Connection::open()
{
    if (m_attachment)
        return;
    if (loadParamsOnConnect && !m_paramsLoaded) {
        m_params = m_store.definition(connectionName, &m_paramsFile);
        m_paramsLoaded = true;
    }
    const QString database = m_params.value(QStringLiteral("Database"));
    if (database.isEmpty())
        throw DatabaseError(QStringLiteral("Missing Database property"));

    bool ok = false;
    const int dialect = m_params.value(QStringLiteral("SQLDialect"), QStringLiteral("3")).toInt(&ok);
    m_dialect = ok && dialect >= 1 && dialect <= 3 ? static_cast<unsigned>(dialect) : 3;
    m_trimChar = isTrue(m_params.value(QStringLiteral("Trim Char")));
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
        m_attachment = fb::provider()->attachDatabase(&status, db.constData(), dpb->getBufferLength(&status),
                                                      dpb->getBuffer(&status));
        ++m_generation;
    } catch (const FbException &e) {
        fb::raise(e, QStringLiteral("connect"), QString());
    }
    if (m_lost) {
        m_lost = false;
        if (onReconnect)
            onReconnect();
    }
}

void Connection::close()
{
    m_lost = false;
    if (!m_attachment)
        return;
    fb::Status status;
    IAttachment *att = m_attachment;
    m_attachment = nullptr;
    try {
        att->detach(&status);
    } catch (const FbException &e) {
        att->release(); // the link is gone (lost server): drop the handle all the same
        fb::raise(e);
    }
}

IAttachment *Connection::attachment()
{
    if (!m_attachment)
        open();
    return m_attachment;
}

bool Connection::isLostAttachment(const FbException &e)
{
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
    if (m_attachment && generation == m_generation && isLostAttachment(e))
        dropLost();
}

void Connection::dropLost()
{
    // No detach: the link is dead, and statements, cursors and transactions made on it are
    // only released by their owners (they see the generation move on).
    IAttachment *att = m_attachment;
    m_attachment = nullptr;
    m_lost = true;
    ++m_generation;
    att->release();
}

ITransaction *Connection::startTransaction(bool readOnly)
{
    // Every action starts here, so an attachment that died since the last one is found here,
    // before anything was sent: connect again and start over, once.
    const bool wasConnected = m_attachment != nullptr;
    try {
        return beginTransaction(readOnly);
    } catch (const FbException &e) {
        if (!wasConnected || !isLostAttachment(e))
            fb::raise(e);
        dropLost();
    }
    try {
        return beginTransaction(readOnly);
    } catch (const FbException &e) {
        noteFailure(e, m_generation);
        fb::raise(e);
    }
}

ITransaction *Connection::beginTransaction(bool readOnly)
{
    IAttachment *att = attachment();
    fb::Status status;
    fb::FbRef<IXpbBuilder> tpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0));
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
