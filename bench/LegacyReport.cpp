/*
 * Turns a dataset file into a flat list of band and product lines, cuts that list into pages, and
 * paints the pages on a paged device or into a PDF file. load fills the cells, band texts and
 * lines and then calls paginate; paint only reads them, so a load must have succeeded before it.
 * Layout is kept in millimetres and scaled to device pixels when painted. paginate and paint add
 * up the same line heights, so a height changed in one must change in the other.
 */
#include "LegacyReport.h"
#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "preview/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

using namespace prodmaster::access;
using namespace prodmaster::preview;

namespace bench {

namespace {

// 72 points make an inch of 25.4 mm, so 12 points are 4.233 mm.
constexpr double mmPerPoint = 25.4 / 72.0;
constexpr double cellPadding = 1.0; // millimetres each side of a column's text
const QString continued = QStringLiteral("（續）");

// Thrown from inside the file reader's callbacks to stop reading when the user cancels.
struct Cancelled
{
};

// The template's face first, then the Ming faces a desk may have, then Noto CJK.
QFont reportFont(const ReportTemplate &t)
{
    QStringList families;
    if (!t.font.isEmpty())
        families << t.font;
    families << QStringLiteral("新細明體") << QStringLiteral("PMingLiU") << QStringLiteral("AR PL UMing TW")
             << QStringLiteral("Noto Serif CJK TC") << QStringLiteral("Noto Sans CJK TC");
    QFont font;
    font.setFamilies(families);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

// Replaces each {name} in the text by what valueOf returns; an empty answer removes the
// placeholder. The braces are part of the match, so {page} does not touch {pages}: on page 3 of 12
// "{page} / {pages}" becomes "3 / 12".
QString substitute(QString text, const std::function<QString(const QString &)> &valueOf)
{
    for (const QString &name : placeholders(text))
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), valueOf(name));
    return text;
}

} // namespace

LegacyReport::LegacyReport(ReportTemplate reportTemplate, QDateTime printed)
    : m_template(std::move(reportTemplate)), m_printed(std::move(printed))
{
}

