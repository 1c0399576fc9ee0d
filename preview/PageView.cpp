/*
 * Shows the report's pages in one column, with zoom, fitting and scrolling. The zoom gives the
 * page size in pixels, and page positions, scroll ranges and the current page are worked out from
 * that size and the vertical scroll bar's value. A changed zoom goes through applyZoom(), which
 * keeps the place in the page and drops the cached images. Painting asks image() for the pages in
 * sight, which renders those not in its cache.
 */
#include "preview/PageView.h"
#include "preview/CatalogueReport.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace prodmaster::preview {

namespace {

constexpr int gap = 16;    // between the pages and around them
constexpr int shadow = 3;  // the paper's shadow on the desk
// The text of a page is laid out at the printer's resolution and drawn scaled down, so the
// screen shows the lines, cuts and "…" exactly where the printer puts them.
constexpr double layoutDpi = 1200;

} // namespace

PageView::PageView(const CatalogueReport &report, QWidget *parent) : QAbstractScrollArea(parent), m_report(report)
{
    setObjectName(QStringLiteral("PageView"));
    setBackgroundRole(QPalette::Dark);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Always there, so that fitting the pages to the width never makes it come and go.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAccessibleName(QStringLiteral("預覽頁面"));
}

int PageView::pageCount() const { return m_report.pageCount(); }

// In logical pixels. One resolution serves both sides, so the proportions hold: A4 at zoom 1 and
// 96 dpi is 210 * 96 / 25.4 = 794 by 1123. At least 1, as applyZoom() divides by the height.
QSize PageView::pageSize() const
{
    const QSizeF mm = m_report.reportTemplate().pageLayout().fullRect(QPageLayout::Millimeter).size();
    const double perMm = m_zoom * logicalDpiX() / 25.4;
    return QSize(std::max(1, int(std::lround(mm.width() * perMm))), std::max(1, int(std::lround(mm.height() * perMm))));
}

// With pages 1123 high the stride is 1139: page 1 starts at 16, page 2 at 1155.
int PageView::pageTop(int page) const { return gap + (page - 1) * (pageSize().height() + gap); }

void PageView::setCurrentPage(int page)
{
    page = std::clamp(page, 1, std::max(1, pageCount()));
    verticalScrollBar()->setValue(pageTop(page) - gap);
    updateCurrentPage();
}

void PageView::setZoom(double zoom)
{
    // Ends any fitting, or the next resize would compute the zoom anew.
    m_fit = Fit::None;
    applyZoom(zoom, true);
}

void PageView::setFit(Fit fit)
{
    m_fit = fit;
    if (fit == Fit::None)
        return;
    // Fit against the viewport as it will be: without a horizontal scroll bar (the pages
    // then fit).
    const QSizeF mm = m_report.reportTemplate().pageLayout().fullRect(QPageLayout::Millimeter).size();
    const double perMmAt1 = logicalDpiX() / 25.4;
    const int width = viewport()->width();
    const int height = viewport()->height() + (horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0);
    double zoom = (width - 2 * gap - shadow) / (mm.width() * perMmAt1);
    // A whole page with the gap above it, and the next page just out of sight below.
    if (fit == Fit::Page)
        zoom = std::min(zoom, (height - 1.5 * gap) / (mm.height() * perMmAt1));
    applyZoom(zoom, true);
}

void PageView::applyZoom(double zoom, bool keepPosition)
{
    zoom = std::clamp(zoom, minZoom, maxZoom);
    // Keep the same place of the same page at the top of the view.
    const int page = m_current;
    // How far the view's top lies into the page, as a share of its height, taken before m_zoom
    // changes because pageTop() and pageSize() depend on it. 500 pixels into a page of 1000 is
    // 0.5, so at double the zoom the view goes to 1000 of 2000.
    const double within = keepPosition ? double(verticalScrollBar()->value() + gap - pageTop(page)) / pageSize().height() : 0;
    const bool changed = std::abs(zoom - m_zoom) > 1e-9;
    if (changed) {
        m_zoom = zoom;
        m_cache.clear();
        m_recent.clear();
    }
    // The new ranges come first, since setValue() would cut the position to the old ones; they can
    // move the bar and m_current, hence the local page.
    updateScrollBars();
    verticalScrollBar()->setValue(pageTop(page) - gap + int(std::lround(within * pageSize().height())));
    updateCurrentPage();
    viewport()->update();
    if (changed)
        emit zoomChanged(m_zoom);
}

