#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "access/RegularFile.h"
#include "access/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <array>
#include <bit>
#include <climits>
#include <cstring>

namespace prodmaster::access {

namespace {

// PNG-style: the high byte catches 7-bit transfers, CR LF and the lone LF catch newline
// conversion in either direction, ^Z stops a DOS `type`.
constexpr char kMagic[8] = {'\x89', 'P', 'M', 'D', '\r', '\n', '\x1a', '\n'};
// A reader refuses a major version other than its own. A higher minor version is accepted, with
// whatever it adds after the rows left unread.
constexpr quint16 kMajor = 1;
constexpr quint16 kMinor = 0;
// 8 + 2 + 2 + 8 = 20 bytes, which puts the versions at offsets 8 and 10 and the file length at
// offset 12. checkHeader(), encode() and sealDataSetFile() use these offsets as plain numbers, so
// a change here must reach them too.
constexpr qsizetype kHeaderSize = 20; // magic, major, minor, file length
constexpr qsizetype kCrcSize = 4;
// The least space one item can take, used by Reader::count() to judge a count. A field takes at
// least 9 bytes, so 90 remaining bytes can hold 10 fields at most.
constexpr qsizetype kMinFieldBytes = 4 + 1 + 4; // empty name, kind, size
constexpr qsizetype kMinIndexBytes = 4 + 4 + 4; // empty name, two empty lists

// The detail of what is wrong; the public functions add which file and whether it was a save.
struct FormatError
{
    QString detail;
};

[[noreturn]] void fail(QString detail)
{
    throw FormatError{std::move(detail)};
}

// The offset counts from the start of the file, because the reader's positions do.
[[noreturn]] void damaged(const QString &what, qsizetype offset)
{
    fail(QStringLiteral("檔案已損壞：%1（位置 %2）。").arg(what).arg(offset));
}

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return QStringLiteral("文字");
    case FieldKind::Integer: return QStringLiteral("整數");
    case FieldKind::Float: return QStringLiteral("浮點數");
    case FieldKind::LargeInt:
    case FieldKind::Boolean: break; // not kinds of a file
    }
    return QStringLiteral("未知型別");
}

// The range test needs the storable kinds to lie side by side in the enum, from Text to Float,
// with the others outside. The enum's numbers are also written to the file as they are, so
// renumbering it would change what existing files mean.
bool knownKind(quint8 kind)
{
    return kind >= quint8(FieldKind::Text) && kind <= quint8(FieldKind::Float);
}

