#include "access/IniFile.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/RegularFile.h"

#include <QDir>
#include <QStringDecoder>

namespace prodmaster::access {

namespace {

const QString kWhat = QStringLiteral("設定檔");

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// Names compare as a reader finds them: without their surrounding blanks, regardless of case.
bool sameName(QStringView a, QStringView b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

bool hasControl(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 && c != u'\t')
            return true;
    return false;
}

// The name a "[name]" line opens, or nothing for any other line.
std::optional<QStringView> sectionOf(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return std::nullopt;
    return t.mid(1, t.size() - 2).trimmed();
}

// Where the '=' of a "key=value" line is (not a comment, a key before it), or -1.
qsizetype equalsOf(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || t.startsWith(u'['))
        return -1;
    const qsizetype eq = text.indexOf(u'=');
    return eq > 0 && !text.left(eq).trimmed().isEmpty() ? eq : -1;
}

QStringView keyOf(QStringView text, qsizetype eq) { return text.left(eq).trimmed(); }
QStringView rawValueOf(QStringView text, qsizetype eq) { return text.mid(eq + 1).trimmed(); }

QString unquoted(QStringView value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

// A value with blanks at either end, or one that is itself quoted, is written inside quotes
// so that reading it back gives it unchanged.
QString quoted(const QString &value)
{
    const bool needs = !value.isEmpty()
                    && (value.front().isSpace() || value.back().isSpace()
                        || (value.size() >= 2 && value.front() == u'"' && value.back() == u'"'));
    return needs ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

bool isControl(uchar c)
{
    // Tab, line ends, form feed, vertical tab, and the end-of-file mark old DOS editors add.
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1A;
}

bool isBig5Text(QByteArrayView bytes)
{
    // Bytes that are no Big5 character decode to U+DC80..U+DCFF.
    const QString text = big5::decode(bytes.data(), bytes.size());
    for (const QChar c : text)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            return false;
    return true;
}

} // namespace

IniFile IniFile::load(const QString &path)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, fileLimit::settings, kWhat);
    if (!bytes) {
        IniFile empty;
        empty.m_file = path;
        return empty;
    }
    return parse(*bytes, path);
}

IniFile IniFile::parse(const QByteArray &content, const QString &file)
{
    IniFile ini;
    ini.m_file = file;
    ini.m_existed = true;
    const auto refuse = [&](const QString &why) {
        throw DatabaseError(QStringLiteral("「%1」不是可讀取的設定檔：%2程式不會使用或改寫它。").arg(shown(file), why));
    };

    QByteArrayView bytes(content);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        refuse(QStringLiteral("它是 UTF-16 編碼的文字，請改存為 UTF-8 或 Big5。"));
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ini.m_utf8Mark = true;
        bytes = bytes.sliced(3);
    }
    for (const char c : bytes)
        if (isControl(uchar(c)))
            refuse(QStringLiteral("它看來是二進位檔，不是文字檔。"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(bytes));
    if (!utf8.hasError())
        ini.m_encoding = Encoding::Utf8;
    else if (!ini.m_utf8Mark && isBig5Text(bytes))
        ini.m_encoding = Encoding::Big5;
    else
        refuse(QStringLiteral("它不是 UTF-8 或 Big5 文字（可能是二進位檔或其他編碼）。"));

    QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // '\n' is never part of a UTF-8 or Big5 character, so lines split on the bytes.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.raw = bytes.sliced(start).toByteArray();
            nl = bytes.size();
        } else {
            const bool cr = nl > start && bytes[nl - 1] == '\r';
            line.raw = bytes.sliced(start, nl - start - (cr ? 1 : 0)).toByteArray();
            line.end = cr ? QByteArray("\r\n") : QByteArray("\n");
        }
        // A mark at the start of a later line is text (QString::fromUtf8 would drop it, and the
        // line would read differently from how it is written back).
        line.text = ini.m_encoding == Encoding::Utf8 ? QString(lineDecoder.decode(line.raw)) : big5::decode(line.raw);
        ini.m_lines.append(std::move(line));
        start = nl + 1;
    }
    return ini;
}

std::pair<qsizetype, qsizetype> IniFile::sectionRange(const QString &section) const
{
    qsizetype start = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const std::optional<QStringView> name = sectionOf(m_lines[i].text);
        if (!name)
            continue;
        if (start >= 0)
            return {start, i};
        if (sameName(*name, section))
            start = i;
    }
    return {start, start >= 0 ? m_lines.size() : -1};
}

qsizetype IniFile::keyLine(qsizetype from, qsizetype to, const QString &key) const
{
    for (qsizetype i = from; i < to; ++i) {
        const QString &text = m_lines[i].text;
        const qsizetype eq = equalsOf(text);
        if (eq > 0 && sameName(keyOf(text, eq), key))
            return i;
    }
    return -1;
}

bool IniFile::hasSection(const QString &section) const { return sectionRange(section).first >= 0; }

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const auto [start, end] = sectionRange(section);
    const qsizetype at = start < 0 ? -1 : keyLine(start + 1, end, key);
    if (at < 0)
        return std::nullopt;
    const QString &text = m_lines[at].text;
    return unquoted(rawValueOf(text, equalsOf(text)));
}

