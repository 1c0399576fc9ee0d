// The guard that runs event handlers: whatever a handler throws is reported in the error box
// (or swallowed, for the silent Abort) and never reaches Qt's event loop.
#include "access/DatabaseError.h"
#include "support/FakeDialogs.h"
#include "widgets/Guard.h"

#include <firebird/Interface.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <new>
#include <stdexcept>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace {

// An exception of the Firebird client library's own class, as a call through the OO API
// throws it.
[[noreturn]] void throwFirebirdException()
{
    Firebird::IStatus *status = Firebird::fb_get_master_interface()->getStatus();
    const ISC_STATUS vector[] = {isc_arg_gds, isc_random, isc_arg_string,
                                 reinterpret_cast<ISC_STATUS>("lock time-out on wait transaction"), isc_arg_end};
    status->setErrors(vector);
    Firebird::FbException e(status);
    status->dispose();
    throw e;
}

void throwAs(const QString &kind)
{
    if (kind == u"database")
        throw DatabaseError(QStringLiteral("品號重複"));
    if (kind == u"std")
        throw std::runtime_error("disk full");
    if (kind == u"logic")
        throw std::out_of_range("vector::_M_range_check");
    if (kind == u"alloc")
        throw std::bad_alloc();
    if (kind == u"firebird")
        throwFirebirdException();
    if (kind == u"int")
        throw 42;
    abortSilently();
}

// A window with handlers connected as the windows connect theirs.
class Window : public QWidget
{
public:
    QPushButton button{this};
    QString kind;
    int clicks = 0;
    void buttonClick()
    {
        ++clicks;
        throwAs(kind);
    }
};

} // namespace

class TestGuard : public QObject
{
    Q_OBJECT

private slots:
    void everyExceptionIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown"); // empty: nothing shown
        QTest::newRow("database error") << "database" << QStringLiteral("error: 錯誤: 品號重複");
        QTest::newRow("std::runtime_error") << "std" << QStringLiteral("error: 錯誤: disk full");
        // The standard library's text names a function: it follows a Chinese sentence.
        QTest::newRow("a fault of the standard library")
            << "logic" << QStringLiteral("error: 錯誤: 程式發生未預期的錯誤，這個動作已中止。\n（vector::_M_range_check）");
        QTest::newRow("out of memory")
            << "alloc" << QStringLiteral("error: 錯誤: 記憶體不足，無法完成這個動作。請關閉其他程式或縮小資料範圍後再試。");
        QTest::newRow("Firebird's own exception")
            << "firebird" << QStringLiteral("error: 錯誤: lock time-out on wait transaction");
        QTest::newRow("anything else") << "int" << QStringLiteral("error: 錯誤: 程式發生未預期的錯誤，這個動作已中止。");
        QTest::newRow("silent abort") << "abort" << QString();
    }
    void everyExceptionIsReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        FakeDialogs dialogs;
        const auto handler = [&] { throwAs(kind); };
        // From inside the event loop, as a widget's handler runs.
        bool done = false;
        bool finished = true;
        QTimer::singleShot(0, this, [&] {
            finished = runGuarded(handler);
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(!finished);
        QCOMPARE(dialogs.shown, shown.isEmpty() ? QStringList() : QStringList{shown});
        // A handler that throws nothing finishes.
        QVERIFY(runGuarded([] {}));
        QCOMPARE(dialogs.shown.size(), shown.isEmpty() ? 0 : 1);
    }

    // A connected handler, a member function or a lambda, reports what it throws as the guard
    // does; the signal's emitter, and the event loop behind it, never see the exception.
    void connectedHandlerIsGuarded_data() { everyExceptionIsReported_data(); }
    void connectedHandlerIsGuarded()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        FakeDialogs dialogs;
        Window w;
        w.kind = kind;
        connectGuarded(&w.button, &QPushButton::clicked, &w, &Window::buttonClick);
        bool lambdaGot = false;
        connectGuarded(&w.button, &QPushButton::clicked, &w, [&](bool checked) {
            lambdaGot = !checked;
            throwAs(kind);
        });
        bool returned = false;
        QTimer::singleShot(0, this, [&] {
            w.button.click();
            returned = true;
        });
        QTRY_VERIFY(returned);
        QCOMPARE(w.clicks, 1);
        QVERIFY(lambdaGot);
        const QStringList once = shown.isEmpty() ? QStringList() : QStringList{shown};
        QCOMPARE(dialogs.shown, once + once);
    }

    // A notice raised inside a connected handler waits for the handler to return, and is
    // shown once however many nested handlers raised it.
    void noticeWaitsForTheConnectedHandler()
    {
        FakeDialogs dialogs;
        Window w;
        QPushButton inner(&w);
        QStringList seenInside;
        connectGuarded(&inner, &QPushButton::clicked, &w, [&] { noticeAfterAction(QStringLiteral("已重新連線")); });
        connectGuarded(&w.button, &QPushButton::clicked, &w, [&] {
            inner.click();
            noticeAfterAction(QStringLiteral("已重新連線"));
            seenInside = dialogs.shown;
        });
        bool returned = false;
        QTimer::singleShot(0, this, [&] {
            w.button.click();
            returned = true;
        });
        QTRY_VERIFY(returned);
        QCOMPARE(seenInside, QStringList());
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("message: 已重新連線")});
    }
};

#include "tst_guard.moc"
QTEST_MAIN(TestGuard)
