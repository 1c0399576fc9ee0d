#include "access/RegularFile.h"
#include "access/DatabaseError.h"
#include "access/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prodmaster::access {

namespace {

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

int openNoBlock(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

QString systemErrorText(int error)
{
    switch (error) {
    case ENOENT: return QStringLiteral("找不到檔案或資料夾。");
    case EACCES:
    case EPERM: return QStringLiteral("沒有權限。");
    case ENOSPC: return QStringLiteral("磁碟空間不足。");
    case EDQUOT: return QStringLiteral("超過磁碟配額。");
    case EFBIG: return QStringLiteral("檔案超過系統允許的大小。");
    case EROFS: return QStringLiteral("檔案系統是唯讀的。");
    case EIO: return QStringLiteral("磁碟讀寫發生錯誤。");
    case EISDIR: return QStringLiteral("這是資料夾，不是檔案。");
    case ENOTDIR: return QStringLiteral("路徑中有一段不是資料夾。");
    case ENAMETOOLONG: return QStringLiteral("檔名太長。");
    case ELOOP: return QStringLiteral("符號連結的層數太多。");
    case EMFILE:
    case ENFILE: return QStringLiteral("同時開啟的檔案太多。");
    case ENOMEM: return QStringLiteral("記憶體不足。");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("檔案正被使用中。");
    case EXDEV: return QStringLiteral("無法跨檔案系統搬移檔案。");
    default:
        return QStringLiteral("系統錯誤 %1（%2）。").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// ---------------------------------------------------------------- reading

RegularFile::RegularFile(const QString &path, qint64 limit, const QString &what)
{
    open(path, limit, what, true);
}

std::optional<RegularFile> RegularFile::openIfExists(const QString &path, qint64 limit, const QString &what)
{
    RegularFile file;
    if (!file.open(path, limit, what, false))
        return std::nullopt;
    return std::optional<RegularFile>(std::move(file));
}

RegularFile::RegularFile(RegularFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_what(std::move(other.m_what)),
      m_limit(other.m_limit), m_size(other.m_size), m_read(other.m_read), m_mode(other.m_mode)
{
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void RegularFile::fail(const QString &reason) const
{
    throw DatabaseError(QStringLiteral("無法讀取%1「%2」：%3").arg(m_what, shown(m_path), reason));
}

bool RegularFile::open(const QString &path, qint64 limit, const QString &what, bool missingIsError)
{
    m_path = path;
    m_what = what;
    m_limit = limit;
    const QByteArray name = QFile::encodeName(path);
    // A look at the name first, so that a device is never even opened (opening some has
    // effects); then the same checks on what was opened.
    struct stat st{};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT && !missingIsError)
            return false;
        fail(errno == ENOENT ? QStringLiteral("找不到檔案。") : systemErrorText(errno));
    }
    if (!S_ISREG(st.st_mode))
        fail(notRegular(st.st_mode));
    m_fd = openNoBlock(name, O_RDONLY | O_NONBLOCK);
    if (m_fd < 0) {
        if (errno == ENOENT && !missingIsError)
            return false;
        fail(errno == ENOENT ? QStringLiteral("找不到檔案。") : systemErrorText(errno));
    }
    if (::fstat(m_fd, &st) != 0)
        fail(systemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        fail(notRegular(st.st_mode));
    m_size = st.st_size;
    m_mode = int(st.st_mode);
    if (m_size > m_limit)
        fail(tooLarge(m_size, m_limit));
    return true;
}

QByteArray RegularFile::read(qint64 max)
{
    QByteArray out;
    out.resize(qMin(max, m_limit + 1 - m_read));
    out.truncate(read(out.data(), out.size()));
    return out;
}

qint64 RegularFile::read(char *into, qint64 max)
{
    max = qMin(max, m_limit + 1 - m_read);
    qint64 got = 0;
    while (got < max) {
        const ssize_t n = ::read(m_fd, into + got, size_t(max - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(systemErrorText(errno));
        if (n == 0)
            break;
        got += n;
    }
    m_read += got;
    if (m_read > m_limit)
        fail(tooLarge(m_read, m_limit));
    return got;
}

void RegularFile::rewind()
{
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        fail(systemErrorText(errno));
    m_read = 0;
}

QByteArray RegularFile::readAll()
{
    QByteArray out;
    // Sized for the file as it was opened; a file that grows meanwhile is read on up to the limit.
    out.reserve(qsizetype(qMax<qint64>(0, m_size - m_read)) + 1);
    for (;;) {
        const QByteArray part = read(qMax<qint64>(qint64(64) << 10, m_size - m_read));
        if (part.isEmpty())
            return out;
        out += part;
    }
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit, const QString &what)
{
    std::optional<RegularFile> file = RegularFile::openIfExists(path, limit, what);
    if (!file)
        return std::nullopt;
    return file->readAll();
}

// ---------------------------------------------------------------- writing

namespace {

// A new file beside `target`, created exclusively with the given permission bits.
int createBeside(const QString &target, mode_t mode, QByteArray *name)
{
    const QFileInfo info(target);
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
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_tempName.isEmpty())
        ::unlink(std::exchange(m_tempName, QByteArray()).constData());
    m_done = true;
}

void ReplacingFile::fail(const QString &reason)
{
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
    if (::fsync(m_fd) != 0)
        fail(systemErrorText(errno));
    struct stat written{};
    if (::fstat(m_fd, &written) != 0)
        fail(systemErrorText(errno));
    if (!m_external && written.st_size != m_written)
        fail(QStringLiteral("寫入後的檔案大小不符（應有 %1 位元組，只有 %2 位元組）。")
                 .arg(m_written)
                 .arg(qint64(written.st_size)));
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
    m_tempName.clear();
    m_done = true;
    // The rename itself on the disk.
    const QString folder = QFileInfo(QFile::decodeName(m_targetName)).absolutePath();
    const int dir = openNoBlock(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace prodmaster::access
