#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace prodmaster::access::files {

// What the file reader (RegularFile) and the file writer (ReplacingFile) share.

// The path as the user's system writes it, for messages.
QString shown(const QString &path);
// Why a path that is there is no regular file.
QString notRegular(mode_t mode);
QString tooLarge(qint64 size, qint64 limit);
// open() that never blocks on what it opens and is not inherited by children; retried on EINTR.
int openNoBlock(const QByteArray &path, int flags, mode_t mode = 0);

} // namespace prodmaster::access::files