int IniFile::intValue(const QString &section, const QString &key, int fallback) const
{
    const std::optional<QString> v = value(section, key);
    bool ok = false;
    const int n = v ? v->toInt(&ok) : 0;
    return ok ? n : fallback;
}

QList<std::pair<QString, QString>> IniFile::entries(const QString &section) const
{
    QList<std::pair<QString, QString>> out;
    const auto [start, end] = sectionRange(section);
    for (qsizetype i = start + 1; start >= 0 && i < end; ++i) {
        const QString &text = m_lines[i].text;
        const qsizetype eq = equalsOf(text);
        if (eq < 0)
            continue;
        const QStringView key = keyOf(text, eq);
        bool seen = false;
        for (const auto &item : out)
            seen = seen || sameName(item.first, key);
        if (!seen)
            out.append({key.toString(), rawValueOf(text, eq).toString()});
    }
    return out;
}

QByteArray IniFile::lineEnd() const
{
    // The file's own: the more frequent of CR LF and LF.
    qsizetype crlf = 0, lf = 0;
    for (const Line &l : m_lines) {
        if (l.end == "\r\n")
            ++crlf;
        else if (!l.end.isEmpty())
            ++lf;
    }
    return crlf > lf ? QByteArray("\r\n") : QByteArray("\n");
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // A line break would start a new key; another control character would make the file read
    // as binary from then on.
    if (hasControl(value))
        throw DatabaseError(QStringLiteral("設定檔「%1」的 [%2] %3 不可含換行或控制字元。").arg(shown(m_file), section, key));
    // Names that would not read back as this section and key.
    const QString name = key.trimmed();
    const QString sectionName = section.trimmed();
    if (name.isEmpty() || name.contains(u'=') || name.startsWith(u';') || name.startsWith(u'#') || name.startsWith(u'[')
        || hasControl(name) || sectionName.isEmpty() || hasControl(sectionName))
        throw DatabaseError(QStringLiteral("設定檔「%1」不能存放名稱為 [%2] %3 的設定。").arg(shown(m_file), section, key));
    const QString written = quoted(value);
    const QByteArray eol = lineEnd();
    auto [start, end] = sectionRange(section);
    if (start >= 0) {
        if (const qsizetype at = keyLine(start + 1, end, key); at >= 0) {
            Line &line = m_lines[at];
            const qsizetype eq = equalsOf(line.text);
            if (unquoted(rawValueOf(line.text, eq)) == value)
                return;
            // The key as the file spells it, and the blanks after '=', stay.
            qsizetype valueAt = eq + 1;
            while (valueAt < line.text.size() && line.text[valueAt].isSpace())
                ++valueAt;
            line.text = line.text.left(valueAt) + written;
            line.changed = true;
            m_modified = true;
            return;
        }
        // After the section's last line, before the blank lines that part it from the next.
        qsizetype at = end;
        while (at > start + 1 && m_lines[at - 1].text.trimmed().isEmpty())
            --at;
        if (m_lines[at - 1].end.isEmpty())
            m_lines[at - 1].end = eol;
        m_lines.insert(at, Line{{}, eol, name + QLatin1Char('=') + written, true});
        m_modified = true;
        return;
    }
    if (!m_lines.isEmpty() && m_lines.last().end.isEmpty())
        m_lines.last().end = eol;
    m_lines.append(Line{{}, eol, QLatin1Char('[') + sectionName + QLatin1Char(']'), true});
    m_lines.append(Line{{}, eol, name + QLatin1Char('=') + written, true});
    m_modified = true;
}

QByteArray IniFile::toBytes() const { return bytesFor(m_file); }

QByteArray IniFile::bytesFor(const QString &file) const
{
    QByteArray out;
    if (m_utf8Mark)
        out += "\xEF\xBB\xBF";
    for (const Line &line : m_lines) {
        if (!line.changed) {
            out += line.raw;
        } else if (m_encoding == Encoding::Utf8) {
            out += line.text.toUtf8();
        } else {
            QByteArray encoded;
            char32_t bad = 0;
            if (!big5::tryEncode(line.text, &encoded, &bad))
                throw DatabaseError(
                    QStringLiteral("無法寫入設定檔「%1」：這個檔案是 Big5 編碼，「%2」含有 Big5 無法存放的字元「%3」(U+%4)。"
                                   "原來的檔案保留未動。")
                        .arg(shown(file), line.text.trimmed(), QString::fromUcs4(&bad, 1),
                             QString::number(bad, 16).toUpper().rightJustified(4, u'0')));
            out += encoded;
        }
        out += line.end;
    }
    return out;
}

void IniFile::save(const QString &path) const
{
    if (m_existed && !m_modified)
        return;
    writeFileReplacing(path, bytesFor(path), kWhat);
}

void IniFile::writeValues(const QString &path, const QString &section, const QList<std::pair<QString, QString>> &values)
{
    IniFile ini = load(path);
    for (const auto &[key, value] : values)
        ini.setValue(section, key, value);
    ini.save(path);
}

} // namespace prodmaster::access
