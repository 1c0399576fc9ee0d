// bench_dataset [--db PATH] [--repeat N] [--profile-ours]
//
// Speed and memory of the client dataset on a category of 100,000 products, each figure printed
// on one line with what it is compared with, measured in the same run: the raw client library
// (the floor) and QSqlQueryModel over Qt's InterBase driver (the peer).

#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "BenchDatabase.h"
#include "Measure.h"
#include "OurDataSet.h"
#include "QtPeer.h"
#include "RawFetch.h"
#include "SearchOpen.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSqlQueryModel>

#include <cstdio>
#include <map>
#include <stdexcept>

using namespace prodmaster::access;

using namespace bench;

namespace {

// The category goes in by position, and the rows arrive in PROD_ID order, so putting them in
// PROD_NAME order afterwards is a separate step for RawDatabase::fetch.
const std::string rawSql = "select * from PRODUCT where PD_ITEMID = ? order by PROD_ID";
const QString sortField = QStringLiteral("PROD_NAME");

// Filled once by parse and then only read. A non-empty memoryOf turns the process into the
// measuring child; profileOurs replaces all sections by the fetch and sort alone.
struct Options
{
    QString database;
    QString schema = QStringLiteral(PRODMASTER_SOURCE_DIR "/sql/schema.sql");
    int repeat = 5;
    QString memoryOf; // internal: measure one holder's memory in this (fresh) process
    bool profileOurs = false; // only our fetch and sort, for a profiler
};

// Throws instead of asserting, so the check also holds in builds with NDEBUG; main prints the text
// and returns 1.
void expect(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(std::string("check failed: ") + what);
}

// The English locale is fixed so that the output does not depend on the machine's settings: 100000
// always prints as 100,000.
std::string count(int n) { return QLocale(QLocale::English).toString(n).toStdString(); }

// ---------------------------------------------------------------- memory (child process)

// Prints "MEMORY growth=<bytes> rows=<n> values=<bytes>". The engine's page cache and the code
// paths are warmed by an unkept pass over the same rows first, so that the growth is the holder's.
int memoryChild(const Options &o)
{
    const std::string path = QFile::encodeName(o.database).toStdString();
    std::int64_t before = 0, after = 0, values = 0;
    int rows = 0;
    // Each branch follows the same order: warm up, build the empty holder where there is one, read
    // the resident size, fill the holder, and read the size again while the holder is still alive.
    // Only the floor sets values; the other two print 0 there.
    if (o.memoryOf == QLatin1String("ours")) {
        Connection c;
        connectTo(c, o.database);
        {
            // The inner scope destroys this dataset before the first reading, so that its rows are
            // not part of the measured growth.
            ProductChain warm(c, smallCategory, 1000);
            warm.cds.open();
            warm.cds.setIndexFieldNames(sortField);
        }
        {
            // Reads the large category through to its end and keeps no row: the pages get loaded,
            // but no dataset is filled.
            SqlQuery scan(c);
            scan.setSql(productSql);
            scan.setParam(QStringLiteral("A"), largeCategory);
            scan.open();
            while (scan.next()) {
            }
        }
        // Built before the first reading, so that only what opening and sorting add is counted.
        ProductChain chain(c, largeCategory, 1000);
        before = residentBytes();
        chain.cds.open();
        // No fetchAll() is called here: setting the order is what brings the rows after the first
        // packet, and memorySection checks that the count then equals largeRows.
        chain.cds.setIndexFieldNames(sortField);
        after = residentBytes();
        rows = chain.cds.recordCount();
    } else if (o.memoryOf == QLatin1String("floor")) {
        RawDatabase raw(path, benchUser.toStdString());
        raw.scan(rawSql, largeCategory.toStdString());
        before = residentBytes();
        // The table lives to the end of the branch, so its memory is still held when the second
        // reading is taken.
        const RawTable table = raw.fetch(rawSql, largeCategory.toStdString(), sortField.toStdString());
        after = residentBytes();
        rows = static_cast<int>(table.rows.size());
        // The size of the bare data, without the containers around it; memorySection divides our
        // growth by this figure.
        values = table.valueBytes;
    } else if (o.memoryOf == QLatin1String("qibase")) {
        QtPeer peer(o.database, benchUser);
        peer.scan(largeCategory);
        QSqlQueryModel model;
        before = residentBytes();
        rows = peer.fetchAll(model, largeCategory);
        after = residentBytes();
    } else {
        throw std::runtime_error("unknown --memory kind");
    }
    // measureMemory parses this line: the word MEMORY, one space, then key=value parts with single
    // spaces between them. A change of format must be made in both places. The casts match %lld
    // whatever type std::int64_t is.
    std::printf("MEMORY growth=%lld rows=%d values=%lld\n", static_cast<long long>(after - before), rows,
                static_cast<long long>(values));
    return 0;
}

// The sizes are doubles because they are only divided and printed afterwards.
struct MemoryFigure
{
    double growth = 0;
    int rows = 0;
    double values = 0;
};

// Runs one memory measurement in a fresh process; the embedded engine lets one process at a
// time open the file, so this one must hold no attachment meanwhile.
MemoryFigure measureMemory(const Options &o, const QString &kind)
{
    QProcess p;
    // The child's error text goes straight to our stderr, while its stdout stays readable here for
    // the MEMORY line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same program again, with the arguments as a list, so a path with spaces needs no
    // quoting. No schema is passed: the child returns from main before ensureDatabase, so the file
    // must already exist.
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--db"), o.database, QStringLiteral("--memory"), kind});
    // Waits without a time limit. A child that cannot start, crashes or returns non-zero ends the
    // whole benchmark.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("memory measurement '" + kind.toStdString() + "' failed");
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("MEMORY "))
            continue;
        // "growth=4096" is split at the equals sign into kv["growth"] = 4096. A key that is absent
        // reads as 0 below, and rows of 0 then fails the check in memorySection.
        std::map<QByteArray, double> kv;
        for (const QByteArray &part : line.mid(7).split(' ')) {
            const qsizetype eq = part.indexOf('=');
            if (eq > 0)
                kv[part.left(eq)] = part.mid(eq + 1).toDouble();
        }
        return {kv["growth"], int(kv["rows"]), kv["values"]};
    }
    throw std::runtime_error("memory measurement '" + kind.toStdString() + "' printed nothing");
}

