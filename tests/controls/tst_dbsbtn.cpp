// The data-aware speed button: the enabling rule, the operation and its handlers, repeat while
// held, hints and languages, the menu item, the default glyphs.
#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"
#include "access/DataSource.h"
#include "controls/DBSBtn.h"
#include "support/FakeDialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::controls;

using enum TDBButtonType;

namespace {

// An in-memory dataset of `count` rows "r1".."rN" in field A, on its first row.
struct Rows
{
    // The rows are appended and posted like a user's, so they stay in the dataset's change log as
    // pending changes; the refresh test depends on that. With required set, a later row without a
    // value cannot be posted.
    explicit Rows(int count, bool required = false)
    {
        cds.addField(QStringLiteral("A"), FieldKind::Text, 10, QStringLiteral("A"), required);
        cds.createDataSet();
        for (int i = 1; i <= count; ++i) {
            cds.append();
            cds.field(0)->setValue(QStringLiteral("r%1").arg(i));
            cds.post();
        }
        // Appending leaves the cursor on the last row. first() also sets the beginning-of-data
        // flag, so Prior starts out disabled.
        cds.first();
    }
    // An empty dataset gives an empty string instead of reading a field with no row behind it.
    QString current() const { return cds.isEmpty() ? QString() : cds.field(0)->asString(); }

    ClientDataSet cds;
    // Declared after cds because it takes its address; it is also destroyed before it.
    DataSource source{&cds};
};

// All kinds but nbCustom. The order matters: Panel creates its buttons in it and enabledOnes()
// lists them in it, so the expected strings of the test data follow it.
constexpr TDBButtonType dataKinds[] = {nbFirst, nbPrior, nbNext,  nbLast,   nbInsert, nbAppend,
                                       nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};

// One button of every data kind, named and captioned by its suffix ("New" for nbInsert).
struct Panel
{
    explicit Panel(DataSource *source)
    {
        for (TDBButtonType kind : dataKinds) {
            // The window is the parent and deletes the buttons; the list holds plain pointers to
            // them.
            auto *b = new TDBSpeedButton(&window);
            b->setDataButtonType(kind);
            // The caption doubles as the key by which operator[] finds the button.
            b->setText(buttonNameSuffix(kind));
            b->setDataSource(source);
            buttons.append(b);
        }
    }
    TDBSpeedButton *operator[](const QString &suffix) const
    {
        for (TDBSpeedButton *b : buttons)
            if (b->text() == suffix)
                return b;
        // A misspelt name in the test data ends the whole run here instead of passing as a step
        // that did nothing.
        qFatal("no button %s", qPrintable(suffix));
    }
    void click(const QString &suffix) const { QTest::mouseClick((*this)[suffix], Qt::LeftButton); }
    // Gives the captions of the enabled buttons, in the order of dataKinds, as one string. A
    // single comparison thus checks both the buttons that must be on and those that must be off.
    QString enabledOnes() const
    {
        QStringList on;
        for (TDBSpeedButton *b : buttons)
            if (b->isEnabled())
                on << b->text();
        return on.join(u' ');
    }

    QWidget window;
    QList<TDBSpeedButton *> buttons;
};

// Fires a running timer as the event loop would.
void fire(QTimer *timer)
{
    // A stopped timer has no id to send. A failure here leaves this helper and not the calling
    // test, which goes on with its next line.
    QVERIFY(timer && timer->isActive());
    // QTimer acts on an event that carries its own id, so the tick happens at once and the tests
    // need not wait 400 ms.
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
}

void moveMouseHeld(QWidget *w, QPoint pos)
{
    // A move is caused by no button, hence NoButton, while the held left button is in the set of
    // buttons; without it the move would not count as dragging off a pressed button.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

} // namespace

class TestDBSpeedButton : public QObject
{
    Q_OBJECT

private slots:
    // setLanguage() also changes this global default, so it is put back before each test;
    // otherwise later buttons would start with another language's hints.
    void init() { DefaultButtonLanguage = TDBButtonLanguage::blUSEnglish; }

    void enablingRule_data();
    void enablingRule();
    void programDisabledStaysDisabled();
    void dataSourceChanges();

    void confirmDelete_data();
    void confirmDelete();
    void questionFromHandler();
    void beforeAndAfterAction_data();
    void beforeAndAfterAction();
    void refreshKeepsPositionRules();

