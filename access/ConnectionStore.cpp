#include "access/ConnectionStore.h"
#include "access/DatabaseError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <QStringDecoder>
#include <QStringTokenizer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prodmaster::access {

namespace {

// Far beyond any definition list; a larger file is not one.
constexpr qint64 kMaxFileSize = 1 << 20;

} // namespace

void ConnectionParams::set(const QString &key, const QString &value)
{
    for (auto &item : m_items) {
        if (item.first.compare(key, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return;
        }
    }
    m_items.append({key, value});
}

QString ConnectionParams::value(const QString &key, const QString &fallback) const
{
    for (const auto &item : m_items)
        if (item.first.compare(key, Qt::CaseInsensitive) == 0)
            return item.second;
    return fallback;
}

bool ConnectionParams::contains(const QString &key) const
{
    for (const auto &item : m_items)
        if (item.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

ConnectionParams ConnectionParams::windowDefaults()
{
    ConnectionParams p;
    p.set(QStringLiteral("DriverName"), QStringLiteral("Interbase"));
    p.set(QStringLiteral("Database"), QString());
    p.set(QStringLiteral("RoleName"), QString());
    p.set(QStringLiteral("User_Name"), QString());
    p.set(QStringLiteral("Password"), QString());
    p.set(QStringLiteral("ServerCharSet"), QString());
    p.set(QStringLiteral("SQLDialect"), QStringLiteral("3"));
    p.set(QStringLiteral("BlobSize"), QStringLiteral("-1"));
    p.set(QStringLiteral("CommitRetain"), QStringLiteral("False"));
    p.set(QStringLiteral("WaitOnLocks"), QStringLiteral("True"));
    p.set(QStringLiteral("ErrorResourceFile"), QString());
    p.set(QStringLiteral("LocaleCode"), QStringLiteral("0000"));
    p.set(QStringLiteral("Interbase TransIsolation"), QStringLiteral("ReadCommited"));
    p.set(QStringLiteral("Trim Char"), QStringLiteral("False"));
    return p;
}

QStringList ConnectionStore::defaultLocations()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    QStringList out{config + QStringLiteral("/prodmaster/connections.ini")};
    if (QCoreApplication::instance())
        out << QCoreApplication::applicationDirPath() + QStringLiteral("/connections.ini");
    return out;
}

ConnectionStore::ConnectionStore(QStringList locations) : m_locations(std::move(locations)) {}

QString ConnectionStore::path() const
{
    for (const QString &p : m_locations)
        if (QFileInfo(p).isFile())
            return p;
    return QString();
}

ConnectionParams ConnectionStore::parse(const QByteArray &content, const QString &name, const QString &file)
{
    QByteArrayView bytes(content);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3); // the mark some editors put before UTF-8 text
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // NUL bytes: UTF-16 text or a binary file; bad UTF-8: some other encoding or binary.
    if (bytes.contains('\0') || utf8.hasError())
        throw DatabaseError(QStringLiteral("連線設定檔 '%1' 不是可讀取的設定檔（可能是二進位檔或 UTF-16 等其他編碼）；"
                                           "請以 UTF-8 文字格式儲存。")
                                .arg(file));

    ConnectionParams params;
    bool inSection = false;
    for (QStringView raw : QStringTokenizer(text, u'\n')) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(name, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0)
            params.set(line.left(eq).trimmed().toString(), line.mid(eq + 1).trimmed().toString());
    }
    return params;
}

ConnectionParams ConnectionStore::definition(const QString &name, QString *from) const
{
    const QString file = path();
    if (file.isEmpty())
        throw DatabaseError(QStringLiteral("Driver/Connection Registry File '%1' not found")
                                .arg(m_locations.value(0, QStringLiteral("connections.ini"))));

    // Every check is made on the file that is read (its descriptor), never on the path again.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw DatabaseError(QStringLiteral("無法讀取連線設定檔 '%1'：%2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    QFile f; // closes the descriptor
    f.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize)
        throw DatabaseError(QStringLiteral("連線設定檔 '%1' 不是可讀取的設定檔。").arg(file));
    QByteArray content;
    char chunk[8192];
    ssize_t got = 0;
    while (content.size() <= kMaxFileSize && (got = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw DatabaseError(QStringLiteral("無法讀取連線設定檔 '%1'：%2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
        content.append(chunk, got);
    }
    if (content.size() > kMaxFileSize)
        throw DatabaseError(QStringLiteral("連線設定檔 '%1' 不是可讀取的設定檔。").arg(file));
    const ConnectionParams params = parse(content, name, file);

    // A stored password is only accepted from a file nobody else can read (as ssh and libpq do).
    if (!params.value(QStringLiteral("Password")).isEmpty() && (::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0))
        throw DatabaseError(QStringLiteral("連線設定檔 '%1' 存有密碼，但其他使用者也能讀取或修改它；"
                                           "請將權限改為只有擁有者可讀寫（chmod 600 '%1'）後再連線。")
                                .arg(file));
    if (from)
        *from = file;
    return params;
}

} // namespace prodmaster::access
