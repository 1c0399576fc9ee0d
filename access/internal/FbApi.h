#pragma once

// Internal to the access layer: the Firebird client library's OO API.
#include "access/Connection.h"

#include <firebird/Interface.h>

#include <QString>

#include <type_traits>
#include <utility>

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

// Owns one Firebird interface: releases it (or disposes of it, for builders and other
// disposables) when it goes, so that a throw between acquiring and giving back leaks nothing.
template <typename T>
class FbRef
{
public:
    FbRef() = default;
    explicit FbRef(T *p) : m_p(p) {}
    ~FbRef() { reset(); }
    FbRef(const FbRef &) = delete;
    FbRef &operator=(const FbRef &) = delete;
    FbRef(FbRef &&o) noexcept : m_p(o.take()) {}
    FbRef &operator=(FbRef &&o) noexcept
    {
        if (this != &o)
            reset(o.take());
        return *this;
    }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives the interface up without releasing it.
    T *take() { return std::exchange(m_p, nullptr); }
    void reset(T *p = nullptr)
    {
        if (T *old = std::exchange(m_p, p)) {
            if constexpr (std::is_base_of_v<Firebird::IDisposable, T>)
                old->dispose();
            else
                old->release();
        }
    }

private:
    T *m_p = nullptr; // owned: one reference, released by reset()
};

// The embedded engine's mode for this process: set before the first call of master(), which
// fixes it (through a configuration root of the program's own) and the lock folder.
void setEmbeddedMode(EmbeddedMode mode);
// The mode the engine runs in: the one asked for, or Exclusive when its root could not be made.
EmbeddedMode embeddedMode();
// The folder the embedded engine keeps its lock files in.
QByteArray lockFolder();

// Processes whose engines share a database file must keep their lock files in one folder, or
// each takes the file as its own and they spoil it. Marks the local file `path` with this
// process's lock folder and returns the descriptor that holds the mark (closed on detach), or
// -1 when the file cannot be read (the engine then says why). Throws DatabaseError when another
// process marked it with another folder.
int markDatabaseFile(const QByteArray &path);
// The mark of `folder` on `path`, held by the returned descriptor (-1 when it cannot be made).
int holdMark(const QByteArray &path, const QByteArray &folder);

// Makes `dir` (mode 0700) or checks the one there: it must be a real folder of this user that
// nobody else may write to. Returns the reason it may not be used, or an empty string.
QString checkPrivateDirectory(const QByteArray &dir);

// The server's text for a failed call.
QString errorText(const Firebird::FbException &e);
// Throws the failure as a DatabaseError carrying the server's text and SQLSTATE.
// A code that says the attachment is gone for good: the server or the network went away, or
// the server shut the connection or the database.
bool isLostCode(intptr_t code);

[[noreturn]] void raise(const Firebird::FbException &e);
// The same, with what the layer was doing and on which statement (see DatabaseError).
[[noreturn]] void raise(const Firebird::FbException &e, const QString &operation, const QString &statement = {});

} // namespace fb

} // namespace prodmaster::access
