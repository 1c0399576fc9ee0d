// bench_catalogue [--db PATH] [--repeat N] [--keep-pdf FILE]
// bench_catalogue --db DEMO.fdb --compare OUTDIR   (an existing database, e.g. the demo's)
//
// The catalogue print on the benchmark's database (101,000 products): the main window's
// hand-off ("印表" up to the preview library: the catalogue query through the client dataset,
// temp.cds, temp2.cds, rpttemp.ini) beside the raw client-library fetch of the same query in
// the same run; then the preview (first page painted, memory, each further page) and the PDF
// (time, memory at a quarter and at all of the pages), ours beside today's method (the report
// laid out whole and every page drawn up front, LegacyReport) in the same run. Each preview
// and PDF run is a child process of its own, so that its peak memory is its own.

#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"
#include "BenchDatabase.h"
#include "LegacyReport.h"
#include "Measure.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "preview/PageView.h"
#include "preview/PreviewDialog.h"
#include "preview/PreviewLibrary.h"
#include "preview/ProgressBox.h"
#include "product/TFormProdItem.h"
#include "RawFetch.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QLocale>
#include <QLoggingCategory>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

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


const QString shippedTemplate = QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm");

// A preview window as a desk shows it (offscreen, at a desk's size).
constexpr QSize previewSize(1800, 1000);
// Pages visited after the first, spread over the report and never next to one another.
std::vector<int> pagesToVisit(int pages)
{
    std::vector<int> visit;
    for (int i = 1; i <= 20; ++i)
        visit.push_back(std::max(2, int(double(pages) * i / 21.0)));
    return visit;
}

// The high-water mark of this process's resident memory, in bytes: read by the run itself,
// since a child's own count from wait4 starts with the memory of the process it was forked from.
double peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

void printResult(double first, double rssAtFirst, double perPage, int pages)
{
    std::printf("RESULT first=%.6f rss=%.0f peak=%.0f perpage=%.6f pages=%d\n", first, rssAtFirst, peakBytes(), perPage,
                pages);
    std::fflush(stdout);
}

// Ours: the report laid out once, the preview painting the pages it shows.
int previewOurs(const QString &dataFile)
{
    const Stopwatch click;
    CatalogueReport report(ReportTemplate::load(shippedTemplate));
    {
        ProgressBox progress(nullptr);
        if (!report.load(dataFile, progress.callback(QStringLiteral("正在讀取商品資料：已讀 %1 筆"))))
            return 1;
    }
    ReportPreview dialog(report);
    dialog.resize(previewSize);
    PageView &view = dialog.pageView();
    double first = 0, rss = 0;
    QEventLoop loop;
    QObject::connect(&view, &PageView::pagePainted, &loop, [&](int) {
        if (first > 0)
            return;
        first = -1;
        // After the frame that painted it.
        QTimer::singleShot(0, &loop, [&] {
            first = click.seconds();
            rss = double(residentBytes());
            loop.quit();
        });
    });
    dialog.show();
    loop.exec();
    std::vector<double> times;
    for (const int page : pagesToVisit(report.pageCount())) {
        const Stopwatch shown;
        view.setCurrentPage(page);
        view.viewport()->repaint();
        times.push_back(shown.seconds());
    }
    printResult(first, rss, median(times), report.pageCount());
    return 0;
}

// Today's: the report laid out once, Qt's print preview drawing every page before it shows.
int previewToday(const QString &dataFile)
{
    const Stopwatch click;
    LegacyReport report(ReportTemplate::load(shippedTemplate));
    {
        ProgressBox progress(nullptr);
        if (!report.load(dataFile, progress.callback(QStringLiteral("正在讀取商品資料：已讀 %1 筆"))))
            return 1;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(report.reportTemplate().pageLayout());
    QPrintPreviewDialog dialog(&printer);
    dialog.resize(previewSize);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter *target) {
        ProgressBox progress(&dialog);
        report.paint(*target, progress.callback(QStringLiteral("正在排版：第 %1 頁，共 %2 頁")));
    });
    auto *widget = dialog.findChild<QPrintPreviewWidget *>();
    auto *graphics = widget ? widget->findChild<QGraphicsView *>() : nullptr;
    if (!graphics)
        return 1;
    double first = 0, rss = 0;
    QEventLoop loop;
    struct PaintProbe : QObject
    {
        std::function<void()> painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && painted)
                std::exchange(painted, nullptr)();
            return false;
        }
    } probe;
    probe.painted = [&] {
        QTimer::singleShot(0, &loop, [&] {
            first = click.seconds();
            rss = double(residentBytes());
            loop.quit();
        });
    };
    graphics->viewport()->installEventFilter(&probe);
    dialog.show();
    loop.exec();
    std::vector<double> times;
    for (const int page : pagesToVisit(widget->pageCount())) {
        const Stopwatch shown;
        widget->setCurrentPage(page);
        graphics->viewport()->repaint();
        times.push_back(shown.seconds());
    }
    printResult(first, rss, median(times), widget->pageCount());
    return 0;
}