    void repeatWhileHeld();
    void repeatPausesOffTheButton();
    void failingTickFreesTimer();
    void repeatingKinds();

    void isDefaultHint_data();
    void isDefaultHint();
    void hintOnChange_data();
    void hintOnChange();
    void defaultLanguageFollowsLastChange();

    void menuItem();
    void defaultGlyphs();
    void screenshot();
};

// ---------------------------------------------------------------- enabling rule

void TestDBSpeedButton::enablingRule_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("clicks"); // buttons clicked in turn; "close" closes the dataset
    QTest::addColumn<QString>("enabled");

    // The enabled set on a row where neither end flag is set and nothing is being edited.
    const QString allButEditing = QStringLiteral("First Prior Next Last New Append Delete Edit Refresh");
    QTest::newRow("empty") << 0 << false << "" << "New Append Refresh";
    // Opening leaves the beginning flag set, so First and Prior are off.
    QTest::newRow("first row after open") << 3 << false << "" << "Next Last New Append Delete Edit Refresh";
    QTest::newRow("middle row") << 3 << false << "Next" << allButEditing;
    // Last sets the end flag at once, unlike stepping onto the same row with Next.
    QTest::newRow("Last") << 3 << false << "Last" << "First Prior New Append Delete Edit Refresh";
    // On r3, but the end is not known until a further move fails, so Next and Last stay enabled.
    QTest::newRow("Next onto the last row") << 3 << false << "Next Next" << allButEditing;
    // The third Next finds no row after r3 and sets the end flag; now Next and Last go off.
    QTest::newRow("Next past the last row") << 3 << false << "Next Next Next"
                                            << "First Prior New Append Delete Edit Refresh";
    // The same at the other end: being back on r1 is not enough, and it takes one more Prior to
    // turn First and Prior off.
    QTest::newRow("Prior back to the first row") << 3 << false << "Next Prior" << allButEditing;
    QTest::newRow("one more Prior") << 3 << false << "Next Prior Prior" << "Next Last New Append Delete Edit Refresh";
    // While a row is being edited just Save and Cancel are on; moving, inserting, deleting and
    // refreshing all wait for one of them.
    QTest::newRow("editing") << 3 << false << "Next Edit" << "Save Cancel";
    QTest::newRow("after Post") << 3 << false << "Next Edit Save" << allButEditing;
    QTest::newRow("inserting into empty") << 0 << false << "New" << "Save Cancel";
    QTest::newRow("insert cancelled") << 0 << false << "Append Cancel" << "New Append Refresh";
    // Read-only takes away New, Append, Delete and Edit; moving and Refresh stay.
    QTest::newRow("read-only") << 3 << true << "Next" << "First Prior Next Last Refresh";
    QTest::newRow("closed") << 3 << false << "close" << "";
}

void TestDBSpeedButton::enablingRule()
{
    QFETCH(int, rows);
    QFETCH(bool, readOnly);
    QFETCH(QString, clicks);
    QFETCH(QString, enabled);

    Rows data(rows);
    // Set before the panel is attached, so the buttons' first judgement already takes it into
    // account.
    data.cds.readOnly = readOnly;
    Panel panel(&data.source);
    // Skipping empty parts makes an empty step list mean no click at all, not one click on a
    // button without a name.
    for (const QString &step : clicks.split(u' ', Qt::SkipEmptyParts)) {
        if (step == QLatin1String("close"))
            data.cds.close();
        else
            panel.click(step);
    }
    // A move that finds no further row sets the flag and tells the data links, so the buttons follow.
    QCOMPARE(panel.enabledOnes(), enabled);
}