// CRC-32 as in zip, zlib and PNG (reflected polynomial 0xEDB88320), eight bytes a step: a
// file is checked once before its rows are read and again as they are read.
using CrcTables = std::array<std::array<quint32, 256>, 8>;
constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (quint32 i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr CrcTables kCrcTables = makeCrcTables();

// The running state (the checksum is its complement) after `size` more bytes.
quint32 crcUpdate(quint32 state, const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const uchar *>(data);
    const auto &t = kCrcTables;
    for (; size >= 8; size -= 8, p += 8) {
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ state;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        state = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
                ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; size > 0; --size, ++p)
        state = t[0][(state ^ *p) & 0xFF] ^ (state >> 8);
    return state;
}

quint32 crc32(const char *data, qsizetype size)
{
    return ~crcUpdate(0xFFFFFFFFu, data, size);
}

// Text is UTF-8, except that an unpaired surrogate is written in its three-byte form (WTF-8):
// the Big5 layer keeps a byte that is not Big5 as U+DC80..U+DCFF, and plain UTF-8 would turn it
// into '?' and change the value.
void appendUtf8(QByteArray &out, const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = u[i];
        if (c < 0x80) {
            out.append(static_cast<char>(c));
        } else if (c < 0x800) {
            out.append(static_cast<char>(0xC0 | (c >> 6)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            // A proper pair is joined into one code point and takes four bytes: U+D83D U+DE00 is
            // U+1F600 and becomes F0 9F 98 80. The extra increment skips the low half, which would
            // otherwise be written a second time.
            const char32_t cp = QChar::surrogateToUcs4(u[i], u[i + 1]);
            ++i;
            out.append(static_cast<char>(0xF0 | (cp >> 18)));
            out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Takes the rest of the 16-bit range, lone surrogates included: a kept byte U+DC80
            // becomes ED B2 80.
            out.append(static_cast<char>(0xE0 | (c >> 12)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// Strict: no overlong forms, nothing above U+10FFFF, and a surrogate pair only in its four-byte
// form, so that every text has exactly one encoding. Written over `out`, whose room is used
// again when nothing else shares it (a row's texts, one row after another).
bool decodeUtf8(const uchar *p, qsizetype size, QString &out)
{
    out.resize(size); // UTF-16 never takes more units than UTF-8 takes bytes
    char16_t *s = reinterpret_cast<char16_t *>(out.data());
    char16_t *const start = s;
    const uchar *const end = p + size;
    bool afterLoneHigh = false;
    auto cont = [&](int k) { return p + k < end && (p[k] & 0xC0) == 0x80; };
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            *s++ = b;
            ++p;
            afterLoneHigh = false;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(1))
                return false;
            *s++ = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            afterLoneHigh = false;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!cont(1) || !cont(2))
                return false;
            const char16_t c = char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            if (c < 0x800 || (afterLoneHigh && QChar::isLowSurrogate(c)))
                return false;
            *s++ = c;
            p += 3;
            afterLoneHigh = QChar::isHighSurrogate(c);
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3))
                return false;
            const char32_t cp = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                                | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return false;
            *s++ = QChar::highSurrogate(cp);
            *s++ = QChar::lowSurrogate(cp);
            p += 4;
            afterLoneHigh = false;
        } else {
            return false;
        }
    }
    out.truncate(s - start);
    return true;
}

// A text: its length in UTF-8 bytes, then those bytes.
void appendText(QByteArray &bytes, const QString &s)
{
    // The byte length is known only after encoding, so four zero bytes hold its place and are
    // overwritten below. The place is kept as an offset because appending may move the buffer. "é"
    // ends up as 02 00 00 00 C3 A9.
    const qsizetype lengthAt = bytes.size();
    bytes.append(4, '\0');
    appendUtf8(bytes, s);
    const qsizetype length = bytes.size() - lengthAt - 4;
    if (quint64(length) > 0xFFFFFFFFu)
        fail(QStringLiteral("文字太長，超出檔案格式的上限。"));
    const quint32 le = qToLittleEndian(quint32(length));
    std::memcpy(bytes.data() + lengthAt, &le, sizeof le);
}

class Writer
{
public:
    QByteArray bytes;

    void u8(quint8 v) { bytes.append(static_cast<char>(v)); }
    void u16(quint16 v) { put(qToLittleEndian(v)); }
    void u32(quint32 v) { put(qToLittleEndian(v)); }
    void u64(quint64 v) { put(qToLittleEndian(v)); }
    void i32(qint32 v) { put(qToLittleEndian(v)); }
    void f64(double v) { u64(std::bit_cast<quint64>(v)); }
    // A number that does not fit 32 bits is refused instead of being cut down, since a shortened
    // count would make the rest of the file unreadable.
    void count(qsizetype n, const QString &what)
    {
        if (n < 0 || quint64(n) > 0xFFFFFFFFu)
            fail(QStringLiteral("%1太多（%2），超出檔案格式的上限。").arg(what).arg(n));
        u32(quint32(n));
    }
    void text(const QString &s) { appendText(bytes, s); }

private:
    // Copies the value's memory as it stands, so the caller must already have turned it into
    // little-endian order.
    template<typename T> void put(T v) { bytes.append(reinterpret_cast<const char *>(&v), sizeof v); }
};

// A file is read this many bytes at a time (more for a longer value); tests make it tiny.
constexpr qsizetype kWindow = qsizetype(1) << 20;
qsizetype windowBytes = kWindow;

// The data between the header and the checksum, every read bounds-checked against its end.
// Either over bytes held whole, or over a file read a window at a time, keeping the checksum of
// what was read: a long file then takes no more memory than a window or its longest value.
class Reader
{
public:
    Reader(const QByteArray &bytes, qsizetype from, qsizetype to)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData())), m_loadedEnd(bytes.size()), m_pos(from), m_end(to)
    {
    }
    // `file` from where `head`, its first bytes, ends; its data ends at `to`.
    Reader(RegularFile &file, const QByteArray &head, qsizetype to)
        : m_file(&file), m_loadedAt(head.size()), m_loadedEnd(head.size()), m_pos(head.size()), m_end(to),
          m_crc(crcUpdate(0xFFFFFFFFu, head.constData(), head.size()))
    {
    }

    qsizetype pos() const { return m_pos; }
    qsizetype remaining() const { return m_end - m_pos; }

    quint8 u8() { return *take(1); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    qint32 i32() { return qFromLittleEndian<qint32>(take(4)); }
    double f64() { return std::bit_cast<double>(qFromLittleEndian<quint64>(take(8))); }
    // Valid until the next read.
    const uchar *raw(qsizetype n) { return take(n); }

    // A count of items each taking at least `minBytes`: more than the rest of the file can
    // hold is damage, and checking it here keeps a damaged count from sizing an allocation.
    quint32 count(qsizetype minBytes, const QString &what)
    {
        // Remembered before the read, so that the message points at the count itself and not at
        // what follows it.
        const qsizetype at = m_pos;
        const quint32 n = u32();
        // Multiplied in 64 bits, where a 32-bit count cannot wrap around. A claim of 1000 fields
        // needs 9000 bytes, so with 500 remaining it is refused before the caller reserves
        // anything.
        if (qint64(n) * minBytes > remaining())
            damaged(QStringLiteral("%1 %2 超出檔案範圍").arg(what).arg(n), at);
        return n;
    }

    void text(QString &out)
    {
        const qsizetype at = m_pos;
        const quint32 length = u32();
        if (qint64(length) > remaining())
            damaged(QStringLiteral("文字長度 %1 超出檔案範圍").arg(length), at);
        if (!decodeUtf8(take(length), length, out))
            damaged(QStringLiteral("文字不是有效的 UTF-8"), at);
    }
    QString text()
    {
        QString s;
        text(s);
        return s;
    }

    // A file's: reads on to its end and compares the checksum there with the bytes read.
    void checkFileChecksum()
    {
        while (m_pos < m_end)
            take(std::min(m_end - m_pos, windowBytes));
        char stored[kCrcSize];
        if (m_file->read(stored, kCrcSize) != kCrcSize)
            damaged(QStringLiteral("資料提前結束"), m_end); // cut while it was read
        char more;
        if (m_file->read(&more, 1) != 0)
            fail(QStringLiteral("檔案已損壞：長度不符（檔案在讀取時變長了）。"));
        if (qFromLittleEndian<quint32>(stored) != ~m_crc)
            fail(QStringLiteral("檔案已損壞：檢查碼不符。"));
    }

private:
    const uchar *take(qsizetype n)
    {
        if (n > remaining())
            damaged(QStringLiteral("資料提前結束"), m_pos);
        if (m_pos + n > m_loadedEnd)
            load(n);
        const uchar *at = m_data + (m_pos - m_loadedAt);
        m_pos += n;
        return at;
    }

    // The next `n` bytes into the window: what is left of it moves to its start, the rest comes
    // from the file, never beyond the data (the checksum is read on its own).
    void load(qsizetype n)
    {
        const qsizetype kept = m_loadedEnd - m_pos;
        const qsizetype size = std::max(windowBytes, n);
        const char *left = m_window.constData() + (m_pos - m_loadedAt);
        if (m_window.size() < size) {
            QByteArray larger(size, Qt::Uninitialized);
            if (kept > 0)
                std::memcpy(larger.data(), left, size_t(kept));
            m_window = std::move(larger);
        } else if (kept > 0) {
            std::memmove(m_window.data(), left, size_t(kept));
        }
        char *into = m_window.data() + kept;
        const qint64 got = m_file->read(into, std::min(size - kept, m_end - m_loadedEnd));
        m_crc = crcUpdate(m_crc, into, got);
        m_data = reinterpret_cast<const uchar *>(m_window.constData());
        m_loadedAt = m_pos;
        m_loadedEnd = m_pos + kept + got;
        if (m_loadedEnd < m_pos + n)
            damaged(QStringLiteral("資料提前結束"), m_loadedEnd); // cut while it was read
    }

    RegularFile *m_file = nullptr; // not owned; null over bytes held whole; outlives the reader
    QByteArray m_window;           // a file's bytes [m_loadedAt, m_loadedEnd)
    const uchar *m_data = nullptr; // not owned: the bytes held whole (they outlive the reader), or m_window's
    qsizetype m_loadedAt = 0, m_loadedEnd = 0;
    qsizetype m_pos, m_end;
    quint32 m_crc = 0xFFFFFFFFu; // a file's, of every byte read so far
};

