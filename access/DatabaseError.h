#pragma once

#include <QString>
#include <exception>

// An error of the database or of the access layer, carrying the text the user sees.
class DatabaseError : public std::exception
{
public:
    explicit DatabaseError(QString message, QString sqlState = {}, int sqlCode = 0);

    const QString &message() const { return m_message; }
    const QString &sqlState() const { return m_sqlState; }
    int sqlCode() const { return m_sqlCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_sqlState;
    int m_sqlCode;
    QByteArray m_utf8;
};

// The silent exception: it unwinds like any other, but the top-level handler shows nothing.
class Abort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void abortSilently() { throw Abort(); }
