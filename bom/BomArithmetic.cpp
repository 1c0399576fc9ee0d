#include "bom/BomArithmetic.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace prodmaster::bom {

namespace {

// v ÷ d (d > 0) to the nearest integer, ties to the even one.
std::int64_t divideTiesToEven(std::int64_t v, std::int64_t d)
{
    std::int64_t q = v / d;
    const std::int64_t r = v % d; // same sign as v
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    const std::int64_t away = v < 0 ? -1 : 1;
    if (twice > d || (twice == d && q % 2 != 0))
        q += away;
    return q;
}

// x × s to the nearest integer, ties to even, as if the product were exact: the double
// product may itself have been rounded onto a half (or off one), which fma's exact residual
// tells apart.
std::int64_t scaledTiesToEven(double x, double s)
{
    const double p = x * s;
    const double residual = std::fma(x, s, -p); // exact: x × s = p + residual
    const double floor = std::floor(p);
    const double fraction = p - floor; // exact below 2^52
    std::int64_t v = static_cast<std::int64_t>(floor);
    if (fraction > 0.5)
        return v + 1;
    if (fraction < 0.5)
        return v; // |residual| is below half a unit of p: it cannot reach the half
    if (residual > 0)
        return v + 1;
    if (residual < 0)
        return v;
    return v % 2 == 0 ? v : v + 1;
}

bool usable(const QVariant &v) { return !v.isNull() && v.isValid(); }

} // namespace

double RoundDigits(double x, int digits)
{
    const std::int64_t sign = x < 0 ? -1 : 1;
    std::int64_t scale = 10000;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // Beyond 2^62 the scaled value has no decimals left to round (and would not fit).
    if (!std::isfinite(x) || std::fabs(x) * static_cast<double>(scale) >= 4.6e18)
        return x;
    std::int64_t v = scaledTiesToEven(x, static_cast<double>(scale));
    const std::int64_t q = divideTiesToEven(v, 10000);
    if (v - q * 10000 == sign * 5000)
        v += sign * 100; // exactly a half at digits + 4 decimals: away from zero
    v = divideTiesToEven(v, 10000) * 10000;
    return static_cast<double>(v) / static_cast<double>(scale);
}

std::optional<double> lineSubtotal(const QVariant &cost, const QVariant &quantity, const QVariant &ratio)
{
    const long double c = usable(cost) ? cost.toDouble() : 0.0;
    const long double q = usable(quantity) ? quantity.toDouble() : 0.0;
    const long double r = usable(ratio) ? ratio.toDouble() : 1.0;
    if (r == 0)
        return std::nullopt;
    return static_cast<double>(c * q / r);
}

std::optional<double> lineContribution(const QVariant &cost, const QVariant &quantity, const QVariant &ratio)
{
    if (!usable(cost) || !usable(quantity))
        return std::nullopt;
    const double r = usable(ratio) ? ratio.toDouble() : 1.0;
    if (r == 0)
        return std::nullopt;
    return quantity.toDouble() * cost.toDouble() / r;
}

double roundToCents(double x)
{
    if (!std::isfinite(x))
        return x;
    // The shortest digits that read back as x, written out in full (a double needs at most
    // 309 integer digits or 330 characters for the smallest subnormal).
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
    std::string digits(buf, res.ptr);
    const std::size_t point = digits.find('.');
    if (point == std::string::npos || digits.size() - point - 1 <= 2)
        return x; // two decimals or fewer already: the text reads back as x
    const bool up = digits[point + 3] >= '5';
    digits.resize(point + 3);
    if (up) {
        std::size_t i = digits.size();
        while (i-- > 0) {
            if (digits[i] == '.')
                continue;
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0)
                digits.insert(digits.begin(), '1');
        }
    }
    double value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return std::signbit(x) ? -value : value;
}

QString lineKey(const QDateTime &time) { return time.toString(QStringLiteral("yyMMdd-HHmmss zzz")); }

QString keyBefore(const QString &key, const QDateTime &now)
{
    if (key.isEmpty())
        return lineKey(now);
    const int blank = key.indexOf(u' '); // -1 when there is none
    bool isNumber = false;
    int n = key.mid(blank + 1, 3).trimmed().toInt(&isNumber);
    if (!isNumber)
        n = 1;
    return key.left(std::max(blank, 0)) + u' ' + QString::asprintf("%.3d", n - 1);
}

} // namespace prodmaster::bom