bool LegacyReport::load(const QString &dataFile, const Progress &progress)
{
    QElapsedTimer timer;
    timer.start();
    // A second load starts from nothing; with m_pages cleared here, a load that throws or is
    // cancelled leaves no pages from the previous data.
    m_cells.clear();
    m_bandTexts.clear();
    m_lines.clear();
    m_pages.clear();
    m_products = 0;

    const QStringList used = m_template.fieldsUsed();
    QHash<QString, int> fieldIndex; // upper-case name -> the file's field
    QVector<FieldKind> kinds;
    // The text of one field, empty for null. Band texts and keys pass no format and get the plain
    // number; a column passes its own decimals and grouping. An integer column with negative
    // decimals is also printed plainly.
    const auto valueText = [&](const DataSetFileRow &row, int field, const ReportColumn *format) -> QString {
        if (row.isNull(field))
            return QString();
        switch (kinds[field]) {
        case FieldKind::Text:
            return row.text(field);
        case FieldKind::Integer:
            return format && format->decimals >= 0
                       ? formatNumber(row.integer(field), format->decimals, format->grouping, format->minDecimals)
                       : QString::number(row.integer(field));
        case FieldKind::Float:
            return format ? formatNumber(row.floating(field), format->decimals, format->grouping, format->minDecimals)
                          : formatNumber(row.floating(field), -1, false);
        case FieldKind::LargeInt:
        case FieldKind::Boolean:
            break; // a dataset file holds neither
        }
        return QString();
    };

    // The file's field for each template column, in column order, looked up once so that the rows
    // need no search by name.
    std::vector<int> columnFields;
    int groupField = -1, categoryField = -1;
    QString groupKey, categoryKey;
    bool first = true;
    const auto bandText = [&](const ReportBand &band, const DataSetFileRow &row, int keyField) {
        // Null, empty and blank-only keys all count as empty, and then emptyText is used if the
        // template has one.
        const bool empty = row.isNull(keyField) || valueText(row, keyField, nullptr).trimmed().isEmpty();
        const QString &text = empty && !band.emptyText.isEmpty() ? band.emptyText : band.text;
        return substitute(text, [&](const QString &name) { return valueText(row, fieldIndex.value(name.toUpper()), nullptr); });
    };

    try {
        readDataSetFile(
            dataFile,
            [&](const DataSetFileContent &layout) {
                // The layout has to arrive before any row: the row callback depends on the field
                // numbers and kinds stored here.
                for (int i = 0; i < layout.fields.size(); ++i) {
                    fieldIndex.insert(layout.fields[i].name.toUpper(), i);
                    kinds << layout.fields[i].kind;
                }
                QStringList missing;
                for (const QString &name : used)
                    if (!fieldIndex.contains(name))
                        missing << name;
                // This error passes the catch below, which takes only Cancelled, and so reaches
                // the caller of load.
                if (!missing.isEmpty())
                    throw DatabaseError(QStringLiteral("資料檔「%1」沒有報表範本要用的欄位：%2。")
                                            .arg(QDir::toNativeSeparators(dataFile), missing.join(QStringLiteral("、"))));
                for (const ReportColumn &c : m_template.columns)
                    columnFields.push_back(fieldIndex.value(c.field));
                groupField = fieldIndex.value(m_template.group.field);
                categoryField = fieldIndex.value(m_template.category.field);
            },
            [&](const DataSetFileRow &row) {
                // Null and empty text give the same key, so neighbouring rows that differ only in
                // that share a band.
                const QString g = row.isNull(groupField) ? QString() : valueText(row, groupField, nullptr);
                const QString c = row.isNull(categoryField) ? QString() : valueText(row, categoryField, nullptr);
                // Bands follow changes between neighbouring rows, so the file must be ordered by
                // group and then category, or a band is printed again. The first flag is needed
                // because the keys start empty: a first row with an empty group would otherwise
                // get no band.
                if (first || g != groupKey) {
                    m_lines.push_back({LineKind::Group, static_cast<int>(m_bandTexts.size())});
                    m_bandTexts.push_back(bandText(m_template.group, row, groupField));
                }
                // A new group opens a category band even when the category is unchanged, since the
                // category restarts under each group.
                if (first || g != groupKey || c != categoryKey) {
                    m_lines.push_back({LineKind::Category, static_cast<int>(m_bandTexts.size())});
                    m_bandTexts.push_back(bandText(m_template.category, row, categoryField));
                }
                first = false;
                groupKey = g;
                categoryKey = c;
                // The index is taken before the increment, so products count from 0. One cell is
                // pushed per column, empty ones too, which lets paint find a row by
                // multiplication.
                m_lines.push_back({LineKind::Product, m_products++});
                for (size_t i = 0; i < columnFields.size(); ++i)
                    m_cells.push_back(valueText(row, columnFields[i], &m_template.columns[static_cast<int>(i)]));
                // Asked once per 2000 products, with a total of 0 because the row count is not
                // known while reading.
                if (progress && m_products % 2000 == 0 && !progress(m_products, 0))
                    throw Cancelled();
            });
    } catch (const Cancelled &) {
        // The lines read so far remain but m_pages is empty, so nothing can be painted until
        // another load succeeds.
        return false;
    }
    paginate();
    qCDebug(lcPreview) << "catalogue laid out:" << m_products << "products," << pageCount() << "pages in"
                       << timer.elapsed() << "ms";
    return true;
}

// Font size times line spacing times a factor that gives bands more room. With 10 points and
// spacing 1.2 a product line is 4.23 mm, a category 4.87 mm and a group 5.50 mm.
double LegacyReport::lineHeight(LineKind kind) const
{
    const ReportTemplate &t = m_template;
    switch (kind) {
    case LineKind::Group:
        return t.group.fontSize * t.lineSpacing * 1.3 * mmPerPoint;
    case LineKind::Category:
        return t.category.fontSize * t.lineSpacing * 1.15 * mmPerPoint;
    case LineKind::Product:
        break;
    }
    return t.fontSize * t.lineSpacing * mmPerPoint;
}

// Title line, then the column titles with a rule under them.
double LegacyReport::headerHeight() const
{
    return m_template.titleSize * 1.8 * mmPerPoint + lineHeight(LineKind::Product) * 1.3;
}

// Two and a half times the row font size, 8.82 mm for 10 points; paginate keeps this strip free
// and paint puts the page number in it.
double LegacyReport::footerHeight() const { return m_template.fontSize * 2.5 * mmPerPoint; }

