/*
 * Writes a new file beside the target and renames it over the target once it is complete. The
 * constructor resolves the link, checks the old file and creates the temporary one; write()
 * appends, finish() syncs, checks and closes, and commit() renames. A failure at any stage goes
 * through fail(), which discards the temporary file before throwing.
 */
#include "access/ReplacingFile.h"
#include "access/DatabaseError.h"
#include "access/RegularFile.h"
#include "access/internal/FileChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access::files;

namespace prodmaster::access {

namespace {

// A new file beside `target`, created exclusively with the given permission bits.
int createBeside(const QString &target, mode_t mode, QByteArray *name)
{
    const QFileInfo info(target);
    // Only a name already taken is worth another try; any other error returns at once with its
    // errno. After 100 taken names the caller finds EEXIST there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".")
                                  + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp"));
        const int fd = openNoBlock(*name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void writeFileReplacing(const QString &path, const QByteArray &bytes, const QString &what)
{
    ReplacingFile file(path, what);
    file.write(bytes);
    file.commit();
}

// ReplacingFile

ReplacingFile::ReplacingFile(const QString &path, const QString &what) : m_path(path), m_what(what)
{
    QString target = path;
    const QFileInfo given(path);
    // Renaming over `path` itself would replace the link by a plain file.
    if (given.isSymLink())
        target = given.symLinkTarget(); // the link stays a link to the file it names
    m_targetName = QFile::encodeName(target);

    struct stat old{};
    m_existed = ::stat(m_targetName.constData(), &old) == 0;
    if (m_existed && !S_ISREG(old.st_mode))
        fail(notRegular(old.st_mode));
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("無法建立資料夾「%1」。").arg(shown(folder)));
    // A new file asks for 0666, which the process's mask then reduces.
    m_fd = createBeside(target, m_existed ? (old.st_mode & 07777) : 0666, &m_tempName);
    if (m_fd < 0) {
        m_tempName.clear();
        fail(systemErrorText(errno));
    }
    // The mask of a new process may have taken bits the old file had.
    if (m_existed && ::fchmod(m_fd, old.st_mode & 07777) != 0)
        fail(systemErrorText(errno));
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard()
{
    // Both members are emptied as they are used, so a second call, such as the destructor's after
    // fail(), does nothing.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_tempName.isEmpty())
        ::unlink(std::exchange(m_tempName, QByteArray()).constData());
    m_done = true;
}

void ReplacingFile::fail(const QString &reason)
{
    // Needed here and not just in the destructor, which does not run when the constructor throws.
    discard();
    throw DatabaseError(QStringLiteral("無法寫入%1「%2」：%3%4")
                            .arg(m_what, shown(m_path), reason,
                                 m_existed ? QStringLiteral("原來的檔案保留未動。") : QStringLiteral("檔案沒有建立。")));
}

void ReplacingFile::write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

void ReplacingFile::write(const char *data, qsizetype size)
{
    if (m_done || m_finished)
        fail(QStringLiteral("檔案已經寫完或已放棄。"));
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(systemErrorText(errno));
        // No progress without an error is treated as a full disk; otherwise the loop could turn
        // forever.
        if (n == 0)
            fail(systemErrorText(ENOSPC));
        done += n;
    }
    m_written += size;
}

QString ReplacingFile::temporaryPath()
{
    m_external = true;
    return QFile::decodeName(m_tempName);
}

void ReplacingFile::finish()
{
    if (m_done)
        fail(QStringLiteral("檔案已經寫完或已放棄。"));
    if (m_finished)
        return;
    // Before the rename, so that after a crash the name cannot point to content that had not
    // reached the disk.
    if (::fsync(m_fd) != 0)
        fail(systemErrorText(errno));
    struct stat written{};
    if (::fstat(m_fd, &written) != 0)
        fail(systemErrorText(errno));
    if (!m_external && written.st_size != m_written)
        fail(QStringLiteral("寫入後的檔案大小不符（應有 %1 位元組，只有 %2 位元組）。")
                 .arg(m_written)
                 .arg(qint64(written.st_size)));
    // The member is cleared before the result is looked at, so discard() cannot close the same
    // number again. An interrupted close is accepted: on Linux the descriptor is gone by then.
    const int closing = ::close(std::exchange(m_fd, -1));
    if (closing != 0 && errno != EINTR)
        fail(systemErrorText(errno));
    m_finished = true;
}

void ReplacingFile::commit()
{
    finish();
    if (::rename(m_tempName.constData(), m_targetName.constData()) != 0)
        fail(systemErrorText(errno));
    // The temporary name no longer exists; with it cleared, the destructor has nothing to unlink.
    m_tempName.clear();
    m_done = true;
    // The rename itself on the disk.
    const QString folder = QFileInfo(QFile::decodeName(m_targetName)).absolutePath();
    // The new file is already in place here, so a folder that cannot be opened or synced is not
    // reported as an error.
    const int dir = openNoBlock(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace prodmaster::access
