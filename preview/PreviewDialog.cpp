/*
 * Shows a laid-out catalogue report in a modal window and sends it to a printer or a PDF file. The
 * toolbar only asks the page view for a zoom, fit or page; the view's signals then write the
 * result back into the page and zoom boxes, so the view alone holds that state. Printing and
 * exporting paint from the report itself, not from the view, each under a progress box whose
 * callback carries the user's cancel. The last function runs the whole path: hand-off settings,
 * template, rows, then the window. The report must be loaded before the window is built, since its
 * page count is read once, in the constructor.
 */
#include "preview/PreviewDialog.h"
#include "access/DatabaseError.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "preview/PageView.h"
#include "preview/ProgressBox.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::preview {

namespace {

// The icons Qt's own print preview shows, from the theme or Qt Print Support's resources.
QIcon previewIcon(const QString &name)
{
    const QString prefix = QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/");
    QIcon icon = QIcon::fromTheme(name);
    icon.addFile(prefix + name + QStringLiteral("-24.png"), QSize(24, 24));
    icon.addFile(prefix + name + QStringLiteral("-32.png"), QSize(32, 32));
    return icon;
}

// Rounds to a tenth of a percent, and the 'g' format drops a trailing zero: 0.125 gives 125 / 10,
// "12.5%", while 1.0 gives "100%".
QString percent(double zoom)
{
    return QString::number(std::round(zoom * 1000) / 10, 'g', 6) + QLatin1Char('%');
}

} // namespace

