#pragma once

#include <QByteArray>
#include <QString>

namespace prodmaster::access {

// Text crosses the database boundary as CP950 (Big5) bytes. The tables are built once from
// glibc iconv so that converting a row costs no iconv call.
//
// Bytes that are not valid Big5 (written by some other program) decode to U+DC80..U+DCFF and
// encode back to the same byte, so a value read and written back is never altered.
namespace big5 {

// Encodes text; throws DatabaseError with a Traditional Chinese message naming the first
// character that CP950 cannot hold. `what` names the value (a field label) in that message.
QByteArray encode(const QString &text, const QString &what = QString());
// Returns false (and the offending character) instead of throwing.
bool tryEncode(const QString &text, QByteArray *out, char32_t *bad = nullptr);

QString decode(const char *data, qsizetype size);
inline QString decode(const QByteArray &bytes) { return decode(bytes.constData(), bytes.size()); }

// Length of the prefix of `bytes` that is at most `width` bytes and ends on a character
// boundary (a Chinese character is never split).
qsizetype cutLength(const char *data, qsizetype size, qsizetype width);
inline QByteArray cut(const QByteArray &bytes, qsizetype width)
{
    return bytes.left(cutLength(bytes.constData(), bytes.size(), width));
}

// The refusal of a text longer than a column that may not cut it: `what` (a field label) holds
// only `width` bytes and `text` has `bytes`.
QString tooLongText(const QString &what, qsizetype width, const QString &text, qsizetype bytes);

// Big5 byte length of text (encodable text only; unencodable characters count as 2).
qsizetype byteLength(const QString &text);

} // namespace big5

} // namespace prodmaster::access