// The lower bound of 1 keeps an empty result from dividing by zero.
std::string perRow(double bytes, int rows) { return fixed(bytes / std::max(rows, 1), 0) + " B/row"; }

void memorySection(const Options &o)
{
    // The three children run one after the other, since each call waits for its process to end
    // before the next one opens the file.
    const MemoryFigure ours = measureMemory(o, QStringLiteral("ours"));
    const MemoryFigure floor = measureMemory(o, QStringLiteral("floor"));
    const MemoryFigure qt = measureMemory(o, QStringLiteral("qibase"));
    expect(ours.rows == largeRows && floor.rows == largeRows && qt.rows == largeRows, "memory runs hold every row");
    // Our growth is held against the bare values, not against the floor's own growth, which is
    // printed on the second line.
    const double ratio = ours.growth / floor.values;
    std::printf("memory, %s rows held: ours %s (%s) | raw data %s (%s: text bytes + 8 per number) | ratio %s%s\n",
                count(largeRows).c_str(), megabytes(ours.growth).c_str(), perRow(ours.growth, ours.rows).c_str(),
                megabytes(floor.values).c_str(), perRow(floor.values, floor.rows).c_str(), fixed(ratio, 2).c_str(),
                verdict(ratio <= 2.0, "<= 2.00 x raw data").c_str());
    std::printf("memory, %s rows held: floor (std::vector<std::string>/double per row) %s (%s) | "
                "QSqlQueryModel over QIBASE %s (%s) | ours %s\n",
                count(largeRows).c_str(), megabytes(floor.growth).c_str(), perRow(floor.growth, floor.rows).c_str(),
                megabytes(qt.growth).c_str(), perRow(qt.growth, qt.rows).c_str(), perRow(ours.growth, ours.rows).c_str());
}

// ---------------------------------------------------------------- speed (this process)