void TestDBSpeedButton::programDisabledStaysDisabled()
{
    Rows data(3);
    TDBSpeedButton next;
    next.setDataButtonType(nbNext);
    next.setDataSource(&data.source);
    int ruleChanges = 0;
    // Counts the changes that the rule makes to the button, as opposed to those the program makes
    // through setEnabled().
    next.OnEnabledChanged = [&](QObject *) { ++ruleChanges; };
    QVERIFY(next.isEnabled());

    // runtimeEnabled() is the program's wish and isEnabled() the outcome. The button is on when
    // both the program and the rule allow it.
    next.setEnabled(false);
    QVERIFY(!next.runtimeEnabled());
    // Moves and an edit that would otherwise make the rule switch the button off and on again; the
    // last step returns to r1, so a click that got through would show as r2.
    data.cds.next();
    data.cds.edit();
    data.cds.cancel();
    data.cds.first();
    QVERIFY(!next.isEnabled());
    QTest::mouseClick(&next, Qt::LeftButton);
    QCOMPARE(data.current(), QStringLiteral("r1"));
    // Neither the program's own call nor the rule's hidden changes of mind count while the button
    // is held disabled.
    QCOMPARE(ruleChanges, 0);

    // Enabling hands the decision back to the rule at once: at the end, Next stays off.
    data.cds.last();
    next.setEnabled(true);
    QVERIFY(next.runtimeEnabled());
    QVERIFY(!next.isEnabled());
    // The one count is the rule turning the button off, because the cursor is at the end.
    QCOMPARE(ruleChanges, 1);
    data.cds.prior();
    QVERIFY(next.isEnabled());
    QCOMPARE(ruleChanges, 2);
    // From r2 to r1: Next was on already and stays on, so the handler is not called again.
    data.cds.prior();
    QCOMPARE(ruleChanges, 2);
}

void TestDBSpeedButton::dataSourceChanges()
{
    Rows closed(3);
    closed.cds.close();
    Rows open(3);
    // Moving to r2 clears the beginning flag, so Prior has a row to go to.
    open.cds.next();

    TDBSpeedButton prior;
    prior.setDataButtonType(nbPrior);
    prior.setDataSource(&closed.source);
    QVERIFY(!prior.isEnabled());

    prior.setDataSource(&open.source);
    QVERIFY(prior.isEnabled());

    prior.setDataSource(nullptr);
    QVERIFY(!prior.isEnabled());

    // A data source that goes away leaves the button without one, disabled.
    auto source = std::make_unique<DataSource>(&open.cds);
    // The button does not own its data source. When the source is destroyed first, the button has
    // to drop its pointer, or the next change would reach a dead object.
    prior.setDataSource(source.get());
    QVERIFY(prior.isEnabled());
    source.reset();
    QCOMPARE(prior.dataSource(), nullptr);
    QVERIFY(!prior.isEnabled());

    // A kind given after the data source is judged by its own reasons at once.
    Rows empty(0);
    TDBSpeedButton first;
    first.setDataSource(&empty.source);
    QVERIFY(first.isEnabled()); // a custom button has no reasons
    // On an empty dataset the beginning flag is set, which is a reason against First; changing the
    // kind must bring that in without waiting for the data to change.
    first.setDataButtonType(nbFirst);
    QVERIFY(!first.isEnabled());
}

// ---------------------------------------------------------------- the operation

void TestDBSpeedButton::confirmDelete_data()
{
    QTest::addColumn<bool>("confirmDelete");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("current");

    // The English question, since init() sets the default language before the button is made.
    const QStringList asked{QStringLiteral("confirm: Delete record?")};
    // The test starts on r2: refusing leaves it there, and deleting it makes r3 the current row.
    QTest::newRow("Cancel keeps the row") << true << false << asked << "r2";
    QTest::newRow("OK deletes") << true << true << asked << "r3";
    // The queued answer is a refusal, yet the row goes, which shows that nobody was asked.
    QTest::newRow("no question") << false << false << QStringList() << "r3";
}

void TestDBSpeedButton::confirmDelete()
{
    QFETCH(bool, confirmDelete);
    QFETCH(bool, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QString, current);

    FakeDialogs dialogs;
    dialogs.answers << answer;
    Rows data(3);
    data.cds.next();
    TDBSpeedButton del;
    del.setDataButtonType(nbDelete);
    del.setConfirmDelete(confirmDelete);
    del.setDataSource(&data.source);

    QTest::mouseClick(&del, Qt::LeftButton);
    QCOMPARE(dialogs.shown, boxes);
    QCOMPARE(data.current(), current);
}

