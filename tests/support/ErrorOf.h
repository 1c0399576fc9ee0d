#pragma once

#include "access/DatabaseError.h"

#include <QString>

// The message of the database error `f` throws, or "<no error>" when it throws none (a check
// that compares the message then fails showing that).
template <typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const prodmaster::access::DatabaseError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}
