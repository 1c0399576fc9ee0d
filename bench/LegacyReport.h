#pragma once

#include "preview/ReportTemplate.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class QPagedPaintDevice;

namespace bench {

// The catalogue report as it was before pages were painted one at a time: kept as the
// benchmark's peer ("today's method") for the preview and the PDF, and as the reference the
// page images are compared with. Laid out once, every page painted onto a paged device.
class LegacyReport
{
public:
    // Called as work goes on; returns false when the user cancels. `total` is 0 when not known.
    using Progress = std::function<bool(int done, int total)>;

    explicit LegacyReport(prodmaster::preview::ReportTemplate reportTemplate, QDateTime printed = QDateTime::currentDateTime());

    // Reads the rows (through the dataset file reader) and lays them out. Throws
    // DatabaseError when the file is damaged or lacks a field the template uses; returns false
    // when cancelled.
    bool load(const QString &dataFile, const Progress &progress = {});

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    int productCount() const { return m_products; }
    const prodmaster::preview::ReportTemplate &reportTemplate() const { return m_template; }

    // Paints pages fromPage..toPage (1-based, 0 = to the last) on a device whose painting has
    // not begun; false when cancelled or when the device cannot be painted on.
    bool paint(QPagedPaintDevice &device, const Progress &progress = {}, int fromPage = 1, int toPage = 0) const;
    // The whole report as a PDF file (replaced in one step). Throws DatabaseError naming the
    // file when it cannot be written; false when cancelled (no file left behind).
    bool renderPdf(const QString &path, const Progress &progress = {}) const;

private:
    enum class LineKind : quint8 { Group, Category, Product };
    struct Line
    {
        LineKind kind;
        int index; // Group, Category: into m_bandTexts; Product: the row into m_cells
    };
    struct Page
    {
        int first = 0, end = 0; // lines [first, end)
        int groupLine = -1;     // the band lines repeated at the top as continued, or -1
        int categoryLine = -1;
    };

    void paginate();
    double lineHeight(LineKind kind) const; // millimetres
    double headerHeight() const;
    double footerHeight() const;

    prodmaster::preview::ReportTemplate m_template;
    QDateTime m_printed;
    int m_products = 0;
    std::vector<QString> m_cells; // product rows, row-major, one text per column
    std::vector<QString> m_bandTexts;
    std::vector<Line> m_lines;
    std::vector<Page> m_pages;
};

} // namespace bench