void TestDBSpeedButton::questionFromHandler()
{
    FakeDialogs dialogs;
    // Taken in order: the first click is refused and leaves the edit open, the second is accepted
    // and posts.
    dialogs.answers << false << true;
    Rows data(2);
    data.cds.edit();
    TDBSpeedButton save;
    save.setDataButtonType(nbPost);
    save.setDataSource(&data.source);
    // Save has no question of its own, so the handler receives an empty one. Filling it in is what
    // makes the button ask, with the buttons offered by default.
    save.OnGetQuestion = [](QObject *, QString &question, Dialogs::Buttons &buttons, int &helpCtx) {
        QCOMPARE(question, QString());
        QCOMPARE(buttons, Dialogs::Buttons::OkCancel);
        QCOMPARE(helpCtx, 0);
        question = QStringLiteral("儲存?");
    };

    QTest::mouseClick(&save, Qt::LeftButton);
    QCOMPARE(data.cds.state(), DataSetState::Edit);
    QTest::mouseClick(&save, Qt::LeftButton);
    QCOMPARE(data.cds.state(), DataSetState::Browse);
    QCOMPARE(dialogs.shown, QStringList(2, QStringLiteral("confirm: 儲存?")));
}

void TestDBSpeedButton::beforeAndAfterAction_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("before"); // "", "done" (marks the action done), "fail"
    QTest::addColumn<bool>("valueTyped");
    QTest::addColumn<QString>("after"); // "", "keep" (the error), "drop"
    QTest::addColumn<QString>("afterSaw");
    QTest::addColumn<QString>("box");
    QTest::addColumn<DataSetState>("state");

    const int post = int(nbPost);
    // What posting the appended row gives while its required field A has no value.
    const QString required = QStringLiteral("error: 錯誤: Field 'A' must have a value");
    QTest::newRow("Post succeeds") << post << "" << true << "keep" << "false" << "" << DataSetState::Browse;
    QTest::newRow("Post fails, error kept") << post << "" << false << "keep" << "true" << required << DataSetState::Insert;
    // The handler clears the error, so no box appears, but the row is still unposted and the
    // dataset stays in Insert.
    QTest::newRow("Post fails, error dropped") << post << "" << false << "drop" << "true" << "" << DataSetState::Insert;
    QTest::newRow("Post fails, no handler") << post << "" << false << "" << "" << required << DataSetState::Insert;
    // The value would allow the post. The state staying Insert shows that marking the action done
    // skips the operation, and the after-action still runs, without an error.
    QTest::newRow("done before Post") << post << "done" << true << "keep" << "false" << "" << DataSetState::Insert;
    // An exception from the before-action takes the same way as one from the operation: the
    // after-action sees it and may drop it.
    QTest::newRow("before-action fails") << post << "fail" << true << "keep" << "true"
                                         << "error: 錯誤: stop" << DataSetState::Insert;
    QTest::newRow("before-action failure dropped") << post << "fail" << true << "drop" << "true" << ""
                                                   << DataSetState::Insert;
    // A custom button has no operation of its own, so its action counts as done from the start and
    // the dataset is left alone.
    QTest::newRow("custom kind is done") << int(nbCustom) << "" << true << "keep" << "false" << ""
                                         << DataSetState::Insert;
}

void TestDBSpeedButton::beforeAndAfterAction()
{
    QFETCH(int, kind);
    QFETCH(QString, before);
    QFETCH(bool, valueTyped);
    QFETCH(QString, after);
    QFETCH(QString, afterSaw);
    QFETCH(QString, box);
    QFETCH(DataSetState, state);

    FakeDialogs dialogs;
    Rows data(1, true);
    // Puts the dataset in Insert on a new row, so that a post has something to store or to refuse.
    data.cds.append();
    if (valueTyped)
        data.cds.field(0)->setValue(QStringLiteral("new"));

    TDBSpeedButton button;
    button.setDataButtonType(TDBButtonType(kind));
    button.setDataSource(&data.source);
    bool doneAtStart = false;
    button.OnBeforeAction = [&](QObject *sender, bool &actionIsDone) {
        QCOMPARE(sender, &button);
        doneAtStart = actionIsDone;
        if (before == QLatin1String("done"))
            actionIsDone = true;
        if (before == QLatin1String("fail"))
            throw DatabaseError(QStringLiteral("stop"));
    };
    QStringList afterCalls;
    // Set just when the row asks for it, because a missing handler is a case of its own: the error
    // must then be shown as it is.
    if (!after.isEmpty())
        button.OnAfterAction = [&](QObject *, bool &error) {
            afterCalls << (error ? QStringLiteral("true") : QStringLiteral("false"));
            if (after == QLatin1String("drop"))
                error = false;
        };

    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(doneAtStart, kind == int(nbCustom));
    // Each call adds one word, so this also checks that the after-action ran once; a second call
    // would give "true true".
    QCOMPARE(afterCalls.join(u' '), afterSaw);
    QCOMPARE(dialogs.shown.join(u'\n'), box);
    QCOMPARE(data.cds.state(), state);

    // Click itself lets the failure through for callers that handle it.
    if (!box.isEmpty())
        QVERIFY_THROWS_EXCEPTION(DatabaseError, button.Click());
}

