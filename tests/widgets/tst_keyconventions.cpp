// The program's key conventions: the wheel as arrow keys, Enter as Tab in grids, Enter and
// Esc walking the tab order of an edit page.
#include "support/TestInput.h"
#include "widgets/KeyConventions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace prodmaster::widgets;

namespace {

// A top-level window with two grids side by side; the first one has the focus.
struct GridWindow
{
    // The window comes first because the grids' initialisers take its address. As their parent it
    // also deletes both grids, so the raw pointers need no delete of their own.
    QWidget window;
    // One model serves both grids, but each view keeps its own current cell, so a key that reaches
    // the wrong grid shows up there. A hundred rows overflow the window's height and give the
    // scroll bar a range to move in.
    QStandardItemModel model{100, 3};
    QTableView *grid = new QTableView(&window);
    QTableView *otherGrid = new QTableView(&window);

    GridWindow()
    {
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
        // Setting a model gives the view a new selection model, so this has to happen before a
        // current cell is chosen.
        grid->setModel(&model);
        otherGrid->setModel(&model);
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(otherGrid);
        window.resize(600, 300);
        // Row 2 leaves room both ways: one Up ends in row 1, three Downs in row 5.
        grid->setCurrentIndex(model.index(2, 0));
        otherGrid->setCurrentIndex(model.index(2, 0));
    }

    // Returns false if the window isn't activated in time or the grid doesn't get the focus.
    // Waiting comes first because a widget has keyboard focus only while its window is active.
    bool activate()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        grid->setFocus();
        return grid->hasFocus();
    }
};

// A line edit that records the keys it handles itself.
class RecordingEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Noted before the base class acts, so a key kept from the control leaves no entry and one
        // delivered twice leaves two.
        keys << event->key();
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// Qt Test calls initTestCase before the other slots, and each test runs once per row of the _data
// function that shares its name. The wheel filter installed on the application there stays in
// force for all of them.
class TestKeyConventions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wheelCountsWholeNotches_data();
    void wheelCountsWholeNotches();
    void wheelGoesToFocusedControl();
    void enterInGridMovesAsTab_data();
    void enterInGridMovesAsTab();
    void editPageKeysWalkTabOrder_data();
    void editPageKeysWalkTabOrder();
};

void TestKeyConventions::initTestCase()
{
    auto *filter = installWheelToArrow(*qApp);
    QVERIFY(filter);
    QCOMPARE(installWheelToArrow(*qApp), filter); // installed once however often it is asked
}

void TestKeyConventions::wheelCountsWholeNotches_data()
{
    // Index of the window that gets the wheel events; the test activates the other one first.
    QTest::addColumn<int>("window");
    QTest::addColumn<QList<int>>("angles"); // successive wheel events, vertical angle each
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("expectedRow");

    const auto times = [](int n, int angle) { return QList<int>(n, angle); };
    // The current row starts at 2.
    for (int w = 0; w < 2; ++w) {
        const QByteArray in = w == 0 ? " (first window)" : " (second window)";
        QTest::newRow("one notch away: Up" + in) << w << QList<int>{120} << int(Qt::NoScrollPhase) << 1;
        QTest::newRow("one notch towards: Down" + in) << w << QList<int>{-120} << int(Qt::NoScrollPhase) << 3;
    }
    // The size of a single event doesn't multiply keys: -240 moves from row 2 to row 3, not to row
    // 4.
    QTest::newRow("two notches in one event: still one Down") << 0 << QList<int>{-240} << int(Qt::NoScrollPhase) << 3;
    QTest::newRow("two notches away in one event: still one Up") << 1 << QList<int>{240} << int(Qt::NoScrollPhase) << 1;
    // Small steps add up across events: 8 × -15 = -120, one notch. Seven of them reach only -105
    // and give no key, while 24 make -360 and take row 2 to row 5.
    QTest::newRow("fine wheel, a notch in eight steps: one Down") << 0 << times(8, -15) << int(Qt::NoScrollPhase) << 3;
    QTest::newRow("fine wheel, seven of eight steps: nothing yet") << 0 << times(7, -15) << int(Qt::NoScrollPhase) << 2;
    QTest::newRow("fine wheel, three notches in 24 steps: three Downs") << 1 << times(24, -15) << int(Qt::NoScrollPhase) << 5;
    QTest::newRow("touch-pad step: nothing") << 0 << QList<int>{8} << int(Qt::ScrollUpdate) << 2;
    // 10 × 18 = 180: the first 120 give one Up, and the 60 left over are too little for a second.
    QTest::newRow("touch-pad steps, a notch and a half: one Up") << 0 << times(10, 18) << int(Qt::ScrollUpdate) << 1;
    // If the -60 were kept, the sum after the second event would be 60 and no key would come.
    // Dropping it at the change of direction lets the full 120 count as one Up.
    QTest::newRow("half a notch down, then one up: the turn starts the count again")
        << 0 << QList<int>{-60, 120} << int(Qt::NoScrollPhase) << 1;
    QTest::newRow("zero distance: no key") << 0 << QList<int>{0} << int(Qt::NoScrollPhase) << 2;
    QTest::newRow("gesture end without distance: no key") << 0 << QList<int>{0} << int(Qt::ScrollEnd) << 2;
    // The empty list is a marker: the test then sends one horizontal event in place of the
    // vertical ones.
    QTest::newRow("sideways tilt: no key") << 1 << QList<int>{} << int(Qt::NoScrollPhase) << 2;
}