// Fills pages from the top in one pass over the lines. A page stores only a range of lines and the
// bands to repeat, no positions.
void LegacyReport::paginate()
{
    const double bottom = m_template.pageLayout().paintRect(QPageLayout::Millimeter).height() - footerHeight();
    const double top = headerHeight();
    const double row = lineHeight(LineKind::Product);
    int currentGroup = -1, currentCategory = -1; // lines of the bands in force
    Page page;
    double y = top;
    // Opens a page at line `at` and reserves room for the repeated bands. A break before a product
    // repeats group and category, before a category only the group, and before a group nothing.
    const auto startPage = [&](int at) {
        page = Page();
        page.first = at;
        y = top;
        const LineKind kind = m_lines[static_cast<size_t>(at)].kind;
        if (kind != LineKind::Group && currentGroup >= 0) {
            page.groupLine = currentGroup;
            y += lineHeight(LineKind::Group);
        }
        if (kind == LineKind::Product && currentCategory >= 0) {
            page.categoryLine = currentCategory;
            y += lineHeight(LineKind::Category);
        }
    };
    if (m_lines.empty()) {
        m_pages.push_back(page); // an empty catalogue still prints its header and footer
        return;
    }
    startPage(0);
    for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) {
        const LineKind kind = m_lines[static_cast<size_t>(i)].kind;
        const double h = lineHeight(kind);
        // A band is kept with what follows it: never the last line of a page.
        double need = h;
        if (kind == LineKind::Group)
            need += lineHeight(LineKind::Category) + row;
        else if (kind == LineKind::Category)
            need += row;
        // The small tolerance keeps a line that fits exactly from being pushed over by rounding.
        // With the bottom at 260 mm and y at 250, a group needing 5.50 + 4.87 + 4.23 = 14.60 mm
        // moves to the next page. Requiring i > page.first gives every page at least one line,
        // even when the paper is too short for it.
        if (y + need > bottom + 1e-6 && i > page.first) {
            page.end = i;
            m_pages.push_back(page);
            // Must come before the bands in force are updated below, so that the new page repeats
            // the bands above line i and not line i itself.
            startPage(i);
        }
        if (kind == LineKind::Group) {
            currentGroup = i;
            // The old category does not carry over into the new group.
            currentCategory = -1;
        } else if (kind == LineKind::Category) {
            currentCategory = i;
        }
        y += h;
    }
    // The loop closes a page only when the next one starts, so the last is closed here.
    page.end = static_cast<int>(m_lines.size());
    m_pages.push_back(page);
}

