/*
 * Words the refusals for a path that is no regular file or is too large, and opens descriptors for
 * the code that reads and writes files.
 */
#include "access/internal/FileChecks.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prodmaster::access::files {

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// Why a path that is there is no regular file.
QString notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("這是資料夾，不是檔案。");
    if (S_ISFIFO(mode))
        return QStringLiteral("這是具名管道（FIFO），不是一般檔案；程式不會等待它的資料。");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("這是裝置（例如 /dev/zero），不是一般檔案。");
    if (S_ISSOCK(mode))
        return QStringLiteral("這是通訊端（socket），不是一般檔案。");
    return QStringLiteral("這不是一般檔案。");
}

QString tooLarge(qint64 size, qint64 limit)
{
    return QStringLiteral("檔案有 %1 位元組，超過這類檔案可接受的 %2 位元組，不予讀取。").arg(size).arg(limit);
}

// O_NOCTTY keeps a terminal opened by mistake from becoming the process's controlling terminal.
int openNoBlock(const QByteArray &path, int flags, mode_t mode)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    // Negative on failure, with errno as open() left it.
    return fd;
}


} // namespace prodmaster::access::files
