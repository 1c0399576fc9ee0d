/*
 * Converts a value to what its field kind stores: Big5 bytes, a 32-bit or 64-bit integer, a double
 * or a boolean, with an invalid QVariant standing for null. storedFrom() settles nulls and blank
 * input first, then converts by kind; both integer kinds go through wholeNumber(), which differs
 * between them only in its range. A value the field cannot hold ends in a DatabaseError that names
 * the field by its label. Text alone may be shortened to fit, and only when the caller has not set
 * refuseLonger.
 */
#include "access/internal/ClientDataSetParts.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"

#include <QLocale>

#include <climits>
#include <cmath>

namespace prodmaster::access {

namespace {

[[noreturn]] void outOfRange(const QString &label, const QString &value, const QString &range)
{
    throw DatabaseError(QStringLiteral("「%1」超出%2可存放的範圍（%3）。").arg(value, label, range));
}

// A whole number for an integer field of `bits` bits: text is parsed, a double must be finite
// and round into the range; nothing wraps.
qint64 wholeNumber(const QVariant &value, int bits, const QString &label)
{
    const qint64 lo = bits == 32 ? qint64(INT_MIN) : LLONG_MIN;
    const qint64 hi = bits == 32 ? qint64(INT_MAX) : LLONG_MAX;
    const QString range = QStringLiteral("%1 至 %2").arg(lo).arg(hi);
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        bool ok = false;
        const qint64 v = s.toLongLong(&ok);
        if (!ok) {
            // toLongLong() fails both for text that is no number and for one too big for 64 bits.
            // Parsing again as a double tells them apart: "99999999999999999999" is reported as
            // out of range, while "abc", "1.5" and "1e3" are reported as not being integers.
            bool isNumber = false;
            s.toDouble(&isNumber);
            if (isNumber && !s.contains(u'.') && !s.contains(u'e', Qt::CaseInsensitive))
                outOfRange(label, s, range);
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效整數。").arg(s, label));
        }
        // Matters for 32 bits: "3000000000" parses as a 64-bit number but does not fit.
        if (v < lo || v > hi)
            outOfRange(label, s, range);
        return v;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            throw DatabaseError(QStringLiteral("%1不能存放非數值（NaN）。").arg(label));
        // Halves round away from zero, and the range is checked after rounding: for 32 bits,
        // 2147483647.4 is stored as 2147483647, but 2147483647.5 becomes 2147483648 and is
        // refused.
        const double r = std::round(d);
        // 2^63 is the first double past the 64-bit range; every double below it converts.
        if (!(r >= double(lo) && r < (bits == 32 ? double(hi) + 1 : 9223372036854775808.0)))
            outOfRange(label, QString::number(d, 'g', 17), range);
        return static_cast<qint64>(r);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt: {
        const quint64 v = value.toULongLong();
        // Compared while still unsigned, since a value above the signed 64-bit maximum would turn
        // negative in the cast below.
        if (v > quint64(hi))
            outOfRange(label, QString::number(v), range);
        return static_cast<qint64>(v);
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default: {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效整數。").arg(value.toString(), label));
        if (v < lo || v > hi)
            outOfRange(label, QString::number(v), range);
        return v;
    }
    }
}

} // namespace

QVariant storedFrom(FieldKind kind, int size, const QString &label, const QVariant &value, bool refuseLonger)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    const bool isText = value.typeId() == QMetaType::QString;
    // Blank text means no value for numbers and booleans; a text field keeps its spaces.
    if (isText && kind != FieldKind::Text && value.toString().trimmed().isEmpty())
        return QVariant();
    switch (kind) {
    case FieldKind::Text: {
        const QString s = value.toString();
        // Empty text is stored as null, so a text field does not tell the two apart.
        if (s.isEmpty())
            return QVariant();
        QByteArray bytes = big5::encode(s, label);
        // The size counts Big5 bytes, not characters: three Chinese characters take 6. A size of 0
        // or less sets no limit.
        if (size > 0 && bytes.size() > size && refuseLonger)
            throw DatabaseError(big5::tooLongText(label, size, s, bytes.size()), QString(), 0,
                                DatabaseError::Kind::ValueRefused);
        if (size > 0 && bytes.size() > size) {
            bytes = big5::cut(bytes, size);
            // Cutting to nothing would store empty text for what was typed: refuse instead.
            if (bytes.isEmpty())
                throw DatabaseError(QStringLiteral("%1只能存放 %2 個位元組，放不下「%3」。")
                                        .arg(label)
                                        .arg(size)
                                        .arg(s.left(1)));
        }
        return bytes;
    }
    case FieldKind::Integer:
        // The cast loses nothing, as wholeNumber() has already held the value to 32 bits.
        return static_cast<qint32>(wholeNumber(value, 32, label));
    case FieldKind::LargeInt:
        return static_cast<qint64>(wholeNumber(value, 64, label));
    case FieldKind::Float: {
        double v = 0;
        if (isText) {
            const QString s = value.toString().trimmed();
            bool ok = false;
            // The C locale reads "1.5" the same way whatever the user's regional settings are.
            v = QLocale::c().toDouble(s, &ok);
            if (!ok || !std::isfinite(v))
                throw DatabaseError(QStringLiteral("「%1」不是%2的有效數值。").arg(s, label));
            return v;
        }
        bool ok = false;
        v = value.toDouble(&ok);
        if (!ok)
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效數值。").arg(value.toString(), label));
        // A NaN row could never be found again to update or delete it.
        if (!std::isfinite(v))
            throw DatabaseError(QStringLiteral("%1不能存放非數值（NaN）或無限大。").arg(label));
        return v;
    }
    case FieldKind::Boolean: {
        if (value.typeId() == QMetaType::Bool)
            return value.toBool();
        if (isText) {
            const QString s = value.toString().trimmed();
            if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || s == QStringLiteral("1"))
                return true;
            if (s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0 || s == QStringLiteral("0"))
                return false;
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效是非值。").arg(s, label));
        }
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        // Other numbers are refused rather than taken as true: 2 and -1 both throw.
        if (!ok || (n != 0 && n != 1))
            throw DatabaseError(QStringLiteral("「%1」不是%2的有效是非值。").arg(value.toString(), label));
        return n == 1;
    }
    }
    // A kind without a case above is stored as null.
    return QVariant();
}

} // namespace prodmaster::access
