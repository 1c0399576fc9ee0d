// bench_export [--db PATH] [--repeat N] [--keep DIR]
//
// "匯出商品…" of the benchmark's large category (100,000 products, ordered by PROD_ID) to .xlsx
// and to .csv, the browse list's 13 columns and all 106, each beside the raw client-library
// fetch of the same rows into vectors in the same run (median of N rounds, taken in turn so
// that a busy moment of the machine falls on all alike), with the memory the export added; and
// the time the program's reader takes to read each file back (median of N reads). --keep DIR
// leaves the files there, to read or profile them again.

#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "BenchDatabase.h"
#include "Measure.h"
#include "product/ProductExport.h"
#include "sheet/RowReader.h"
#include "RawFetch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

using namespace prodmaster::access;
using namespace prodmaster::product;
using namespace bench;

namespace {

struct Case
{
    const char *name;
    prodmaster::sheet::SheetFormat format;
    bool allFields;
};

const Case cases[] = {
    {"xlsx", prodmaster::sheet::SheetFormat::Xlsx, false},
    {"csv", prodmaster::sheet::SheetFormat::Csv, false},
    {"xlsx", prodmaster::sheet::SheetFormat::Xlsx, true},
    {"csv", prodmaster::sheet::SheetFormat::Csv, true},
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        QString database = QCoreApplication::applicationDirPath() + QStringLiteral("/bench.fdb");
        int repeat = 3;
        QString keep;
        const QStringList args = app.arguments();
        for (int i = 1; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--db") && i + 1 < args.size())
                database = args[++i];
            else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
                repeat = std::max(1, args[++i].toInt());
            else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
                keep = QFileInfo(args[++i]).absoluteFilePath();
            else
                throw std::runtime_error("usage: bench_export [--db PATH] [--repeat N] [--keep DIR]");
        }
        database = QFileInfo(database).absoluteFilePath();
        ensureDatabase(database, QStringLiteral(PRODMASTER_SOURCE_DIR "/sql/schema.sql"));
        Connection connection;
        connectTo(connection, database);
        RawDatabase raw(QFile::encodeName(database).toStdString(), benchUser.toStdString());
        QTemporaryDir out;
        if (!out.isValid())
            throw std::runtime_error("no temporary folder");
        std::printf("bench_export: the products of one category to a spreadsheet file, embedded engine, median of %d runs\n",
                    repeat);

        for (const Case &c : cases) {
            ExportRequest request;
            request.categoryId = largeCategory;
            request.fields = c.allFields ? ProductExport::allFields() : ProductExport::browseFields();
            const QString file = QStringLiteral("export%1.").arg(request.fields.size()) + QLatin1String(c.name);
            request.path = keep.isEmpty() ? out.filePath(file) : keep + u'/' + file;
            request.file.format = c.format;
            const std::string sql = "select " + request.fields.join(u',').toStdString()
                                    + " from PRODUCT where PD_ITEMID = ? order by PROD_ID";
            raw.scan(sql, largeCategory.toStdString()); // the engine's cache warm for both
            std::vector<double> ours, floor;
            std::int64_t grew = 0;
            int rows = 0;
            for (int i = 0; i < repeat; ++i) {
                const std::int64_t before = residentBytes();
                const Stopwatch watch;
                rows = ProductExport(connection).write(request);
                ours.push_back(watch.seconds());
                grew = std::max(grew, residentBytes() - before);
                const Stopwatch fetching;
                const RawTable table = raw.fetch(sql, largeCategory.toStdString(), std::string());
                floor.push_back(fetching.seconds());
                if (int(table.rows.size()) != rows)
                    throw std::runtime_error("the export and the raw fetch differ in rows");
            }
            const double us = median(ours), fl = median(floor);
            std::printf("export to .%s, %d products x %d columns (file %s, memory +%s): ours %s | floor, raw fetch of "
                        "the same rows into vectors %s | ratio %s%s\n",
                        c.name, rows, int(request.fields.size()), megabytes(double(QFileInfo(request.path).size())).c_str(),
                        megabytes(double(grew)).c_str(), secs(us).c_str(), secs(fl).c_str(), fixed(us / fl, 2).c_str(),
                        verdict(us <= 2 * fl, "<= 2.00 x raw").c_str());
            // What an import of the file pays to read it (no goal: a diagnosis beside the export).
            std::vector<double> reads;
            int back = 0;
            for (int i = 0; i < repeat; ++i) {
                const Stopwatch reading;
                const std::unique_ptr<prodmaster::sheet::RowReader> reader = prodmaster::sheet::RowReader::open(request.path);
                QVector<prodmaster::sheet::Cell> cells;
                back = 0;
                while (reader->nextRow(cells))
                    ++back;
                reads.push_back(reading.seconds());
                if (back != rows + 2)
                    throw std::runtime_error("the file reads back with other rows");
            }
            std::printf("  read back through the program's reader: %d rows x %d columns in %s (median of %d)\n", back,
                        int(request.fields.size()), secs(median(reads)).c_str(), repeat);
        }
        return 0;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_export: %s\n", qPrintable(e.details()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
    }
    return 1;
}
