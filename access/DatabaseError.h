#pragma once

#include <QString>
#include <exception>

namespace prodmaster::access {

// An error of the database or of the access layer. message() is the text the user sees (the
// server's own, or the layer's); operation() and statement() say what the layer was doing, for
// the maintainer reading a log (details()). Parameter values and passwords are never kept here.
class DatabaseError : public std::exception
{
public:
    // What went wrong, set where the error is raised (from the server's status codes, or by
    // the layer's own check), so that callers never read it from the message's text.
    enum class Kind {
        Other,          // the layer's own errors not listed below
        RowChanged,     // the row was changed or deleted by another user since it was read
        KeyTaken,       // a primary or unique key already holds the value
        ConnectionLost, // the link to an open database broke (server stopped, network gone)
        Unreachable,    // connecting failed: server down or unknown, file missing or locked, login refused
        ValueRefused,   // a value that cannot be stored (width, number, Big5, a check or reference)
        ServerRefused,  // the server refused the statement for another reason (rights, locks, ...)
    };

    explicit DatabaseError(QString message, QString sqlState = {}, int sqlCode = 0, Kind kind = Kind::Other);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    const QString &message() const { return m_message; }
    const QString &sqlState() const { return m_sqlState; }
    int sqlCode() const { return m_sqlCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // "connect", "prepare", "bind", "execute", "open", "fetch", "commit", "apply"; empty when
    // not known.
    const QString &operation() const { return m_operation; }
    // The statement's text as written, parameters as their names (":CODE"), never their values.
    const QString &statement() const { return m_statement; }
    // Sets where the error happened, unless an inner layer has said it already.
    void setContext(const QString &operation, const QString &statement = {});
    // The engine's own text, when message() is the layer's explanation of it.
    const QString &engineText() const { return m_engineText; }
    void setEngineText(QString text) { m_engineText = std::move(text); }
    // For the maintainer, when the layer refused on its own: what the program asked of what (the
    // dataset, a field's name as the code spells it), in English. In details(), never shown.
    const QString &programDetail() const { return m_programDetail; }
    void setProgramDetail(QString text) { m_programDetail = std::move(text); }
    // The message with the engine's text, the program's detail, SQLSTATE, SQL code, operation and statement, on
    // several lines.
    QString details() const;

private:
    QString m_message;
    QString m_sqlState;
    int m_sqlCode;
    Kind m_kind;
    QByteArray m_utf8;
    QString m_operation;
    QString m_statement;
    QString m_engineText;
    QString m_programDetail;
};

// The silent exception: it unwinds like any other, but the top-level handler shows nothing.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void abortSilently() { throw Abort(); }

// Inside a catch block: the text of the exception being handled, whatever its type (the
// Firebird client library's own exceptions are not std::exception).
QString currentExceptionText();

} // namespace prodmaster::access