void TestDBSpeedButton::refreshKeepsPositionRules()
{
    FakeDialogs dialogs;
    Rows data(3);
    data.cds.next();
    TDBSpeedButton refresh;
    refresh.setDataButtonType(nbRefresh);
    refresh.setDataSource(&data.source);

    QTest::mouseClick(&refresh, Qt::LeftButton);
    // The rows from Rows are still unapplied changes, and refreshing would lose them, so the
    // dataset refuses.
    QCOMPARE(dialogs.shown, QStringList{QStringLiteral("error: 錯誤: Must apply updates before refreshing data")});

    dialogs.shown.clear();
    // Merging makes the pending rows the base data, so there is nothing left to apply and the
    // refresh may run.
    data.cds.mergeChangeLog();
    QTest::mouseClick(&refresh, Qt::LeftButton);
    QCOMPARE(dialogs.shown, QStringList());
    // The refresh keeps the cursor on the row it was on and does not go back to the first.
    QCOMPARE(data.current(), QStringLiteral("r2"));
}

// ---------------------------------------------------------------- repeat while held

void TestDBSpeedButton::repeatWhileHeld()
{
    Rows data(6);
    TDBSpeedButton next;
    next.setDataButtonType(nbNext);
    next.setDataSource(&data.source);

    // A press starts the timer but does not move yet: the first wait is 400 ms, so a short click
    // moves one row and not two.
    QTest::mousePress(&next, Qt::LeftButton);
    QTimer *timer = next.repeatTimer();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 400);
    QCOMPARE(data.current(), QStringLiteral("r1")); // nothing before the first tick

    fire(timer);
    QCOMPARE(data.current(), QStringLiteral("r2"));
    // After the first tick the repeat speeds up to 100 ms.
    QCOMPARE(timer->interval(), 100);
    fire(timer);
    // Three ticks in all, from r1 to r4, on the one timer that the press created.
    fire(timer);
    QCOMPARE(data.current(), QStringLiteral("r4"));
    QCOMPARE(next.repeatTimer(), timer);

    // The release clicks once more and ends the repeat.
    QTest::mouseRelease(&next, Qt::LeftButton);
    QCOMPARE(data.current(), QStringLiteral("r5"));
    QCOMPARE(next.repeatTimer(), nullptr);

    // A right button press does not repeat.
    QTest::mousePress(&next, Qt::RightButton);
    QCOMPARE(next.repeatTimer(), nullptr);
    QTest::mouseRelease(&next, Qt::RightButton);

    // The program disabling a held button ends the repeat; no release would reach it.
    QTest::mousePress(&next, Qt::LeftButton);
    QVERIFY(next.repeatTimer());
    next.setEnabled(false);
    QCOMPARE(next.repeatTimer(), nullptr);
}

void TestDBSpeedButton::repeatPausesOffTheButton()
{
    Rows data(6);
    TDBSpeedButton prior;
    prior.setDataButtonType(nbPrior);
    prior.setDataSource(&data.source);
    // A fixed size, so that (20, 20) is on the button and (200, 20) is off it.
    prior.resize(40, 40);
    data.cds.last();

    QTest::mousePress(&prior, Qt::LeftButton, {}, QPoint(20, 20));
    QTimer *timer = prior.repeatTimer();
    fire(timer);
    QCOMPARE(data.current(), QStringLiteral("r5"));

    moveMouseHeld(&prior, QPoint(200, 20));
    // Off the button the timer is stopped but kept, ready to go on when the mouse comes back.
    QVERIFY(!prior.isDown());
    QCOMPARE(prior.repeatTimer(), timer);
    QVERIFY(!timer->isActive());

    moveMouseHeld(&prior, QPoint(20, 20));
    QVERIFY(timer->isActive());
    // Coming back goes on at the quick rate, since the long first wait is already over.
    QCOMPARE(timer->interval(), 100);
    fire(timer);
    QCOMPARE(data.current(), QStringLiteral("r4"));

    // Released off the button: no click, but the timer goes.
    moveMouseHeld(&prior, QPoint(200, 20));
    // A release on the button would have clicked once more, to r3; off the button the row stays
    // r4.
    QTest::mouseRelease(&prior, Qt::LeftButton, {}, QPoint(200, 20));
    QCOMPARE(prior.repeatTimer(), nullptr);
    QCOMPARE(data.current(), QStringLiteral("r4"));
}