// The key for storing and for looking up names in checkLayout(). Both sides must use it, or "ID"
// and "id" would pass as two fields.
QString foldedName(const QString &name)
{
    return name.toCaseFolded();
}

// The rules both a writer and a reader hold the field and index definitions to, so that
// nothing is saved that could not be loaded again. Names compare case-insensitively, as field
// lookup in a dataset does.
void checkLayout(const QVector<DataSetFileField> &fields, const QVector<DataSetFileIndex> &indexes)
{
    if (fields.isEmpty())
        fail(QStringLiteral("資料集沒有任何欄位。"));
    // Gains one entry per accepted field, so its size plus one is the number, counted from 1, of
    // the field being checked.
    QHash<QString, int> fieldAt;
    for (const DataSetFileField &f : fields) {
        if (f.name.isEmpty())
            fail(QStringLiteral("第 %1 個欄位沒有名稱。").arg(fieldAt.size() + 1));
        if (fieldAt.contains(foldedName(f.name)))
            fail(QStringLiteral("欄位名稱「%1」重複。").arg(f.name));
        fieldAt.insert(foldedName(f.name), int(fieldAt.size()));
        if (!knownKind(quint8(f.kind)))
            fail(QStringLiteral("欄位「%1」的型別代碼 %2 不明。").arg(f.name).arg(int(f.kind)));
        // Text may have a width of 0 or more; the other kinds must carry exactly 0.
        if (f.kind == FieldKind::Text ? f.size < 0 : f.size != 0)
            fail(QStringLiteral("欄位「%1」（%2）的寬度 %3 不合理。")
                     .arg(f.name, kindName(f.kind))
                     .arg(f.size));
    }
    QHash<QString, int> indexNames;
    for (const DataSetFileIndex &ix : indexes) {
        if (ix.name.isEmpty())
            fail(QStringLiteral("第 %1 個索引沒有名稱。").arg(indexNames.size() + 1));
        if (indexNames.contains(foldedName(ix.name)))
            fail(QStringLiteral("索引名稱「%1」重複。").arg(ix.name));
        indexNames.insert(foldedName(ix.name), 0);
        if (ix.fields.isEmpty())
            fail(QStringLiteral("索引「%1」沒有任何欄位。").arg(ix.name));
        // The fields of this one index, by folded name. It catches a field listed twice, and after
        // that a descending field the index does not contain: with fields A and B, a descending C
        // is refused.
        QHash<QString, int> own;
        for (const QString &name : ix.fields) {
            if (!fieldAt.contains(foldedName(name)))
                fail(QStringLiteral("索引「%1」的欄位「%2」不存在。").arg(ix.name, name));
            if (own.contains(foldedName(name)))
                fail(QStringLiteral("索引「%1」的欄位「%2」重複。").arg(ix.name, name));
            own.insert(foldedName(name), 0);
        }
        for (const QString &name : ix.descFields) {
            if (!own.contains(foldedName(name)))
                fail(QStringLiteral("索引「%1」的遞減欄位「%2」不在索引欄位之中。").arg(ix.name, name));
        }
    }
}

