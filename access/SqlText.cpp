/*
 * Scans SQL text character by character, either turning named parameters into positional ones or
 * cutting a script into statements. Both scanners first ask one shared helper whether a literal,
 * quoted name or comment starts at the current position and step over it whole, so a colon or
 * semicolon inside one has no effect. No state is kept between calls.
 */
#include "access/SqlText.h"

namespace prodmaster::access {

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Length of the quoted part or comment starting at i, or 0 when none starts there.
qsizetype skipQuotedOrComment(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    // q'{...}': the literal ends at the closing partner of its delimiter followed by a quote;
    // quotes inside it are not doubled. A 'q' ending a name is not one.
    if ((c == u'q' || c == u'Q') && i + 2 < n && s[i + 1] == u'\'' && (i == 0 || !isNameChar(s[i - 1]))) {
        const QChar open = s[i + 2];
        // A delimiter that is not an opening bracket closes itself. For q'{it's}' at 0, the match
        // is found at j = 7 and the length is 9.
        const QChar close = open == u'(' ? u')' : open == u'{' ? u'}' : open == u'[' ? u']' : open == u'<' ? u'>' : open;
        for (qsizetype j = i + 3; j + 1 < n; ++j)
            if (s[j] == close && s[j + 1] == u'\'')
                return j + 2 - i;
        return n - i;
    }
    if (c == u'\'' || c == u'"') {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) { // doubled quote stays inside
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        // An unterminated quote runs to the end of the text, so the callers still advance and
        // finish.
        return n - i;
    }
    if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
        const qsizetype end = s.indexOf(u'\n', i);
        // The newline is left out of the length, so it still separates the lines when a script's
        // comment is dropped.
        return (end < 0 ? n : end) - i;
    }
    if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
        const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
        return (end < 0 ? n : end + 2) - i;
    }
    return 0;
}

} // namespace

ParsedSql parseNamedParameters(const QString &sql)
{
    ParsedSql out;
    out.text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        if (const qsizetype skip = skipQuotedOrComment(sql, i)) {
            out.text += QStringView(sql).mid(i, skip);
            i += skip;
            continue;
        }
        if (sql[i] == u':' && i + 1 < n && isNameStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            // One name is added per '?', repeats included, so position k in names belongs to the
            // k-th marker: "A=:x OR B=:X" gives "A=? OR B=?" with X, X.
            out.names << sql.mid(i + 1, j - i - 1).toUpper();
            out.text += u'?';
            i = j;
            continue;
        }
        out.text += sql[i++];
    }
    return out;
}

QStringList splitSqlScript(const QString &script)
{
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        if (const qsizetype skip = skipQuotedOrComment(script, i)) {
            if (script[i] != u'-' && script[i] != u'/') // literals stay, comments go
                current += QStringView(script).mid(i, skip);
            i += skip;
            continue;
        }
        if (script[i] == u';') {
            // Blank pieces are dropped, so ";;" adds no empty statement.
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            ++i;
            continue;
        }
        current += script[i++];
    }
    // The last statement needs no closing semicolon.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

} // namespace prodmaster::access
