/*
 * Opens a regular file behind type and size checks and hands out its bytes in counted reads. Both
 * ways in, the throwing constructor and openIfExists(), go through open(), which records path,
 * limit, size and mode. Each read then passes through read(char *, qint64), where m_read is kept
 * and compared with the limit, so a file that grows while being read is still refused. Failures
 * leave through fail(), with the reason mostly worded by systemErrorText().
 */
#include "access/RegularFile.h"
#include "access/DatabaseError.h"
#include "access/internal/FileChecks.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access::files;

namespace prodmaster::access {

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
        // strerror() answers in the locale's encoding, hence fromLocal8Bit(); the number stays in
        // the text so an unlisted error can still be looked up.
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

// The source is left with descriptor -1, so its destructor closes nothing and the descriptor has
// one owner. openIfExists() relies on this when it moves its local object into the optional.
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
    // stat() follows links, so a dangling link fails with ENOENT and counts as a missing file.
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT && !missingIsError)
            return false;
        fail(errno == ENOENT ? QStringLiteral("找不到檔案。") : systemErrorText(errno));
    }
    if (!S_ISREG(st.st_mode))
        fail(notRegular(st.st_mode));
    m_fd = openNoBlock(name, O_RDONLY | O_NONBLOCK);
    if (m_fd < 0) {
        // The file may have gone since the stat() above; that counts as missing in the same way.
        if (errno == ENOENT && !missingIsError)
            return false;
        fail(errno == ENOENT ? QStringLiteral("找不到檔案。") : systemErrorText(errno));
    }
    if (::fstat(m_fd, &st) != 0)
        fail(systemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        fail(notRegular(st.st_mode));
    // Taken from the opened file, not from the earlier look at the name. A size equal to the limit
    // still passes.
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
    // One byte beyond the limit may be asked for: with a limit of 100 and 100 bytes read, one more
    // is tried. Getting it proves the file is too large; getting nothing is a normal end.
    max = qMin(max, m_limit + 1 - m_read);
    qint64 got = 0;
    // A read may return fewer bytes than asked or be interrupted by a signal, so it repeats until
    // `max` is reached or the file ends.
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
    // Goes with the seek: otherwise a second pass would be counted on top of the first and run
    // into the limit.
    m_read = 0;
}

QByteArray RegularFile::readAll()
{
    QByteArray out;
    // Sized for the file as it was opened; a file that grows meanwhile is read on up to the limit.
    out.reserve(qsizetype(qMax<qint64>(0, m_size - m_read)) + 1);
    for (;;) {
        // At least 64 KB per round, so the loop goes on past the size seen at the open; an empty
        // part is the end.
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

} // namespace prodmaster::access
