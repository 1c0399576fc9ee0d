#include "ConnectionStore.h"
#include "DatabaseError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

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

ConnectionParams ConnectionStore::definition(const QString &name) const
{
    const QString file = path();
    if (file.isEmpty())
        throw DatabaseError(QStringLiteral("Driver/Connection Registry File '%1' not found")
                                .arg(m_locations.value(0, QStringLiteral("connections.ini"))));

    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw DatabaseError(QStringLiteral("無法讀取連線設定檔 '%1'：%2").arg(file, f.errorString()));

    ConnectionParams params;
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(name, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0)
            params.set(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }

    // A stored password is only accepted from a file nobody else can read (as ssh and libpq do).
    if (!params.value(QStringLiteral("Password")).isEmpty()) {
        struct stat st{};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0 || (st.st_mode & 077) != 0)
            throw DatabaseError(QStringLiteral("連線設定檔 '%1' 存有密碼，但其他使用者也能讀取或修改它；"
                                               "請將權限改為只有擁有者可讀寫（chmod 600 '%1'）後再連線。")
                                    .arg(file));
    }
    return params;
}
