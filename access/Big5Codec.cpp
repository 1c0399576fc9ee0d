/*
 * Converts text between UTF-16 and CP950 bytes through two arrays indexed directly by code, which
 * iconv fills on first use. Encoding, decoding and cutting share these arrays, so they agree on
 * which byte pairs form one character. A pair that the decode array does not know is never treated
 * as a character: its first byte becomes an escape unit, and reading goes on at the next byte.
 * Encoding refuses what has no code, either by returning false or by throwing with the character
 * named.
 */
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"

#include <iconv.h>
#include <array>
#include <memory>

namespace prodmaster::access {

namespace big5 {
namespace {

// Real text does not collide with the escapes: in a proper surrogate pair tryEncode meets the high
// half first and refuses it, so the low half is never mistaken for an escaped byte.
constexpr char16_t kEscapeBase = 0xDC00; // invalid byte b decodes to kEscapeBase + b

bool isLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

struct Tables
{
    std::array<char16_t, 65536> decode{}; // Big5 code -> UTF-16 unit, 0 = not a character
    std::array<quint16, 65536> encode{};  // UTF-16 unit -> Big5 code, 0 = not encodable

    Tables()
    {
        // Naming the byte order keeps iconv from writing a byte order mark, which would break the
        // check for exactly two output bytes.
        iconv_t cd = iconv_open("UTF-16LE", "CP950");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return; // every non-ASCII character will then be refused, never stored wrongly
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (!isTrail(static_cast<unsigned char>(trail)))
                    continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8];
                char *inp = in, *outp = out;
                size_t inLeft = 2, outLeft = sizeof out;
                // Resets the converter, so that a pair refused in the previous round leaves no
                // state behind for this one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // Accepted only when both bytes are consumed and exactly one UTF-16 unit comes
                // out, because a table entry has room for one unit.
                if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0
                    || outp - out != 2)
                    continue;
                // The low byte comes first: 41 53 gives 0x5341, which is 十.
                const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(out[0])
                                                         | (static_cast<unsigned char>(out[1]) << 8));
                // ASCII has its own one-byte path, and the surrogate range must stay free for the
                // escapes.
                if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF))
                    continue;
                const quint16 code = static_cast<quint16>(lead << 8 | trail);
                decode[code] = u;
                // The lowest code wins for now, so 十 gets A2CC here until preferStandardCodes
                // changes it to A451.
                if (encode[u] == 0)
                    encode[u] = code;
            }
        }
        iconv_close(cd);
        preferStandardCodes();
    }

    // A few characters decode from two codes (十 from A2CC and A451, 卅 from A2CE and A4CA).
    // Both still read, but text is written with the code the standard CP950 encoder gives, so
    // that values compare equal with what the rest of the suite stores.
    void preferStandardCodes()
    {
        // Counts how many codes give each character, stopping at 2, since only "more than one"
        // matters and the small counter must not wrap.
        std::array<quint8, 65536> seen{};
        for (int code = 0; code < 65536; ++code)
            if (const char16_t u = decode[code]; u != 0 && seen[u] < 2)
                ++seen[u];
        iconv_t cd = iconv_open("CP950", "UTF-16LE");
        // Without this converter the lowest codes stay in force, and these still decode to the
        // right characters.
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        for (int u = 0x80; u < 65536; ++u) {
            if (seen[u] < 2)
                continue;
            char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
            char out[8];
            char *inp = in, *outp = out;
            size_t inLeft = 2, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outp - out != 2)
                continue;
            const quint16 code = static_cast<quint16>(static_cast<unsigned char>(out[0]) << 8
                                                      | static_cast<unsigned char>(out[1]));
            // Takes the encoder's code only if it decodes to the same character here, so a value
            // written is read back unchanged.
            if (decode[code] == u)
                encode[u] = code;
        }
        iconv_close(cd);
    }
};