void TestDBSpeedButton::failingTickFreesTimer()
{
    FakeDialogs dialogs;
    Rows data(6);
    TDBSpeedButton next;
    next.setDataButtonType(nbNext);
    next.setDataSource(&data.source);
    int calls = 0;
    next.OnBeforeAction = [&](QObject *, bool &) {
        // Fails on the second call alone: the first tick moves to r2, and the second fails before
        // it moves.
        if (++calls == 2)
            throw DatabaseError(QStringLiteral("tick failed"));
    };

    QTest::mousePress(&next, Qt::LeftButton);
    fire(next.repeatTimer());
    QVERIFY(next.repeatTimer());
    fire(next.repeatTimer());
    // The timer must go with the failure; if it kept running, each further tick of the held button
    // could bring up another box.
    QCOMPARE(next.repeatTimer(), nullptr);
    QCOMPARE(dialogs.shown, QStringList{QStringLiteral("error: 錯誤: tick failed")});
    QCOMPARE(data.current(), QStringLiteral("r2"));

    // The failure of a tick run by the program goes on to it, and also frees the timer.
    QTest::mouseRelease(&next, Qt::LeftButton);
    QTest::mousePress(&next, Qt::LeftButton);
    QVERIFY(next.repeatTimer());
    // Winds the counter back, so that the next call is the second one again and fails.
    calls = 1;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, next.repeatTick());
    QCOMPARE(next.repeatTimer(), nullptr);
}

void TestDBSpeedButton::repeatingKinds()
{
    FakeDialogs dialogs;
    for (TDBButtonType kind : dataKinds) {
        // A new dataset for each kind, because the release at the end clicks and so deletes,
        // inserts or moves.
        Rows data(3);
        data.cds.next();
        // Save and Cancel are disabled outside an edit, and a disabled button would lack a timer
        // for the wrong reason.
        if (kind == nbPost || kind == nbCancel)
            data.cds.edit();
        TDBSpeedButton button;
        button.setDataButtonType(kind);
        button.setDataSource(&data.source);
        QTest::mousePress(&button, Qt::LeftButton);
        QCOMPARE(button.repeatTimer() != nullptr, kind == nbPrior || kind == nbNext);
        // The click of the release runs the operation; a question or an error it brings up goes to
        // the FakeDialogs above.
        QTest::mouseRelease(&button, Qt::LeftButton);
    }
}

// ---------------------------------------------------------------- hints and languages

void TestDBSpeedButton::isDefaultHint_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<TDBButtonLanguage>("language");
    QTest::addColumn<bool>("isDefault");

    using enum TDBButtonLanguage;
    // An empty hint counts as a default one in each language, so a button without a hint may be
    // given one.
    for (TDBButtonLanguage l : {blUSEnglish, blHebrew, blPortugues, blGerman, blSpanish})
        QTest::addRow("empty in language %d", int(l)) << QString() << l << true;
    QTest::newRow("New in English") << "New" << blUSEnglish << true;
    // The comparison is exact: a hint that differs in case belongs to the form and is kept.
    QTest::newRow("letter case counts") << "new" << blUSEnglish << false;
    // The same word is a default in German, two rows down; the language given decides.
    QTest::newRow("Sichern in English") << "Sichern" << blUSEnglish << false;
    QTest::newRow("Sichern in German") << "Sichern" << blGerman << true;
    QTest::newRow("Zurück in German") << "Zurück" << blGerman << true;
    QTest::newRow("Hebrew Save") << "שמירה" << blHebrew << true;
    QTest::newRow("Último in Portuguese") << "Último" << blPortugues << true;
    QTest::newRow("form hint") << "首筆記錄" << blUSEnglish << false;
}

