/*
 * Reads and edits INI text as a list of lines, each with its own line end, so that joining
 * untouched lines gives back the same bytes. A write loads the whole file, applies the keys in
 * turn to the list in memory, then swaps the file once. Reading uses the same helpers, so both
 * sides agree on what is a section or a key.
 */
#include "preview/IniFile.h"
#include "access/DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

using namespace prodmaster::access;

namespace prodmaster::preview {

namespace {

struct Line
{
    QByteArray text; // without its line end
    QByteArray end;  // "\r\n", "\n" or "" (the last line without one)
};

// Cuts after each '\n' and keeps a last line that has none: "a=1\r\nb" gives {"a=1", "\r\n"} and
// {"b", ""}. Empty input gives an empty list.
QList<Line> splitLines(const QByteArray &bytes)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        if (nl < 0) {
            lines.append({bytes.mid(start), QByteArray()});
            break;
        }
        const bool cr = nl > start && bytes[nl - 1] == '\r';
        lines.append({bytes.mid(start, nl - start - (cr ? 1 : 0)), cr ? QByteArray("\r\n") : QByteArray("\n")});
        start = nl + 1;
    }
    return lines;
}

// The section a "[name]" line opens, or a null QString for any other line.
QString sectionOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || !t.startsWith('[') || !t.endsWith(']'))
        return QString();
    return QString::fromUtf8(t.mid(1, t.size() - 2)).trimmed();
}

// The key of a "key=value" line (not a comment), or a null QString.
QString keyOf(const QByteArray &line, QByteArray *value = nullptr)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return QString();
    const qsizetype eq = t.indexOf('=');
    // Splits at the first '=', so "path=a=b" has the value "a=b"; a line with no '=' or with
    // nothing before it has no key.
    if (eq <= 0)
        return QString();
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return QString::fromUtf8(t.left(eq)).trimmed();
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString fileError(const QString &what, const QString &path, const QString &reason)
{
    return QStringLiteral("無法%1設定檔「%2」：%3").arg(what, QDir::toNativeSeparators(path), reason);
}

// Sets section/key in the lines (see writeIniValue).
void setValue(QList<Line> &lines, const QByteArray &eol, const QString &section, const QString &key,
              const QString &value)
{
    const QByteArray keyLine = key.toUtf8() + '=' + value.toUtf8();
    qsizetype sectionStart = -1, sectionEnd = -1; // the section's header line, one past its last
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines[i].text);
        if (s.isNull())
            continue;
        if (sectionStart >= 0) {
            sectionEnd = i;
            break;
        }
        if (sameName(s, section))
            sectionStart = i;
    }
    if (sectionStart >= 0 && sectionEnd < 0)
        sectionEnd = lines.size();

    if (sectionStart >= 0) {
        for (qsizetype i = sectionStart + 1; i < sectionEnd; ++i)
            if (sameName(keyOf(lines[i].text), key)) {
                // Just the text changes, not the line end. A repeated key further down stays, but
                // readIniValue() returns the first one.
                lines[i].text = keyLine;
                return;
            }
        // After the section's last key, before the blank lines that part it from the next.
        qsizetype at = sectionEnd;
        // Stops right below the header at the latest, so lines[at - 1] exists. With the header at
        // 0, a key at 1, a blank at 2 and the next header at 3, the new line goes in at 2.
        while (at > sectionStart + 1 && lines[at - 1].text.trimmed().isEmpty())
            --at;
        // Without this a last line "a=1" with no line end would run into the new one as "a=1b=2".
        if (lines[at - 1].end.isEmpty())
            lines[at - 1].end = eol;
        lines.insert(at, {keyLine, eol});
        return;
    }
    if (!lines.isEmpty() && lines.last().end.isEmpty())
        lines.last().end = eol;
    lines.append({'[' + section.toUtf8() + ']', eol});
    lines.append({keyLine, eol});
}

} // namespace

void writeIniValues(const QString &path, const QString &section, const QList<std::pair<QString, QString>> &values)
{
    // Checked for all values before the file is touched: a line break would split the value, and
    // its rest would be read as a line of its own.
    for (const auto &[key, value] : values)
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw DatabaseError(fileError(QStringLiteral("寫入"), path, QStringLiteral("設定值不可換行。")));
    QByteArray bytes;
    QFile in(path);
    // A missing file counts as empty and is created; one that exists but can't be opened must
    // throw, or its contents would be replaced by the new keys alone.
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw DatabaseError(fileError(QStringLiteral("讀取"), path, in.errorString()));
        bytes = in.readAll();
        in.close();
    }
    QList<Line> lines = splitLines(bytes);
    // New lines take the file's own line end.
    const QByteArray eol = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    for (const auto &[key, value] : values)
        setValue(lines, eol, section, key, value);

    QByteArray out;
    out.reserve(bytes.size() + 256);
    for (const Line &l : lines)
        out += l.text + l.end;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw DatabaseError(fileError(QStringLiteral("寫入"), path, file.errorString()));
}

void writeIniValue(const QString &path, const QString &section, const QString &key, const QString &value)
{
    writeIniValues(path, section, {{key, value}});
}

QString readIniValue(const QString &path, const QString &section, const QString &key)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    bool inSection = false;
    for (const Line &l : splitLines(in.readAll())) {
        const QString s = sectionOf(l.text);
        if (!s.isNull()) {
            inSection = sameName(s, section);
            continue;
        }
        QByteArray value;
        if (inSection && sameName(keyOf(l.text, &value), key)) {
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            // A key with nothing after '=' must come back empty but not null, as null means that
            // the key is missing.
            return QString::fromUtf8(value.isNull() ? QByteArray("") : value);
        }
    }
    return QString();
}

} // namespace prodmaster::preview
