/*
 * Treats the settings text as a plain list of lines and builds no key table, which is how lines it
 * does not understand stay in place. Loading normalises the text once; reading and writing then
 * find a section through the same line range and scan it for the key, so both agree on which line
 * counts. Changes stay in memory until the caller saves them, and the writer quotes what the
 * reader would otherwise strip.
 */
#include "search/IniFile.h"

#include "access/DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace prodmaster::access;

namespace prodmaster::search {

namespace {

bool isSectionHeader(const QString &trimmed) { return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')); }

bool isComment(const QString &trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// A value with blanks at either end, or one that is itself quoted, is written inside quotes
// so that reading it back (which drops one pair of surrounding quotes, as the Windows profile
// functions do) gives it unchanged.
QString quoted(const QString &value)
{
    const bool needs = !value.isEmpty()
                    && (value.front().isSpace() || value.back().isSpace()
                        || (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"')));
    return needs ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

QString unquoted(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

IniFile IniFile::load(const QString &path)
{
    IniFile ini;
    QFile f(path);
    if (!f.exists())
        return ini;
    if (!f.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("無法讀取設定檔 %1：%2").arg(path, f.errorString()));
    QString text = QString::fromUtf8(f.readAll());
    // A byte order mark left in place would stick to the first line, and a section header there
    // would not be recognised.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ini.m_lines = text.split(QLatin1Char('\n'));
    // Text ending in a line break splits into one empty last element. It goes, because save adds a
    // break of its own and the file would otherwise grow each time.
    if (!ini.m_lines.isEmpty() && ini.m_lines.back().isEmpty())
        ini.m_lines.removeLast();
    return ini;
}

std::pair<int, int> IniFile::sectionRange(const QString &section) const
{
    int start = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString t = m_lines[i].trimmed();
        if (!isSectionHeader(t))
            continue;
        // The next header of any name closes the range, so of two sections with the same name only
        // the first is used.
        if (start >= 0)
            return {start, i};
        if (t.mid(1, t.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
            start = i;
    }
    return {start, start >= 0 ? int(m_lines.size()) : -1};
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const auto [start, end] = sectionRange(section);
    if (start < 0)
        return std::nullopt;
    for (int i = start + 1; i < end; ++i) {
        const QString t = m_lines[i].trimmed();
        if (isComment(t))
            continue;
        // The first equals sign splits the line: a=b=c is key a with value b=c. A line that starts
        // with the sign has no key and is passed over.
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return unquoted(t.mid(eq + 1));
    }
    return std::nullopt;
}

int IniFile::intValue(const QString &section, const QString &key, int fallback) const
{
    const std::optional<QString> v = value(section, key);
    bool ok = false;
    const int n = v ? v->toInt(&ok) : 0;
    return ok ? n : fallback;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // One line per value: a line break would start a new key.
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = key + QLatin1Char('=') + quoted(flat);
    auto [start, end] = sectionRange(section);
    if (start < 0) {
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines << QString();
        m_lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
        return;
    }
    // A new key goes after the last line that is neither blank nor comment. With the header at 3,
    // keys at 4 and 5, a blank at 6 and the next header at 7, it lands at 6, ahead of the blank;
    // without keys it follows the header.
    int lastKey = start;
    for (int i = start + 1; i < end; ++i) {
        const QString t = m_lines[i].trimmed();
        if (isComment(t))
            continue;
        lastKey = i;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0 && t.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            m_lines[i] = line;
            return;
        }
    }
    m_lines.insert(lastKey + 1, line);
}

void IniFile::save(const QString &path) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("無法建立設定檔的資料夾 %1。").arg(folder));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw DatabaseError(QStringLiteral("無法寫入設定檔 %1：%2").arg(path, f.errorString()));
    // The write is not tested here: QSaveFile remembers a failure, and commit then returns false.
    f.write(m_lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    if (!f.commit())
        throw DatabaseError(QStringLiteral("無法寫入設定檔 %1：%2").arg(path, f.errorString()));
}

} // namespace prodmaster::search