void TestDBSpeedButton::isDefaultHint()
{
    QFETCH(QString, hint);
    QFETCH(TDBButtonLanguage, language);
    QFETCH(bool, isDefault);
    QCOMPARE(IsDefaultHint(hint, language), isDefault);
}

void TestDBSpeedButton::hintOnChange_data()
{
    QTest::addColumn<TDBButtonType>("kind");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<TDBButtonType>("newKind");
    QTest::addColumn<TDBButtonLanguage>("newLanguage");
    QTest::addColumn<QString>("expected");

    using enum TDBButtonLanguage;
    QTest::newRow("empty hint takes the kind's") << nbCustom << "" << nbFirst << blUSEnglish << "First";
    QTest::newRow("default hint follows the kind") << nbFirst << "First" << nbLast << blUSEnglish << "Last";
    QTest::newRow("default hint follows the language") << nbPost << "Save" << nbPost << blGerman << "Sichern";
    // Worked in two steps: the new kind first gives the English text for Prior, which is again a
    // default hint, and the new language then turns it into "Anterior".
    QTest::newRow("both change") << nbPost << "Save" << nbPrior << blSpanish << "Anterior";
    QTest::newRow("form hint stays, kind") << nbFirst << "首筆記錄" << nbPrior << blUSEnglish << "首筆記錄";
    QTest::newRow("form hint stays, language") << nbFirst << "首筆記錄" << nbFirst << blHebrew << "首筆記錄";
    // The button's language is English, in which "Sichern" is no default text, so it is kept like
    // a hint set by the form.
    QTest::newRow("other language's text stays") << nbPost << "Sichern" << nbCancel << blUSEnglish << "Sichern";
    QTest::newRow("custom kind keeps its hint") << nbCustom << "" << nbCustom << blGerman << "";
    // The custom kind has no text to put in its place, so the old one stays.
    QTest::newRow("back to custom keeps the hint") << nbFirst << "First" << nbCustom << blUSEnglish << "First";
}

void TestDBSpeedButton::hintOnChange()
{
    QFETCH(TDBButtonType, kind);
    QFETCH(QString, hint);
    QFETCH(TDBButtonType, newKind);
    QFETCH(TDBButtonLanguage, newLanguage);
    QFETCH(QString, expected);

    TDBSpeedButton button;
    button.setDataButtonType(kind);
    // Set after the first kind, which may already have filled in a hint of its own, so that the
    // row's text is what the next two changes find.
    button.setToolTip(hint);
    button.setDataButtonType(newKind);
    button.setLanguage(newLanguage);
    QCOMPARE(button.toolTip(), expected);
}

void TestDBSpeedButton::defaultLanguageFollowsLastChange()
{
    TDBSpeedButton first;
    QCOMPARE(first.language(), TDBButtonLanguage::blUSEnglish);
    first.setLanguage(TDBButtonLanguage::blGerman);
    // Setting one button's language also changes the default that buttons made later start with.
    QCOMPARE(DefaultButtonLanguage, TDBButtonLanguage::blGerman);

    TDBSpeedButton later;
    QCOMPARE(later.language(), TDBButtonLanguage::blGerman);
    later.setDataButtonType(nbRefresh);
    // The hint is filled in when the kind is set, in the language the button took over when it was
    // made.
    QCOMPARE(later.toolTip(), QStringLiteral("Aktualisieren"));
}

// ---------------------------------------------------------------- menu item and glyphs

