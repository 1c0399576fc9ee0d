/*
 * Two measurements, each ending in one printed line. The first hands the program's own start-up
 * two callbacks that share a pair of times; whichever completes the pair prints the line and ends
 * the event loop. The second builds the product window itself, runs a short loop around a click on
 * a column title, then times key presses in the list as the click left it.
 */
#include "DeskChild.h"

#include "access/ClientDataSet.h"
#include "app/Startup.h"
#include "access/Field.h"
#include "ExposeProbe.h"
#include "product/TFormProdItem.h"
#include "widgets/AppFont.h"
#include "widgets/DBGrid.h"
#include "widgets/DataSetModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::product;

namespace bench {

// The caller must not have made a QApplication, since runProgram makes one. A refused connect
// never reaches listsOpen, so it prints no line and returns 1.
int startupChild(int argc, char **argv, long long spawnNanoseconds, const prodmaster::app::StartupOrder &order)
{
    std::unique_ptr<ExposeProbe> probe;
    double exposed = -1, ready = -1;
    QString size;
    // Ends when the window has painted its first frame and its lists are open, in either order.
    const auto report = [&] {
        if (exposed < 0 || ready < 0)
            return;
        // The last figure is the later time: a frame at 0.210 and lists at 0.350 print 0.350.
        std::printf("EXPOSED %.6f %s %.6f\n", exposed, qPrintable(size), std::max(exposed, ready));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    prodmaster::app::StartupHooks hooks;
    hooks.beforeShow = [&](QWidget &window) {
        probe = std::make_unique<ExposeProbe>(window, spawnNanoseconds, [&, w = &window](double seconds) {
            exposed = seconds;
            size = QStringLiteral("%1x%2").arg(w->width()).arg(w->height());
            report();
        });
    };
    hooks.listsOpen = [&](QWidget &window) {
        ready = double(steadyNanoseconds() - spawnNanoseconds) / 1e9;
        // The lists' rows painted too.
        window.repaint();
        report();
    };
    return prodmaster::app::runProgram(argc, argv, hooks, order);
}

// Needs a QApplication made by the caller. Returns 1 without a PAUSE line when there is nothing to
// measure.
int pauseChild()
{
    QApplication::setFont(mingFont());
    TFormProdItem window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "pause: the product window was not exposed\n");
        return 1;
    }
    QTest::qWait(300); // the first packet painted, the start-up's events gone

    // The product list and its grid, found as a user finds them.
    DBGrid &grid = *window.findChild<DBGrid *>(QStringLiteral("DBGrid3"));
    const ClientDataSet &products = *grid.clientDataSet();
    int column = -1;
    for (int i = 0; i < grid.model()->columnCount() && column < 0; ++i)
        if (const Field *f = grid.dataModel()->fieldOf(i); f && f->fieldName() == QLatin1String("PROD_NAME"))
            column = i;
    if (column < 0 || products.recordCount() == 0) {
        std::fprintf(stderr, "pause: no product list with a name column on screen\n");
        return 1;
    }
    // Scroll first: the position taken below is relative to the viewport. A section at 120 that is
    // 80 wide is clicked at x = 160.
    grid.scrollTo(grid.model()->index(0, column));
    QHeaderView &header = *grid.horizontalHeader();
    const QPoint title(header.sectionViewportPosition(column) + header.sectionSize(column) / 2, header.height() / 2);

    QElapsedTimer clock;
    qint64 last = -1, longest = 0, longestEnd = 0, clickStart = 0;
    int ticks = 0;
    QStringList gaps; // every gap over 50 ms: where it ended after the click and how long it was
    QTimer tick;
    // A zero interval fires whenever the loop has no other events waiting, so a long gap between
    // ticks means the loop was held up.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Each entry is the gap's start relative to the click, then its length: ticks at 0.049 and
        // 0.169 around a click at 0.050 give "-0.001+0.120". For the longest gap, longestEnd keeps
        // the end instead, here 0.119 after the click.
        if (last >= 0 && now - last > 50'000'000)
            gaps << QStringLiteral("%1+%2").arg(double(last - clickStart) / 1e9, 0, 'f', 3).arg(double(now - last) / 1e9, 0, 'f', 3);
        if (last >= 0 && now - last > longest) {
            longest = now - last;
            longestEnd = now;
        }
        last = now;
        ++ticks;
    });
    QEventLoop loop;
    double clickSeconds = 0;
    // The delay lets ticks begin before the click, so the gap it causes has a starting tick.
    QTimer::singleShot(50, [&] {
        clickStart = clock.nsecsElapsed();
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, title);
        clickSeconds = double(clock.nsecsElapsed() - clickStart) / 1e9;
        QTimer::singleShot(300, &loop, &QEventLoop::quit); // the repaint of the sorted list counts too
    });
    clock.start();
    tick.start();
    loop.exec();
    tick.stop();

    // Then the Down arrow held in the sorted list: each press with its repaint.
    std::vector<double> moves;
    const int from = products.currentIndex();
    for (int i = 0; i < 65; ++i) {
        QElapsedTimer move;
        move.start();
        QTest::keyClick(&grid, Qt::Key_Down);
        // Brings the repaint inside the measured time.
        QCoreApplication::processEvents();
        if (i >= 5) // the first presses warm up, not counted
            moves.push_back(double(move.nsecsElapsed()) / 1e9);
    }
    std::sort(moves.begin(), moves.end());
    // Holds only if the 65 presses advanced 65 rows in total; a list ending sooner reports "no".
    const bool moved = products.currentIndex() == from + 65;

    // The move figure is the median: 60 sorted times remain after the warm-up, and element 30 is
    // taken.
    std::printf("PAUSE longest=%.6f at=%.6f click=%.6f rows=%d ticks=%d sorted=%s move=%.6f moved=%s gaps=%s\n",
                double(longest) / 1e9, double(longestEnd - clickStart) / 1e9, clickSeconds, products.recordCount(), ticks,
                products.indexFieldNames() == QLatin1String("PROD_NAME") ? "yes" : "no", moves[moves.size() / 2],
                moved ? "yes" : "no", qPrintable(gaps.join(u',')));
    std::fflush(stdout);
    return 0;
}

} // namespace bench
