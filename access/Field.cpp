/*
 * Reads and writes one field's value and turns numbers into text. A field stores no value of its
 * own: reads and setValue() go through the dataset, and the typed getters convert the QVariant
 * that comes back. Floats become text in formatNumber(), which works on decimal digits:
 * plainDecimal() spells the double out and, when there is a format, roundDecimal() rounds that
 * string before zeros and commas are settled.
 */
#include "access/Field.h"
#include "access/ClientDataSet.h"

#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace prodmaster::access {

Field::Field(ClientDataSet &dataSet, QString name, FieldKind kind, int size)
    : m_dataSet(dataSet), m_name(std::move(name)), m_kind(kind), m_size(size), m_declaredSize(size)
{
}

bool Field::isNull() const { return value().isNull(); }
QVariant Field::value() const { return m_dataSet.fieldValue(*this); }
QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull())
        return QString();
    // No format is passed, so displayFormat does not affect this text; displayText() applies it.
    if (m_kind == FieldKind::Float)
        return formatNumber(v.toDouble(), QString());
    return v.toString();
}
// Null reads as 0 here and in the integer getters; isNull() tells the two apart.
double Field::asFloat() const { return value().toDouble(); }
qint32 Field::asInteger() const
{
    const QVariant v = value();
    // Rounds a Float half away from zero: 2.5 gives 3 and -2.5 gives -3.
    return m_kind == FieldKind::Float ? static_cast<qint32>(std::lround(v.toDouble())) : v.toInt();
}
qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    return m_kind == FieldKind::Float ? std::llround(v.toDouble()) : v.toLongLong();
}
QVariant Field::oldValue() const { return m_dataSet.oldFieldValue(*this); }

QString Field::displayText() const
{
    const QVariant v = value();
    if (v.isNull())
        return QString();
    // LargeInt stays out of this branch, so its displayFormat has no effect; a double holds every
    // whole number exactly only up to 2^53.
    if (m_kind == FieldKind::Float || (m_kind == FieldKind::Integer && !displayFormat.isEmpty()))
        return formatNumber(v.toDouble(), displayFormat);
    return v.toString();
}

void Field::setValue(const QVariant &value) { m_dataSet.setFieldValue(*this, value); }
void Field::setAsString(const QString &text) { setValue(text); }

QString Field::kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return QStringLiteral("String");
    case FieldKind::Integer:
        return QStringLiteral("Integer");
    case FieldKind::Float:
        return QStringLiteral("Float");
    case FieldKind::LargeInt:
        return QStringLiteral("LargeInt");
    case FieldKind::Boolean:
        return QStringLiteral("Boolean");
    }
    return QString();
}

namespace {

// Rounds a decimal digit string (no sign, with a point) to `decimals` places, halves away
// from zero.
QString roundDecimal(const QString &plain, int decimals)
{
    const qsizetype point = plain.indexOf(u'.');
    QString intPart = point < 0 ? plain : plain.left(point);
    QString frac = point < 0 ? QString() : plain.mid(point + 1);
    if (frac.size() <= decimals)
        return intPart + (decimals > 0 ? u'.' + frac.leftJustified(decimals, u'0') : QString());
    // The first dropped digit alone decides. For 2.675 to 2 places it is 5, so 267 becomes 268 and
    // the result 2.68, although the double itself lies slightly below 2.675.
    const bool up = frac[decimals] >= u'5';
    QString digits = intPart + frac.left(decimals);
    if (up) {
        qsizetype i = digits.size() - 1;
        while (i >= 0) {
            if (digits[i] == u'9') {
                digits[i] = u'0';
                --i;
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        // Every digit was a 9: 9.995 to 2 places turns 999 into 000, then 1000, which is split
        // below as 10.00.
        if (i < 0) {
            digits.prepend(u'1');
            intPart.prepend(u'0'); // one more integer digit
        }
    }
    const qsizetype intLen = digits.size() - decimals;
    return digits.left(intLen) + (decimals > 0 ? u'.' + digits.mid(intLen) : QString());
}

// The shortest decimal text that reads back as v, without exponent.
QString plainDecimal(double v)
{
    // The shortest digits that read back as v (at most 17), written out without an exponent:
    // 1e308 is a one and 308 zeros, not the double's exact binary value in decimal.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (res.ec != std::errc())
        return QString::number(v, 'g', 17); // cannot happen for a finite double
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus after the e is skipped.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
    // digits d1 d2 ... dn stand for d1.d2...dn x 10^exponent
    const int point = exponent + 1; // digits before the decimal point
    // 1.25e-03 has digits 125 and point -2, giving 0.00125; 1.2345e+03 has point 4, giving 1234.5;
    // 1e+20 has point 21, giving a one and 20 zeros.
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + '.' + digits.substr(static_cast<size_t>(point));
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace

QString formatNumber(double value, const QString &format)
{
    if (std::isnan(value) || std::isinf(value))
        return QString::number(value);
    const bool negative = std::signbit(value) && value != 0.0;
    const QString plain = plainDecimal(std::fabs(value));
    if (format.isEmpty()) {
        // Up to 15 significant digits, as a plain number, when that reads back as the same
        // value; otherwise the shortest text that does: what is shown is what is stored.
        const QString g = QString::number(std::fabs(value), 'g', 15);
        // 0.1 + 0.2 gives 0.3 at 15 digits, which reads back as another double, so
        // 0.30000000000000004 from plain is used. An exponent, as in 1e+20, rules g out too.
        const bool roundTrips = !g.contains(u'e') && QLocale::c().toDouble(g) == std::fabs(value);
        const QString &s = roundTrips ? g : plain;
        return negative ? u'-' + s : s;
    }
    const qsizetype point = format.indexOf(u'.');
    const QString intFmt = point < 0 ? format : format.left(point);
    const QString fracFmt = point < 0 ? QString() : format.mid(point + 1);
    // 0.0# allows two decimals and forces one, so 2.5 is first padded to 2.50 and then cut back to
    // 2.5.
    const int maxDecimals = static_cast<int>(fracFmt.count(u'0') + fracFmt.count(u'#'));
    const int minDecimals = static_cast<int>(fracFmt.count(u'0'));
    const int minInt = static_cast<int>(intFmt.count(u'0'));
    const bool thousands = intFmt.contains(u',');

    QString rounded = roundDecimal(plain, maxDecimals);
    QString intPart = rounded.section(u'.', 0, 0);
    QString frac = rounded.contains(u'.') ? rounded.section(u'.', 1) : QString();
    while (frac.size() > minDecimals && frac.endsWith(u'0'))
        frac.chop(1);
    static const QRegularExpression leadingZeros(QStringLiteral("^0+")); // compiled once: every shown number comes here
    // Drops even a lone 0, so that the format decides: 0.5 shows as .50 with #.00 and as 0.50 with
    // 0.00.
    intPart.remove(leadingZeros);
    if (intPart.size() < minInt)
        intPart = intPart.rightJustified(minInt, u'0');
    // Works from the right, so that an inserted comma does not shift the places still to come:
    // 1234567 becomes 1234,567 and then 1,234,567.
    if (thousands)
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, u',');
    QString out = intPart + (frac.isEmpty() ? QString() : u'.' + frac);
    if (out.isEmpty())
        out = QStringLiteral("0");
    static const QRegularExpression nonZeroDigit(QStringLiteral("[1-9]"));
    // Tested on the finished text, after rounding: -0.001 with 0.00 shows as 0.00, without a minus
    // sign.
    const bool allZero = !out.contains(nonZeroDigit);
    return negative && !allZero ? u'-' + out : out;
}

} // namespace prodmaster::access
