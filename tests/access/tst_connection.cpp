// The store of connection definitions and connecting, embedded and to the test server.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetProvider.h"
#include "access/Field.h"
#include "access/SqlDataSet.h"
#include "access/SqlQuery.h"
#include "access/TestSupport.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access;

namespace {

// The store's bytes are written exactly as given, so a test can hand over content that is not
// valid text at all. The file has the same name in each call, so a second call with the same
// folder would replace the first store.
QString writeStoreBytes(const QTemporaryDir &dir, const QByteArray &body, QFile::Permissions perms)
{
    const QString path = dir.filePath(QStringLiteral("connections.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(body);
    f.close();
    // The rights are set explicitly after writing, because those of a newly created file depend on
    // the umask of the process that runs the tests.
    f.setPermissions(perms);
    return path;
}

// For stores that are plain text: the body becomes UTF-8 without a byte-order mark. Tests of other
// encodings go to writeStoreBytes directly.
QString writeStore(const QTemporaryDir &dir, const QString &body, QFile::Permissions perms)
{
    return writeStoreBytes(dir, body.toUtf8(), perms);
}

// Turns a thrown DatabaseError into its message, and a normal return into an empty string, so
// callers compare with QString() to demand success. An exception of another type is not caught
// here and fails the test.
template <typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

// The same convention for opening a connection: empty means open() returned. The connection is
// taken by reference, so the caller can look at its state after a failure.
QString connectError(Connection &c)
{
    try {
        c.open();
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// In Unix terms the owner's 0600 plus reading for group and others, which gives 0644.
constexpr QFile::Permissions kWorldReadable = kOwnerOnly | QFile::ReadGroup | QFile::ReadOther;

} // namespace

// Most slots write a store into a temporary folder, point a fresh Connection at it and judge the
// outcome by the error text, since that text is what tells one refusal from another. A slot with a
// _data partner runs once for each row of its table. The slots that need real data take a
// TestDatabase, embedded or on the server.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void missingStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("connections.ini"));
        Connection c;
        c.setStore(ConnectionStore({path}));
        QCOMPARE(connectError(c), QStringLiteral("Driver/Connection Registry File '%1' not found").arg(path));
    }

    void missingDatabase_data()
    {
        QTest::addColumn<QString>("body");
        // This store does name a database, but in another section, so it must count as missing
        // rather than be picked up from there.
        QTest::newRow("no section") << "[Other]\nDatabase=/tmp/x.fdb\n";
        QTest::newRow("no key") << "[Quellon]\nUser_Name=SYSDBA\n";
        QTest::newRow("empty value") << "[Quellon]\nDatabase=\nUser_Name=SYSDBA\n";
    }
    void missingDatabase()
    {
        QFETCH(QString, body);
        QTemporaryDir dir;
        Connection c;
        // None of these bodies holds a password, so the rights of the file play no part in the
        // result.
        c.setStore(ConnectionStore({writeStore(dir, body, kOwnerOnly)}));
        QCOMPARE(connectError(c), QStringLiteral("Missing Database property"));
    }

    // A stored password is only taken from a file that nobody else can read.
    void passwordFileRights_data()
    {
        QTest::addColumn<bool>("withPassword");
        // The rights travel through the test table as a plain int and are turned back into
        // QFile::Permissions where the store is written.
        QTest::addColumn<int>("perms");
        QTest::addColumn<bool>("refused");
        QTest::newRow("password, world readable") << true << int(kWorldReadable) << true;
        // Reading by the group alone is enough for a refusal; the file need not be open to
        // everybody.
        QTest::newRow("password, group readable") << true << int(kOwnerOnly | QFile::ReadGroup) << true;
        QTest::newRow("password, owner only") << true << int(kOwnerOnly) << false;
        // The same rights as in the first row, but accepted: it is the password in the file that
        // makes them matter.
        QTest::newRow("no password, world readable") << false << int(kWorldReadable) << false;
    }
    void passwordFileRights()
    {
        QFETCH(bool, withPassword);
        QFETCH(int, perms);
        QFETCH(bool, refused);
        // A real database is needed so that the accepted rows connect completely. With an invented
        // path they would fail too, and the error could not be told apart from a refusal by its
        // mere presence.
        const auto db = TestDatabase::embedded();
        QTemporaryDir dir;
        const QString secret = QStringLiteral("s3cr'et;x");
        // The arg() call with two strings fills both places in one pass, so a percent sign inside
        // the database path is not taken for another place marker.
        const QString path = writeStore(
            dir,
            QStringLiteral("[Quellon]\nDatabase=%1\nUser_Name=SYSDBA\n%2")
                .arg(db->database(), withPassword ? QStringLiteral("Password=%1\n").arg(secret) : QString()),
            QFile::Permissions(perms));
        Connection c;
        c.setStore(ConnectionStore({path}));
        const QString error = connectError(c);
        // The message and the state must agree: a refusal gives a text and leaves the connection
        // closed, and a success gives no text and an open connection.
        QCOMPARE(!error.isEmpty(), refused);
        QCOMPARE(c.connected(), !refused);
        if (refused) {
            // The user needs the path to correct the rights, while the password must not reach a
            // message that may be shown or logged.
            QVERIFY2(error.contains(path), qPrintable(error));
            QVERIFY(!error.contains(secret));
        }
    }

    // The definition replaces whatever the connection carried, on the first connect only.
    void definitionReplacesParameters()
    {
        const auto db = TestDatabase::embedded();
        QTemporaryDir dir;
        // The section is in lower case, the equals sign has spaces around it and a comment line
        // with an apostrophe comes first. The definition must be found all the same.
        const QString path = writeStore(
            dir, QStringLiteral("; the suite's definition\n[quellon]\nDatabase = %1\nUser_Name=SYSDBA\n").arg(db->database()),
            kOwnerOnly);
        Connection c;
        // Two leftovers with different purposes: the wrong Database would make the connect fail if
        // it were kept, and Custom would survive if the definition were merged into the list
        // instead of replacing it.
        c.params().set(QStringLiteral("Database"), QStringLiteral("/nonexistent/elsewhere.fdb"));
        c.params().set(QStringLiteral("Custom"), QStringLiteral("x"));
        // The first path does not exist, so the store has to go on to the next one in the list.
        // Compare missingStore, where no path is left to try.
        c.setStore(ConnectionStore({dir.filePath(QStringLiteral("absent.ini")), path}));
        c.open();
        QVERIFY(c.connected());
        // The key is asked for in lower case although it was written as Database, so names in the
        // list match without regard to case.
        QCOMPARE(c.params().value(QStringLiteral("database")), db->database());
        QVERIFY(!c.params().contains(QStringLiteral("Custom")));
        QVERIFY(!c.params().contains(QStringLiteral("SQLDialect")));

        // Later connects keep the loaded list, even when the file has gone.
        c.close();
        // With the file gone, neither path of the store exists, so a second open that read the
        // store again would fail here.
        QFile::remove(path);
        c.open();
        QVERIFY(c.connected());
    }

    // A file that is not text is reported as such, not as a definition without a database.
    void unreadableContent_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QString ini = QStringLiteral("[Quellon]\nDatabase=/tmp/x.fdb\n");
        QByteArray utf16("\xFF\xFE");
        // The code units are copied in the byte order of the host, which on a little-endian
        // machine agrees with the mark before them. Each unit takes two bytes, hence the doubled
        // size.
        utf16 += QByteArray(reinterpret_cast<const char *>(ini.utf16()), ini.size() * 2);
        QTest::newRow("UTF-16 with mark") << utf16;
        // Dropping the first two bytes removes only the mark. What remains is ASCII with a zero
        // byte after each character, which must be recognised without the mark's help.
        QTest::newRow("UTF-16 without mark") << utf16.mid(2);
        // The length is passed explicitly because the data holds zero bytes, at which a plain C
        // string would end.
        QTest::newRow("binary") << QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0[Quellon]\nDatabase=x\n", 26);
        // In UTF-8 the byte E9 opens a sequence of three, and in Big5 it opens a pair, but a line
        // feed can continue neither. This rules out both encodings at once.
        QTest::newRow("neither UTF-8 nor Big5") << QByteArray("[Quellon]\nDatabase=/tmp/caf\xE9\n.fdb\n");
    }
    void unreadableContent()
    {
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        const QString path = writeStoreBytes(dir, body, kOwnerOnly);
        Connection c;
        c.setStore(ConnectionStore({path}));
        const QString error = connectError(c);
        // Asking for this phrase keeps the test from passing on "Missing Database property", the
        // answer a reader would give if it merely failed to find the section.
        QVERIFY2(error.contains(QStringLiteral("不是可讀取的設定檔")) && error.contains(path), qPrintable(error));
    }

    // Editors' byte-order mark and CR LF line ends are plain UTF-8 text.
    void markedUtf8()
    {
        const auto db = TestDatabase::embedded();
        QTemporaryDir dir;
        // If the mark were kept, the first line would not begin with a bracket and the section
        // would be lost. If the CR were kept, it would become the last character of the database
        // path.
        const QString path = writeStoreBytes(
            dir, "\xEF\xBB\xBF[Quellon]\r\nDatabase=" + db->database().toUtf8() + "\r\nUser_Name=SYSDBA\r\n", kOwnerOnly);
        Connection c;
        c.setStore(ConnectionStore({path}));
        QCOMPARE(connectError(c), QString());
        QVERIFY(c.connected());
    }

    // The rights are those of the file read: a link to an open file and a readable target
    // are judged by the target the descriptor holds.
    void passwordRightsOfTheFileRead()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("real.ini"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The database does not exist, so this connect fails in any case. That is why the test
        // asks for the advice about the rights and not just for some error.
        f.write("[Quellon]\nDatabase=/nonexistent/x.fdb\nPassword=pw\n");
        f.close();
        f.setPermissions(kWorldReadable);
        const QString link = dir.filePath(QStringLiteral("connections.ini"));
        QVERIFY(QFile::link(target, link));
        Connection c;
        c.setStore(ConnectionStore({link}));
        QVERIFY(connectError(c).contains(QStringLiteral("chmod 600")));

        // Not a regular file: refused without blocking on it.
        const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
        // Opening a FIFO for reading normally waits until a writer appears, and none does here, so
        // a plain open would hang the test. The rights are 0600, so they cannot be the cause of
        // the refusal.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Connection d;
        d.setStore(ConnectionStore({fifo}));
        QVERIFY(!connectError(d).isEmpty());
    }

    // A setting Big5 cannot hold is named with its file; no part of a password is shown.
    void unencodableSetting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Big5 has neither of the two unusual characters. One lies outside the Basic Multilingual
        // Plane and takes two UTF-16 units, the other is a simplified form that takes one.
        QTest::newRow("password") << "Password" << QStringLiteral("pa𠮷ss们word");
        QTest::newRow("user") << "User_Name" << QStringLiteral("们");
    }
    void unencodableSetting()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = writeStore(
            dir, QStringLiteral("[Quellon]\nDatabase=/nonexistent/x.fdb\n%1=%2\n").arg(key, value), kOwnerOnly);
        Connection c;
        c.setStore(ConnectionStore({path}));
        const QString error = connectError(c);
        // The key tells the user which setting to change; the characters of its value are checked
        // for separately, because they would give away part of a password.
        QVERIFY2(error.contains(path) && error.contains(key), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("们")) && !error.contains(QStringLiteral("𠮷")) &&
                     !error.contains(QStringLiteral("Secr")) && !error.contains(QStringLiteral("Word9")),
                 qPrintable(error));
    }

    // The private lock folder of the embedded engine is made 0700, and one that another user
    // could have made or may write to is refused.
    void privateLockFolder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("absent") << "absent" << true;
        QTest::newRow("own, 0700") << "0700" << true;
        QTest::newRow("own, 0777") << "0777" << false;
        QTest::newRow("own, 0770") << "0770" << false;
        QTest::newRow("another user's") << "foreign" << false;
        QTest::newRow("symbolic link to own") << "link" << false;
        QTest::newRow("a file") << "file" << false;
    }
    void privateLockFolder()
    {
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        // The system calls below take bytes in the file system's encoding, so the name is
        // converted once and decoded again only for comparing with messages.
        const QByteArray lock = QFile::encodeName(dir.filePath(QStringLiteral("prodmaster-firebird-1")));
        if (setup == u"0700" || setup == u"0777" || setup == u"0770" || setup == u"foreign") {
            QCOMPARE(::mkdir(lock.constData(), 0700), 0);
            // The mode given to mkdir is reduced by the umask: with 022, a request for 0777 would
            // make 0755. chmod is not reduced, so the folder gets exactly the rights the row
            // names. The foreign folder gets 0700, which leaves its owner as the only reason to
            // refuse it.
            QCOMPARE(::chmod(lock.constData(), setup == u"0777" ? 0777 : setup == u"0770" ? 0770 : 0700), 0);
            // The owner is changed only for the foreign row, and a failure there skips that row
            // instead of failing it.
            if (setup == u"foreign" && ::chown(lock.constData(), 65534, 65534) != 0)
                QSKIP("only root can give a folder to another user");
        } else if (setup == u"link") {
            // The folder behind the link would be accepted by itself, being the user's own with
            // 0700, so the refusal can only come from the link.
            const QByteArray real = lock + "-real";
            QCOMPARE(::mkdir(real.constData(), 0700), 0);
            QCOMPARE(::symlink(real.constData(), lock.constData()), 0);
        } else if (setup == u"file") {
            QFile f(QFile::decodeName(lock));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // An empty answer means accepted, otherwise it is the reason. The check also makes the
        // folder when it is absent, as the first row shows by finding it afterwards.
        const QString refused = testsupport::checkPrivateDirectory(lock);
        QCOMPARE(refused.isEmpty(), accepted);
        if (accepted) {
            struct stat st{};
            // lstat describes the entry itself and does not follow a link. The mask removes the
            // file type but keeps the set-id and sticky bits, so those must be clear as well.
            QCOMPARE(::lstat(lock.constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, 0700u);
        } else {
            QVERIFY2(refused.contains(QFile::decodeName(lock)), qPrintable(refused));
        }
    }

    void unreachableServer()
    {
        QTemporaryDir dir;
        Connection c;
        // The address names port 1 on the local machine, where normally nothing listens, so the
        // attempt is turned down quickly. The owner-only rights let the stored password pass, so
        // that the connect gets as far as the network.
        c.setStore(ConnectionStore({writeStore(
            dir, QStringLiteral("[Quellon]\nDatabase=127.0.0.1/1:/var/lib/none.fdb\nUser_Name=SYSDBA\nPassword=pw\n"),
            kOwnerOnly)}));
        const QString error = connectError(c);
        QVERIFY2(error.contains(QStringLiteral("Unable to complete network request")), qPrintable(error));
        QVERIFY(!c.connected());
    }

    void embeddedConnectAndQuery()
    {
        const auto db = TestDatabase::embedded();
        Connection c;
        db->connect(c);
        SqlQuery q(c);
        // RDB$RELATIONS is Firebird's own list of tables, so a count of 1 shows both that
        // statements run and that the test schema is in place.
        q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'PRODUCT'"));
        QCOMPARE(q.scalar().toLongLong(), 1);
    }

    void server()
    {
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        Connection c;
        db->connect(c);
        SqlQuery q(c);
        q.setSql(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values (:A, :B)"));
        q.setParam(QStringLiteral("A"), QStringLiteral("BOX"));
        q.setParam(QStringLiteral("B"), QStringLiteral("盒"));
        q.exec();
        // No parameter is set again: :a takes the BOX that was given for A, so values outlive
        // setSql and their names match without regard to case.
        q.setSql(QStringLiteral("select UNITNAME, octet_length(UNITNAME) from PROD_UNIT where UNIT_ID = :a"));
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("盒"));
        // The character takes two bytes in Big5 and three in UTF-8, so a length of 2 shows in
        // which encoding the column received it.
        QCOMPARE(q.value(1).toInt(), 2);
        q.close();

        // A wrong password is refused with the server's message, which never holds the password.
        Connection wrong;
        // Without this the connect would load a definition from the store, and the parameters set
        // below would not be the ones used.
        wrong.loadParamsOnConnect = false;
        wrong.params().set(QStringLiteral("Database"), db->database());
        wrong.params().set(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        wrong.params().set(QStringLiteral("Password"), QStringLiteral("not-the-password"));
        const QString error = connectError(wrong);
        QVERIFY2(error.contains(QStringLiteral("password")), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("not-the-password")));
    }

    // A connect made on another thread is handed to the connection used from then on: its
    // statements run there, the one it came from is left closed, and one already connected
    // keeps its own.
    void takeOverFromAnotherThread()
    {
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        Connection early, window;
        std::exception_ptr failed;
        // An exception that left the thread's function would end the whole program, so it is kept
        // in failed. Reading it is in order only after join().
        std::thread attacher([&] {
            try {
                db->connect(early);
            } catch (...) {
                failed = std::current_exception();
            }
        });
        attacher.join();
        QVERIFY(!failed);
        // The number must differ after the connection is taken over, which lets a holder of
        // something from the earlier attachment notice the change.
        const quint64 before = window.generation();
        window.takeOver(early);
        QVERIFY(window.connected());
        QVERIFY(!early.connected());
        QVERIFY(window.generation() != before);
        SqlQuery q(window);
        q.setSql(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'PRODUCT'"));
        QCOMPARE(q.scalar().toLongLong(), 1);

        Connection other;
        db->connect(other);
        window.takeOver(other);
        QVERIFY(other.connected()); // not taken: the window has its own
        // The query made before the second takeOver still answers, so the refused offer did not
        // disturb the attachment in use.
        QCOMPARE(q.scalar().toLongLong(), 1);
    }

    // The server stops and starts again under an open dataset with a pending change: the
    // attachment is made again on the next action and the change is saved; a list whose
    // cursor died with the old attachment says so instead of ending early.
    void serverGoesAway_data()
    {
        QTest::addColumn<bool>("saveWhileDown");
        QTest::newRow("saved while down, then again") << true;
        QTest::newRow("first action after the restart") << false;
    }
    void serverGoesAway()
    {
        QFETCH(bool, saveWhileDown);
        std::unique_ptr<TestDatabase> db;
        PRODMASTER_SERVER_DATABASE(db);
        // Four units whose alphabetical order is fixed: BOX comes first under the order by used
        // below, and the total of four is what the complete list must reach at the end.
        for (const char *id : {"BOX", "CAN", "PCS", "SET"})
            db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('%1', '%1')").arg(QLatin1String(id)));

        Connection c;
        db->connect(c);
        int reconnects = 0;
        c.onReconnect = [&] { ++reconnects; };

        SqlDataSet sql(c);
        DataSetProvider provider(sql);
        ClientDataSet units(QStringLiteral("CDS_Unit"));
        sql.commandText = QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID");
        units.setProvider(&provider);
        units.open();
        units.edit();
        // After open() the dataset stands on its first record, BOX. post() only records the change
        // locally, so it is still pending when the server stops.
        units.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("盒"));
        units.post();
        QCOMPARE(units.changeCount(), 1);

        // A second list fetched in packets keeps its cursor open on the attachment.
        SqlDataSet sql2(c);
        DataSetProvider provider2(sql2);
        ClientDataSet packets(QStringLiteral("CDS_Packets"));
        sql2.commandText = QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID");
        packets.setProvider(&provider2);
        // One record per packet leaves three of the four rows on the server, to be fetched through
        // the cursor that the restart destroys.
        packets.packetRecords = 1;
        packets.open();
        QCOMPARE(packets.recordCount(), 1);

        QVERIFY(pauseServer("stop"));
        if (saveWhileDown) {
            // Saving twice while the server is down covers two states: the first attempt discovers
            // the loss, the second starts from a connection already marked lost. Both must report
            // an error and keep the change.
            QVERIFY(!errorOf([&] { units.applyUpdates(0); }).isEmpty());
            QCOMPARE(units.changeCount(), 1);
            QVERIFY(c.lost());
            QVERIFY(!errorOf([&] { units.applyUpdates(0); }).isEmpty());
            QCOMPARE(units.changeCount(), 1);
        }
        QVERIFY(pauseServer("start"));

        QCOMPARE(errorOf([&] { units.applyUpdates(0); }), QString());
        QCOMPARE(units.changeCount(), 0);
        QVERIFY(c.connected());
        // One reconnect in both rows of the table: the failed attempts while the server was down
        // must not be counted.
        QCOMPARE(reconnects, 1);

        // The packet cursor belonged to the dead attachment.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Asked twice, because a list that failed once must not pass for complete the next
            // time. The message has to advise a refresh, and the one record already fetched stays.
            const QString fetchError = errorOf([&] { packets.fetchAll(); });
            QVERIFY2(fetchError.contains(QStringLiteral("重新整理")), qPrintable(fetchError));
            QCOMPARE(packets.recordCount(), 1);
        }
        // refresh() runs the select again on the new attachment, which gives the list a living
        // cursor from which fetchAll can reach all four records.
        QCOMPARE(errorOf([&] { packets.refresh(); }), QString());
        packets.fetchAll();
        QCOMPARE(packets.recordCount(), 4);

        // Another attachment sees only committed data, so finding the new name here proves that
        // the save was committed and not merely sent.
        Connection check;
        db->connect(check);
        SqlQuery q(check);
        q.setSql(QStringLiteral("select UNITNAME from PROD_UNIT where UNIT_ID = 'BOX'"));
        QCOMPARE(q.scalar().toString(), QStringLiteral("盒"));
        QCOMPARE(reconnects, 1);
    }
};

#include "tst_connection.moc"
QTEST_GUILESS_MAIN(TestConnection)
