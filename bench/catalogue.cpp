// bench_catalogue [--db PATH] [--repeat N] [--keep-pdf FILE]
//
// The catalogue print on the benchmark's database (101,000 products): the main window's
// hand-off ("印表" up to the preview library: the catalogue query through the client dataset,
// temp.cds, temp2.cds, rpttemp.ini) beside the raw client-library fetch of the same query in
// the same run, then the report read from temp.cds, laid out and rendered to PDF.

#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "BenchDatabase.h"
#include "Measure.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "preview/PreviewLibrary.h"
#include "product/TFormProdItem.h"
#include "RawFetch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

using namespace prodmaster::access;
using namespace prodmaster::preview;
using namespace prodmaster::product;
using namespace bench;

namespace {

std::string count(int n) { return QLocale(QLocale::English).toString(n).toStdString(); }

double fileBytes(const QString &path) { return double(QFileInfo(path).size()); }

// The handler as the button runs it; this folder has no preview library, so it ends in the
// load error after every file is written.
double handOff(TFormProdItem &w)
{
    const Stopwatch watch;
    try {
        w.SpeedButton1Click();
    } catch (const EDLLLoadError &) {
    }
    return watch.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The missing library is expected here: its warning is not news.
    QLoggingCategory::setFilterRules(QStringLiteral("prodmaster.preview.warning=false"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        QString database = QCoreApplication::applicationDirPath() + QStringLiteral("/bench.fdb");
        QString keepPdf;
        int repeat = 5;
        const QStringList args = app.arguments();
        for (int i = 1; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--db") && i + 1 < args.size())
                database = args[++i];
            else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
                repeat = std::max(1, args[++i].toInt());
            else if (args[i] == QLatin1String("--keep-pdf") && i + 1 < args.size())
                keepPdf = args[++i];
            else
                throw std::runtime_error("usage: bench_catalogue [--db PATH] [--repeat N] [--keep-pdf FILE]");
        }
        database = QFileInfo(database).absoluteFilePath();
        ensureDatabase(database, QStringLiteral(PRODMASTER_SOURCE_DIR "/sql/schema.sql"));

        // The window reads its connection from the user's store; the program folder is an
        // empty temporary one, so the hand-off files land there.
        QTemporaryDir config, program;
        if (!config.isValid() || !program.isValid() || !QDir(config.path()).mkpath(QStringLiteral("prodmaster")))
            throw std::runtime_error("no temporary folder");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QFile store(config.filePath(QStringLiteral("prodmaster/connections.ini")));
        if (!store.open(QIODevice::WriteOnly) || !store.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            throw std::runtime_error("cannot write the connection store");
        store.write(QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=%2\n").arg(database, benchUser).toUtf8());
        store.close();

        TFormProdItem w;
        w.printProgramFolder = program.path();
        const QString dir = program.path() + QLatin1Char('/');
        const QString dataFile = dir + QLatin1String(dataFileName);

        RawDatabase raw(QFile::encodeName(database).toStdString(), benchUser.toStdString());
        handOff(w); // warm-up, not counted; it also gives the query's text
        const std::string sql = w.ClientDataSet1.commandText.toStdString();
        const int rows = w.ClientDataSet1.recordCount();
        std::printf("bench_catalogue: the catalogue of %s products (16 columns), embedded engine, median of %d runs\n",
                    count(rows).c_str(), repeat);

        // In turn in every round, so that a busy moment of the machine falls on all alike; the
        // last two say where the hand-off's time goes (the query into the client dataset, the file).
        std::vector<double> ours, floor, opens, saves;
        for (int i = 0; i < repeat; ++i) {
            ours.push_back(handOff(w));
            const Stopwatch watch;
            const RawTable table = raw.fetch(sql, std::string(), std::string());
            floor.push_back(watch.seconds());
            if (int(table.rows.size()) != rows || w.ClientDataSet1.recordCount() != rows)
                throw std::runtime_error("the runs differ in rows");
            const Stopwatch opening;
            w.ClientDataSet1.close();
            w.ClientDataSet1.open();
            w.ClientDataSet1.fetchAll();
            opens.push_back(opening.seconds());
            const Stopwatch saving;
            w.ClientDataSet1.saveToFile(dataFile);
            saves.push_back(saving.seconds());
        }
        const double us = median(ours), fl = median(floor);
        std::printf("catalogue hand-off, %s products (query through the client dataset, temp.cds %s, temp2.cds, "
                    "rpttemp.ini): ours %s | floor, raw fetch of the same query into vectors %s | ratio %s%s\n",
                    count(rows).c_str(), megabytes(fileBytes(dataFile)).c_str(), secs(us).c_str(), secs(fl).c_str(),
                    fixed(us / fl, 2).c_str(), verdict(us <= 1.5 * fl, "<= 1.50 x raw").c_str());

        std::printf("catalogue hand-off, diagnosis (each step on its own, same rounds): query into the client "
                    "dataset %s = %s x raw | temp.cds saved %s\n",
                    secs(median(opens)).c_str(), fixed(median(opens) / fl, 2).c_str(), secs(median(saves)).c_str());

        // The report: temp.cds read and laid out, then every page rendered to a PDF file.
        const QString pdf = dir + QStringLiteral("catalogue.pdf");
        const int pdfRepeat = std::min(repeat, 3);
        std::vector<double> layouts, renders;
        int pages = 0;
        for (int i = 0; i < pdfRepeat; ++i) {
            CatalogueReport report(ReportTemplate::load(QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm")));
            const Stopwatch watch;
            report.load(dataFile);
            layouts.push_back(watch.seconds());
            const Stopwatch rendering;
            report.renderPdf(pdf);
            renders.push_back(rendering.seconds());
            pages = report.pageCount();
            if (report.productCount() != rows)
                throw std::runtime_error("the report lost rows");
        }
        const double lay = median(layouts), ren = median(renders);
        std::printf("catalogue PDF, %s products, median of %d: read temp.cds + lay out %s | render %s pages %s "
                    "(%s per page, PDF %s) | total %s = %s x the raw fetch\n",
                    count(rows).c_str(), pdfRepeat, secs(lay).c_str(), count(pages).c_str(), secs(ren).c_str(),
                    ms(ren / std::max(pages, 1)).c_str(), megabytes(fileBytes(pdf)).c_str(), secs(lay + ren).c_str(),
                    fixed((lay + ren) / fl, 1).c_str());
        if (!keepPdf.isEmpty()) {
            QFile::remove(keepPdf);
            QFile::copy(pdf, keepPdf);
        }
        return 0;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
    }
    return 1;
}
