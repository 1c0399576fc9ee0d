#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace prodmaster::search {

// A plain INI file (sections of key=value lines) read and written as a whole, keeping what it
// does not change: other sections, other keys, their order and comments. Section and key
// names are compared without regard to case. The file is UTF-8 text.
class IniFile
{
public:
    // Reads the file; a missing file gives an empty one. Throws DatabaseError when it exists
    // but cannot be read.
    static IniFile load(const QString &path);

    std::optional<QString> value(const QString &section, const QString &key) const;
    // Integer keys read as the number, or the default when missing or not a number.
    int intValue(const QString &section, const QString &key, int fallback) const;
    void setValue(const QString &section, const QString &key, const QString &value);

    // Writes the whole file in one step (a half-written file never replaces the old one),
    // creating the folder when missing. Throws DatabaseError when it cannot be written.
    void save(const QString &path) const;

    const QStringList &lines() const { return m_lines; }

private:
    // The line range of a section: its header line and one past its last line; -1 when absent.
    std::pair<int, int> sectionRange(const QString &section) const;

    QStringList m_lines;
};

} // namespace prodmaster::search
