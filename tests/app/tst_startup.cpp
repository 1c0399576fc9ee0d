// Start-up: the main window connects through the store while it is created.
#include "Connection.h"
#include "DatabaseError.h"
#include "TFormProdItem.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir config;

    void writeDefinition(const QString &database)
    {
        QDir(config.path()).mkpath(QStringLiteral("prodmaster"));
        QFile f(config.filePath(QStringLiteral("prodmaster/connections.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=SYSDBA\n").arg(database).toUtf8());
    }

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); }

    void connectsWhileCreated()
    {
        const auto db = TestDatabase::embedded();
        {
            Connection c;
            db->connect(c);
            runScript(c, sqlDirectory() + QStringLiteral("/demo.sql"));
        }
        writeDefinition(db->database());
        TFormProdItem form;
        QVERIFY(form.SQLConnection1.connected());
        QCOMPARE(form.PageControl1->currentIndex(), 0);
        // The lists that open with the window: groups (cascading), suppliers, units.
        QCOMPARE(form.Ed_Grpid->text(), QStringLiteral("1"));
        QVERIFY(form.CDS_ProdItem.active() && form.CDS_PRODUCT.active());
        QVERIFY(form.CDS_Provider.recordCount() > 0);
        QVERIFY(form.CDS_Unit.recordCount() > 0);
    }

    void refusedConnectStopsCreation()
    {
        writeDefinition(QStringLiteral("127.0.0.1/1:/var/lib/none.fdb"));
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
