#include "sheet/Cell.h"
#include "sheet/TextEncoding.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace prodmaster::sheet {

QDate dateOfSerial(double serial)
{
    if (!std::isfinite(serial) || serial < 1 || serial >= 2958466) // 9999-12-31 is 2958465
        return {};
    int days = int(std::floor(serial));
    if (days == 60)
        return {}; // 1900-02-29, a day that never was
    if (days > 60)
        --days;
    return QDate(1899, 12, 31).addDays(days);
}

bool sameAsWritten(double a, double b)
{
    if (a == b)
        return true;
    char x[40], y[40];
    std::snprintf(x, sizeof x, "%.16G", a);
    std::snprintf(y, sizeof y, "%.16G", b);
    return std::strcmp(x, y) == 0;
}

QString encodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Detect: return QStringLiteral("自動判斷");
    case TextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TextEncoding::Big5: return QStringLiteral("Big5");
    }
    return {};
}

} // namespace prodmaster::sheet
