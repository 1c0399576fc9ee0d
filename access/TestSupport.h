#pragma once

#include <QByteArray>
#include <QString>

// What the tests reach of the access layer's internals, and nothing else uses.
namespace prodmaster::access::testsupport {

// The check made of the embedded engine's private lock folder: makes `dir` (mode 0700) or
// checks the one there. Returns why it may not be used, or an empty string.
QString checkPrivateDirectory(const QByteArray &dir);

} // namespace prodmaster::access::testsupport
