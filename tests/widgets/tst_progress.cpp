// The progress of long runs, as the fetch, a window's run and the catalogue's report each show
// it: no box for a short run, the box after the delay with its own look, the window's events
// handled at a pace throughout, a cancel that ends the run, and a box that ends for good.
#include "access/ClientDataSet.h"
#include "preview/ProgressBox.h"
#include "widgets/FetchProgress.h"
#include "widgets/RunProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::preview;
using namespace prodmaster::widgets;

namespace {

// One kind of progress over a run: a step (false: cancelled) and the run's end.
struct Progress
{
    std::function<bool(int done, int total)> step;
    std::function<void()> end;
    std::shared_ptr<void> owner;
};

void setDelays(int milliseconds)
{
    FetchProgress::setShowDelay(milliseconds);
    RunProgress::setShowDelay(milliseconds);
    ProgressBox::setShowDelay(milliseconds);
}

QProgressDialog *box() { return qApp->findChild<QProgressDialog *>(); }

QList<QProgressDialog *> boxes(QWidget &window) { return window.findChildren<QProgressDialog *>(); }

} // namespace

class TestProgress : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    QLineEdit *edit = nullptr; // owned by window

    Progress make(const QString &kind)
    {
        Progress p;
        if (kind == u"fetch") {
            struct Fetch
            {
                ClientDataSet dataSet;
                std::unique_ptr<FetchProgress> progress;
            };
            auto f = std::make_shared<Fetch>();
            f->progress = std::make_unique<FetchProgress>(f->dataSet, *window);
            ClientDataSet *d = &f->dataSet;
            p.step = [d](int done, int) { return d->OnFetchProgress(done, false); };
            p.end = [d] { d->OnFetchProgress(0, true); };
            p.owner = f;
        } else if (kind == u"report") {
            auto b = std::make_shared<ProgressBox>(window.get());
            p.step = [b, count = b->callback(QStringLiteral("第 %1 頁，共 %2 頁"))](int done, int total) {
                return count(done, total);
            };
            p.end = [b] { b->finish(); };
            p.owner = b;
        } else {
            auto r = std::make_shared<RunProgress>(*window, QStringLiteral("更新"), kind == u"run");
            p.step = [r](int done, int total) { return r->step(done, total, QStringLiteral("更新")); };
            p.end = [r] { r->finish(); };
            p.owner = r;
        }
        return p;
    }

    // Steps for `ms` milliseconds, one step a millisecond or so; false when a step said stop.
    static bool runFor(Progress &p, int ms, int *steps = nullptr)
    {
        QElapsedTimer t;
        t.start();
        int n = 0;
        while (t.elapsed() < ms) {
            if (!p.step(++n, 1000))
                return false;
            QTest::qSleep(1);
        }
        if (steps)
            *steps = n;
        return true;
    }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        edit = new QLineEdit(window.get());
        layout->addWidget(edit);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        edit->setFocus();
    }
    void cleanup()
    {
        setDelays(500);
        window.reset();
    }

    void boxOnlyAfterTheDelay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cancellable");
        QTest::addColumn<int>("modality");
        QTest::newRow("fetch") << "fetch" << "FetchProgress" << true << int(Qt::WindowModal);
        QTest::newRow("run") << "run" << "RunProgress" << true << int(Qt::WindowModal);
        QTest::newRow("run that cannot stop") << "run without cancel" << "RunProgress" << false << int(Qt::WindowModal);
        QTest::newRow("report") << "report" << "ReportProgress" << true << int(Qt::ApplicationModal);
    }
    void boxOnlyAfterTheDelay()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, cancellable);
        QFETCH(int, modality);
        setDelays(300);
        Progress p = make(kind);
        QVERIFY(runFor(p, 150));
        QVERIFY(!box()); // a short run shows nothing
        QVERIFY(boxes(*window).isEmpty());
        QVERIFY(runFor(p, 250));
        QCOMPARE(boxes(*window).size(), 1);
        QProgressDialog *shown = boxes(*window).first();
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->objectName(), name);
        QCOMPARE(int(shown->windowModality()), modality);
        QCOMPARE(shown->findChild<QPushButton *>() != nullptr, cancellable);
        p.end();
        QVERIFY(boxes(*window).isEmpty());
        // Nothing of it comes back later, and the keys are where they were.
        QTest::qWait(400);
        QVERIFY(boxes(*window).isEmpty());
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // A later step of a finished run or report shows nothing; a fetch's next run starts afresh.
        QVERIFY(p.step(1, 1000));
        QVERIFY(boxes(*window).isEmpty());
    }

    void eventsHandledAtAPace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("delay");
        for (const char *kind : {"fetch", "run", "report"}) {
            QTest::addRow("%s, before its box", kind) << kind << 100000;
            QTest::addRow("%s, with its box", kind) << kind << 0;
        }
    }
    void eventsHandledAtAPace()
    {
        QFETCH(QString, kind);
        QFETCH(int, delay);
        setDelays(delay);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(2);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        Progress p = make(kind);
        int steps = 0;
        QVERIFY(runFor(p, 400, &steps));
        p.end();
        // The window's timers and paints ran through the run, every 30 ms or so, not at every step.
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QVERIFY2(ticks <= 400 / 30 + 3, qPrintable(QStringLiteral("%1 of %2 steps").arg(ticks).arg(steps)));
    }

    void cancelEndsTheRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fetch") << "fetch";
        QTest::newRow("run") << "run";
        QTest::newRow("report") << "report";
    }
    void cancelEndsTheRun()
    {
        QFETCH(QString, kind);
        setDelays(0);
        Progress p = make(kind);
        QVERIFY(p.step(1, 10));
        QProgressDialog *shown = boxes(*window).value(0);
        QVERIFY(shown);
        QPushButton *cancel = shown->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"取消"_qs);
        cancel->click();
        QVERIFY(!runFor(p, 200)); // the next steps say stop
        p.end();
        QVERIFY(boxes(*window).isEmpty());
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
