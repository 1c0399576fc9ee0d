#include "preview/CatalogueReport.h"
#include "access/RegularFile.h"
#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "preview/GlyphRunText.h"
#include "preview/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <malloc.h>
#include <optional>

using namespace prodmaster::access;

namespace prodmaster::preview {

namespace {

// A point is 1/72 inch, so 10 points are about 3.53 mm.
constexpr double mmPerPoint = 25.4 / 72.0;
constexpr double cellPadding = 1.0; // millimetres each side of a column's text
// Added to a band's text where the band is repeated at the top of a page.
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
    // Outline glyphs scale to the resolution of any device. Without shaping, scripts that do not
    // need it are drawn faster, which counts with thousands of short texts.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    return font;
}

QString substitute(QString text, const std::function<QString(const QString &)> &valueOf)
{
    // The names are collected once, before the text changes. Each turn replaces every occurrence
    // of its name.
    for (const QString &name : placeholders(text))
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), valueOf(name));
    return text;
}

} // namespace

// Reads a data file and gives the lines of the report in order: a band line where the group or
// the category changes, a product line for every row, with their texts on request.
class CatalogueReport::RowReader
{
public:
    // Keeps a reference to the template, which must outlive the reader. Use a new reader for each
    // run: setLayout() adds to m_kinds and m_columnFields without clearing them.
    RowReader(const ReportTemplate &t, QString dataFile) : m_template(t), m_dataFile(std::move(dataFile)) {}

    // `line` gets each line with the row it comes from; false when `progress` cancelled.
    bool run(const Progress &progress, const std::function<void(LineKind, const DataSetFileRow &)> &line)
    {
        QString groupKey, categoryKey;
        bool first = true;
        int products = 0;
        try {
            readDataSetFile(
                m_dataFile, [&](const DataSetFileContent &layout) { setLayout(layout); },
                [&](const DataSetFileRow &row) {
                    const QString g = valueText(row, m_groupField, nullptr);
                    const QString c = valueText(row, m_categoryField, nullptr);
                    // A new group also forces a category line, even when the category value stays
                    // the same. Rows (A,1), (A,2), (B,2) give group A, category 1, product,
                    // category 2, product, group B, category 2, product. Only neighbouring rows
                    // are compared, so a group that comes back later in the file gets another
                    // band. `first` is needed because an empty key in the first row equals the
                    // initial groupKey.
                    const bool newGroup = first || g != groupKey;
                    if (newGroup)
                        line(LineKind::Group, row);
                    if (newGroup || c != categoryKey)
                        line(LineKind::Category, row);
                    first = false;
                    groupKey = g;
                    categoryKey = c;
                    line(LineKind::Product, row);
                    // Progress is reported at 2000, 4000 products and so on, with 0 passed as the
                    // total. A file with fewer than 2000 products never calls it.
                    if (progress && ++products % 2000 == 0 && !progress(products, 0))
                        throw Cancelled();
                });
        } catch (const Cancelled &) {
            // The `line` callback may throw Cancelled as well, to stop the reading early. Other
            // exceptions, such as the DatabaseError from setLayout(), pass through to the caller.
            return false;
        }
        return true;
    }

    QString bandText(LineKind kind, const DataSetFileRow &row) const
    {
        const ReportBand &band = kind == LineKind::Group ? m_template.group : m_template.category;
        const int keyField = kind == LineKind::Group ? m_groupField : m_categoryField;
        // A key that is null or holds only blanks counts as empty. It selects the band's emptyText
        // if the template has one, otherwise the ordinary text.
        const bool empty = valueText(row, keyField, nullptr).trimmed().isEmpty();
        const QString &text = empty && !band.emptyText.isEmpty() ? band.emptyText : band.text;
        return substitute(text, [&](const QString &name) { return valueText(row, m_fieldIndex.value(name.toUpper()), nullptr); });
    }

