#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace prodmaster::access {

// A settings file of sections and key=value lines (connections.ini, Search.ini, rpttemp.ini),
// read whole and written back changing only the keys set: every other byte (other sections
// and keys in their order, comments, blank lines, each line's own line end, a UTF-8 mark)
// stays as it was, which QSettings does not promise.
//
// Text is UTF-8, or Big5 (CP950) as the suite's Windows programs write it; a file is written
// back in the encoding it came in, and a new one as UTF-8. A file that is neither (binary,
// UTF-16) is refused whole, never rewritten. Section and key names compare without regard to
// case; the first section and the first key of a name count, as with the Windows profile
// functions. Lines starting with ';' or '#' are comments.
class IniFile
{
public:
    enum class Encoding { Utf8, Big5 };

    // An empty file (as a missing one reads).
    IniFile() = default;

    // Reads the file through RegularFile (a regular file of at most fileLimit::settings bytes);
    // a missing file gives an empty one. Throws DatabaseError naming the file when it is there
    // but cannot be read, or is not text.
    static IniFile load(const QString &path);
    // The same on a file's content; `file` names it in messages.
    static IniFile parse(const QByteArray &content, const QString &file);

    // Whether it came from a file (load() of an existing file, or parse()).
    bool existed() const { return m_existed; }
    Encoding encoding() const { return m_encoding; }
    QString fileName() const { return m_file; }

    bool hasSection(const QString &section) const;
    // The value with its surrounding blanks and one pair of surrounding double quotes removed
    // (as the Windows profile functions read it); nothing when the section or key is missing.
    std::optional<QString> value(const QString &section, const QString &key) const;
    // Integer keys: the number, or `fallback` when missing or not a number.
    int intValue(const QString &section, const QString &key, int fallback) const;
    // The keys of a section with their values as written (blanks around them removed, quotes
    // kept), in file order, each key once.
    QList<std::pair<QString, QString>> entries(const QString &section) const;

    // Sets a key: its line keeps its place and its spelling of the key, only the value after
    // '=' changes; a new key goes after the last line of its section (before the blank lines
    // that part it from the next), a new section at the end of the file, with the file's line
    // end. A value with blanks at either end, or itself in quotes, is written in quotes so that
    // it reads back the same. A value equal to the one stored changes nothing. Throws
    // DatabaseError for a value with a line break (it would start a new key).
    void setValue(const QString &section, const QString &key, const QString &value);

    // Whether a setValue() changed anything.
    bool modified() const { return m_modified; }
    // The file's bytes. Throws DatabaseError when a value set cannot be written in the file's
    // encoding (a character Big5 cannot hold).
    QByteArray toBytes() const;
    // Writes the file through writeFileReplacing() (the old file is kept whenever anything
    // fails), unless it exists and nothing was changed. Throws DatabaseError naming the file.
    void save(const QString &path) const;

    // load(), setValue() of each pair in order, save(): the keys of one section at once.
    static void writeValues(const QString &path, const QString &section,
                            const QList<std::pair<QString, QString>> &values);

private:
    struct Line
    {
        QByteArray raw;   // as in the file, without its line end
        QByteArray end;   // "\r\n", "\n", or empty for a last line without one
        QString text;     // decoded
        bool changed = false;
    };

    // The header line of the first section of that name and one past its last line;
    // {-1, -1} when absent.
    std::pair<qsizetype, qsizetype> sectionRange(const QString &section) const;
    // The line of the key within [from, to), or -1.
    qsizetype keyLine(qsizetype from, qsizetype to, const QString &key) const;
    QByteArray lineEnd() const;
    QByteArray bytesFor(const QString &file) const;

    QList<Line> m_lines;
    Encoding m_encoding = Encoding::Utf8;
    bool m_utf8Mark = false;
    bool m_existed = false;
    bool m_modified = false;
    QString m_file;
};

} // namespace prodmaster::access