const Tables &tables()
{
    // Built by the first caller; C++ makes other threads wait until it is complete. The two arrays
    // take 256 KB, hence the heap rather than the stack.
    static const std::unique_ptr<Tables> t = std::make_unique<Tables>();
    return *t;
}

} // namespace

// Both pointers may be null. *out is written only on success and *bad only on refusal, so a
// caller's previous bytes survive a failure.
bool tryEncode(const QString &text, QByteArray *out, char32_t *bad)
{
    const Tables &t = tables();
    QByteArray result;
    result.reserve(text.size() * 2);
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            result.append(static_cast<char>(u));
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            result.append(static_cast<char>(u - kEscapeBase));
        } else if (const quint16 code = t.encode[u]; code != 0) {
            result.append(static_cast<char>(code >> 8));
            result.append(static_cast<char>(code & 0xFF));
        } else {
            if (bad) {
                char32_t c = u;
                // Joins a surrogate pair, so that the caller is told the whole character and not
                // half of it.
                if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
                    c = QChar::surrogateToUcs4(u, p[i + 1]);
                *bad = c;
            }
            return false;
        }
    }
    if (out)
        *out = std::move(result);
    return true;
}

QByteArray encode(const QString &text, const QString &what)
{
    QByteArray out;
    char32_t bad = 0;
    if (!tryEncode(text, &out, &bad)) {
        const QString ch = QString::fromUcs4(&bad, 1);
        const QString subject = what.isEmpty() ? QStringLiteral("輸入的文字") : what;
        // Passing the three strings to one arg() call fills them in a single pass, so a percent
        // sign in the label is not taken for a place marker. Short codes are padded: E9 becomes
        // 00E9.
        throw DatabaseError(QStringLiteral("%1含有 Big5 無法儲存的字元「%2」(U+%3)，請改用其他字。")
                                .arg(subject, ch, QString::number(bad, 16).toUpper().rightJustified(4, u'0')),
                            QString(), 0, DatabaseError::Kind::ValueRefused);
    }
    return out;
}

QString tooLongText(const QString &what, qsizetype width, const QString &text, qsizetype bytes)
{
    return QStringLiteral("%1只能存放 %2 個位元組，「%3」有 %4 個位元組，請重新輸入。").arg(what).arg(width).arg(text).arg(bytes);
}

// Each round consumes at least one byte and writes one unit, so `size` units always suffice and
// the rest is truncated.
QString decode(const char *data, qsizetype size)
{
    const Tables &t = tables();
    QString result(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    qsizetype n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out[n++] = b;
            continue;
        }
        if (isLead(b) && i + 1 < size) {
            // The trail byte needs no check of its own, since codes with an invalid trail were
            // never filled in and hold 0.
            const char16_t u = t.decode[b << 8 | p[i + 1]];
            if (u != 0) {
                out[n++] = u;
                ++i;
                continue;
            }
        }
        // Only this byte is escaped. A4 20 becomes U+DCA4 followed by a space, so a broken lead
        // byte does not swallow its neighbour.
        out[n++] = static_cast<char16_t>(kEscapeBase + b);
    }
    result.truncate(n);
    return result;
}

// Walks from the start, because a trail byte can look like a lead byte and a boundary cannot be
// told from the middle. For A4 51 A4 51 and width 3, the second character would end at 4, so the
// result is 2.
qsizetype cutLength(const char *data, qsizetype size, qsizetype width)
{
    if (size <= width)
        return size;
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    qsizetype i = 0;
    while (i < size) {
        qsizetype step = 1;
        if (p[i] >= 0x80 && isLead(p[i]) && i + 1 < size && t.decode[p[i] << 8 | p[i + 1]] != 0)
            step = 2;
        if (i + step > width)
            break;
        i += step;
    }
    return i;
}

// Counts without looking at the tables: "A十" gives 1 + 2 = 3.
qsizetype byteLength(const QString &text)
{
    qsizetype n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        n += (u < 0x80 || (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF)) ? 1 : 2;
    }
    return n;
}

} // namespace big5

} // namespace prodmaster::access