    // Appends the text of a row's cell in `column` to `content`.
    void addCell(const DataSetFileRow &row, int column, Lines &content) const
    {
        const int field = m_columnFields[static_cast<size_t>(column)];
        // Text goes straight into the shared buffer, and only the part just added is searched for
        // breaks. Numbers and nulls take the way through valueText().
        if (!row.isNull(field) && m_kinds[field] == FieldKind::Text) {
            const qsizetype from = content.cellText.size();
            content.cellText += row.text(field);
            makeSingleLine(content.cellText, from);
        } else {
            content.cellText += valueText(row, field, &m_template.columns[column]);
        }
        // An end is stored for empty cells too, which keeps every row at the same number of cells.
        // Cells "ab", "" and "cde" give the ends 2, 2 and 5.
        content.cellEnds.push_back(content.cellText.size());
    }

private:
    void setLayout(const DataSetFileContent &layout)
    {
        for (int i = 0; i < layout.fields.size(); ++i) {
            m_fieldIndex.insert(layout.fields[i].name.toUpper(), i);
            m_kinds << layout.fields[i].kind;
        }
        // This check has to come before the lookups below: value() gives 0 for an unknown name,
        // which would quietly select the file's first field. All missing names are gathered so
        // that one message lists them.
        QStringList missing;
        for (const QString &name : m_template.fieldsUsed())
            if (!m_fieldIndex.contains(name))
                missing << name;
        if (!missing.isEmpty())
            throw DatabaseError(QStringLiteral("資料檔「%1」沒有報表範本要用的欄位：%2。")
                                    .arg(QDir::toNativeSeparators(m_dataFile), missing.join(QStringLiteral("、"))));
        for (const ReportColumn &c : m_template.columns)
            m_columnFields.push_back(m_fieldIndex.value(c.field));
        m_groupField = m_fieldIndex.value(m_template.group.field);
        m_categoryField = m_fieldIndex.value(m_template.category.field);
    }

    // A null gives an empty string whatever the field's kind. `format` is the column whose number
    // style applies; band texts and band keys pass nullptr.
    QString valueText(const DataSetFileRow &row, int field, const ReportColumn *format) const
    {
        if (row.isNull(field))
            return QString();
        switch (m_kinds[field]) {
        case FieldKind::Text: {
            QString text = row.text(field);
            makeSingleLine(text, 0);
            return text;
        }
        case FieldKind::Integer:
            // An integer follows the column's format only when that sets 0 or more decimals.
            // Otherwise it prints as plain digits without grouping.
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
    }

    // A line of the report is one line of text: breaks and tabs in a value print as blanks.
    static void makeSingleLine(QString &text, qsizetype from)
    {
        const auto isBreak = [](QChar c) {
            return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t');
        };
        const QChar *begin = text.constData() + from, *end = text.constData() + text.size();
        if (std::find_if(begin, end, isBreak) == end)
            return; // the usual case: no copy, no detach
        // Each break is replaced by one blank, so the length stays the same: "\r\n" becomes two
        // blanks.
        for (qsizetype i = from; i < text.size(); ++i)
            if (isBreak(text[i]))
                text[i] = QLatin1Char(' ');
    }

    const ReportTemplate &m_template;
    QString m_dataFile;
    QHash<QString, int> m_fieldIndex; // upper-case name -> the file's field
    QVector<FieldKind> m_kinds;
    // Template column -> the file's field, filled by setLayout() before the first row arrives.
    std::vector<int> m_columnFields;
    int m_groupField = -1, m_categoryField = -1;
};

// Breaks the lines into pages as they come. A page that starts inside a band repeats the band
// lines at its top; a band is kept with what follows it, never the last line of a page.
class CatalogueReport::Paginator
{
public:
    // Lines may fill the height from m_top to m_bottom, in millimetres from the top of the
    // printable area. `pages` is incomplete until finish() has added the last page.
    Paginator(const CatalogueReport &report, std::vector<Page> &pages)
        : m_report(report), m_pages(pages), m_top(report.headerHeight()),
          m_bottom(report.areaMillimetres().height() - report.footerHeight())
    {
        m_pages.clear();
    }

