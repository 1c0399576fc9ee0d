// Start-up: the main window connects through the store while it is created; the program
// ends cleanly on termination signals, says so when no face can draw its captions, and tells
// the user when a lost connection was made again.
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "app/AppNotices.h"
#include "product/TFormProdItem.h"
#include "widgets/DBEdit.h"
#include "support/FakeDialogs.h"
#include "support/FindChild.h"
#include "support/ProductWindow.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::product;
using namespace prodmaster::app;

namespace {

// Whether the process has the file open (the program attached its database).
bool holdsFile(qint64 pid, const QString &file)
{
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == canonical)
            return true;
    return false;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

    // False when the settings file cannot be written owner-only.
    bool writeDefinition(const QString &database, const QString &password = QString())
    {
        QDir(config.path()).mkpath(QStringLiteral("prodmaster"));
        QFile f(config.filePath(QStringLiteral("prodmaster/connections.ini")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return false;
        f.write(QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=SYSDBA\n").arg(database).toUtf8());
        if (!password.isEmpty())
            f.write(QStringLiteral("Password=%1\n").arg(password).toUtf8());
        return true;
    }

    // An embedded database with the demo data, detached again.
    static std::unique_ptr<TestDatabase> demoDatabase()
    {
        auto db = TestDatabase::embedded();
        Connection c;
        db->connect(c);
        runScript(c, sqlDirectory() + QStringLiteral("/demo.sql"));
        return db;
    }

    // The program, on the test's settings, offscreen.
    bool startProgram(QProcess &p, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(extra);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PRODMASTER_EXECUTABLE), QStringList());
        return p.waitForStarted();
    }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); }

    // --help and --version answer on standard output and exit at once: no display is needed
    // (no platform given, none to be found) and the database named in the settings, which
    // does not exist, is never opened.
    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("Usage: prodmaster");
        QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral("connections.ini");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("prodmaster " PRODMASTER_VERSION);
    }
    void helpAndVersion()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QVERIFY(writeDefinition(QStringLiteral("/nonexistent/never.fdb")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PRODMASTER_EXECUTABLE), {option});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).contains(expected), qPrintable(expected));
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }

    // SIGTERM and SIGINT close the window as a normal close does: exit status 0, the
    // database released.
    void terminationSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationSignal()
    {
        QFETCH(int, signal);
        const auto db = demoDatabase();
        QVERIFY(writeDefinition(db->database()));
        QProcess p;
        QVERIFY(startProgram(p));
        // Once the database is attached the client library has set its own handlers.
        QTRY_VERIFY_WITH_TIMEOUT(holdsFile(p.processId(), db->database()), 30000);
        QTest::qWait(300);
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal), 0);
        const bool ended = p.waitForFinished(20000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        QVERIFY2(ended, "the program went on running");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!p.readAllStandardError().contains("fonts-"), "a font notice with fonts installed");
        // Free for another process's embedded engine.
        Connection after;
        db->connect(after);
        QVERIFY(after.connected());
    }

    // Without any face for the captions the program says so once, on standard error and in a
    // box, and goes on; a termination signal ends it while that box is open.
    void noCaptionFont()
    {
        QTemporaryDir fonts;
        QDir(fonts.path()).mkpath(QStringLiteral("none"));
        QFile conf(fonts.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                  "<fontconfig><dir>%1/none</dir><cachedir>%1/cache</cachedir></fontconfig>\n")
                       .arg(fonts.path())
                       .toUtf8());
        conf.close();
        QVERIFY(writeDefinition(QStringLiteral("/nonexistent/never.fdb")));
        QProcessEnvironment env;
        env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
        QProcess p;
        QVERIFY(startProgram(p, env));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("fonts-noto-cjk"), 30000);
        QTest::qWait(300);
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
        const bool ended = p.waitForFinished(20000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        QVERIFY2(ended, "the program went on running");
        err += p.readAllStandardError();
        QCOMPARE(err.count("No font for Chinese text"), 1);
        QCOMPARE(p.exitCode(), 0);
    }

    // The window's connection is lost with the server and made again by the next action; the
    // user is told once.
    void reconnectNotice()
    {
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        FakeDialogs dialogs;
        QVERIFY(writeDefinition(db->database(), db->params().value(QStringLiteral("Password"))));
        TFormProdItem form;
        tellUserOnReconnect(form.connection());
        unitSet(form).open();
        QVERIFY(pauseServer("stop"));
        QVERIFY(pauseServer("start"));
        unitSet(form).refresh();
        unitSet(form).refresh();
        QTRY_COMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.shown.first().startsWith(QStringLiteral("message: 與資料庫的連線曾經中斷")), qPrintable(dialogs.shown.first()));
        QTest::qWait(50);
        QCOMPARE(dialogs.shown.size(), 1);
    }

    void connectsWhileCreated()
    {
        const auto db = demoDatabase();
        QVERIFY(writeDefinition(db->database()));
        TFormProdItem form;
        QVERIFY(form.connection().connected());
        QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
        // The lists that open with the window: groups (cascading), suppliers, units.
        QCOMPARE(child<QLineEdit>(form, "Ed_Grpid")->text(), QStringLiteral("1"));
        QVERIFY(categorySet(form).active() && productSet(form).active());
        QVERIFY(supplierSet(form).recordCount() > 0);
        QVERIFY(unitSet(form).recordCount() > 0);
    }

    // The start-up's window paints before it connects, without the boxes of its edit page (a
    // page not shown at first): they come with the lists, bound to the products, with "調整"
    // beside the cost box.
    void editPageComesWithTheLists()
    {
        const auto db = demoDatabase();
        QVERIFY(writeDefinition(db->database()));
        TFormProdItem form(TFormProdItem::ConnectLater{});
        QVERIFY(!form.connection().connected());
        QWidget *page = child(form, "TabSheet2");
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("DBEdit1")) && !page->findChild<QWidget *>(QStringLiteral("SpeedButton2")));
        QCOMPARE(page->findChildren<QLineEdit *>().size(), 0);
        form.connectAndOpenLists();
        QVERIFY(form.connection().connected() && productSet(form).recordCount() > 0);
        auto *code = child<DBEdit>(page, "DBEdit1");
        QCOMPARE(code->text(), productSet(form).fieldByName(QStringLiteral("PROD_ID"))->displayText());
        auto *adjust = child<QPushButton>(page, "SpeedButton2");
        child<QTabWidget>(form, "PageControl1")->setCurrentWidget(page);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(code->isVisible() && adjust->isVisible());
    }

    void refusedConnectStopsCreation()
    {
        QVERIFY(writeDefinition(QStringLiteral("127.0.0.1/1:/var/lib/none.fdb")));
        try {
            TFormProdItem form;
            QFAIL("the window was created without a connection");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("Unable to complete network request")), qPrintable(e.message()));
        }
    }
};

#include "tst_startup.moc"
QTEST_MAIN(TestStartup)
