// The arithmetic of bills of materials without a window: the cost rounding checked against a
// decimal oracle of its own over a generated table, and the keys of inserted lines.
#include "bom/BomArithmetic.h"

#include <QTest>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

using namespace prodmaster::bom;

namespace {

// The oracle works on the exact decimal expansion of the double (glibc prints it digit for
// digit): round to digits + 4 decimals with ties to even, then to `digits` decimals with
// halves away from zero. Returns the result as decimal text.
QString decimalOracle(double x, int digits)
{
    static char buffer[1400];
    std::snprintf(buffer, sizeof buffer, "%.1100f", x);
    std::string s(buffer);
    const bool negative = s[0] == '-';
    if (negative)
        s.erase(0, 1);
    const size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    const std::string fraction = s.substr(point + 1);
    const int keep = digits + 4;

    // n = |x| to `keep` decimals, truncated; the rest decides the rounding.
    __int128 n = 0;
    for (char c : whole + fraction.substr(0, size_t(keep)))
        n = n * 10 + (c - '0');
    const std::string rest = fraction.substr(size_t(keep));
    const bool restHalf = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    if (rest[0] > '5' || (rest[0] == '5' && !restHalf) || (restHalf && n % 2 != 0))
        n += 1;

    // Halves away from zero (the magnitude rounds up on 5000 and more).
    __int128 q = n / 10000;
    if (n % 10000 >= 5000)
        q += 1;

    std::string digitsText;
    for (__int128 v = q; v > 0; v /= 10)
        digitsText.insert(digitsText.begin(), char('0' + int(v % 10)));
    while (int(digitsText.size()) <= digits)
        digitsText.insert(digitsText.begin(), '0');
    if (digits > 0)
        digitsText.insert(digitsText.size() - size_t(digits), ".");
    if (negative && q != 0)
        digitsText.insert(digitsText.begin(), '-');
    return QString::fromStdString(digitsText);
}

// The values the cost is rounded from: decimals of every length, the halves at one and at
// five decimals, and the doubles right next to them, both signs.
QList<double> generatedValues()
{
    QList<double> values{0.15, 1.25, 2.35, -2.45, 2.449996, 2.44996, 0.0, 0.05, -0.05, 115.0, 7.5, 6.25};
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<long long> whole(-10000000, 10000000);
    std::uniform_int_distribution<int> places(0, 8);
    for (int i = 0; i < 3000; ++i)
        values << double(whole(random)) / std::pow(10.0, places(random));
    std::uniform_int_distribution<long long> small(-200000, 200000);
    for (int i = 0; i < 1500; ++i) {
        const double half = (double(small(random)) * 10 + 5) / 100;             // n.n5
        const double tiny = (double(small(random)) * 10 + 5) / 1000000;          // n.nnnnn5
        const double nearHalf = (double(small(random)) * 100000 + 49996) / 1000000; // n.n49996
        values << half << std::nextafter(half, 0.0) << std::nextafter(half, half * 2) << tiny << nearHalf;
    }
    return values;
}

} // namespace

class TestBomArithmetic : public QObject
{
    Q_OBJECT

private slots:
    void roundDigitsExamples_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("0.15") << 0.15 << 0.2;
        QTest::newRow("1.25") << 1.25 << 1.3;
        QTest::newRow("2.35") << 2.35 << 2.4;
        QTest::newRow("-2.45") << -2.45 << -2.5;
        QTest::newRow("2.449996 is 2.45000 first") << 2.449996 << 2.5;
        QTest::newRow("2.44996 stays below") << 2.44996 << 2.4;
        QTest::newRow("115") << 115.0 << 115.0;
        QTest::newRow("-0.04 is no negative zero") << -0.04 << 0.0;
    }
    void roundDigitsExamples()
    {
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(RoundDigits(x, 1), expected);
        QVERIFY(!std::signbit(RoundDigits(x, 1)) || expected < 0);
    }

    void roundDigitsMatchesDecimalOracle_data()
    {
        QTest::addColumn<int>("digits");
        QTest::newRow("one decimal, as costs are rounded") << 1;
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
    }
    void roundDigitsMatchesDecimalOracle()
    {
        QFETCH(int, digits);
        const QList<double> values = generatedValues();
        QVERIFY(values.size() >= 1000);
        QStringList wrong;
        for (double x : values) {
            const QString expected = decimalOracle(x, digits);
            const double got = RoundDigits(x, digits);
            if (got != expected.toDouble())
                wrong << QStringLiteral("%1 -> %2, oracle %3").arg(QString::number(x, 'g', 17), QString::number(got, 'g', 17), expected);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 differ, first: %3")
                                                 .arg(wrong.size()).arg(values.size()).arg(wrong.mid(0, 5).join(u"; "))));
    }

    void keyBeforeLine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("milliseconds less one") << "250314-093005 042" << "250314-093005 041";
        QTest::newRow("000 gives -001") << "250314-093005 000" << "250314-093005 -001";
        QTest::newRow("-001 gives -001 again (-00 reads as 0)") << "250314-093005 -001" << "250314-093005 -001";
        QTest::newRow("no blank: the first three characters") << "250314-093005" << " 249";
        QTest::newRow("not a number counts as 1") << "250314-093005 abc" << "250314-093005 000";
        QTest::newRow("empty: the current time") << "" << "261216-153005 042";
    }
    void keyBeforeLine()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 12, 16), QTime(15, 30, 5, 42));
        QCOMPARE(keyBefore(key, now), expected);
    }

    void lineKeyFormat() { QCOMPARE(lineKey(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5, 42))), QStringLiteral("250314-093005 042")); }
};

QTEST_APPLESS_MAIN(TestBomArithmetic)
#include "tst_bomarithmetic.moc"