void TestDBSpeedButton::menuItem()
{
    Rows data(3);
    TDBSpeedButton next;
    next.setDataButtonType(nbNext);
    QAction item;
    QStringList order;
    // The after-action and the item's own handler write into one list, which shows their order.
    next.OnAfterAction = [&](QObject *, bool &) { order << QStringLiteral("button"); };
    // The item's own handler, given before the item is attached: it still runs after.
    connect(&next, &TCustomDBSpeedButton::menuItemClicked, &item,
            [&](QAction *sender) { order << (sender == &item ? QStringLiteral("item") : QStringLiteral("other item")); });
    next.setMenuItem(&item);

    QVERIFY(!item.isEnabled()); // no data source yet
    next.setDataSource(&data.source);
    QVERIFY(item.isEnabled());

    item.trigger();
    QCOMPARE(data.current(), QStringLiteral("r2"));
    // The item's handler is connected to the button's menuItemClicked signal, which comes after
    // the whole operation, so the order does not depend on which was connected first.
    QCOMPARE(order, (QStringList{QStringLiteral("button"), QStringLiteral("item")}));

    // A failing operation stops there: the item's own handler does not run.
    order.clear();
    // Aborts without a message, so no box has to be caught here.
    next.OnBeforeAction = [&](QObject *, bool &) { abortSilently(); };
    item.trigger();
    QCOMPARE(data.current(), QStringLiteral("r2"));
    QCOMPARE(order, QStringList{QStringLiteral("button")}); // the after-action hears of it; the item does not
    // Cleared, or the triggers further down would abort as well and the row would never move.
    next.OnBeforeAction = nullptr;

    data.cds.last();
    // The item follows the button's enabled state, whether the rule or the program changes it.
    QVERIFY(!item.isEnabled());
    data.cds.first();
    QVERIFY(item.isEnabled());
    next.setEnabled(false);
    QVERIFY(!item.isEnabled());
    next.setEnabled(true);
    QVERIFY(item.isEnabled());

    // A replaced item no longer runs the button; a destroyed one is forgotten.
    auto other = std::make_unique<QAction>();
    next.setMenuItem(other.get());
    // The cursor is on r1 since first() above, so a move would show at once.
    item.trigger();
    QCOMPARE(data.current(), QStringLiteral("r1"));
    other->trigger();
    QCOMPARE(data.current(), QStringLiteral("r2"));
    other.reset();
    // The button does not own the item, so it has to notice its destruction and drop the pointer.
    QCOMPARE(next.menuItem(), nullptr);
}

void TestDBSpeedButton::defaultGlyphs()
{
    for (TDBButtonType kind : dataKinds) {
        TDBSpeedButton button;
        button.setDataButtonType(kind);
        // Default glyphs hold two pictures side by side, so the pixmap is twice the icon's width:
        // 20 × 13 for Prior and Next, 28 × 13 for the others.
        const int width = kind == nbPrior || kind == nbNext ? 10 : 14;
        QCOMPARE(button.glyph().size(), QSize(2 * width, 13));
        QCOMPARE(button.numGlyphs(), 2);
        QCOMPARE(button.iconSize(), QSize(width, 13));
        QVERIFY(!button.glyphChanged());
    }

    // A program's glyph survives a change to the custom kind.
    TDBSpeedButton button;
    button.setDataButtonType(nbPost);
    QPixmap own(16, 16);
    own.fill(Qt::red);
    button.setGlyph(own);
    button.setNumGlyphs(1);
    QVERIFY(button.glyphChanged());
    button.setDataButtonType(nbCustom);
    // QPixmap has no comparison of its own, so the contents are compared as images.
    QCOMPARE(button.glyph().toImage(), own.toImage());
    QVERIFY(button.glyphChanged());
}

// The ten glyph kinds, enabled and disabled, saved beside the test for a look.
void TestDBSpeedButton::screenshot()
{
    Rows data(3);
    data.cds.next();
    QWidget window;
    auto *grid = new QGridLayout(&window);
    int column = 0;
    for (TDBButtonType kind : dataKinds) {
        // Leaves ten of the eleven data kinds; the column is advanced after this check, so no gap
        // appears in the grid.
        if (kind == nbAppend)
            continue;
        for (int row = 0; row < 2; ++row) {
            auto *b = new TDBSpeedButton(&window);
            b->setDataButtonType(kind);
            b->setText(buttonNameSuffix(kind));
            b->setDisableReasons({}); // every kind enabled by the rule, then the second row by hand
            b->setDataSource(&data.source);
            // The rule has no reasons left, so the program's setEnabled() alone decides, and the
            // second row shows the disabled pictures.
            if (row == 1)
                b->setEnabled(false);
            grid->addWidget(b, row, column);
        }
        ++column;
    }
    window.show();
    // Grabbed once the window is exposed, so that layout and sizes are settled in the picture.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/dbsbtn_glyphs.png");
    QVERIFY(image.save(path));
    qInfo("rendered to %s", qPrintable(path));
}

QTEST_MAIN(TestDBSpeedButton)
#include "tst_dbsbtn.moc"