// Checks magic, version and length on the first bytes (`head`, up to kHeaderSize of them) of
// data `totalSize` bytes long, so that a foreign file is refused before it is read whole.
// Returns the file's minor version.
quint16 checkHeader(const QByteArray &head, qint64 totalSize)
{
    if (totalSize == 0)
        fail(QStringLiteral("檔案是空的。"));
    // A head shorter than the magic is compared only as far as it goes. A file holding just the
    // first three magic bytes therefore passes here and is reported below as incomplete, not as
    // foreign.
    const qsizetype magicSeen = qMin<qsizetype>(head.size(), sizeof kMagic);
    if (std::memcmp(head.constData(), kMagic, magicSeen) != 0) {
        // The first four bytes are right and a later one is not, which is what newline conversion
        // does: with CR LF turned into LF, the fifth byte is 0A where 0D belongs.
        if (magicSeen >= 4 && std::memcmp(head.constData(), kMagic, 4) == 0)
            fail(QStringLiteral("檔頭已被改動，檔案可能曾被當成文字檔傳送或編輯而損壞。"));
        fail(QStringLiteral("這不是本系統的資料集檔案。"));
    }
    // Does not return, because fail() throws. The reads through `p` below rely on that, as the
    // size tests before them are their only bounds checks.
    const auto truncated = [&](qint64 expected) {
        fail(QStringLiteral("檔案不完整或已損壞：應有 %1 位元組，只有 %2 位元組。")
                 .arg(expected)
                 .arg(totalSize));
    };
    // Twelve bytes cover the magic and both version numbers. The version is judged before the full
    // header is required, so a file of another major version is reported as such even if it is
    // shorter than this version allows.
    if (totalSize < 12 || head.size() < 12)
        truncated(kHeaderSize + kCrcSize);
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const quint16 major = qFromLittleEndian<quint16>(p + 8);
    const quint16 minor = qFromLittleEndian<quint16>(p + 10);
    if (major > kMajor)
        fail(QStringLiteral("檔案格式版本 %1.%2 比本程式能讀取的版本（%3.x）新，請更新程式後再開啟。")
                 .arg(major)
                 .arg(minor)
                 .arg(kMajor));
    if (major != kMajor)
        fail(QStringLiteral("不支援的檔案格式版本 %1.%2。").arg(major).arg(minor));
    // 20 + 4 = 24 bytes is the least that holds header and checksum; decodeRows() depends on it
    // when it looks for the checksum at the end.
    if (totalSize < kHeaderSize + kCrcSize || head.size() < kHeaderSize)
        truncated(kHeaderSize + kCrcSize);
    const quint64 length = qFromLittleEndian<quint64>(p + 12);
    // Compared as unsigned, since a damaged length may exceed the signed range. Capping it at
    // LLONG_MAX keeps the figure in the message from turning negative.
    if (length > quint64(totalSize))
        truncated(qint64(qMin<quint64>(length, quint64(LLONG_MAX))));
    if (length < quint64(totalSize))
        fail(QStringLiteral("檔案已損壞：長度不符（檔頭記載 %1 位元組，實際有 %2 位元組）。")
                 .arg(length)
                 .arg(totalSize));
    return minor;
}