// Ours: the PDF tool's own routine, with its allocator settings.
int pdfOurs(const QString &dataFile, const QString &pdf)
{
    CatalogueReport::keepFreedMemoryForNextPage();
    CatalogueReport report(ReportTemplate::load(shippedTemplate));
    report.streamPdf(dataFile, pdf);
    printResult(0, 0, 0, report.pageCount());
    return 0;
}

// Today's PDF: the report laid out whole, then rendered.
int pdfToday(const QString &dataFile, const QString &pdf)
{
    LegacyReport report(ReportTemplate::load(shippedTemplate));
    report.load(dataFile);
    report.renderPdf(pdf);
    printResult(0, 0, 0, report.pageCount());
    return 0;
}

int child(const QStringList &args)
{
    const QString kind = args.value(0);
    if (kind == QLatin1String("preview-ours"))
        return previewOurs(args.value(1));
    if (kind == QLatin1String("preview-today"))
        return previewToday(args.value(1));
    if (kind == QLatin1String("pdf-ours"))
        return pdfOurs(args.value(1), args.value(2));
    if (kind == QLatin1String("pdf-today"))
        return pdfToday(args.value(1), args.value(2));
    throw std::runtime_error("unknown child");
}

struct ChildResult
{
    double first = 0, rss = 0, peak = 0, perPage = 0;
    int pages = 0;
};

// Runs a program to its end: its wall time and what it printed.
struct Run
{
    double seconds = 0;
    QString output;
};

Run runProgram(const QString &program, const QStringList &args)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString &a : args)
        argBytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const Stopwatch watch;
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    QByteArray text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            text.append(buf, n);
        else if (errno != EINTR)
            break;
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Run run{watch.seconds(), QString::fromUtf8(text)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(QFileInfo(program).fileName().toStdString() + " " + args.value(0).toStdString() + " failed");
    return run;
}

ChildResult runChild(const QStringList &args)
{
    const Run run = runProgram(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    for (const QString &line : run.output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("RESULT "))) {
            std::map<QString, double> v;
            for (const QString &pair : line.mid(7).split(QLatin1Char(' '))) {
                const qsizetype eq = pair.indexOf(QLatin1Char('='));
                v[pair.left(eq)] = pair.mid(eq + 1).toDouble();
            }
            // The run's own clock where it keeps one (the preview's first page), else the whole run.
            return {v["first"] > 0 ? v["first"] : run.seconds, v["rss"], v["peak"], v["perpage"], int(v["pages"])};
        }
    throw std::runtime_error("child " + args.value(0).toStdString() + " printed no result");
}

double medianOf(const std::vector<ChildResult> &runs, double ChildResult::*field)
{
    std::vector<double> values;
    for (const ChildResult &r : runs)
        values.push_back(r.*field);
    return median(values);
}

constexpr double mib = 1024.0 * 1024.0;

