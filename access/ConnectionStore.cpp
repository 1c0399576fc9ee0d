/*
 * Finds a named connection definition in the first INI file that exists among a list of locations
 * and returns it as an ordered list of key/value pairs. A lookup goes from path() to one opened
 * file, through parse() for the wanted section, and then past a permission check before the caller
 * gets anything. The parameter list is searched from the front, so a key has one entry whatever
 * its case.
 */
#include "access/ConnectionStore.h"
#include "access/DatabaseError.h"
#include "access/IniFile.h"
#include "access/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace prodmaster::access {

// A key already present keeps its place and its first spelling; only the value changes. Setting
// "password" after "Password" leaves a single entry named "Password".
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

// The fallback stands in for a missing key only: a key stored with an empty value returns the
// empty string.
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
    // An unset and an empty variable both arrive as an empty string, so both lead to ~/.config.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    QStringList out{config + QStringLiteral("/prodmaster/connections.ini")};
    // applicationDirPath() needs an application object, so before one exists the list has one
    // location instead of two.
    if (QCoreApplication::instance())
        out << QCoreApplication::applicationDirPath() + QStringLiteral("/connections.ini");
    return out;
}

ConnectionStore::ConnectionStore(QStringList locations) : m_locations(std::move(locations)) {}

// The order of the locations decides: the first hit is used alone, and later files are not merged
// into it.
QString ConnectionStore::path() const
{
    // Anything by that name counts (a FIFO too), so that it is reported rather than passed over.
    for (const QString &p : m_locations)
        if (QFileInfo::exists(p))
            return p;
    return QString();
}

ConnectionParams ConnectionStore::parse(const QByteArray &content, const QString &name, const QString &file)
{
    ConnectionParams params;
    // Values as written: a password may begin and end with a quote.
    for (const auto &[key, value] : IniFile::parse(content, file).entries(name))
        params.set(key, value);
    return params;
}

ConnectionParams ConnectionStore::definition(const QString &name, QString *from) const
{
    const QString file = path();
    if (file.isEmpty())
        throw DatabaseError(QStringLiteral("Driver/Connection Registry File '%1' not found")
                                .arg(m_locations.value(0, QStringLiteral("connections.ini"))));

    // Every check is made on the file that is read (its descriptor), never on the path again.
    RegularFile f(file, fileLimit::settings, QStringLiteral("連線設定檔"));
    // Parsed before the permission check because that check concerns only a section with a
    // non-empty password. Mode 0640 then gives 0640 & 077 = 040 and is refused, while 0600 gives 0
    // and passes.
    const ConnectionParams params = parse(f.readAll(), name, file);

    // A stored password is only accepted from a file nobody else can read (as ssh and libpq do).
    if (!params.value(QStringLiteral("Password")).isEmpty() && (f.permissions() & 077) != 0)
        throw DatabaseError(QStringLiteral("連線設定檔 '%1' 存有密碼，但其他使用者也能讀取或修改它；"
                                           "請將權限改為只有擁有者可讀寫（chmod 600 '%1'）後再連線。")
                                .arg(file));
    // Set only after the checks have passed, so a throw leaves the caller's string as it was.
    if (from)
        *from = file;
    return params;
}

} // namespace prodmaster::access