using LayoutSink = std::function<void(const DataSetFileContent &)>;
using RowSink = std::function<void(const DataSetFileRow &)>;

// Everything a reading gives (`read(layout, row)` calls the two sinks), gathered.
DataSetFileContent gathered(const std::function<void(const LayoutSink &, const RowSink &)> &read)
{
    DataSetFileContent content;
    qsizetype fieldCount = 0;
    read(
        [&](const DataSetFileContent &l) {
            content = l;
            fieldCount = l.fields.size();
        },
        [&](const DataSetFileRow &row) {
            QVector<QVariant> values(fieldCount);
            for (int i = 0; i < fieldCount; ++i) {
                if (row.isNull(i))
                    continue;
                switch (content.fields[i].kind) {
                case FieldKind::Integer: values[i] = QVariant(row.integer(i)); break;
                case FieldKind::Float: values[i] = QVariant(row.floating(i)); break;
                case FieldKind::Text: values[i] = QVariant(row.text(i)); break;
                case FieldKind::LargeInt:
                case FieldKind::Boolean: break; // refused when the layout is read
                }
            }
            content.rows.append(std::move(values));
        });
    return content;
}

} // namespace

// Points a row view at the caller's bitmap and value slots without copying them. The storage must
// outlive the view, and decodeRows() refills it for the next row.
class DataSetFileRowReader
{
public:
    static void set(DataSetFileRow &row, const uchar *nulls, const std::vector<quint64> &numbers,
                    const std::vector<QString> &texts)
    {
        row.m_nulls = nulls;
        row.m_numbers = &numbers;
        row.m_texts = &texts;
    }
};

// The slot's low 32 bits hold the integer's own bit pattern: -1 is kept as 0x00000000FFFFFFFF and
// the two casts bring back -1. Ask isNull() first, because a null field's slot still holds what an
// earlier row left there.
qint32 DataSetFileRow::integer(int field) const
{
    return static_cast<qint32>(static_cast<quint32>((*m_numbers)[static_cast<size_t>(field)]));
}

// The slot holds the double's bits, not a converted number, so this gives a meaningful value for a
// Float field only.
double DataSetFileRow::floating(int field) const
{
    return std::bit_cast<double>((*m_numbers)[static_cast<size_t>(field)]);
}

