#include "DatabaseError.h"

DatabaseError::DatabaseError(QString message, QString sqlState, int sqlCode)
    : m_message(std::move(message)), m_sqlState(std::move(sqlState)), m_sqlCode(sqlCode),
      m_utf8(m_message.toUtf8())
{
}
