#include "Connection.h"
#include "Big5Codec.h"
#include "DatabaseError.h"
#include "FbApi.h"

#include <QFile>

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
        m_params = m_store.definition(connectionName);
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

    fb::Status status;
    IXpbBuilder *dpb = nullptr;
    try {
        dpb = fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        const auto addText = [&](unsigned char tag, const QString &key) {
            const QString v = m_params.value(key);
            if (!v.isEmpty())
                dpb->insertString(&status, tag, big5::encode(v).constData());
        };
        addText(isc_dpb_user_name, QStringLiteral("User_Name"));
        addText(isc_dpb_password, QStringLiteral("Password"));
        addText(isc_dpb_sql_role_name, QStringLiteral("RoleName"));
        addText(isc_dpb_lc_ctype, QStringLiteral("ServerCharSet"));
        dpb->insertInt(&status, isc_dpb_sql_dialect, static_cast<int>(m_dialect));
        const QByteArray db = QFile::encodeName(database);
        m_attachment = fb::provider()->attachDatabase(&status, db.constData(), dpb->getBufferLength(&status),
                                                      dpb->getBuffer(&status));
        dpb->dispose();
        ++m_generation;
    } catch (const FbException &e) {
        if (dpb)
            dpb->dispose();
        fb::raise(e);
    }
}

void Connection::close()
{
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

ITransaction *Connection::startTransaction(bool readOnly)
{
    IAttachment *att = attachment();
    fb::Status status;
    IXpbBuilder *tpb = nullptr;
    try {
        tpb = fb::util()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0);
        if (m_snapshot) {
            tpb->insertTag(&status, isc_tpb_concurrency);
        } else {
            tpb->insertTag(&status, isc_tpb_read_committed);
            tpb->insertTag(&status, isc_tpb_rec_version);
        }
        tpb->insertTag(&status, m_waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        tpb->insertTag(&status, readOnly ? isc_tpb_read : isc_tpb_write);
        ITransaction *tra = att->startTransaction(&status, tpb->getBufferLength(&status), tpb->getBuffer(&status));
        tpb->dispose();
        return tra;
    } catch (const FbException &e) {
        if (tpb)
            tpb->dispose();
        fb::raise(e);
    }
}