// The same pages drawn both ways, for a look side by side: PDF files (today's, ours, ours
// streamed) with a fixed print date, and the first page as each preview shows it.
void compare(const QString &dataFile, const QString &outDir)
{
    QFile::remove(outDir + QStringLiteral("/temp.cds"));
    QFile::copy(dataFile, outDir + QStringLiteral("/temp.cds"));
    const QDateTime printed(QDate(2026, 3, 4), QTime(9, 0));
    LegacyReport today(ReportTemplate::load(shippedTemplate), printed);
    CatalogueReport ours(ReportTemplate::load(shippedTemplate), printed);
    today.load(dataFile);
    ours.load(dataFile);
    today.renderPdf(outDir + QStringLiteral("/today.pdf"));
    ours.renderPdf(outDir + QStringLiteral("/ours.pdf"));
    CatalogueReport streamed(ReportTemplate::load(shippedTemplate), printed);
    streamed.streamPdf(dataFile, outDir + QStringLiteral("/stream.pdf"));

    ReportPreview dialog(ours);
    dialog.resize(previewSize);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        throw std::runtime_error("the preview was not shown");
    dialog.pageView().viewport()->grab().save(outDir + QStringLiteral("/ours-preview.png"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(today.reportTemplate().pageLayout());
    QPrintPreviewDialog old(&printer);
    old.resize(previewSize);
    QObject::connect(&old, &QPrintPreviewDialog::paintRequested, &old, [&](QPrinter *target) { today.paint(*target); });
    old.show();
    if (!QTest::qWaitForWindowExposed(&old))
        throw std::runtime_error("the preview was not shown");
    old.findChild<QPrintPreviewWidget *>()->findChild<QGraphicsView *>()->viewport()->grab().save(
        outDir + QStringLiteral("/today-preview.png"));
    std::printf("compare: %d pages each in %s\n", ours.pageCount(), qPrintable(outDir));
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
        if (app.arguments().value(1) == QLatin1String("--child"))
            return child(app.arguments().mid(2));

        QString database = QCoreApplication::applicationDirPath() + QStringLiteral("/bench.fdb");
        QString keepPdf, compareDir;
        int repeat = 5;
        const QStringList args = app.arguments();
        for (int i = 1; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--db") && i + 1 < args.size())
                database = args[++i];
            else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
                repeat = std::max(1, args[++i].toInt());
            else if (args[i] == QLatin1String("--keep-pdf") && i + 1 < args.size())
                keepPdf = args[++i];
            else if (args[i] == QLatin1String("--compare") && i + 1 < args.size())
                compareDir = QFileInfo(args[++i]).absoluteFilePath();
            else
                throw std::runtime_error("usage: bench_catalogue [--db PATH] [--repeat N] [--keep-pdf FILE] [--compare DIR]");
        }
        database = QFileInfo(database).absoluteFilePath();
        if (compareDir.isEmpty())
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

        // With the template beside it, as in a build tree, the program folder takes the hand-off.
        if (!QDir(program.path()).mkpath(QStringLiteral("rtm"))
            || !QFile::copy(shippedTemplate, program.filePath(QStringLiteral("rtm/prodcatalog1.rtm"))))
            throw std::runtime_error("cannot set up the program folder");
        TFormProdItem w;
        w.printProgramFolder = program.path();
        const QString dir = program.path() + QLatin1Char('/');
        const QString dataFile = dir + QLatin1String(dataFileName);

        handOff(w); // warm-up, not counted; it also gives the query's text
        if (!compareDir.isEmpty()) {
            compare(dataFile, compareDir);
            return 0;
        }
        RawDatabase raw(QFile::encodeName(database).toStdString(), benchUser.toStdString());
        const std::string sql = w.catalogueSet().commandText.toStdString();
        const int rows = w.catalogueSet().recordCount();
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
            if (int(table.rows.size()) != rows || w.catalogueSet().recordCount() != rows)
                throw std::runtime_error("the runs differ in rows");
            const Stopwatch opening;
            w.catalogueSet().close();
            w.catalogueSet().open();
            w.catalogueSet().fetchAll();
            opens.push_back(opening.seconds());
            const Stopwatch saving;
            w.catalogueSet().saveToFile(dataFile);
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

        // The preview, as the library shows it after the hand-off, ours and today's in turn.
        const int previewRepeat = std::min(repeat, 3);
        std::vector<ChildResult> oursPreview, todayPreview;
        for (int i = 0; i < previewRepeat; ++i) {
            oursPreview.push_back(runChild({QStringLiteral("preview-ours"), dataFile}));
            todayPreview.push_back(runChild({QStringLiteral("preview-today"), dataFile}));
        }
        const int pages = oursPreview.front().pages;
        if (todayPreview.front().pages != pages)
            throw std::runtime_error("the previews differ in pages");
        const double first = medianOf(oursPreview, &ChildResult::first), todayFirst = medianOf(todayPreview, &ChildResult::first);
        std::printf("catalogue preview, %s products, %s pages, median of %d: the preview's call to its first page painted "
                    "(layout included): ours %s%s | today's (every page drawn before the first shows) %s | with the "
                    "hand-off before it (the click on 印表): ours %s\n",
                    count(rows).c_str(), count(pages).c_str(), previewRepeat, secs(first).c_str(),
                    verdict(first <= 1.5, "<= 1.5 s").c_str(), secs(todayFirst).c_str(), secs(us + first).c_str());
        const double rss = medianOf(oursPreview, &ChildResult::rss), peak = medianOf(oursPreview, &ChildResult::peak);
        std::printf("catalogue preview memory: ours %s MiB at the first page, peak %s MiB after 20 more pages%s | "
                    "today's %s MiB at the first page, peak %s MiB\n",
                    fixed(rss / mib, 1).c_str(), fixed(peak / mib, 1).c_str(), verdict(peak <= 200 * mib, "<= 200 MiB").c_str(),
                    fixed(medianOf(todayPreview, &ChildResult::rss) / mib, 1).c_str(),
                    fixed(medianOf(todayPreview, &ChildResult::peak) / mib, 1).c_str());
        const double perPage = medianOf(oursPreview, &ChildResult::perPage);
        std::printf("catalogue preview, each further page shown (20 pages across the report, none cached, %dx%d window): "
                    "ours %s%s | today's %s (drawn up front)\n",
                    previewSize.width(), previewSize.height(), ms(perPage).c_str(), verdict(perPage <= 0.05, "<= 50 ms").c_str(),
                    ms(medianOf(todayPreview, &ChildResult::perPage)).c_str());

        // The PDF: ours streamed from temp.cds, today's laid out whole and then rendered; ours
        // once more on the first quarter of the rows, to see whether its memory grows.
        const QString pdf = dir + QStringLiteral("catalogue.pdf");
        const QString quarterFile = dir + QStringLiteral("quarter.cds");
        {
            DataSetFileContent content = loadDataSetFile(dataFile);
            content.rows.resize(content.rows.size() / 4);
            saveDataSetFile(quarterFile, content);
        }
        const int pdfRepeat = std::min(repeat, 3);
        std::vector<ChildResult> oursPdf, todayPdf, quarterPdf;
        for (int i = 0; i < pdfRepeat; ++i) {
            oursPdf.push_back(runChild({QStringLiteral("pdf-ours"), dataFile, pdf}));
            todayPdf.push_back(runChild({QStringLiteral("pdf-today"), dataFile, dir + QStringLiteral("today.pdf")}));
            quarterPdf.push_back(runChild({QStringLiteral("pdf-ours"), quarterFile, dir + QStringLiteral("quarter.pdf")}));
        }
        if (oursPdf.front().pages != pages || todayPdf.front().pages != pages)
            throw std::runtime_error("the PDFs differ in pages");
        const double ourPdf = medianOf(oursPdf, &ChildResult::first), todaysPdf = medianOf(todayPdf, &ChildResult::first);
        std::printf("catalogue PDF, %s products, %s pages, median of %d: ours (the PDF tool's routine, page after page) %s (%s per page, "
                    "PDF %s) | today's (laid out whole, then rendered) %s | ratio %s%s\n",
                    count(rows).c_str(), count(pages).c_str(), pdfRepeat, secs(ourPdf).c_str(), ms(ourPdf / pages).c_str(),
                    megabytes(fileBytes(pdf)).c_str(), secs(todaysPdf).c_str(), fixed(ourPdf / todaysPdf, 2).c_str(),
                    verdict(ourPdf <= 0.5 * todaysPdf, "<= 0.50 x today's").c_str());
        const double peakAll = medianOf(oursPdf, &ChildResult::peak), peakQuarter = medianOf(quarterPdf, &ChildResult::peak);
        std::printf("catalogue PDF memory: ours peak %s MiB at %s pages, %s MiB at %s pages (%s%s MiB for %s more pages)%s | "
                    "today's peak %s MiB at %s pages\n",
                    fixed(peakQuarter / mib, 1).c_str(), count(quarterPdf.front().pages).c_str(), fixed(peakAll / mib, 1).c_str(),
                    count(pages).c_str(), peakAll >= peakQuarter ? "+" : "", fixed((peakAll - peakQuarter) / mib, 1).c_str(),
                    count(pages - quarterPdf.front().pages).c_str(),
                    verdict(peakAll - peakQuarter <= 0.1 * peakQuarter, "flat in the page count, within 10 %").c_str(),
                    fixed(medianOf(todayPdf, &ChildResult::peak) / mib, 1).c_str(), count(pages).c_str());
        if (!keepPdf.isEmpty()) {
            QFile::remove(keepPdf);
            QFile::copy(pdf, keepPdf);
            QFile::remove(keepPdf + QStringLiteral(".today.pdf"));
            QFile::copy(dir + QStringLiteral("today.pdf"), keepPdf + QStringLiteral(".today.pdf"));
        }
        return 0;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
    }
    return 1;
}
