#pragma once

// Internal to the access layer: the Firebird client library's OO API.
#include <firebird/Interface.h>

#include <QString>

namespace prodmaster::access {

namespace fb {

Firebird::IMaster *master();
Firebird::IUtil *util();
Firebird::IProvider *provider();

// A status wrapper that throws Firebird::FbException and disposes itself.
class Status
{
public:
    Status() : m_wrapper(master()->getStatus()) {}
    ~Status() { m_wrapper.dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *operator&() { return &m_wrapper; }

private:
    Firebird::ThrowStatusWrapper m_wrapper;
};

// Makes `dir` (mode 0700) or checks the one there: it must be a real folder of this user that
// nobody else may write to. Returns the reason it may not be used, or an empty string.
QString checkPrivateDirectory(const QByteArray &dir);

// The server's text for a failed call.
QString errorText(const Firebird::FbException &e);
// Throws the failure as a DatabaseError carrying the server's text and SQLSTATE.
[[noreturn]] void raise(const Firebird::FbException &e);
// The same, with what the layer was doing and on which statement (see DatabaseError).
[[noreturn]] void raise(const Firebird::FbException &e, const QString &operation, const QString &statement = {});

} // namespace fb

} // namespace prodmaster::access
