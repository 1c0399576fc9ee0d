#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>

namespace prodmaster::preview {

class CatalogueReport;

// The pages of a laid-out report one under the other, as paper on a grey desk. A page is
// painted only when it scrolls into view, into an image of the size it is shown at; the last
// few images are kept, so scrolling back and forth does not paint them again.
class PageView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class Fit { None, Width, Page };

    // The report must outlive the view.
    explicit PageView(const CatalogueReport &report, QWidget *parent = nullptr);

    int pageCount() const;
    // The page at the middle of the view.
    int currentPage() const { return m_current; }
    // Scrolls the top of the page (1-based) into view.
    void setCurrentPage(int page);

    // 1 shows the paper at its real size on the screen.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom); // fit none
    Fit fit() const { return m_fit; }
    void setFit(Fit fit);

    // Every page image painted so far, in order (a page painted again after it left the
    // cache is listed again). The preview's own record of what it drew.
    const QList<int> &paintedPages() const { return m_painted; }

    static constexpr double minZoom = 0.05, maxZoom = 4.0;
    // The page images kept: at most this many, and no more memory than this once one is kept.
    static constexpr int cachedPages = 6;
    static constexpr qsizetype cacheBytes = 48 * 1024 * 1024;

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);
    void pagePainted(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize pageSize() const;  // on screen, in device-independent pixels
    int pageTop(int page) const; // in the contents, 1-based page
    const QImage &image(int page);
    void applyZoom(double zoom, bool keepPosition);
    void updateScrollBars();
    void updateCurrentPage();

    const CatalogueReport &m_report;
    double m_zoom = 1;
    Fit m_fit = Fit::Page; // a whole page at first, as Qt's own preview opens
    int m_current = 1;
    QHash<int, QImage> m_cache;
    QList<int> m_recent; // the cached pages, least recently shown first
    QList<int> m_painted;
};

} // namespace prodmaster::preview
