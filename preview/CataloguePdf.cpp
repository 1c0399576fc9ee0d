// prodmaster-catalogue-pdf [--template FILE] [--data FILE] OUT.pdf
//
// Renders the product catalogue to a PDF file without a window: the same report the preview
// shows. Without --data, the files named by the last catalogue print's rpttemp.ini are used;
// without --template, the template shipped with the program.

#include "access/DatabaseError.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

using namespace prodmaster::access;
using namespace prodmaster::preview;

int main(int argc, char **argv)
{
    CatalogueReport::keepFreedMemoryForNextPage();
    // No screen is needed to write a PDF.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString templateFile, dataFile, out;
    bool usage = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size() && !usage; ++i) {
        if (args[i] == QLatin1String("--template") && i + 1 < args.size())
            templateFile = args[++i];
        else if (args[i] == QLatin1String("--data") && i + 1 < args.size())
            dataFile = args[++i];
        else if (out.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            out = args[i];
        else
            usage = true;
    }
    if (usage || out.isEmpty()) {
        std::fprintf(stderr, "usage: prodmaster-catalogue-pdf [--template FILE] [--data FILE] OUT.pdf\n");
        return 2;
    }
    try {
        // The PDF replaces a file; a pipe or a device by that name is refused, not written into.
        if (const QFileInfo target(out); target.exists() && !target.isFile())
            throw DatabaseError(QStringLiteral("無法寫入 PDF 檔「%1」：這不是一般檔案（資料夾、具名管道或裝置）。")
                                    .arg(QDir::toNativeSeparators(out)));
        if (dataFile.isEmpty()) {
            const HandOffFiles files = readHandOff(handOffFolder());
            dataFile = files.dataFile;
            if (templateFile.isEmpty())
                templateFile = files.templatePath;
        }
        if (templateFile.isEmpty())
            templateFile = templatePath();
        // Page after page as the rows are read: memory stays the same for any length.
        CatalogueReport report(ReportTemplate::load(templateFile));
        report.streamPdf(dataFile, out);
        std::printf("%d products, %d pages: %s\n", report.productCount(), report.pageCount(),
                    qPrintable(QDir::toNativeSeparators(out)));
        return 0;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "prodmaster-catalogue-pdf: %s\n", e.what());
        return 1;
    } catch (...) {
        // Out of memory and the like: a sentence, never a bare exception name.
        std::fprintf(stderr, "prodmaster-catalogue-pdf: %s\n", currentExceptionText().toUtf8().constData());
        return 1;
    }
}