void TestKeyConventions::wheelCountsWholeNotches()
{
    QFETCH(int, window);
    QFETCH(QList<int>, angles);
    QFETCH(int, phase);
    QFETCH(int, expectedRow);

    GridWindow windows[2];
    QVERIFY(windows[1 - window].activate()); // the other window has been used before
    GridWindow &w = windows[window];
    QVERIFY(w.activate());

    // A new gesture: nothing left over from the rows before.
    sendWheel(w.grid->viewport(), QPoint(), Qt::ScrollBegin);
    if (angles.isEmpty())
        sendWheel(w.grid->viewport(), QPoint(120, 0), Qt::ScrollPhase(phase));
    for (int angle : std::as_const(angles))
        sendWheel(w.grid->viewport(), QPoint(0, angle), Qt::ScrollPhase(phase));

    QCOMPARE(w.grid->currentIndex().row(), expectedRow);
    QCOMPARE(w.grid->currentIndex().column(), 0);
    // This also relies on row 5, the furthest any row of the table goes, fitting in the window
    // without scrolling.
    QCOMPARE(w.grid->verticalScrollBar()->value(), 0); // the wheel itself scrolled nothing
    // Still the starting row, so no key went to the window that was active earlier.
    QCOMPARE(windows[1 - window].grid->currentIndex().row(), 2);
}

void TestKeyConventions::wheelGoesToFocusedControl()
{
    GridWindow w;
    QVERIFY(w.activate());

    // One notch down moves the focused grid from row 2 to 3, although the event is delivered to
    // the other grid's viewport.
    sendWheel(w.otherGrid->viewport(), QPoint(0, -120)); // turned over the grid without focus

    QCOMPARE(w.grid->currentIndex().row(), 3);
    QCOMPARE(w.otherGrid->currentIndex().row(), 2);
    QCOMPARE(w.otherGrid->verticalScrollBar()->value(), 0);
}

void TestKeyConventions::enterInGridMovesAsTab_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed"); // empty: Enter without opening an editor
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expectedRow");
    QTest::addColumn<int>("expectedColumn");

    const int none = Qt::NoModifier;
    QTest::newRow("typed cell, middle column") << 0 << 1 << "xyz" << int(Qt::Key_Return) << none << 0 << 2;
    // From the last column the move wraps to the start of the next row: (0,2) goes to (1,0).
    QTest::newRow("typed cell, last column") << 0 << 2 << "abc" << int(Qt::Key_Return) << none << 1 << 0;
    QTest::newRow("keypad Enter") << 4 << 0 << "k" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 4 << 1;
    QTest::newRow("no editor open") << 1 << 0 << "" << int(Qt::Key_Return) << none << 1 << 1;
    QTest::newRow("no editor, last column") << 1 << 2 << "" << int(Qt::Key_Return) << none << 2 << 0;
    // Shift doesn't turn the move round as it does with Tab: (1,1) goes on to (1,2), not back to
    // (1,0).
    QTest::newRow("Shift+Enter is Enter") << 1 << 1 << "" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 1 << 2;
    // The current cell stays put, yet the grid must still report the cell as activated, since
    // nothing was typed.
    QTest::newRow("Ctrl+Enter is another key") << 1 << 1 << "" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 1 << 1;
}

