#include "preview/PreviewDialog.h"
#include "access/DatabaseError.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::preview {

namespace {

// A progress box that shows itself only when the work takes a moment; Cancel stops the work.
class Progress
{
public:
    Progress(const QString &label, QWidget *parent) : m_box(label, QStringLiteral("取消"), 0, 0, parent)
    {
        m_box.setWindowTitle(QStringLiteral("商品目錄"));
        m_box.setWindowModality(Qt::ApplicationModal);
        m_box.setMinimumDuration(400);
        m_box.setAutoClose(false);
        m_box.setAutoReset(false);
    }
    CatalogueReport::Progress callback(const QString &format)
    {
        return [this, format](int done, int total) {
            if (m_box.maximum() != total)
                m_box.setMaximum(total);
            m_box.setValue(total > 0 ? done : 0);
            m_box.setLabelText(total > 0 ? format.arg(done).arg(total) : format.arg(done));
            QCoreApplication::processEvents();
            return !m_box.wasCanceled();
        };
    }

private:
    QProgressDialog m_box;
};

void exportPdf(const CatalogueReport &report, QWidget *parent)
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/商品目錄.pdf");
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("匯出 PDF"), start, QStringLiteral("PDF 檔 (*.pdf)"));
    if (path.isEmpty())
        return;
    try {
        Progress progress(QStringLiteral("正在匯出 PDF⋯"), parent);
        if (report.renderPdf(path, progress.callback(QStringLiteral("正在匯出 PDF：第 %1 頁，共 %2 頁"))))
            Dialogs::instance().message(QStringLiteral("已匯出 %1").arg(QDir::toNativeSeparators(path)));
    } catch (const DatabaseError &e) {
        Dialogs::instance().error(QStringLiteral("錯誤"), e.message());
    }
}

} // namespace

void showReportPreview(const CatalogueReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(report.reportTemplate().pageLayout());
    printer.setDocName(report.reportTemplate().title);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("RptPreview"));
    dialog.setWindowTitle(QStringLiteral("%1 - 預覽列印").arg(report.reportTemplate().title));
    if (const QScreen *screen = dialog.screen())
        dialog.resize(screen->availableSize() * 0.9);

    if (auto *bar = dialog.findChild<QToolBar *>()) {
        bar->addSeparator();
        QAction *pdf = bar->addAction(QStringLiteral("匯出 PDF"));
        pdf->setObjectName(QStringLiteral("exportPdf"));
        pdf->setToolTip(QStringLiteral("將整份報表存成 PDF 檔"));
        QObject::connect(pdf, &QAction::triggered, &dialog, [&] { exportPdf(report, &dialog); });
    }
    bool painting = false;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter *target) {
        int from = 1, to = 0;
        if (target->printRange() == QPrinter::PageRange) {
            from = target->fromPage();
            to = target->toPage();
        }
        // The progress box is application-modal, so no click reaches the preview (whose
        // buttons would ask it to draw again) while it draws; a request that comes all the
        // same is left out rather than drawn into the drawing under way.
        if (painting)
            return;
        const QScopedValueRollback<bool> busy(painting, true);
        Progress progress(QStringLiteral("正在排版⋯"), &dialog);
        report.paint(*target, progress.callback(QStringLiteral("正在排版：第 %1 頁，共 %2 頁")), from, to);
    });
    dialog.exec();
}

void showCataloguePreview(const QString &programFolder, QWidget *parent)
{
    const HandOffFiles files = readHandOff(handOffFolder(programFolder));
    CatalogueReport report(ReportTemplate::load(files.templatePath));
    {
        Progress progress(QStringLiteral("正在讀取商品資料⋯"), parent);
        if (!report.load(files.dataFile, progress.callback(QStringLiteral("正在讀取商品資料：已讀 %1 筆"))))
            return;
    }
    showReportPreview(report, parent);
}

} // namespace prodmaster::preview