namespace {

// The body after the header: the layout, the rows, and what a newer minor version adds.
void decodeBody(Reader &r, quint16 minor, const LayoutSink &layout, const RowSink &rowSink)
{
    DataSetFileContent content;

    const qsizetype fieldsAt = r.pos();
    const quint32 fieldCount = r.count(kMinFieldBytes, QStringLiteral("欄位數"));
    if (fieldCount == 0)
        damaged(QStringLiteral("沒有任何欄位"), fieldsAt);
    content.fields.reserve(fieldCount);
    for (quint32 i = 0; i < fieldCount; ++i) {
        DataSetFileField f;
        f.name = r.text();
        const qsizetype kindAt = r.pos();
        const quint8 kind = r.u8();
        if (!knownKind(kind))
            damaged(QStringLiteral("欄位「%1」的型別代碼 %2 不明").arg(f.name).arg(kind), kindAt);
        f.kind = FieldKind(kind);
        const qsizetype sizeAt = r.pos();
        const quint32 size = r.u32();
        if (size > quint32(INT_MAX))
            damaged(QStringLiteral("欄位「%1」的寬度 %2 不合理").arg(f.name).arg(size), sizeAt);
        f.size = int(size);
        content.fields.append(std::move(f));
    }

    const quint32 indexCount = r.count(kMinIndexBytes, QStringLiteral("索引數"));
    content.indexes.reserve(indexCount);
    for (quint32 i = 0; i < indexCount; ++i) {
        DataSetFileIndex ix;
        ix.name = r.text();
        for (QStringList *list : {&ix.fields, &ix.descFields}) {
            const quint32 n = r.count(4, QStringLiteral("索引欄位數"));
            list->reserve(n);
            for (quint32 k = 0; k < n; ++k)
                list->append(r.text());
        }
        content.indexes.append(std::move(ix));
    }

    try {
        checkLayout(content.fields, content.indexes);
    } catch (const FormatError &e) {
        fail(QStringLiteral("檔案已損壞：") + e.detail);
    }

    const qsizetype bitmapBytes = (qsizetype(fieldCount) + 7) / 8;
    const quint32 rowCount = r.count(bitmapBytes, QStringLiteral("資料列數"));
    layout(content);
    // One set of value slots for every row: nothing is allocated for a null or a number.
    std::vector<quint64> numbers(fieldCount);
    std::vector<QString> texts(fieldCount);
    // The null flags copied out of the reader's window, which moves on as the values are read.
    std::vector<uchar> flags(static_cast<size_t>(bitmapBytes));
    const uchar *nulls = flags.data();
    DataSetFileRow view;
    for (quint32 row = 0; row < rowCount; ++row) {
        const qsizetype bitmapAt = r.pos();
        std::memcpy(flags.data(), r.raw(bitmapBytes), size_t(bitmapBytes));
        if (fieldCount % 8 != 0 && (nulls[bitmapBytes - 1] >> (fieldCount % 8)) != 0)
            damaged(QStringLiteral("第 %1 列的空值標記不合理").arg(row + 1), bitmapAt);
        for (quint32 i = 0; i < fieldCount; ++i) {
            if (nulls[i / 8] & (1u << (i % 8)))
                continue;
            switch (content.fields[i].kind) {
            case FieldKind::Integer: numbers[i] = static_cast<quint32>(r.i32()); break;
            case FieldKind::Float: numbers[i] = std::bit_cast<quint64>(r.f64()); break;
            case FieldKind::Text: r.text(texts[i]); break;
            case FieldKind::LargeInt:
            case FieldKind::Boolean: break; // refused when the layout is read
            }
        }
        DataSetFileRowReader::set(view, nulls, numbers, texts);
        rowSink(view);
    }

    // A newer minor version may add data after the rows that this reader does not know.
    if (r.remaining() != 0 && minor <= kMinor)
        damaged(QStringLiteral("資料之後還有 %1 位元組多餘的資料").arg(r.remaining()), r.pos());
}

void decodeRows(const QByteArray &bytes, const LayoutSink &layout, const RowSink &rowSink)
{
    const quint16 minor = checkHeader(bytes.left(kHeaderSize), bytes.size());
    const qsizetype crcAt = bytes.size() - kCrcSize;
    const quint32 stored = qFromLittleEndian<quint32>(bytes.constData() + crcAt);
    if (stored != crc32(bytes.constData(), crcAt))
        fail(QStringLiteral("檔案已損壞：檢查碼不符。"));
    Reader r(bytes, kHeaderSize, crcAt);
    decodeBody(r, minor, layout, rowSink);
}

// A file a window at a time: refused from its first bytes when foreign or cut, read through
// once for its checksum before any row is given, and read again for the rows (a change made
// in between found by the checksum of that second reading).
void decodeFile(RegularFile &file, const LayoutSink &layout, const RowSink &rowSink)
{
    const QByteArray head = file.read(kHeaderSize);
    const quint16 minor = checkHeader(head, file.size());
    const qsizetype crcAt = qsizetype(file.size()) - kCrcSize;
    Reader(file, head, crcAt).checkFileChecksum();
    file.rewind();
    if (file.read(kHeaderSize) != head)
        fail(QStringLiteral("檔案已損壞：檢查碼不符。"));
    Reader r(file, head, crcAt);
    decodeBody(r, minor, layout, rowSink);
    r.checkFileChecksum();
}

} // namespace

// Puts each row's null bitmap, then its values, checking each value against its field.
class DataSetFileRowSaver
{
public:
    // One writer serves all rows. For each row the callback must supply one value or null per
    // field, in field order; begin() makes room for the bitmap and end() checks that none is
    // missing.
    static void write(QByteArray &bytes, const QVector<DataSetFileField> &fields, qsizetype rowCount,
                      const std::function<void(qsizetype row, DataSetFileRowWriter &writer)> &writeRow)
    {
        DataSetFileRowWriter writer(bytes, fields);
        for (qsizetype row = 0; row < rowCount; ++row) {
            writer.begin(row);
            writeRow(row, writer);
            writer.end();
        }
    }
};

void DataSetFileRowWriter::begin(qsizetype row)
{
    m_row = row;
    m_field = 0;
    // Kept as an offset because the buffer may move as values are appended. The bitmap starts as
    // zeros, meaning no nulls, and null() sets its bits later.
    m_nullsAt = m_bytes.size();
    m_bytes.append((m_fields.size() + 7) / 8, '\0');
}

void DataSetFileRowWriter::end()
{
    // Catches too few values; one too many has already been refused by next() or null().
    if (m_field != m_fields.size())
        fail(QStringLiteral("第 %1 列有 %2 個值，但資料集有 %3 個欄位。").arg(m_row + 1).arg(m_field).arg(m_fields.size()));
}

// Checks that the current field exists and has the given kind, then steps to the next field. A
// mismatch throws before the value adds any bytes.
int DataSetFileRowWriter::next(FieldKind kind)
{
    if (m_field >= m_fields.size())
        fail(QStringLiteral("第 %1 列有 %2 個值，但資料集有 %3 個欄位。")
                 .arg(m_row + 1)
                 .arg(m_field + 1)
                 .arg(m_fields.size()));
    const DataSetFileField &f = m_fields[m_field];
    if (kind != f.kind)
        fail(QStringLiteral("第 %1 列的欄位「%2」應為%3，卻是 %4。").arg(m_row + 1).arg(f.name, kindName(f.kind), kindName(kind)));
    return m_field++;
}