void openSection(const Options &o, Connection &c)
{
    // The chain is built outside the timing and destroyed on return, so each call opens a new
    // dataset. The row count is checked after the time is taken, so the check costs nothing in the
    // figure.
    const auto openOnce = [&](const QString &category) {
        ProductChain chain(c, category, 1000);
        const Stopwatch watch;
        chain.cds.open();
        const double t = watch.seconds();
        expect(chain.cds.recordCount() == 1000, "the first packet holds 1000 rows");
        return t;
    };
    openOnce(largeCategory); // warm-up, not counted
    openOnce(smallCategory);
    std::vector<double> large, small;
    // The two sizes alternate, so that a slow moment of the machine does not fall on one of them
    // alone.
    for (int i = 0; i < o.repeat; ++i) {
        large.push_back(openOnce(largeCategory));
        small.push_back(openOnce(smallCategory));
    }
    const double l = median(large), s = median(small);
    // Both opens fetch 1000 rows, so the ratio shows how far the size of the category leaks into
    // the first packet. With 12 ms against 10 ms the ratio is 1.20, which still passes.
    std::printf("open, first packet of 1000: %s-row category %s | %s-row category %s | ratio %s%s\n",
                count(largeRows).c_str(), ms(l).c_str(), count(smallRows).c_str(), ms(s).c_str(),
                fixed(l / s, 2).c_str(), verdict(l <= 1.2 * s, "<= 1.20").c_str());
}

void fetchSection(const Options &o, Connection &c)
{
    const std::string path = QFile::encodeName(o.database).toStdString();
    // The floor and the peer have attachments of their own, open beside c in this process for the
    // whole section.
    RawDatabase raw(path, benchUser.toStdString());
    QtPeer peer(o.database, benchUser);

    std::vector<double> ours, oursOpen, oursFetchFirst, floor, floorFetch, floorSort, qt;
    // The total includes the opening; that part also comes back through the last argument and is
    // collected in oursOpen as a side effect.
    const auto runOurs = [&] {
        double opened = 0;
        const double t = openAndSort(c, sortField, opened);
        oursOpen.push_back(opened);
        return t;
    };
    // The same rows fetched completely before the order is set: rows are appended, then sorted
    // once, instead of each being inserted into its sorted place.
    const auto runOursFetchFirst = [&] {
        ProductChain chain(c, largeCategory, 1000);
        const Stopwatch watch;
        chain.cds.open();
        chain.cds.fetchAll();
        chain.cds.setIndexFieldNames(sortField);
        const double t = watch.seconds();
        expect(chain.cds.recordCount() == largeRows, "ours holds every row");
        return t;
    };
    // Besides returning the total, each run stores the fetch and sort times that the table
    // carries, so the warm-up leaves entries too.
    const auto runFloor = [&] {
        const Stopwatch watch;
        const RawTable table = raw.fetch(rawSql, largeCategory.toStdString(), sortField.toStdString());
        const double t = watch.seconds();
        expect(table.rows.size() == size_t(largeRows), "the floor holds every row");
        floorFetch.push_back(table.fetchSeconds);
        floorSort.push_back(table.sortSeconds);
        return t;
    };
    const auto runQt = [&] {
        QSqlQueryModel model;
        const Stopwatch watch;
        const int rows = peer.fetchAll(model, largeCategory);
        const double t = watch.seconds();
        expect(rows == largeRows, "QSqlQueryModel holds every row");
        return t;
    };
    // Warm-up, not counted; then the three in turn, so that a busy moment of the machine
    // falls on all of them alike.
    runOurs();
    runOursFetchFirst();
    runFloor();
    runQt();
    // The warm-up runs have pushed into these three vectors themselves. Their totals were dropped
    // with the return values, so the other vectors are still empty.
    oursOpen.clear();
    floorFetch.clear();
    floorSort.clear();
    for (int i = 0; i < o.repeat; ++i) {
        ours.push_back(runOurs());
        oursFetchFirst.push_back(runOursFetchFirst());
        floor.push_back(runFloor());
        qt.push_back(runQt());
    }
    const double us = median(ours), fl = median(floor), q = median(qt);
    // "rest + sort" is the difference of two medians, which may come from different runs, so it is
    // an approximate split and not a time measured by itself.
    std::printf("fetch all %s + sort by %s: ours %s (first packet %s, rest + sort %s) | "
                "floor, OO API into vectors + std::sort %s (fetch %s, sort %s) | ratio %s%s\n",
                count(largeRows).c_str(), qPrintable(sortField), secs(us).c_str(), ms(median(oursOpen)).c_str(),
                secs(us - median(oursOpen)).c_str(), secs(fl).c_str(), secs(median(floorFetch)).c_str(),
                ms(median(floorSort)).c_str(), fixed(us / fl, 2).c_str(), verdict(us <= 1.5 * fl, "<= 1.50 x floor").c_str());
    // Our time includes the sort and the model's does not, so the comparison leans against ours.
    std::printf("fetch all %s: QSqlQueryModel over QIBASE, fetchMore until done, no sort %s | ours with sort %s | "
                "ratio %s%s\n",
                count(largeRows).c_str(), secs(q).c_str(), secs(us).c_str(), fixed(us / q, 2).c_str(),
                verdict(us < q, "< 1.00, ours faster").c_str());
    // Printed without a verdict: it shows how much of our time depends on whether the order is set
    // before or after the rows are all there.
    const double ff = median(oursFetchFirst);
    std::printf("fetch all %s + sort by %s, diagnosis: ours with fetchAll() before setIndexFieldNames %s | "
                "ours as above %s | floor %s | ratio to floor %s\n",
                count(largeRows).c_str(), qPrintable(sortField), secs(ff).c_str(), secs(us).c_str(), secs(fl).c_str(),
                fixed(ff / fl, 2).c_str());
}

