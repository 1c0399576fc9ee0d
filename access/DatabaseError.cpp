/*
 * Carries a failure from where it is raised to the user and the log. An error starts with message,
 * SQLSTATE, code and kind; outer layers may add context, and details() joins whatever is filled in
 * into one multi-line text. Separately, currentExceptionText() turns whatever exception is in
 * flight into one message to show.
 */
#include "access/DatabaseError.h"
#include "access/internal/FbApi.h"

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <variant>

namespace prodmaster::access {

// m_utf8 is converted from the member m_message, already moved into place because it is declared
// earlier; what() points into m_utf8, so its text lives only as long as this object.
DatabaseError::DatabaseError(QString message, QString sqlState, int sqlCode, Kind kind)
    : m_message(std::move(message)), m_sqlState(std::move(sqlState)), m_sqlCode(sqlCode), m_kind(kind),
      m_utf8(m_message.toUtf8())
{
}

void DatabaseError::setContext(const QString &operation, const QString &statement)
{
    // Only the operation marks the context as taken: a call with an empty operation leaves it open
    // to the next caller, who replaces the statement too.
    if (!m_operation.isEmpty())
        return;
    m_operation = operation;
    m_statement = statement;
}

QString DatabaseError::details() const
{
    QString text = m_message;
    if (!m_engineText.isEmpty())
        text += QLatin1Char('\n') + m_engineText;
    if (!m_programDetail.isEmpty())
        text += QLatin1Char('\n') + m_programDetail;
    // Either one is enough: code -803 with no state still prints both labels, the state blank.
    if (!m_sqlState.isEmpty() || m_sqlCode != 0)
        text += QStringLiteral("\nSQLSTATE %1, SQL code %2").arg(m_sqlState).arg(m_sqlCode);
    if (!m_operation.isEmpty())
        text += QStringLiteral("\noperation: ") + m_operation;
    if (!m_statement.isEmpty())
        text += QStringLiteral("\nstatement: ") + m_statement;
    return text;
}

namespace {

QString unexpected(const char *detail)
{
    return QStringLiteral("程式發生未預期的錯誤，這個動作已中止。\n（%1）").arg(QString::fromLocal8Bit(detail));
}

} // namespace

QString currentExceptionText()
{
    // Rethrows to recover the type; with no exception being handled this would call
    // std::terminate. Derived types must stay above std::exception, or its handler would take them
    // first.
    try {
        throw;
    } catch (const DatabaseError &e) {
        return e.message();
    } catch (const Firebird::FbException &e) {
        return fb::errorText(e);
    } catch (const std::bad_alloc &) {
        // Never a bare "std::bad_alloc" in front of a user.
        return QStringLiteral("記憶體不足，無法完成這個動作。請關閉其他程式或縮小資料範圍後再試。");
    } catch (const std::logic_error &e) {
        // The standard library's own faults ("vector::_M_range_check", "basic_string::_M_create")
        // name a function, not a cause: a Chinese sentence with that text as a detail.
        return unexpected(e.what());
    } catch (const std::bad_cast &e) {
        return unexpected(e.what());
    } catch (const std::bad_typeid &e) {
        return unexpected(e.what());
    } catch (const std::bad_function_call &e) {
        return unexpected(e.what());
    } catch (const std::bad_optional_access &e) {
        return unexpected(e.what());
    } catch (const std::bad_variant_access &e) {
        return unexpected(e.what());
    } catch (const std::exception &e) {
        // The program's own errors (EDLLLoadError's "Unable to Load DLL") say what happened.
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("程式發生未預期的錯誤，這個動作已中止。");
    }
}

} // namespace prodmaster::access