void DataSetFileRowWriter::null()
{
    // Past the last field next() throws at its first test, so the kind passed here does not
    // matter.
    if (m_field >= m_fields.size())
        next(FieldKind::Text); // fails: one value too many
    // Bit order as decodeRows() reads it: the third field sets 0x04 in the first byte, the ninth
    // sets 0x01 in the second. No value bytes are written.
    char &bits = m_bytes[m_nullsAt + m_field / 8];
    bits = char(uchar(bits) | (1u << (m_field % 8)));
    ++m_field;
}

void DataSetFileRowWriter::integer(qint32 value)
{
    next(FieldKind::Integer);
    const qint32 le = qToLittleEndian(value);
    m_bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void DataSetFileRowWriter::floating(double value)
{
    next(FieldKind::Float);
    // The bits are stored unchanged, so negative zero, infinities and NaN come back as they were.
    const quint64 le = qToLittleEndian(std::bit_cast<quint64>(value));
    m_bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void DataSetFileRowWriter::text(const QString &value)
{
    next(FieldKind::Text);
    appendText(m_bytes, value);
}

namespace {

using RowSource = std::function<void(qsizetype row, DataSetFileRowWriter &writer)>;

// The file: `layout`'s fields and indexes, then `rowCount` rows from `writeRow`.
QByteArray encode(const DataSetFileContent &layout, qsizetype rowCount, const RowSource &writeRow)
{
    const DataSetFileContent &content = layout;
    // Done before anything is written, so the casts of kind and width below act on values already
    // known to fit.
    checkLayout(content.fields, content.indexes);
    Writer w;
    w.bytes.append(kMagic, sizeof kMagic);
    w.u16(kMajor);
    w.u16(kMinor);
    w.u64(0); // the file length, filled in at the end

    w.count(content.fields.size(), QStringLiteral("欄位"));
    for (const DataSetFileField &f : content.fields) {
        w.text(f.name);
        w.u8(quint8(f.kind));
        w.u32(quint32(f.size));
    }
    w.count(content.indexes.size(), QStringLiteral("索引"));
    for (const DataSetFileIndex &ix : content.indexes) {
        w.text(ix.name);
        w.count(ix.fields.size(), QStringLiteral("索引欄位"));
        for (const QString &name : ix.fields)
            w.text(name);
        w.count(ix.descFields.size(), QStringLiteral("索引欄位"));
        for (const QString &name : ix.descFields)
            w.text(name);
    }

    // The count goes in before the rows exist, so it rests on the row saver calling `writeRow`
    // exactly this many times.
    w.count(rowCount, QStringLiteral("資料列"));
    DataSetFileRowSaver::write(w.bytes, content.fields, rowCount, writeRow);

    // The checksum is not in the buffer yet, so its 4 bytes are added: 100 bytes so far give a
    // length of 104. The length must be in place before the checksum is computed, because the
    // checksum covers it.
    const quint64 length = qToLittleEndian(quint64(w.bytes.size() + kCrcSize));
    std::memcpy(w.bytes.data() + 12, &length, sizeof length);
    w.u32(crc32(w.bytes.constData(), w.bytes.size()));
    return std::move(w.bytes);
}

// Feeds rows held as variants to the row-by-row encoder above, so both ways of saving produce the
// same format.
QByteArray encode(const DataSetFileContent &content)
{
    const qsizetype fieldCount = content.fields.size();
    return encode(content, content.rows.size(), [&](qsizetype row, DataSetFileRowWriter &writer) {
        const QVector<QVariant> &values = content.rows[row];
        // Checked before the loop, which indexes the values by field number.
        if (values.size() != fieldCount)
            fail(QStringLiteral("第 %1 列有 %2 個值，但資料集有 %3 個欄位。")
                     .arg(row + 1)
                     .arg(values.size())
                     .arg(fieldCount));
        for (qsizetype i = 0; i < fieldCount; ++i) {
            const QVariant &v = values[i];
            if (v.isNull()) {
                writer.null();
                continue;
            }
            const DataSetFileField &f = content.fields[i];
            // The variant's type must match exactly; a 64-bit integer in an Integer field is
            // refused, not converted, so no value is silently narrowed. The last branch means
            // Text, as checkLayout() has left no other kind.
            const int expected = f.kind == FieldKind::Integer ? QMetaType::Int
                                 : f.kind == FieldKind::Float ? QMetaType::Double
                                                                  : QMetaType::QString;
            if (v.metaType().id() != expected)
                fail(QStringLiteral("第 %1 列的欄位「%2」應為%3，卻是 %4。")
                         .arg(row + 1)
                         .arg(f.name, kindName(f.kind), QString::fromLatin1(v.typeName())));
            switch (f.kind) {
            case FieldKind::Integer: writer.integer(v.toInt()); break;
            case FieldKind::Float: writer.floating(v.toDouble()); break;
            case FieldKind::Text: writer.text(v.toString()); break;
            case FieldKind::LargeInt:
            case FieldKind::Boolean: break; // refused before a byte is written
            }
        }
    });
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void loadFailed(const QString &path, const QString &detail)
{
    throw DatabaseError(QStringLiteral("無法讀取資料集檔案「%1」：%2").arg(shown(path), detail));
}

[[noreturn]] void saveFailed(const QString &path, const QString &detail)
{
    throw DatabaseError(QStringLiteral("無法儲存資料集檔案「%1」：%2").arg(shown(path), detail));
}

} // namespace

// FormatError is local to these helpers and callers cannot name it, so it is turned into a
// DatabaseError here. There is no path to mention, unlike in the functions that save to a file.
QByteArray encodeDataSetFile(const DataSetFileContent &content)
{
    try {
        return encode(content);
    } catch (const FormatError &e) {
        throw DatabaseError(QStringLiteral("無法儲存資料集：") + e.detail);
    }
}

DataSetFileContent decodeDataSetFile(const QByteArray &bytes)
{
    try {
        return gathered([&](const LayoutSink &layout, const RowSink &row) { decodeRows(bytes, layout, row); });
    } catch (const FormatError &e) {
        throw DatabaseError(QStringLiteral("無法讀取資料集：") + e.detail);
    }
}

namespace {

// The file written beside the target and renamed over it only when complete, so an existing
// file is either replaced whole or left as it was.
void saveEncoded(const QString &path, const std::function<QByteArray()> &encodeFile)
{
    // The whole file is built in memory first, so a dataset that cannot be encoded fails before
    // the target is touched.
    QByteArray bytes;
    try {
        bytes = encodeFile();
    } catch (const FormatError &e) {
        saveFailed(path, e.detail);
    }
    writeFileReplacing(path, bytes, QStringLiteral("資料集檔案"));
}

} // namespace

void saveDataSetFile(const QString &path, const DataSetFileContent &content)
{
    saveEncoded(path, [&] { return encode(content); });
}

// Takes only the fields and indexes from `layout`; its rows are ignored. The callback is asked for
// rows 0 to rowCount - 1 in order, so the caller need not hold them all as variants.
void saveDataSetFile(const QString &path, const DataSetFileContent &layout, qsizetype rowCount,
                     const std::function<void(qsizetype row, DataSetFileRowWriter &writer)> &writeRow)
{
    saveEncoded(path, [&] { return encode(layout, rowCount, writeRow); });
}

namespace {

// Only a regular file of a bounded size: a FIFO or /dev/zero would never end.
void readFile(const QString &path, const LayoutSink &layout, const RowSink &row)
{
    RegularFile file(path, fileLimit::dataSet, QStringLiteral("資料集檔案"));
    try {
        decodeFile(file, layout, row);
    } catch (const FormatError &e) {
        loadFailed(path, e.detail);
    }
}

} // namespace

DataSetFileContent loadDataSetFile(const QString &path)
{
    return gathered([&](const LayoutSink &layout, const RowSink &row) { readFile(path, layout, row); });
}

void readDataSetFile(const QString &path, const LayoutSink &layout, const RowSink &row)
{
    readFile(path, layout, row);
}

// The same for bytes already in memory; the message therefore names no file.
void readDataSetFile(const QByteArray &bytes, const LayoutSink &layout, const RowSink &row)
{
    try {
        decodeRows(bytes, layout, row);
    } catch (const FormatError &e) {
        throw DatabaseError(QStringLiteral("無法讀取資料集：") + e.detail);
    }
}

void testsupport::setDataSetFileWindow(qsizetype bytes)
{
    windowBytes = bytes > 0 ? bytes : kWindow;
}

// Makes altered bytes pass the length and checksum tests again, so that a test can reach the
// checks behind them. The length is written first because the checksum covers it; data too short
// for a header and a checksum is left alone.
void testsupport::sealDataSetFile(QByteArray &bytes)
{
    if (bytes.size() < kHeaderSize + kCrcSize)
        return;
    const quint64 length = qToLittleEndian(quint64(bytes.size()));
    std::memcpy(bytes.data() + 12, &length, sizeof length);
    const quint32 crc = qToLittleEndian(crc32(bytes.constData(), bytes.size() - kCrcSize));
    std::memcpy(bytes.data() + bytes.size() - kCrcSize, &crc, sizeof crc);
}

} // namespace prodmaster::access