// The view keeps a reference to the report, so the report must outlive this dialog.
ReportPreview::ReportPreview(const CatalogueReport &report, QWidget *parent)
    : QDialog(parent), m_report(report), m_view(new PageView(report, this)), m_pageEdit(new QLineEdit(this)),
      m_pagesLabel(new QLabel(this)), m_zoomCombo(new QComboBox(this))
{
    setObjectName(QStringLiteral("RptPreview"));
    const ReportTemplate &t = report.reportTemplate();
    setWindowTitle(QStringLiteral("%1 - 預覽列印").arg(t.title));
    // The template's paper is only the starting choice: the print dialog works on this same
    // printer, so what the user picks there stays for the next print from this window.
    m_printer.setPageLayout(t.pageLayout());
    m_printer.setDocName(t.title);
    // Kept as a callable that exportPdf asks for the path; an empty answer means the user gave up.
    choosePdfPath = [](QWidget *owner) {
        const QString start =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/商品目錄.pdf");
        return QFileDialog::getSaveFileName(owner, QStringLiteral("匯出 PDF"), start, QStringLiteral("PDF 檔 (*.pdf)"));
    };

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    bar->setIconSize(QSize(24, 24));
    // Each call appends to the bar, so the order of the calls below is the order of the buttons.
    const auto action = [&](const QString &name, const QString &icon, const QString &text, auto handler) {
        QAction *a = bar->addAction(previewIcon(icon), text);
        a->setObjectName(name);
        connectGuarded(a, &QAction::triggered, this, handler);
        return a;
    };

    auto *fits = new QActionGroup(this);
    QAction *fitWidth = action(QStringLiteral("fitWidth"), QStringLiteral("zoom-fit-width"), QStringLiteral("適合寬度"),
                               [this] { m_view->setFit(PageView::Fit::Width); });
    QAction *fitPage = action(QStringLiteral("fitPage"), QStringLiteral("zoom-fit-page"), QStringLiteral("適合頁面"),
                              [this] { m_view->setFit(PageView::Fit::Page); });
    for (QAction *a : {fitWidth, fitPage}) {
        a->setCheckable(true);
        fits->addAction(a);
    }
    // Set by hand to match the view's initial fit, as the view's signals are not connected yet.
    fitPage->setChecked(true);

    m_zoomCombo->setObjectName(QStringLiteral("zoom"));
    m_zoomCombo->setAccessibleName(QStringLiteral("縮放"));
    m_zoomCombo->setEditable(true);
    // A typed zoom is applied without being added to the list of presets.
    m_zoomCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const double z : {12.5, 25.0, 50.0, 75.0, 100.0, 125.0, 150.0, 200.0, 400.0})
        m_zoomCombo->addItem(percent(z / 100));
    m_zoomCombo->setMinimumContentsLength(6);
    // Takes "150%" or "150" alike: the sign is cut off and 150 / 100 gives the zoom 1.5.
    const auto zoomTyped = [this] {
        QString text = m_zoomCombo->currentText().trimmed();
        if (text.endsWith(QLatin1Char('%')))
            text.chop(1);
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value) && value > 0)
            m_view->setZoom(value / 100);
        // Runs for refused text too, putting the zoom in force back in place of what was typed.
        showZoom(m_view->zoom());
    };
    connectGuarded(m_zoomCombo, &QComboBox::textActivated, this, zoomTyped);
    connectGuarded(m_zoomCombo->lineEdit(), &QLineEdit::editingFinished, this, zoomTyped);
    bar->addWidget(m_zoomCombo);
    // Divides by the factor zoomIn multiplies by, so one step out undoes one step in: 1 to 1.25
    // and back to 1.
    action(QStringLiteral("zoomOut"), QStringLiteral("zoom-out"), QStringLiteral("縮小"),
           [this] { m_view->setZoom(m_view->zoom() / 1.25); });
    action(QStringLiteral("zoomIn"), QStringLiteral("zoom-in"), QStringLiteral("放大"),
           [this] { m_view->setZoom(m_view->zoom() * 1.25); });
    bar->addSeparator();

    action(QStringLiteral("firstPage"), QStringLiteral("go-first"), QStringLiteral("第一頁"),
           [this] { m_view->setCurrentPage(1); });
    action(QStringLiteral("previousPage"), QStringLiteral("go-previous"), QStringLiteral("上一頁"),
           [this] { m_view->setCurrentPage(m_view->currentPage() - 1); });
    m_pageEdit->setObjectName(QStringLiteral("pageNumber"));
    m_pageEdit->setAccessibleName(QStringLiteral("頁次"));
    m_pageEdit->setAlignment(Qt::AlignRight);
    // The upper bound is at least 1, so a report without pages does not give the reversed range 1
    // to 0. With the validator set, editingFinished comes only for acceptable input, and toInt
    // below gets a number in range.
    m_pageEdit->setValidator(new QIntValidator(1, std::max(1, report.pageCount()), m_pageEdit));
    m_pageEdit->setMaximumWidth(m_pageEdit->fontMetrics().horizontalAdvance(QString::number(report.pageCount())) * 2 + 16);
    connectGuarded(m_pageEdit, &QLineEdit::editingFinished, this,
                   [this] { m_view->setCurrentPage(m_pageEdit->text().toInt()); });
    bar->addWidget(m_pageEdit);
    m_pagesLabel->setObjectName(QStringLiteral("pageCount"));
    m_pagesLabel->setText(QStringLiteral(" / %1 ").arg(report.pageCount()));
    bar->addWidget(m_pagesLabel);
    action(QStringLiteral("nextPage"), QStringLiteral("go-next"), QStringLiteral("下一頁"),
           [this] { m_view->setCurrentPage(m_view->currentPage() + 1); });
    action(QStringLiteral("lastPage"), QStringLiteral("go-last"), QStringLiteral("最後一頁"),
           [this] { m_view->setCurrentPage(m_view->pageCount()); });
    bar->addSeparator();

    action(QStringLiteral("print"), QStringLiteral("printer"), QStringLiteral("列印"), [this] { printClicked(); })
        ->setShortcut(QKeySequence::Print);
    // In words, as before: Qt's preview has no picture for it.
    QAction *pdf = bar->addAction(QStringLiteral("匯出 PDF"));
    connectGuarded(pdf, &QAction::triggered, this, &ReportPreview::exportPdf);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    pdf->setToolTip(QStringLiteral("將整份報表存成 PDF 檔"));
    bar->addSeparator();
    bar->addAction(QStringLiteral("關閉"), this, &QDialog::reject)->setObjectName(QStringLiteral("closePreview"));

    connect(m_view, &PageView::currentPageChanged, this, &ReportPreview::showPage);
    connect(m_view, &PageView::zoomChanged, this, &ReportPreview::showZoom);
    // A zoom set directly leaves the fit at None, where neither button is checked, so exclusivity
    // is lifted while both are set from the view. setChecked does not emit triggered, so this does
    // not call setFit again.
    connect(m_view, &PageView::zoomChanged, this, [this, fitWidth, fitPage, fits] {
        fits->setExclusive(false);
        fitWidth->setChecked(m_view->fit() == PageView::Fit::Width);
        fitPage->setChecked(m_view->fit() == PageView::Fit::Page);
        fits->setExclusive(true);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_view, 1);
    // The first values are filled in directly, since anything the view emitted before the
    // connections above was not heard.
    showPage(1);
    showZoom(m_view->zoom());
    m_view->setFocus();
    if (const QScreen *screen = this->screen())
        resize(screen->availableSize() * 0.9);
}