    // Must be called once for each line, in report order: the number of calls so far is the line's
    // number, and the pages store these numbers as `first` and `end`.
    void add(LineKind kind)
    {
        const int i = m_count++;
        const double h = m_report.lineHeight(kind);
        if (i == 0) {
            startPage(i, kind);
        } else {
            double need = h;
            if (kind == LineKind::Group)
                need += m_report.lineHeight(LineKind::Category) + m_report.lineHeight(LineKind::Product);
            else if (kind == LineKind::Category)
                need += m_report.lineHeight(LineKind::Product);
            // The small tolerance keeps rounding errors from pushing out a line that fits exactly.
            // A page is closed only when it has a line of its own, so a line taller than the page
            // cannot produce empty pages. `end` is exclusive: line i opens the next page.
            if (m_y + need > m_bottom + 1e-6 && i > m_page.first) {
                m_page.end = i;
                m_pages.push_back(m_page);
                startPage(i, kind);
            }
        }
        // Done after the page break, so that startPage() sees the bands in force before this line.
        // A new group clears the category, or a later page could repeat a category of the group
        // before.
        if (kind == LineKind::Group) {
            m_group = i;
            m_category = -1;
        } else if (kind == LineKind::Category) {
            m_category = i;
        }
        m_y += h;
    }

    // An empty catalogue still prints one page with its header and footer.
    void finish()
    {
        // Call it once, after the last line: add() stores a page only when the next one begins, so
        // the last one is still open here.
        m_page.end = m_count;
        m_pages.push_back(m_page);
    }

private:
    void startPage(int at, LineKind kind)
    {
        m_page = Page();
        m_page.first = at;
        m_y = m_top;
        // A page that opens with a group line repeats nothing, one that opens with a category line
        // repeats the group, and one that opens with a product repeats both. Repeated bands take
        // up height but are not counted as lines, so `first` remains the number of the line that
        // opened the page.
        if (kind != LineKind::Group && m_group >= 0) {
            m_page.groupLine = m_group;
            m_y += m_report.lineHeight(LineKind::Group);
        }
        if (kind == LineKind::Product && m_category >= 0) {
            m_page.categoryLine = m_category;
            m_y += m_report.lineHeight(LineKind::Category);
        }
    }

    const CatalogueReport &m_report;
    std::vector<Page> &m_pages;
    const double m_top, m_bottom;
    Page m_page;
    double m_y = 0;
    int m_count = 0;
    int m_group = -1, m_category = -1; // lines of the bands in force
};

// A painter with the report's fonts sized for its device, and the millimetre scale.
class CatalogueReport::Canvas
{
public:
    enum Style { Row, Title, Group, Category, StyleCount };

    Canvas(const CatalogueReport &report, QPainter &painter, const QSizeF &area) : p(painter)
    {
        const ReportTemplate &t = report.m_template;
        const QSizeF mm = report.areaMillimetres();
        // Device pixels per millimetre, the same both ways; a device with another paper gets
        // the page scaled to fit.
        k = std::min(area.width() / mm.width(), area.height() / mm.height());
        QPaintDevice *device = painter.device();
        const double fontScale = 25.4 * k / device->logicalDpiY();
        const QFont base = reportFont(t);
        const auto font = [&](Style s, double points, bool bold) {
            QFont f = base;
            f.setPointSizeF(points * fontScale);
            f.setBold(bold);
            m_fonts[s] = f;
            m_metrics[s].emplace(f, device);
            m_maxWidth[s] = m_metrics[s]->maxWidth();
        };
        font(Row, t.fontSize, false);
        font(Title, t.titleSize, true);
        font(Group, t.group.fontSize, t.group.bold);
        font(Category, t.category.fontSize, t.category.bold);
        // On a PDF page (an export, a print) the texts go out as glyph runs where they can.
        if (painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Pdf)
            for (int s = 0; s < StyleCount; ++s)
                if (!m_runs[s].emplace().setFont(m_fonts[s], device))
                    m_runs[s].reset();
    }

