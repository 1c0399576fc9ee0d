#pragma once

#include "preview/ReportTemplate.h"

#include <QDateTime>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace prodmaster::preview {

// The catalogue as a paged report: rows of a dataset file grouped into the template's group
// and category bands, laid out on pages with a header (title, print date, column titles) and
// a footer ("x / y"). Laid out once; each page is painted on its own, onto any device (a
// printer, a preview's page image, a PDF writer).
class CatalogueReport
{
public:
    // Called as work goes on; returns false when the user cancels. `total` is 0 when not known.
    using Progress = std::function<bool(int done, int total)>;

    explicit CatalogueReport(ReportTemplate reportTemplate, QDateTime printed = QDateTime::currentDateTime());

    // Reads the rows (through the dataset file reader) and lays them out. Throws
    // DatabaseError when the file is damaged or lacks a field the template uses; returns false
    // when cancelled.
    bool load(const QString &dataFile, const Progress &progress = {});

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    int productCount() const { return m_products; }
    const ReportTemplate &reportTemplate() const { return m_template; }

    // Paints page `page` (1-based) with a painter already begun, into the rectangle (0, 0,
    // area) of the painter's coordinates, which stands for the printable part of the paper.
    // Fonts are sized from the logical resolution of the painter's device: a preview that
    // paints a page scaled down gives its image the printer's resolution and scales the
    // painter, so the text is laid out exactly as printed.
    void paintPage(QPainter &painter, const QSizeF &area, int page) const;

    // Paints pages fromPage..toPage (1-based, 0 = to the last) on a device whose painting has
    // not begun, one after the other; false when cancelled or when the device cannot be
    // painted on.
    bool paint(QPagedPaintDevice &device, const Progress &progress = {}, int fromPage = 1, int toPage = 0) const;
    // Pages fromPage..toPage as a PDF file (replaced in one step) on the template's paper or
    // on `paper` when it is valid. Throws DatabaseError naming the file when it cannot be
    // written; false when cancelled (no file left behind, an existing file kept).
    bool renderPdf(const QString &path, const Progress &progress = {}, int fromPage = 1, int toPage = 0,
                   const QPageLayout &paper = QPageLayout()) const;

    // The report of a data file straight to a PDF file without keeping its rows (a report
    // not loaded): the file is read once to count the pages and once more to paint each page
    // as its rows come, so the memory does not grow with the length of the catalogue.
    // `progress` hears the products counted (total 0), then the pages written. Errors and
    // cancel as load and renderPdf; pageCount() and productCount() tell what was written.
    bool streamPdf(const QString &dataFile, const QString &path, const Progress &progress = {});
    // For a program that writes long PDFs and little else (the PDF tool): each page's drawing
    // is built in a buffer of a few hundred kilobytes and dropped, and by default the
    // allocator hands that memory back to the system after every page and faults it in again
    // for the next (a fifth of the run's time). Process-wide: not for the program's window.
    static void keepFreedMemoryForNextPage();

private:
    enum class LineKind : quint8 { Group, Category, Product };
    struct Line
    {
        LineKind kind;
        int index; // Group, Category: into bandTexts; Product: the row into cells
    };
    struct Page
    {
        int first = 0, end = 0; // lines [first, end)
        int groupLine = -1;     // the band lines repeated at the top as continued, or -1
        int categoryLine = -1;
    };
    // The texts of lines: every line of the report once loaded, one page's while streaming.
    // The cells' texts are kept end to end in one string, not a string each: a twelfth of the
    // allocations and half the memory for a catalogue of 100,000 products.
    struct Lines
    {
        QString cellText;                // product rows, row-major, one text per column
        std::vector<qsizetype> cellEnds; // where each cell's text ends in cellText
        std::vector<QString> bandTexts;
        std::vector<Line> lines;

        // Cell i's text, over cellText (valid while cellText is not changed).
        QString cell(size_t i) const
        {
            const qsizetype from = i ? cellEnds[i - 1] : 0;
            return QString::fromRawData(cellText.constData() + from, cellEnds[i] - from);
        }
    };
    class Canvas;
    class Paginator;
    class RowReader;

    double lineHeight(LineKind kind) const; // millimetres
    double headerHeight() const;
    double footerHeight() const;
    QSizeF areaMillimetres() const;
    void paintBody(Canvas &canvas, int page, int pages, const Lines &content, int first, int end,
                   const QString *groupContinued, const QString *categoryContinued) const;
    void paintLoaded(Canvas &canvas, int page) const;

    ReportTemplate m_template;
    QDateTime m_printed;
    int m_products = 0;
    Lines m_content;
    std::vector<Page> m_pages;
};

} // namespace prodmaster::preview
