#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace prodmaster::bom {

// Rounds x to `digits` decimals as the suite's costs are rounded: first to digits + 4
// decimals, ties to even, then to `digits` decimals with halves away from zero. So a value
// that reads as a half in decimal (2.45, 2.449996) rounds away from zero even where its
// binary value lies just below the half.
double RoundDigits(double x, int digits);

// A line's subtotal: cost × quantity ÷ ratio, the product first, in extended precision. An
// empty cost or quantity counts as 0 and an empty ratio as 1; a ratio of 0 gives no subtotal
// (nullopt) rather than an infinity.
std::optional<double> lineSubtotal(const QVariant &cost, const QVariant &quantity, const QVariant &ratio);

// What a line adds to the bill's total: its subtotal as above, computed in double precision
// as the total sums it, or nothing when its cost or quantity is empty or its ratio is 0.
std::optional<double> lineContribution(const QVariant &cost, const QVariant &quantity, const QVariant &ratio);

// x at two decimals as the bill's total shows it ("#0.00": halves away from zero on the
// shortest decimal digits of x) and reads back; computed on the value, so that no figure
// depends on a text that might not round-trip. Not finite: x itself.
double roundToCents(double x);

// The ordering key of a line entered at `time`: "yymmdd-hhnnss zzz".
QString lineKey(const QDateTime &time);

// The key of a line inserted before the line whose key is `key` (empty: `now`'s key): the
// three characters after the first blank (or the first three, when there is no blank) read
// as a number, less one, zero-filled to three digits after one blank.
QString keyBefore(const QString &key, const QDateTime &now);

} // namespace prodmaster::bom