    double px(double mm) const { return mm * k; }

    // One line of text in the box (x, y, w, h), in millimetres, centred vertically and cut with
    // "…" to the box's width when `elide`. Placed by hand from the font's metrics: a report
    // draws thousands of short texts a page, and most of them need no measuring at all.
    void text(Style style, double x, double y, double w, double h, Qt::Alignment align, const QString &s, bool elide)
    {
        const QFontMetricsF &m = *m_metrics[style];
        const double width = px(w);
        GlyphRunText *run = m_runs[style] ? &*m_runs[style] : nullptr;
        const QString *shown = &s;
        double advance = run ? run->measure(s) : -1;
        bool asGlyphs = advance >= 0;
        if (elide) {
            // No character is wider than the font's widest, so a short text surely fits.
            if (!asGlyphs && s.size() * m_maxWidth[style] > width)
                advance = m.horizontalAdvance(s);
            if (advance > width) {
                m_elided = m.elidedText(s, Qt::ElideRight, width);
                shown = &m_elided;
                advance = run ? run->measure(m_elided) : -1;
                asGlyphs = advance >= 0;
            }
        }
        double left = px(x);
        if (align & (Qt::AlignRight | Qt::AlignHCenter)) {
            if (advance < 0)
                advance = m.horizontalAdvance(*shown);
            left += align & Qt::AlignRight ? width - advance : (width - advance) / 2;
        }
        const double baseline = px(y) + (px(h) - m.ascent() - m.descent()) / 2 + m.ascent();
        // The texts are drawn in the order they come, those of one style in a row as one run.
        if (m_pending != style || !asGlyphs)
            flush();
        if (asGlyphs) {
            run->place(left, baseline);
            m_pending = style;
            return;
        }
        if (m_current != style) {
            p.setFont(m_fonts[style]);
            m_current = style;
        }
        p.drawText(QPointF(left, baseline), *shown);
    }

    // Draws the texts placed and not drawn yet: before a line is drawn and at the end of a page.
    void flush()
    {
        if (m_pending >= 0)
            m_runs[m_pending]->draw(p);
        m_pending = -1;
    }