void TestKeyConventions::enterInGridMovesAsTab()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expectedRow);
    QFETCH(int, expectedColumn);

    GridWindow w;
    installEnterAsTab(w.grid);
    installEnterAsTab(w.grid); // a second call must not add a second Tab
    QVERIFY(w.activate());
    const QModelIndex start = w.model.index(row, column);
    const QString before = start.data().toString();
    w.grid->setCurrentIndex(start);

    // The focus widget is looked up anew for each letter because the first one moves the focus
    // from the grid to the editor.
    for (const QChar c : typed) // the first letter opens the cell editor, the rest go to it
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    if (!typed.isEmpty())
        QVERIFY(QApplication::focusWidget() != w.grid);
    // Created after the typing, so it counts only what Enter sets off.
    QSignalSpy activated(w.grid, &QAbstractItemView::activated);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Qt's item delegate commits an editor on Enter through a queued call, so the text isn't in
    // the model yet when keyClick returns. The second pass picks up anything the first one queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(w.model.data(start).toString(), typed.isEmpty() ? before : typed); // committed before moving on
    QCOMPARE(w.grid->currentIndex().row(), expectedRow);
    QCOMPARE(w.grid->currentIndex().column(), expectedColumn);
    QVERIFY(w.grid->hasFocus());
    if (typed.isEmpty()) { // the grid handled Enter on the cell it was pressed in, before moving
        // A failed comparison leaves the test here, so the next line never takes the first element
        // of an empty list.
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toModelIndex(), start);
    }
}

void TestKeyConventions::editPageKeysWalkTabOrder_data()
{
    // Positions count the enabled controls only, 0 to 3; the disabled one sits between 2 and 3 and
    // has no number.
    QTest::addColumn<int>("start"); // position in the tab order
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");

    QTest::newRow("Enter: next") << 1 << int(Qt::Key_Return) << 2;
    QTest::newRow("keypad Enter: next") << 0 << int(Qt::Key_Enter) << 1;
    QTest::newRow("Enter skips a disabled control") << 2 << int(Qt::Key_Return) << 3;
    QTest::newRow("Enter on the last: the first") << 3 << int(Qt::Key_Return) << 0;
    QTest::newRow("Esc: previous") << 2 << int(Qt::Key_Escape) << 1;
    QTest::newRow("Esc skips a disabled control") << 3 << int(Qt::Key_Escape) << 2;
    QTest::newRow("Esc on the first: the last") << 0 << int(Qt::Key_Escape) << 3;
    QTest::newRow("other keys stay") << 1 << int(Qt::Key_A) << 1;
}

void TestKeyConventions::editPageKeysWalkTabOrder()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);

    // Created in one order, tabbed in another, with a disabled control in between.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    QList<RecordingEdit *> created;
    for (int i = 0; i < 5; ++i) {
        created << new RecordingEdit(&window);
        layout->addWidget(created.last());
    }
    RecordingEdit *disabled = created[1];
    disabled->setEnabled(false);
    // By order of creation this is 3, 0, 4, 1, 2, so a walk that followed creation or layout order
    // would land on the wrong control.
    const QList<RecordingEdit *> tabOrder = {created[3], created[0], created[4], disabled, created[2]};
    // Each call places one control right after another, so the pairs are linked from front to back
    // to build a single chain.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The same sequence without the disabled control; the table's start and expected values index
    // this list. Enter at 2 goes from created[4] past created[1] to created[2].
    const QList<RecordingEdit *> enabled = {created[3], created[0], created[4], created[2]};
    for (RecordingEdit *e : created)
        installEditPageKeys(e);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    RecordingEdit *from = enabled[start];
    from->setFocus();
    QVERIFY(from->hasFocus());
    QSignalSpy returnPressed(from, &QLineEdit::returnPressed);

    QTest::keyClick(from, Qt::Key(key));

    QCOMPARE(QApplication::focusWidget(), enabled[expected]);
    // Exactly one entry also shows that the key wasn't delivered to the control a second time.
    QCOMPARE(from->keys, QList<int>{key}); // the control still handled its key itself
    // Either Enter key must still emit returnPressed once on the control it was pressed in; Esc
    // and a letter must not.
    QCOMPARE(returnPressed.size(), key == Qt::Key_Return || key == Qt::Key_Enter ? 1 : 0);
}

// The generated main creates the QApplication that qApp refers to in initTestCase.
QTEST_MAIN(TestKeyConventions)
#include "tst_keyconventions.moc"