bool LegacyReport::paint(QPagedPaintDevice &device, const Progress &progress, int fromPage, int toPage) const
{
    const ReportTemplate &t = m_template;
    const QSizeF area = t.pageLayout().paintRect(QPageLayout::Millimeter).size();
    // Device pixels per millimetre, the same both ways; a device with another paper gets the
    // page scaled to fit.
    const double k = std::min(device.width() / area.width(), device.height() / area.height());
    // Point sizes are resolved with the device's own resolution, so they are corrected by the page
    // scale: at 600 dpi and full size k is 23.62 and the factor 1, at half size it is 0.5.
    const double fontScale = 25.4 * k / device.logicalDpiY();
    const auto px = [k](double mm) { return mm * k; };
    const QFont base = reportFont(t);
    const auto font = [&](double points, bool bold) {
        QFont f = base;
        f.setPointSizeF(points * fontScale);
        f.setBold(bold);
        return f;
    };
    const QFont rowFont = font(t.fontSize, false);
    const QFont titleFont = font(t.titleSize, true);
    const QFont groupFont = font(t.group.fontSize, t.group.bold);
    const QFont categoryFont = font(t.category.fontSize, t.category.bold);
    const QFontMetricsF rowMetrics(rowFont, &device);

    const int pages = pageCount();
    // Out-of-range requests are pulled in: of 12 pages, 5 to 3 paints page 5 alone, and 5 to 0
    // paints 5 to 12.
    fromPage = std::clamp(fromPage, 1, pages);
    toPage = toPage <= 0 ? pages : std::clamp(toPage, fromPage, pages);
    const QString date = m_printed.toString(t.dateFormat);

    QPainter p;
    if (!p.begin(&device))
        return false;
    const double width = area.width();
    const auto text = [&](const QFont &f, double x, double y, double w, double h, Qt::Alignment align, const QString &s,
                          bool elide) {
        p.setFont(f);
        QString shown = s;
        if (elide) {
            // Compared by address: callers that pass rowFont itself share the metrics made once
            // above, while other fonts get new metrics for each text.
            const QFontMetricsF m = &f == &rowFont ? rowMetrics : QFontMetricsF(f, &device);
            if (m.horizontalAdvance(s) > px(w))
                shown = m.elidedText(s, Qt::ElideRight, px(w));
        }
        p.drawText(QRectF(px(x), px(y), px(w), px(h)), int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    };

    for (int n = fromPage; n <= toPage; ++n) {
        // The painter begins on the device's first page, so a new one is asked for only between
        // pages.
        if (n > fromPage && !device.newPage()) {
            p.end();
            return false;
        }
        const Page &page = m_pages[static_cast<size_t>(n - 1)];
        // Numbers refer to the whole report, not to the range painted: pages 5 to 7 of 12 start
        // with 5 and 12.
        const QString pageText = substitute(t.footerText, [&](const QString &name) {
            if (name == QLatin1String("page"))
                return QString::number(n);
            if (name == QLatin1String("pages"))
                return QString::number(pages);
            return QString();
        });

        // Header: title in the middle, print date at the right, then the column titles.
        const double titleH = t.titleSize * 1.8 * mmPerPoint;
        text(titleFont, 0, 0, width, titleH, Qt::AlignHCenter, t.title, true);
        text(rowFont, 0, 0, width, titleH, Qt::AlignRight,
             substitute(t.dateText, [&](const QString &name) { return name == QLatin1String("date") ? date : QString(); }),
             false);
        const double rowH = lineHeight(LineKind::Product);
        double x = 0;
        for (const ReportColumn &c : t.columns) {
            text(rowFont, x + cellPadding, titleH, c.width - 2 * cellPadding, rowH * 1.3, c.align, c.title, true);
            x += c.width;
        }
        double y = headerHeight();
        p.setPen(QPen(Qt::black, px(0.3)));
        // x now holds the sum of the column widths, so the rule spans the table and not the whole
        // paper.
        p.drawLine(QPointF(0, px(y - 0.4)), QPointF(px(x), px(y - 0.4)));

        // Paints one band at y and moves y down by its height. Categories are indented by 4 mm;
        // groups start at the left edge and get a rule.
        const auto band = [&](LineKind kind, int bandText, bool isContinued) {
            const bool group = kind == LineKind::Group;
            const double h = lineHeight(kind);
            const QString s = m_bandTexts[static_cast<size_t>(bandText)] + (isContinued ? continued : QString());
            text(group ? groupFont : categoryFont, group ? 0 : 4, y, width - (group ? 0 : 4), h, Qt::AlignLeft, s, true);
            if (group) {
                p.setPen(QPen(Qt::black, px(0.2)));
                p.drawLine(QPointF(0, px(y + h - 0.5)), QPointF(px(x), px(y + h - 0.5)));
            }
            y += h;
        };
        // Repeated bands come first and take the room that startPage reserved for them.
        if (page.groupLine >= 0)
            band(LineKind::Group, m_lines[static_cast<size_t>(page.groupLine)].index, true);
        if (page.categoryLine >= 0)
            band(LineKind::Category, m_lines[static_cast<size_t>(page.categoryLine)].index, true);
        for (int i = page.first; i < page.end; ++i) {
            const Line &line = m_lines[static_cast<size_t>(i)];
            if (line.kind != LineKind::Product) {
                band(line.kind, line.index, false);
                continue;
            }
            // Cells are stored row after row: with 5 columns, product 3 starts at cell 15.
            const QString *cells = &m_cells[static_cast<size_t>(line.index) * static_cast<size_t>(t.columns.size())];
            double cx = 0;
            for (int c = 0; c < t.columns.size(); ++c) {
                const ReportColumn &col = t.columns[c];
                if (!cells[c].isEmpty())
                    text(rowFont, cx + cellPadding, y, col.width - 2 * cellPadding, rowH, col.align, cells[c], true);
                cx += col.width;
            }
            y += rowH;
        }

        // Footer: "x / y" in the middle of the bottom line.
        text(rowFont, 0, area.height() - footerHeight(), width, footerHeight(), Qt::AlignHCenter, pageText, false);

        // Counted within the range, so pages 5 to 7 report 1 to 3 of 3. Cancelling returns false
        // just as a device failure does; a caller that must tell them apart keeps its own flag.
        if (progress && !progress(n - fromPage + 1, toPage - fromPage + 1)) {
            p.end();
            return false;
        }
    }
    return p.end();
}

bool LegacyReport::renderPdf(const QString &path, const Progress &progress) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an earlier
    // PDF at this path survives a failure or a cancel.
    QSaveFile file(path);
    const auto failed = [&](const QString &reason) {
        return DatabaseError(QStringLiteral("無法寫入 PDF 檔「%1」：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    bool cancelled = false;
    {
        // The inner scope destroys the writer before commit, so nothing still writes to the file
        // when it is put in place.
        QPdfWriter pdf(&file);
        pdf.setResolution(600);
        pdf.setPageLayout(m_template.pageLayout());
        pdf.setTitle(m_template.title);
        pdf.setCreator(QStringLiteral("prodmaster"));
        const bool painted = paint(pdf, [&](int done, int total) {
            // Remembers that the false from paint came from the user, which is returned quietly,
            // whereas other failures throw.
            cancelled = progress && !progress(done, total);
            return !cancelled;
        });
        if (!painted) {
            file.cancelWriting();
            if (cancelled)
                return false;
            throw failed(QStringLiteral("無法產生 PDF。"));
        }
    }
    if (!file.commit())
        throw failed(file.errorString());
    return true;
}

} // namespace bench
