// bench_import [--rows N]
//
// "匯入商品…" of N new products (100,000 by default) from a CSV file with the product list's
// columns: the file read, every value checked (look-ups in sets) and the rows written in one
// transaction, timed beside plain inserts of the same rows (every column as the import wrote
// it) through the client library, one prepared statement in one transaction, on a second
// database made the same way. Embedded engine, forced writes off on both sides. The import runs
// as the window runs it, under its progress box, and the longest pause of the event loop meanwhile
// is printed beside its goal.

#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/DatabaseCreator.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "data/SchemaDefs.h"
#include "Measure.h"
#include "product/ProductImport.h"
#include "RawFetch.h"
#include "sheet/RowReader.h"
#include "widgets/RunProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <stdexcept>

using namespace prodmaster::access;
using namespace prodmaster::data;
using namespace prodmaster::product;
using namespace bench;

namespace {

// Creates a database at the given path from the schema script and seeds the reference rows that
// csvOf() names: category A01 in group 1, units PCS and BOX, providers P01 to P20. main() calls it
// for both files, so the two sides start from equal contents.
void makeDatabase(const QString &path)
{
    NewDatabase nd;
    nd.database = path;
    nd.forcedWrites = false;
    createDatabase(nd, {SqlScript::fromFile(QStringLiteral(PRODMASTER_SOURCE_DIR "/sql/schema.sql"))});
    Connection c;
    c.loadParamsOnConnect = false;
    c.params().set(QStringLiteral("Database"), path);
    c.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    c.open();
    Transaction t(c);
    SqlQuery q(c);
    // The group goes in before the category, whose row names group 1. The statements differ in
    // text, so q gets a new text on every pass and runs it inside t.
    for (const char *sql : {"insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
                            "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料類', '1')",
                            "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('PCS', '個')",
                            "insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('BOX', '盒')"}) {
        q.setSql(QString::fromUtf8(sql));
        q.exec(&t);
    }
    q.setSql(QStringLiteral("insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values (:A, :B, :C)"));
    // The numbers are padded to two digits, P01 to P20, the same range that csvOf() makes with 1 +
    // i % 20. A change here has to be made there too, or rows would name providers that were not
    // inserted.
    for (int i = 1; i <= 20; ++i) {
        q.setParam(QStringLiteral("A"), QStringLiteral("P%1").arg(i, 2, 10, QChar(u'0')));
        q.setParam(QStringLiteral("B"), QStringLiteral("廠商%1").arg(i));
        q.setParam(QStringLiteral("C"), QStringLiteral("第%1供應商股份有限公司").arg(i));
        q.exec(&t);
    }
    t.commit();
}

// The product list's columns, labels on the first row as the export writes them.
QByteArray csvOf(int rows)
{
    // The text starts with a byte order mark, which marks the file as UTF-8. The twelve labels
    // stand in the same order as the twelve values of each row below.
    QString out = QStringLiteral(
        "\uFEFF商品編號,商品名稱,商品條碼,基本單位,進價,英文名稱,售價,商品規格,買,搭,最低訂量,廠商代號\r\n");
    // The running number makes every product number and barcode distinct. For i = 7 the row has
    // B0000007, barcode 4700000000007, unit PCS (7 % 3 is 1), cost 17, price 22 and provider P08;
    // for i = 0 it has BOX and P01. Each arg() fills the lowest marker left, so %2 is filled in
    // both of its places at once.
    for (int i = 0; i < rows; ++i)
        out += QStringLiteral("B%1,測試商品第%2號,47%3,%4,%5,Product number %2,%6,600ML,1,0,1,P%7\r\n")
                   .arg(i, 7, 10, QChar(u'0'))
                   .arg(i)
                   .arg(i, 11, 10, QChar(u'0'))
                   .arg(i % 3 ? QStringLiteral("PCS") : QStringLiteral("BOX"))
                   .arg(10 + i % 500)
                   .arg(15 + i % 700)
                   .arg(1 + i % 20, 2, 10, QChar(u'0'));
    return out.toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    // This has to come before QApplication, which chooses its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000;
    // Options are taken in pairs of name and value. A last name without a value is passed over,
    // and so is a pair with another name.
    for (int i = 1; i + 1 < argc; i += 2)
        if (qstrcmp(argv[i], "--rows") == 0)
            rows = QByteArray(argv[i + 1]).toInt();
    try {
        // Declared first in the block and so destroyed last: the folder with both databases is
        // removed after the connections opened below are gone.
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        const QString ours = dir.filePath(QStringLiteral("import.fdb")),
                      plain = dir.filePath(QStringLiteral("plain.fdb"));
        makeDatabase(ours);
        makeDatabase(plain);
        const QString csv = dir.filePath(QStringLiteral("products.csv"));
        {
            // The enclosing block closes f, which flushes its buffer, before a reader opens the
            // same path.
            QFile f(csv);
            const QByteArray bytes = csvOf(rows);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write the CSV file");
        }

        // The file read alone, for the diagnosis: what of the import is the reader's.
        const Stopwatch readWatch;
        {
            // The rows are read and dropped. The reader goes away at the end of the block, before
            // the stopwatch is read, so closing it counts too.
            const std::unique_ptr<prodmaster::sheet::RowReader> reader = prodmaster::sheet::RowReader::open(csv);
            QVector<prodmaster::sheet::Cell> row;
            while (reader->nextRow(row)) {
            }
        }
        const double readSeconds = readWatch.seconds();

        Connection c;
        c.loadParamsOnConnect = false;
        c.params().set(QStringLiteral("Database"), ours);
        c.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        c.open();
        // The category given here is the one makeDatabase() inserted.
        ProductImport importer(c, QStringLiteral("A01"), QStringLiteral("飲料類"));
        QWidget window;
        window.resize(640, 480);
        window.show();
        // Lets the events of showing the window run first, so that its first layout and painting
        // do not count as a pause of the import.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        // The event loop's longest pause while the import runs, as a zero timer sees it.
        QElapsedTimer clock;
        // A last of -1 means that no tick has come yet, so the first tick sets the starting point
        // without counting a gap. Ticks at 5, 9 and 40 ms give gaps of 4 and 31 ms, and longest
        // ends at 31 ms, held in nanoseconds.
        qint64 last = -1, longest = 0;
        QTimer tick;
        // A timer of interval 0 fires whenever the event loop has worked off its pending events,
        // so the gap between two ticks is the time in which the loop did not come round.
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        const Stopwatch whole;
        ImportPlan plan;
        {
            prodmaster::widgets::RunProgress progress(window, QStringLiteral("匯入商品"), true);
            const std::unique_ptr<prodmaster::sheet::RowReader> reader = prodmaster::sheet::RowReader::open(csv);
            prodmaster::sheet::RowReader &r = *reader;
            // While the importer knows no total, the reader's own progress stands in, scaled to
            // thousandths: 0.25 becomes step 250 of 1000. What step() returns is passed back to
            // the importer.
            plan = importer.plan(rowsOf(r), [&](int done, int total, const QString &what) {
                return total > 0 ? progress.step(done, total, what)
                                 : progress.step(int(r.progress() * 1000), 1000, what);
            });
        }
        // The stopwatch runs on through apply(), so the writing time is a difference: 1.5 s here
        // and 4.0 s at the end would print as 2.5 s written.
        const double planned = whole.seconds();
        // A refused row would leave the two sides writing different numbers of rows, and the ratio
        // would mean nothing.
        if (plan.added.size() != rows || !plan.refused.isEmpty())
            throw std::runtime_error("the import did not take every row");
        {
            prodmaster::widgets::RunProgress progress(window, QStringLiteral("匯入商品"), true);
            importer.apply(plan,
                           [&](int done, int total, const QString &what) { return progress.step(done, total, what); });
        }
        const double oursSeconds = whole.seconds();
        // Gives the timer a chance to tick once more, so that a pause lasting up to the end of
        // apply() is counted before the timer stops.
        QApplication::processEvents();
        tick.stop();

        // The same rows, every column as the import wrote it, made ready outside the timing.
        QStringList columns, marks;
        // Values are bound by position: value f of an ImportRow goes to column f of this list, so
        // both must keep the same order.
        for (const schema::FieldDef &d : schema::CDS_PRODUCT) {
            columns << QString::fromLatin1(d.name);
            marks << QStringLiteral("?");
        }
        const std::string insert = QStringLiteral("insert into PRODUCT (%1) values (%2)")
                                       .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                                       .toStdString();
        std::vector<std::vector<RawParam>> params;
        params.reserve(static_cast<size_t>(rows));
        for (const ImportRow &r : plan.added) {
            std::vector<RawParam> &row = params.emplace_back(static_cast<size_t>(r.values.size()));
            for (qsizetype f = 0; f < r.values.size(); ++f) {
                const QVariant &v = r.values[f];
                if (v.isNull())
                    continue;
                // Null values skip this line and leave their parameter as constructed; the flag is
                // cleared just for those that carry something.
                row[static_cast<size_t>(f)].null = false;
                // The raw insert is given bytes, so text is turned into Big5 here, before its
                // stopwatch starts. Values of other types go as doubles.
                if (v.typeId() == QMetaType::QString)
                    row[static_cast<size_t>(f)].text = big5::encode(v.toString()).toStdString();
                else
                    row[static_cast<size_t>(f)].number = v.toDouble();
            }
        }
        // Connecting comes before the stopwatch, as it did on the import's side.
        RawDatabase raw(plain.toStdString(), "SYSDBA");
        const Stopwatch plainWatch;
        raw.insert(insert, params);
        const double plainSeconds = plainWatch.seconds();

        std::printf("import of %d new products from CSV (read and checked %s, written %s): ours %s | plain inserts "
                    "through the client library %s | ratio %s%s\n",
                    rows, secs(planned).c_str(), secs(oursSeconds - planned).c_str(), secs(oursSeconds).c_str(),
                    secs(plainSeconds).c_str(), fixed(oursSeconds / plainSeconds, 2).c_str(),
                    verdict(oursSeconds <= 3 * plainSeconds, "within 3x of plain inserts").c_str());
        std::printf("  of which the CSV file read alone by the sheet reader: %s\n", secs(readSeconds).c_str());
        // longest is in nanoseconds: 45,000,000 prints as 45 ms (0.045 s is passed on) and as a
        // ratio of 0.45 to the goal, since 100 ms is 1e8 ns.
        std::printf("longest event-loop pause during that import, under its progress box: %s | ratio to the goal of "
                    "100 ms %s%s\n",
                    ms(double(longest) / 1e9).c_str(), fixed(double(longest) / 1e8, 2).c_str(),
                    verdict(longest <= 100 * 1000 * 1000, "<= 100 ms").c_str());
        std::fflush(stdout);
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(e.details()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
    return 0;
}
