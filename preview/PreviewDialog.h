#pragma once

#include <QDialog>
#include <QPrinter>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace prodmaster::preview {

class CatalogueReport;
class PageView;

// The print preview of a laid-out report: the pages painted as they come into view, zoom
// (fit width, fit page, a percentage), "x / y" page moves, print and "匯出 PDF", both page
// after page with a progress box that can be cancelled.
class ReportPreview : public QDialog
{
    Q_OBJECT

public:
    // The report must outlive the preview.
    explicit ReportPreview(const CatalogueReport &report, QWidget *parent = nullptr);

    PageView &pageView() const { return *m_view; }

    // Prints the printer's page range on the printer as it is set up (a PDF printer with a
    // file name gets the file replaced in one step, nothing left when cancelled). False when
    // cancelled; an error is shown.
    bool print(QPrinter &printer);
    // Asks for a file name and writes the whole report to it as PDF.
    void exportPdf();
    // Where "匯出 PDF" asks for the file name; an empty name cancels.
    std::function<QString(QWidget *parent)> choosePdfPath;

private:
    void printClicked();
    void showPage(int page);
    void showZoom(double zoom);

    const CatalogueReport &m_report;
    QPrinter m_printer{QPrinter::HighResolution};
    // Owned by this dialog as its Qt children; they live as long as it does.
    PageView *m_view;       // not owned here: a child of this dialog
    QLineEdit *m_pageEdit;  // not owned here: a child of this dialog
    QLabel *m_pagesLabel;   // not owned here: a child of this dialog
    QComboBox *m_zoomCombo; // not owned here: a child of this dialog
};

// Reads the hand-off in the folder the program and this library agree on, lays the catalogue
// out (with a progress box a user may cancel) and shows it in a modal print preview. Returns
// when the preview is closed. Throws DatabaseError on a missing or damaged hand-off file or
// template.
void showCataloguePreview(const QString &programFolder, QWidget *parent = nullptr);

// The preview of a report already laid out; returns when it is closed.
void showReportPreview(const CatalogueReport &report, QWidget *parent = nullptr);

} // namespace prodmaster::preview
