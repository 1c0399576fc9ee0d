#include "access/DatabaseError.h"
#include "access/internal/FbApi.h"

namespace prodmaster::access {

DatabaseError::DatabaseError(QString message, QString sqlState, int sqlCode)
    : m_message(std::move(message)), m_sqlState(std::move(sqlState)), m_sqlCode(sqlCode),
      m_utf8(m_message.toUtf8())
{
}

void DatabaseError::setContext(const QString &operation, const QString &statement)
{
    if (!m_operation.isEmpty())
        return;
    m_operation = operation;
    m_statement = statement;
}

QString DatabaseError::details() const
{
    QString text = m_message;
    if (!m_sqlState.isEmpty() || m_sqlCode != 0)
        text += QStringLiteral("\nSQLSTATE %1, SQL code %2").arg(m_sqlState).arg(m_sqlCode);
    if (!m_operation.isEmpty())
        text += QStringLiteral("\noperation: ") + m_operation;
    if (!m_statement.isEmpty())
        text += QStringLiteral("\nstatement: ") + m_statement;
    return text;
}

QString currentExceptionText()
{
    try {
        throw;
    } catch (const DatabaseError &e) {
        return e.message();
    } catch (const Firebird::FbException &e) {
        return fb::errorText(e);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("未知的錯誤（不是程式認得的例外）");
    }
}

} // namespace prodmaster::access
