/*
 * Runs the product statement through Qt SQL on a named QIBASE connection. The constructor
 * registers and opens it, productQuery looks it up by name for each run, and the destructor closes
 * and unregisters it.
 */
#include "OurDataSet.h"
#include "QtPeer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <stdexcept>

using namespace prodmaster::access;

namespace bench {

namespace {

QSqlQuery productQuery(const QString &connectionName, const QString &category, bool forwardOnly)
{
    // false: the lookup does not open a closed connection.
    QSqlQuery q(QSqlDatabase::database(connectionName, false));
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(productSql))
        throw std::runtime_error("QIBASE prepare: " + q.lastError().text().toStdString());
    q.bindValue(QStringLiteral(":A"), category);
    if (!q.exec())
        throw std::runtime_error("QIBASE exec: " + q.lastError().text().toStdString());
    return q;
}

} // namespace

QtPeer::QtPeer(const QString &path, const QString &user) : m_name(QStringLiteral("bench-qibase"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_name);
    if (!db.isValid())
        throw std::runtime_error("the QIBASE driver is not available");
    db.setDatabaseName(path); // no host: the embedded engine
    db.setUserName(user);
    if (!db.open())
        throw std::runtime_error("QIBASE open: " + db.lastError().text().toStdString());
}

QtPeer::~QtPeer()
{
    // The handle is a temporary that ends with this statement, since removeDatabase expects no
    // QSqlDatabase or query still using the name; models filled by fetchAll should be gone too.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

int QtPeer::fetchAll(QSqlQueryModel &model, const QString &category)
{
    model.setQuery(productQuery(m_name, category, false));
    // rowCount covers just the rows fetched so far.
    while (model.canFetchMore())
        model.fetchMore();
    return model.rowCount();
}

int QtPeer::scan(const QString &category)
{
    QSqlQuery q = productQuery(m_name, category, true);
    int rows = 0;
    while (q.next())
        ++rows;
    return rows;
}

} // namespace bench
