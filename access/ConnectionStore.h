#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace prodmaster::access {

// The parameters of one connection, keys compared without regard to case, order kept.
class ConnectionParams
{
public:
    void set(const QString &key, const QString &value);
    QString value(const QString &key, const QString &fallback = QString()) const;
    bool contains(const QString &key) const;
    void clear() { m_items.clear(); }
    const QList<QPair<QString, QString>> &items() const { return m_items; }

    // The values each window carries as its own defaults until the definition replaces them.
    static ConnectionParams windowDefaults();

private:
    QList<QPair<QString, QString>> m_items;
};

// The store of named connection definitions: an INI file, one section per name.
class ConnectionStore
{
public:
    // $XDG_CONFIG_HOME/prodmaster/connections.ini, then connections.ini beside the executable.
    static QStringList defaultLocations();

    explicit ConnectionStore(QStringList locations = defaultLocations());

    // The first of the locations where something exists, or an empty string.
    QString path() const;

    // The parameters of the named definition (empty when the file has no such section), and
    // the file they came from in `from`. Throws DatabaseError when the file is missing,
    // unreadable, not a text file of settings, or holds a password while others may read it.
    ConnectionParams definition(const QString &name, QString *from = nullptr) const;

    // The named section of a file's content (an IniFile: UTF-8 or Big5 text, `;` and `#`
    // comments). Throws DatabaseError naming `file` when the content is not text (binary,
    // UTF-16).
    static ConnectionParams parse(const QByteArray &content, const QString &name, const QString &file);

private:
    QStringList m_locations;
};

} // namespace prodmaster::access