void PageView::updateScrollBars()
{
    const QSize page = pageSize();
    const qint64 height = qint64(gap) + qint64(std::max(1, pageCount())) * (page.height() + gap);
    const int contentsHeight = int(std::min<qint64>(height, std::numeric_limits<int>::max() / 2));
    const int contentsWidth = page.width() + 2 * gap + shadow;
    const QSize view = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, contentsHeight - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 20));
    horizontalScrollBar()->setRange(0, std::max(0, contentsWidth - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 20));
}

// The page at the middle of the view is current: scrolled to 900 in a view 800 high, the middle is
// 1300, and with a stride of 1139 that is 1300 / 1139 + 1 = page 2.
void PageView::updateCurrentPage()
{
    const int stride = pageSize().height() + gap;
    const int middle = verticalScrollBar()->value() + viewport()->height() / 2;
    const int page = std::clamp(middle / stride + 1, 1, std::max(1, pageCount()));
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_fit != Fit::None)
        setFit(m_fit);
    else
        applyZoom(m_zoom, true);
}

void PageView::scrollContentsBy(int, int)
{
    updateCurrentPage();
    viewport()->update();
}

// Returns a reference into m_cache, good until the cache next changes, so it is to be used at
// once. m_recent lists the same pages, least recently used first.
const QImage &PageView::image(int page)
{
    if (const auto it = m_cache.constFind(page); it != m_cache.constEnd()) {
        m_recent.removeOne(page);
        m_recent.append(page);
        return *it;
    }
    const double ratio = devicePixelRatioF();
    const QSize size = pageSize() * ratio;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The image tells the painter it has the printer's resolution (so fonts are sized as
    // printed) and the painter scales the printer's pixels down to the image's.
    image.setDotsPerMeterX(int(std::lround(layoutDpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(layoutDpi / 0.0254)));
    const QPageLayout layout = m_report.reportTemplate().pageLayout();
    const QRectF paper = layout.fullRect(QPageLayout::Millimeter);
    const QRectF printable = layout.paintRect(QPageLayout::Millimeter);
    const double printerPerMm = layoutDpi / 25.4;
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // For A4, 794 pixels wide, this is 794 / (210 * 47.24) = 0.08. The translation after it is
        // in printer pixels and moves the origin to the printable area.
        const double scale = size.width() / (paper.width() * printerPerMm);
        p.scale(scale, scale);
        p.translate(printable.left() * printerPerMm, printable.top() * printerPerMm);
        m_report.paintPage(p, printable.size() * printerPerMm, page);
    }
    // The printer's resolution served the layout alone; with the screen's values and ratio,
    // drawImage() shows the image at pageSize().
    image.setDotsPerMeterX(int(std::lround(logicalDpiX() * ratio / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(logicalDpiY() * ratio / 0.0254)));
    image.setDevicePixelRatio(ratio);
    qsizetype held = 0;
    for (const QImage &cached : std::as_const(m_cache))
        held += cached.sizeInBytes();
    // Makes room for the new image under both limits, oldest first. An image larger than
    // cacheBytes empties the cache and is still kept, as the page must be shown.
    while (!m_recent.isEmpty() && (m_recent.size() >= cachedPages || held + image.sizeInBytes() > cacheBytes)) {
        held -= m_cache.value(m_recent.first()).sizeInBytes();
        m_cache.remove(m_recent.takeFirst());
    }
    m_recent.append(page);
    m_painted.append(page);
    const QImage &kept = *m_cache.insert(page, std::move(image));
    emit pagePainted(page);
    return kept;
}

void PageView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QSize page = pageSize();
    const int stride = page.height() + gap;
    const int top = verticalScrollBar()->value();
    const int width = page.width() + 2 * gap + shadow;
    const int left = width < viewport()->width() ? (viewport()->width() - width) / 2 : -horizontalScrollBar()->value();
    const QRect dirty = event->rect();
    // The gap below a page counts as that page here, so its shadow is redrawn: with a stride of
    // 1139, position 1141 gives (1141 - 16) / 1139 + 1 = page 1.
    const int first = std::max(1, (top + dirty.top() - gap) / stride + 1);
    const int last = std::min(pageCount(), (top + dirty.bottom()) / stride + 1);
    for (int n = first; n <= last; ++n) {
        const QRect paper(left + gap, pageTop(n) - top, page.width(), page.height());
        p.fillRect(paper.translated(shadow, shadow), palette().shadow());
        // The range above can include a page touched in its gap alone; this spares rendering its
        // image.
        if (paper.intersects(dirty))
            p.drawImage(paper.topLeft(), image(n));
    }
}

} // namespace prodmaster::preview