    QPainter &p;
    double k = 1;

private:
    QFont m_fonts[StyleCount];
    std::optional<QFontMetricsF> m_metrics[StyleCount];
    double m_maxWidth[StyleCount] = {};
    int m_current = -1;
    QString m_elided;
    std::optional<GlyphRunText> m_runs[StyleCount]; // on a PDF device, for the fonts that allow it
    int m_pending = -1;                             // the style of the texts placed and not drawn yet
};

CatalogueReport::CatalogueReport(ReportTemplate reportTemplate, QDateTime printed)
    : m_template(std::move(reportTemplate)), m_printed(std::move(printed))
{
}

// Reads the file and lays out the pages in a single pass. The old content is dropped before
// reading starts, so a cancelled load returns false and leaves the report empty rather than as it
// was.
bool CatalogueReport::load(const QString &dataFile, const Progress &progress)
{
    QElapsedTimer timer;
    timer.start();
    m_content = Lines();
    m_pages.clear();
    m_products = 0;
    RowReader reader(m_template, dataFile);
    Paginator paginator(*this, m_pages);
    const int columns = static_cast<int>(m_template.columns.size());
    // The cells take about a character for each byte of the file: room made once, not
    // doubled and copied as it fills (what is not used is never touched, and given back below).
    m_content.cellText.reserve(qsizetype(std::min<qint64>(QFileInfo(dataFile).size(), qint64(1) << 30)));
    const bool done = reader.run(progress, [&](LineKind kind, const DataSetFileRow &row) {
        // The index of a product line counts products, that of a band line is its place in
        // bandTexts. Group, category, product, product, category, product get the indexes 0, 1, 0,
        // 1, 2, 2.
        if (kind == LineKind::Product) {
            m_content.lines.push_back({kind, m_products++});
            for (int c = 0; c < columns; ++c)
                reader.addCell(row, c, m_content);
        } else {
            m_content.lines.push_back({kind, static_cast<int>(m_content.bandTexts.size())});
            m_content.bandTexts.push_back(reader.bandText(kind, row));
        }
        // Called once for each line pushed above, so that the paginator's line numbers are
        // positions in m_content.lines.
        paginator.add(kind);
    });
    if (!done) {
        m_content = Lines();
        m_pages.clear();
        m_products = 0;
        return false;
    }
    paginator.finish();
    m_content.cellText.squeeze();
    m_content.cellEnds.shrink_to_fit();
    m_content.lines.shrink_to_fit();
    qCDebug(lcPreview) << "catalogue laid out:" << m_products << "products," << pageCount() << "pages in"
                       << timer.elapsed() << "ms";
    return true;
}

// Line height in millimetres. Paginator and paintBody() both take it from here and must agree, or
// lines would run into the footer. With a line spacing of 1.2, a product line in 10 points is
// about 4.23 mm high and a group line in 12 points about 6.60 mm.
double CatalogueReport::lineHeight(LineKind kind) const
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
double CatalogueReport::headerHeight() const
{
    // paintBody() uses the same factors 1.8 and 1.3 for the two parts, so change them together. An
    // 18 point title takes about 11.43 mm.
    return m_template.titleSize * 1.8 * mmPerPoint + lineHeight(LineKind::Product) * 1.3;
}

// Two and a half times the row font's size: about 8.82 mm for 10 points.
double CatalogueReport::footerHeight() const { return m_template.fontSize * 2.5 * mmPerPoint; }

// The page without its margins. Positions in the layout count from the top left corner of this
// area.
QSizeF CatalogueReport::areaMillimetres() const { return m_template.pageLayout().paintRect(QPageLayout::Millimeter).size(); }

void CatalogueReport::paintBody(Canvas &canvas, int page, int pages, const Lines &content, int first, int end,
                                const QString *groupContinued, const QString *categoryContinued) const
{
    const ReportTemplate &t = m_template;
    QPainter &p = canvas.p;
    const QSizeF area = areaMillimetres();
    const double width = area.width();

    // Header: title in the middle, print date at the right, then the column titles.
    const double titleH = t.titleSize * 1.8 * mmPerPoint;
    canvas.text(Canvas::Title, 0, 0, width, titleH, Qt::AlignHCenter, t.title, true);
    const QString date = m_printed.toString(t.dateFormat);
    canvas.text(Canvas::Row, 0, 0, width, titleH, Qt::AlignRight,
                substitute(t.dateText, [&](const QString &name) { return name == QLatin1String("date") ? date : QString(); }),
                false);
    const double rowH = lineHeight(LineKind::Product);
    double x = 0;
    for (const ReportColumn &c : t.columns) {
        canvas.text(Canvas::Row, x + cellPadding, titleH, c.width - 2 * cellPadding, rowH * 1.3, c.align, c.title, true);
        x += c.width;
    }
    double y = headerHeight();
    canvas.flush();
    p.setPen(QPen(Qt::black, canvas.px(0.3)));
    p.drawLine(QPointF(0, canvas.px(y - 0.4)), QPointF(canvas.px(x), canvas.px(y - 0.4)));

    const auto band = [&](LineKind kind, const QString &bandText, bool isContinued) {
        const bool group = kind == LineKind::Group;
        const double h = lineHeight(kind);
        canvas.text(group ? Canvas::Group : Canvas::Category, group ? 0 : 4, y, width - (group ? 0 : 4), h, Qt::AlignLeft,
                    isContinued ? bandText + continued : bandText, true);
        if (group) {
            canvas.flush();
            p.setPen(QPen(Qt::black, canvas.px(0.2)));
            p.drawLine(QPointF(0, canvas.px(y + h - 0.5)), QPointF(canvas.px(x), canvas.px(y + h - 0.5)));
        }
        y += h;
    };
    if (groupContinued)
        band(LineKind::Group, *groupContinued, true);
    if (categoryContinued)
        band(LineKind::Category, *categoryContinued, true);
    const size_t columns = static_cast<size_t>(t.columns.size());
    for (int i = first; i < end; ++i) {
        const Line &line = content.lines[static_cast<size_t>(i)];
        if (line.kind != LineKind::Product) {
            band(line.kind, content.bandTexts[static_cast<size_t>(line.index)], false);
            continue;
        }
        const size_t first = static_cast<size_t>(line.index) * columns;
        double cx = 0;
        for (size_t c = 0; c < columns; ++c) {
            const ReportColumn &col = t.columns[static_cast<int>(c)];
            const QString cell = content.cell(first + c);
            if (!cell.isEmpty())
                canvas.text(Canvas::Row, cx + cellPadding, y, col.width - 2 * cellPadding, rowH, col.align, cell, true);
            cx += col.width;
        }
        y += rowH;
    }

    // Footer: "x / y" in the middle of the bottom line.
    const QString pageText = substitute(t.footerText, [&](const QString &name) {
        if (name == QLatin1String("page"))
            return QString::number(page);
        if (name == QLatin1String("pages"))
            return QString::number(pages);
        return QString();
    });
    canvas.text(Canvas::Row, 0, area.height() - footerHeight(), width, footerHeight(), Qt::AlignHCenter, pageText, false);
    canvas.flush();
}

// `page` counts from 1 and must exist; the callers check or clamp it first.
void CatalogueReport::paintLoaded(Canvas &canvas, int page) const
{
    const Page &pg = m_pages[static_cast<size_t>(page - 1)];
    // Turns the line number of a repeated band into a pointer to its text; a negative number means
    // no band and gives nullptr.
    const auto bandOf = [&](int line) {
        return line >= 0 ? &m_content.bandTexts[static_cast<size_t>(m_content.lines[static_cast<size_t>(line)].index)]
                         : nullptr;
    };
    paintBody(canvas, page, pageCount(), m_content, pg.first, pg.end, bandOf(pg.groupLine), bandOf(pg.categoryLine));
}

void CatalogueReport::paintPage(QPainter &painter, const QSizeF &area, int page) const
{
    // A page out of range is ignored, as is any page while nothing is loaded.
    if (page < 1 || page > pageCount())
        return;
    Canvas canvas(*this, painter, area);
    paintLoaded(canvas, page);
}

bool CatalogueReport::paint(QPagedPaintDevice &device, const Progress &progress, int fromPage, int toPage) const
{
    const int pages = pageCount();
    fromPage = std::clamp(fromPage, 1, pages);
    // 0 or less means up to the last page. Of 10 pages, a request for 3 to 50 prints 3 to 10, and
    // one for 3 to 2 prints page 3 alone.
    toPage = toPage <= 0 ? pages : std::clamp(toPage, fromPage, pages);
    QPainter p;
    if (!p.begin(&device))
        return false;
    Canvas canvas(*this, p, QSizeF(device.width(), device.height()));
    for (int n = fromPage; n <= toPage; ++n) {
        // begin() has already opened the first page, so newPage() is due only before the later
        // ones.
        if (n > fromPage && !device.newPage()) {
            p.end();
            return false;
        }
        paintLoaded(canvas, n);
        // Progress counts within the chosen range: for pages 3 to 10, page 3 is reported as 1 of
        // 8. The result is false for a cancel and for a device error alike.
        if (progress && !progress(n - fromPage + 1, toPage - fromPage + 1)) {
            p.end();
            return false;
        }
    }
    return p.end();
}

namespace {

enum class Outcome { Done, Cancelled, Failed };

// A PDF file of the report's paper written through `paintAll`, replaced in one step when it
// is done; nothing is left behind when it is cancelled or fails.
bool writePdf(const QString &path, const ReportTemplate &t, const QPageLayout &paper,
              const std::function<Outcome(QPdfWriter &)> &paintAll)
{
    QSaveFile file(path);
    const auto failed = [&](const QString &reason) {
        return DatabaseError(QStringLiteral("無法寫入 PDF 檔「%1」：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    Outcome outcome = Outcome::Failed;
    {
        // The writer lives in a block of its own, so it is gone before the file is flushed, synced
        // and committed below.
        QPdfWriter pdf(&file);
        pdf.setResolution(600);
        // An invalid layout, such as a default QPageLayout, selects the template's paper.
        pdf.setPageLayout(paper.isValid() ? paper : t.pageLayout());
        pdf.setTitle(t.title);
        pdf.setCreator(QStringLiteral("prodmaster"));
        outcome = paintAll(pdf);
    }
    if (outcome != Outcome::Done) {
        file.cancelWriting();
        // Cancelling is an ordinary result and returns false; a failure throws, with the file's
        // own error text if there is one.
        if (outcome == Outcome::Cancelled)
            return false;
        throw failed(file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("無法產生 PDF。"));
    }
    // QSaveFile::commit() does not look at its last buffered write: on a full disk it was seen
    // to replace the old file with a cut one and report success. Flush and sync first.
    if (file.error() != QFileDevice::NoError || !file.flush())
        throw failed(file.errorString());
    if (::fsync(file.handle()) != 0) {
        // Saved at once, because cancelWriting() may change errno.
        const int error = errno;
        file.cancelWriting();
        throw failed(systemErrorText(error));
    }
    if (!file.commit())
        throw failed(file.errorString());
    return true;
}

} // namespace

bool CatalogueReport::renderPdf(const QString &path, const Progress &progress, int fromPage, int toPage,
                                const QPageLayout &paper) const
{
    return writePdf(path, m_template, paper, [&](QPdfWriter &pdf) {
        bool cancelled = false;
        const bool painted = paint(
            pdf,
            [&](int done, int total) {
                // paint() returns false for a cancel as well as for an error, so this flag records
                // which of the two it was.
                cancelled = progress && !progress(done, total);
                return !cancelled;
            },
            fromPage, toPage);
        return painted ? Outcome::Done : cancelled ? Outcome::Cancelled : Outcome::Failed;
    });
}

// Leaves the page list and the product count behind, but no texts in m_content. Returns false when
// cancelled and throws when the file cannot be written.
bool CatalogueReport::streamPdf(const QString &dataFile, const QString &path, const Progress &progress)
{
    m_content = Lines();
    m_pages.clear();
    m_products = 0;
    // The pages first, from the kinds of the lines alone: "x / y" needs y on the first page.
    {
        RowReader counting(m_template, dataFile);
        Paginator paginator(*this, m_pages);
        int products = 0;
        if (!counting.run(progress, [&](LineKind kind, const DataSetFileRow &) {
                // Adds 1 for a product and 0 for a band. The sum reaches m_products only after a
                // full reading, so a cancelled one leaves 0 there.
                products += kind == LineKind::Product;
                paginator.add(kind);
            })) {
            m_pages.clear();
            return false;
        }
        paginator.finish();
        m_products = products;
    }

    const bool written = writePdf(path, m_template, QPageLayout(), [&](QPdfWriter &pdf) {
        QPainter p;
        if (!p.begin(&pdf))
            return Outcome::Failed;
        Canvas canvas(*this, p, QSizeF(pdf.width(), pdf.height()));
        const int pages = pageCount();
        // One page's lines at a time, with the bands in force where it starts.
        Lines page;
        QString group, category;
        // Copies taken when the page starts. A page is painted only after its lines have been
        // read, and by then `group` and `category` may hold a later band.
        QString groupContinued, categoryContinued;
        int pageIndex = 0, line = 0;
        bool stop = false;
        const auto startPage = [&] {
            // Emptied, its buffers kept for the next page.
            page.cellText.truncate(0);
            page.cellEnds.clear();
            page.bandTexts.clear();
            page.lines.clear();
            const Page &pg = m_pages[static_cast<size_t>(pageIndex)];
            groupContinued = pg.groupLine >= 0 ? group : QString();
            categoryContinued = pg.categoryLine >= 0 ? category : QString();
        };
        // Paints the collected lines as one page and steps to the next. False means that the
        // device gave no new page or that the user cancelled; `stop` is set in the second case.
        const auto paintOne = [&] {
            const Page &pg = m_pages[static_cast<size_t>(pageIndex)];
            if (pageIndex > 0 && !pdf.newPage())
                return false;
            paintBody(canvas, pageIndex + 1, pages, page, 0, static_cast<int>(page.lines.size()),
                      pg.groupLine >= 0 ? &groupContinued : nullptr, pg.categoryLine >= 0 ? &categoryContinued : nullptr);
            ++pageIndex;
            if (progress && !progress(pageIndex, pages)) {
                stop = true;
                return false;
            }
            return true;
        };
        Outcome outcome = Outcome::Done;
        RowReader reader(m_template, dataFile);
        const int columns = static_cast<int>(m_template.columns.size());
        startPage();
        // The reader gets no progress function here, as paintOne() reports finished pages instead.
        const bool read = reader.run({}, [&](LineKind kind, const DataSetFileRow &row) {
            if (line == m_pages[static_cast<size_t>(pageIndex)].end) {
                if (!paintOne()) {
                    outcome = stop ? Outcome::Cancelled : Outcome::Failed;
                    // Used for failures too, since it is just the way out of the reader; `outcome`
                    // holds the real reason.
                    throw Cancelled();
                }
                if (pageIndex >= pages) { // the file changed between the two readings
                    outcome = Outcome::Failed;
                    throw Cancelled();
                }
                startPage();
            }
            ++line;
            if (kind == LineKind::Product) {
                // The cells so far, divided by the columns, give the product's index on this page:
                // 10 cells in 5 columns make it 2. std::max avoids a division by zero for a
                // template without columns.
                page.lines.push_back({kind, static_cast<int>(page.cellEnds.size()) / std::max(columns, 1)});
                for (int c = 0; c < columns; ++c)
                    reader.addCell(row, c, page);
            } else {
                QString text = reader.bandText(kind, row);
                if (kind == LineKind::Group)
                    group = text;
                else
                    category = text;
                page.lines.push_back({kind, static_cast<int>(page.bandTexts.size())});
                page.bandTexts.push_back(std::move(text));
            }
        });
        // All pages but the last must be painted by now: with 12 pages, pageIndex has to be 11.
        // Any other value means that the second reading did not reach the same page as the first,
        // and the PDF is given up.
        if (read && outcome == Outcome::Done && (pageIndex != pages - 1 || !paintOne()))
            outcome = stop ? Outcome::Cancelled : Outcome::Failed;
        else if (!read && outcome == Outcome::Done)
            outcome = Outcome::Failed;
        // The painter is ended after a cancel or an error too, while the writer still exists. A
        // failure here changes only an outcome that was good so far.
        if (!p.end() && outcome == Outcome::Done)
            outcome = Outcome::Failed;
        return outcome;
    });
    // A cancelled run leaves no pages behind that would describe a PDF never written.
    if (!written)
        m_pages.clear();
    return written;
}

void CatalogueReport::keepFreedMemoryForNextPage()
{
    // These are settings of the glibc allocator for the whole process, not for one report, so they
    // belong at the start of the program. The trim threshold lets up to 256 MiB of freed memory at
    // the top of the heap stay with the process, and the padding makes the heap grow by an extra
    // 16 MiB at a time, which saves system calls from page to page.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

} // namespace prodmaster::preview
