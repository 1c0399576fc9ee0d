/*
 * Times the opening of a search result of 1000 rows, once through the client dataset chain and
 * once straight through RawDatabase, for a large and a small category. openOurs and openRaw build
 * the same statement from searchFor, start the clock after the setup and throw unless they get
 * exactly 1000 rows. searchSection warms both paths up, repeats them in turn and prints the
 * medians with a verdict.
 */
#include "SearchOpen.h"

#include "access/ClientDataSet.h"
#include "access/DataSetProvider.h"
#include "access/SqlDataSet.h"
#include "access/SqlText.h"
#include "BenchDatabase.h"
#include "Measure.h"
#include "RawFetch.h"
#include "search/SearchStatement.h"

#include <QFile>
#include <QLocale>

#include <cstdio>
#include <stdexcept>

using namespace prodmaster::access;
using namespace prodmaster::search;

namespace bench {

namespace {

constexpr int packet = 1000;

// What the dialog runs for a column list of every product column, the conditions "category
// exactly" and "name contains nothing" (every product with a name).
SearchStatement searchFor(const QString &category)
{
    return buildSearchStatement(QStringLiteral("*"), QStringLiteral("PRODUCT"),
                                {{QStringLiteral("WHERE"), QStringLiteral("PD_ITEMID"), QStringLiteral(" = "), category},
                                 {QStringLiteral("AND"), QStringLiteral("PROD_NAME"), QStringLiteral(" like "), QStringLiteral("%%")}});
}

// The dialog's result chain: no fields of its own, the client's command text, packets of 1000.
double openOurs(Connection &c, const QString &category)
{
    const SearchStatement s = searchFor(category);
    SqlDataSet sql(c);
    DataSetProvider provider(sql);
    ClientDataSet query(QStringLiteral("CDS_Query"));
    query.setProvider(&provider);
    query.packetRecords = packet;
    query.readOnly = true;
    query.commandText = s.text();
    // Names and values are parallel lists, paired by index.
    for (int i = 0; i < s.paramNames.size(); ++i)
        query.setParam(s.paramNames[i], s.paramValues[i]);
    const Stopwatch watch;
    query.open();
    const double t = watch.seconds();
    // Exactly one packet is expected, so a category with fewer than 1000 matching products throws
    // too.
    if (query.recordCount() != packet)
        throw std::runtime_error("the search's first packet holds 1000 rows");
    return t;
}

double openRaw(RawDatabase &raw, const QString &category)
{
    const SearchStatement s = searchFor(category);
    // The raw call binds by position, so the named parameters are rewritten first, outside the
    // timed span.
    const std::string sql = parseNamedParameters(s.text()).text.toStdString();
    std::vector<std::string> params;
    for (const QVariant &v : s.paramValues)
        params.push_back(v.toString().toStdString()); // ASCII: the same bytes in Big5
    const Stopwatch watch;
    // The time also covers the transaction, the prepare, and closing and committing after the last
    // row.
    const int rows = raw.firstRows(sql, params, packet);
    const double t = watch.seconds();
    if (rows != packet)
        throw std::runtime_error("the raw first packet holds 1000 rows");
    return t;
}

} // namespace

void searchSection(Connection &c, const QString &database, int repeat)
{
    RawDatabase raw(QFile::encodeName(database).toStdString(), benchUser.toStdString());
    openOurs(c, largeCategory); // warm-up, not counted
    openOurs(c, smallCategory);
    openRaw(raw, largeCategory);
    openRaw(raw, smallCategory);
    std::vector<double> large, small, rawLarge, rawSmall;
    // All four run in each round, so a busy moment of the machine falls on all alike.
    for (int i = 0; i < repeat; ++i) {
        large.push_back(openOurs(c, largeCategory));
        small.push_back(openOurs(c, smallCategory));
        rawLarge.push_back(openRaw(raw, largeCategory));
        rawSmall.push_back(openRaw(raw, smallCategory));
    }
    const double l = median(large), s = median(small), rl = median(rawLarge), rs = median(rawSmall);
    const std::string big = QLocale(QLocale::English).toString(largeRows).toStdString();
    const std::string few = QLocale(QLocale::English).toString(smallRows).toStdString();
    // printf turns %%%% into %%, the pattern as the statement has it. Medians of 11 ms and 10 ms
    // give 1.10 and meet the goal; 13 ms against 10 ms gives 1.30 and does not.
    std::printf("search dialog query, open with the first packet of 1000 (category = :V1 AND name like '%%%%'): "
                "%s-row category ours %s, raw %s | %s-row category ours %s, raw %s | ours large/small %s%s\n",
                big.c_str(), ms(l).c_str(), ms(rl).c_str(), few.c_str(), ms(s).c_str(), ms(rs).c_str(),
                fixed(l / s, 2).c_str(), verdict(l <= 1.2 * s, "<= 1.20").c_str());
}

} // namespace bench