// Our fetch and sort alone, `repeat` times: the run to give to perf or callgrind.
int profileOurs(const Options &o)
{
    Connection c;
    connectTo(c, o.database);
    for (int i = 0; i < o.repeat; ++i) {
        ProductChain chain(c, largeCategory, 1000);
        const Stopwatch watch;
        chain.cds.open();
        chain.cds.setIndexFieldNames(sortField);
        std::printf("profile: ours fetch all %s + sort %s\n", count(chain.cds.recordCount()).c_str(),
                    secs(watch.seconds()).c_str());
    }
    return 0;
}

// An option at the end without its value falls through to the usage error. A repeat count that is
// zero, negative or not a number becomes 1, so the medians have at least one time to work on.
Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--db") && hasValue)
            o.database = args[++i];
        else if (a == QLatin1String("--repeat") && hasValue)
            o.repeat = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--schema") && hasValue)
            o.schema = args[++i];
        else if (a == QLatin1String("--memory") && hasValue)
            o.memoryOf = args[++i];
        else if (a == QLatin1String("--profile-ours"))
            o.profileOurs = true;
        else
            throw std::runtime_error("usage: bench_dataset [--db PATH] [--repeat N] [--schema schema.sql] [--profile-ours]");
    }
    if (o.database.isEmpty())
        o.database = QCoreApplication::applicationDirPath() + QStringLiteral("/bench.fdb");
    // Made absolute so that the child process and the client libraries are all given the same full
    // name for the file.
    o.database = QFileInfo(o.database).absoluteFilePath();
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering shows each result as soon as it is ready, even when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const Options o = parse(app.arguments());
        // Must come before the heading and ensureDatabase: the child only measures an existing
        // file and prints its one line.
        if (!o.memoryOf.isEmpty())
            return memoryChild(o);

        std::printf("bench_dataset: PRODUCT, 106 columns, categories of %s and %s rows, embedded engine, "
                    "median of %d runs\n",
                    count(largeRows).c_str(), count(smallRows).c_str(), o.repeat);
        ensureDatabase(o.database, o.schema);
        if (o.profileOurs)
            return profileOurs(o);
        // Must run before c is connected, because the children need the file to themselves.
        memorySection(o);
        Connection c;
        connectTo(c, o.database);
        openSection(o, c);
        searchSection(c, o.database, o.repeat);
        fetchSection(o, c);
        return 0;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_dataset: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_dataset: %s\n", e.what());
    }
    // Reached only after one of the handlers above has printed its message.
    return 1;
}