// setText does not emit editingFinished, so showing the view's page does not send it back to the
// view.
void ReportPreview::showPage(int page) { m_pageEdit->setText(QString::number(page)); }

void ReportPreview::showZoom(double zoom) { m_zoomCombo->setEditText(percent(zoom)); }

void ReportPreview::printClicked()
{
    QPrintDialog dialog(&m_printer, this);
    dialog.setWindowTitle(QStringLiteral("列印"));
    dialog.setMinMax(1, m_report.pageCount());
    // Replaces the whole option set, so the dialog offers a page range but neither a selection nor
    // the current page.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                      | QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() == QDialog::Accepted)
        print(m_printer);
}

// Returns true only when every requested page was painted; false covers both a cancel, which stays
// silent, and a failure, already reported here.
bool ReportPreview::print(QPrinter &printer)
{
    // 1 and 0 mean the whole report, 0 standing for the last page; a chosen range of 3 to 5
    // replaces both.
    int from = 1, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    bool done = false, cancelled = false;
    QString error;
    {
        ProgressBox progress(this);
        const CatalogueReport::Progress count = progress.callback(QStringLiteral("正在列印：第 %1 頁，共 %2 頁"));
        try {
            // A PDF with a file name goes through renderPdf, which replaces the file in one step
            // and keeps an existing one on cancel. The printer's layout is passed along so the
            // paper chosen in the dialog is used.
            if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
                done = m_report.renderPdf(printer.outputFileName(), count, from, to, printer.pageLayout());
            } else {
                done = m_report.paint(
                    printer,
                    [&](int n, int total) {
                        // Aborted while the painter is still on it, so no partial job is sent.
                        cancelled = !count(n, total);
                        if (cancelled)
                            printer.abort();
                        return !cancelled;
                    },
                    from, to);
                // paint returns false for a cancel as well as for a device it cannot paint on; the
                // flag tells them apart, so only the second gives a message.
                if (!done && !cancelled)
                    error = QStringLiteral("無法列印到「%1」。").arg(printer.printerName());
            }
        } catch (const DatabaseError &e) {
            error = e.message();
        }
    }
    if (!error.isEmpty())
        Dialogs::instance().error(QStringLiteral("錯誤"), error);
    return done;
}

// Exports all pages on the template's paper: renderPdf gets neither a range nor a layout, so
// choices made in the print dialog have no effect here.
void ReportPreview::exportPdf()
{
    const QString path = choosePdfPath ? choosePdfPath(this) : QString();
    if (path.isEmpty())
        return;
    bool done = false;
    QString error;
    {
        // Ended before the message below: a box left for later would show itself over it.
        ProgressBox progress(this);
        try {
            done = m_report.renderPdf(path, progress.callback(QStringLiteral("正在匯出 PDF：第 %1 頁，共 %2 頁")));
        } catch (const DatabaseError &e) {
            error = e.message();
        }
    }
    // Three outcomes: an error is shown, a finished file is confirmed, and a cancel ends without a
    // message.
    if (!error.isEmpty())
        Dialogs::instance().error(QStringLiteral("錯誤"), error);
    else if (done)
        Dialogs::instance().message(QStringLiteral("已匯出 %1").arg(QDir::toNativeSeparators(path)));
}

void showReportPreview(const CatalogueReport &report, QWidget *parent)
{
    ReportPreview dialog(report, parent);
    // Blocks until the window is closed, which keeps the caller's report alive for as long as the
    // view refers to it.
    dialog.exec();
}

// DatabaseError from the settings or the rows is not caught here and reaches the caller.
void showCataloguePreview(const QString &programFolder, QWidget *parent)
{
    const HandOffFiles files = readHandOff(handOffFolder(programFolder));
    CatalogueReport report(ReportTemplate::load(files.templatePath));
    {
        ProgressBox progress(parent);
        // The text has a place for the count only, as the total is not known while reading. A
        // cancel returns before any window opens.
        if (!report.load(files.dataFile, progress.callback(QStringLiteral("正在讀取商品資料：已讀 %1 筆"))))
            return;
    }
    showReportPreview(report, parent);
}

} // namespace prodmaster::preview
