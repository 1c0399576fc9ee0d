// The program's whole start-up, each case with its own QApplication. A refused connect ends
// the program: its error box, no main window left on the screen while the box is up, exit
// status 1; over a server (refused, wrong password) as with a database file that cannot be
// opened. Over a server the connect made beside the first frame is the window's own.
#include "app/Startup.h"
#include "product/TFormProdItem.h"
#include "support/FakeDialogs.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace prodmaster;

// Runs the program's start-up inside the test process. Each case writes a connection definition
// into a temporary settings directory, installs the fake dialogs and then calls runProgram, which
// returns the exit status. The refused cases judge that status and the recorded boxes; the server
// case looks at the window through a start-up hook and closes it from there.
class TestStartupRefused : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

    bool writeDefinition(const QString &database, const QString &password)
    {
        QDir(config.path()).mkpath(QStringLiteral("prodmaster"));
        QFile f(config.filePath(QStringLiteral("prodmaster/connections.ini")));
        // Truncating drops the previous row's definition, and the permissions are narrowed before
        // the password is written.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return false;
        f.write(QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=SYSDBA\n").arg(database).toUtf8());
        // An empty password leaves the key out altogether instead of writing an empty value.
        if (!password.isEmpty())
            f.write(QStringLiteral("Password=%1\n").arg(password).toUtf8());
        return true;
    }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); }

    void refusedConnectEndsTheProgram_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("server not listening") << QStringLiteral("down");
        QTest::newRow("wrong password") << QStringLiteral("password");
        QTest::newRow("database file missing") << QStringLiteral("file");
    }
    void refusedConnectEndsTheProgram()
    {
        QFETCH(QString, where);
        // Declared outside the branches so that the test database outlives the run below.
        std::unique_ptr<TestDatabase> db;
        if (where == QLatin1String("down")) {
            QVERIFY(writeDefinition(QStringLiteral("127.0.0.1/1:/var/lib/none.fdb"), QStringLiteral("x")));
        } else if (where == QLatin1String("password")) {
            PRODMASTER_SERVER_DATABASE(db);
            // One character appended to the real password makes it wrong, while server and
            // database stay valid.
            QVERIFY(writeDefinition(db->database(), db->params().value(QStringLiteral("Password")) + u'x'));
        } else {
            QVERIFY(writeDefinition(config.filePath(QStringLiteral("never.fdb")), QString()));
        }

        FakeDialogs dialogs;
        // Starts at -1, so the final comparison with 0 also fails when the callback never ran.
        int mainWindowsShown = -1;
        dialogs.whileShown = [&] {
            mainWindowsShown = 0;
            // Counted while the box is up, because after runProgram returns it would be too late
            // to see a window behind it.
            for (const QWidget *w : QApplication::topLevelWidgets())
                mainWindowsShown += w->isVisible() && w->objectName() == QLatin1String("FormProdItem");
        };
        char name[] = "prodmaster";
        // QApplication keeps references to argc and argv, so they are locals that live through the
        // whole run.
        char *argv[] = {name, nullptr};
        int argc = 1;
        const int status = app::runProgram(argc, argv);

        QCOMPARE(status, 1);
        QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("error: Application Error: ")),
                 qPrintable(dialogs.shown.first()));
        QCOMPARE(mainWindowsShown, 0);
    }

    void listsOpenOverServer()
    {
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        QVERIFY(writeDefinition(db->database(), db->params().value(QStringLiteral("Password"))));
        FakeDialogs dialogs;
        // Both stay false unless the hook runs, so a start-up that never reaches it fails the
        // checks below.
        bool connected = false, listsOpen = false;
        app::StartupHooks hooks;
        hooks.listsOpen = [&](QWidget &window) {
            auto &form = static_cast<product::TFormProdItem &>(window);
            connected = form.connection().connected();
            listsOpen = !form.findChildren<QWidget *>().isEmpty() && form.isVisible();
            // Queued rather than called directly, so the window closes only after the hook has
            // returned to the event loop.
            QTimer::singleShot(0, &form, &QWidget::close);
        };
        char name[] = "prodmaster";
        char *argv[] = {name, nullptr};
        int argc = 1;
        QCOMPARE(app::runProgram(argc, argv, hooks), 0);
        QVERIFY(connected);
        QVERIFY(listsOpen);
        QCOMPARE(dialogs.shown, QStringList());
    }
};

#include "tst_startup_refused.moc"
// No QApplication is made here, since only one may exist at a time and each case runs with its
// own.
QTEST_APPLESS_MAIN(TestStartupRefused)
