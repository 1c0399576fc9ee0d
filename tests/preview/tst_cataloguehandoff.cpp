// The catalogue print driven through the "印表" button on a temporary database: the query and
// the hand-off files it leaves, the settings file, the preview library's call and its
// failures, and the demo catalogue rendered to PDF and read back with pdftotext.
#include "access/Connection.h"
#include "access/DataSetFile.h"
#include "access/IniFile.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "product/TFormProdItem.h"
#include "support/FakeDialogs.h"
#include "support/FindChild.h"
#include "support/GuiHelpers.h"
#include "support/SmallFileSystem.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "widgets/FetchProgress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::preview;
using namespace prodmaster::product;
using namespace prodmaster::widgets;

namespace {

// Two groups, categories of which A03 has no products, and products in A01, A02 and B01.
const char *const fixture[] = {
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('1', '食品')",
    "insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('2', '百貨')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A01', '飲料', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A02', '零食', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('A03', '空類', '1')",
    "insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('B01', '清潔', '2')",
    "insert into PRODUCT (PROD_ID, PROD_ID2, PROD_BARCODE, PROD_NAME, UNITNAME, STD_COST, E_NAME, SALE_PRICE, "
    "PROD_SCALE, BUY_Q, BUY_G, P_LOWQTY, FLAG, PD_ITEMID) "
    "values ('P002', 'X2', '2222', '綠茶', 'PCS', 30.5, 'Green tea', 45, '600ml', 12, 1, 24, '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, FLAG, PD_ITEMID) values ('P001', '紅茶', '商品', 'A01')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, FLAG, PD_ITEMID) values ('Q001', '洋芋片', '商品', 'A02')",
    "insert into PRODUCT (PROD_ID, PROD_NAME, FLAG, PD_ITEMID) values ('R001', '洗衣粉', '商品', 'B01')",
};

// The order matters as much as the names: rowKeys() and handOff() read rows by position, so 0 is
// PD_GRPID, 2 is PD_ITEMID, 5 is PROD_ID, 8 is STD_COST and 11 is PROD_NAME. A column added or
// moved here shifts those numbers too.
const QStringList catalogueColumns{"PD_GRPID",   "PD_GRPNAME", "PD_ITEMID", "PD_ITEMNAME", "PROD_ID2",  "PROD_ID",
                                   "PROD_BARCODE", "UNITNAME", "STD_COST",  "E_NAME",      "SALE_PRICE", "PROD_NAME",
                                   "PROD_SCALE", "BUY_Q",      "BUY_G",     "P_LOWQTY"};

// Compared character for character with the window's commandText, so the mixed case, the trailing
// blanks and the CR LF line ends are part of the expectation. The LEFT OUTER JOIN keeps a category
// whose group is missing, the INNER JOIN drops a product whose category is missing, and the ORDER
// BY gives the row order that handOff_data() lists.
const QString catalogueSql = QStringLiteral(
    "SELECT a.PD_GRPID, a.PD_GRPNAME,b.PD_ITEMID,B.PD_ITEMNAME, \r\n"
    "       C.PROD_ID2,C.PROD_ID,C.PROD_BARCODE,C.UNITNAME,C.STD_COST,C.E_NAME, \r\n"
    "       C.SALE_PRICE,C.PROD_NAME,C.PROD_SCALE, \r\n"
    "       C.BUY_Q,C.BUY_G,C.P_LOWQTY FROM PROD_ITEM B LEFT OUTER JOIN PROD_HIITEM a \r\n"
    " ON A.PD_GRPID = B.PD_GRPID \r\n"
    " INNER JOIN PRODUCT C ON C.PD_ITEMID =B.PD_ITEMID \r\n"
    " ORDER BY a.PD_GRPID,b.PD_ITEMID,C.PROD_ID\r\n");

// The fake library raises this variable in the test's own process and nothing here resets it, so a
// test takes the count before the click and compares the difference. An unset variable reads as 0.
int previewCalls() { return qEnvironmentVariableIntValue("PRODMASTER_FAKE_PREVIEW_CALLS"); }

// Whether the process still has the library at that path loaded.
bool isLoaded(const QString &path)
{
    // RTLD_NOLOAD makes dlopen a question: it returns a handle only when the library is already in
    // the process and never loads it. A path with no file gives null as well, so a test without a
    // library reads as not loaded.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    // The successful dlopen took a reference of its own; without giving it back, the question
    // itself would keep the library loaded.
    dlclose(handle);
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file gives a marker rather than empty bytes, so a comparison can tell a lost
    // file from an emptied one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A key of rpttemp.ini's section, empty when missing.
QString handOffValue(const QString &ini, const char *key)
{
    // A missing key and a key with an empty value both come back as an empty string, so a check
    // for "not empty" covers both.
    return IniFile::load(ini).value(QLatin1String(settingsSection), QLatin1String(key)).value_or(QString());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure too, and nothing is written when the open fails.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// "group|category|product" of every row of a catalogue file.
QStringList rowKeys(const DataSetFileContent &c)
{
    // Positions 0, 2 and 5 follow catalogueColumns. A null group turns into empty text, so product
    // N100 of category N01 without a group gives "|N01|N100".
    QStringList keys;
    for (const auto &row : c.rows)
        keys << QStringLiteral("%1|%2|%3").arg(row[0].toString(), row[2].toString(), row[5].toString());
    return keys;
}

} // namespace

// Each data row runs between init() and cleanup() with its own database, program folder and
// window. A test fills the tables, prepares the folder, opens the window, clicks print, then
// checks three things: the dialogs shown, the change in previewCalls() and the files left in the
// folder. Only the config and cache folders are shared by the whole run.
class TestCatalogueHandOff : public QObject
{
    Q_OBJECT

    QTemporaryDir config, cache;
    std::unique_ptr<QTemporaryDir> program; // the program's folder as the window sees it
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    std::unique_ptr<TFormProdItem> w;
    // Holds the messages as text, an error beginning with "error: ". init() empties the shown list
    // but not the details, which is why a test that needs the details takes the last entry.
    FakeDialogs dialogs;

    void exec(const QString &sql) { execSql(*conn, sql); }
    // Ends with a slash, so a file name can be appended directly and the result compared as text
    // with the paths in rpttemp.ini.
    QString folder() const { return program->path() + QLatin1Char('/'); }
    QString library() const { return folder() + QLatin1String(libraryFileName); }
    // QFile::copy does not overwrite, so this returns false when a library is already in place;
    // the new folder of each test makes room for it.
    bool installLibrary(const char *source) { return QFile::copy(QString::fromUtf8(source), library()); }

    // The window prints into the temporary folder because printProgramFolder is set here. A test
    // that needs another folder changes it after this call and before clickPrint(), as fullDisk()
    // does.
    bool openWindow()
    {
        w = std::make_unique<TFormProdItem>();
        w->printProgramFolder = program->path();
        w->show();
        return QTest::qWaitForWindowExposed(w.get());
    }
    // Goes through a real mouse click, so a disabled or hidden button would not print. The checks
    // come after settle(), not straight after the click.
    void clickPrint()
    {
        QTest::mouseClick(child<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        settle();
    }

private slots:
    // The environment is set before the first window exists. The config folder is the one init()
    // writes the connection definition into, and the cache folder is where the files go when the
    // program folder is not used.
    void initTestCase()
    {
        QVERIFY(config.isValid() && cache.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    }

    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        QVERIFY(db->writeConnectionDefinition(config.path()));
        program = std::make_unique<QTemporaryDir>();
        QVERIFY(program->isValid());
        // A program run from its own folder keeps its template beside it.
        QVERIFY(QDir(program->path()).mkpath(QStringLiteral("rtm")));
        // The template also decides where the files go: with it beside the program the folder is
        // taken as the program's own, and without it as an installed program's. The "installed"
        // row of programFolderNotWritable() removes this copy for that reason.
        QVERIFY(QFile::copy(QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm"),
                            program->filePath(QStringLiteral("rtm/prodcatalog1.rtm"))));
        dialogs.shown.clear();
    }

    // Qt Test calls this after a failed or skipped test as well, so it has to cope with whatever
    // was made so far. The window goes first, then the test's connection, then the database, the
    // reverse of the order in which they were made.
    void cleanup()
    {
        w.reset();
        conn.reset();
        db.reset();
        // programFolderNotWritable() may have taken the write right away; without it the temporary
        // folder could not remove its contents. The pointer is null when init() stopped before
        // making the folder.
        if (program)
            QFile::setPermissions(program->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.reset();
    }

    // ------------------------------------------------------------ the hand-off

    void handOff_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("rows");
        // The fixture inserts P002 before P001, so this order comes from the sort and not from the
        // inserts. A03 has no products and gives no row.
        const QStringList all{"1|A01|P001", "1|A01|P002", "1|A02|Q001", "2|B01|R001"};
        QTest::newRow("grouped, in group, category and product order") << QStringList() << all;
        // Group 9 does not exist, so the outer join leaves both group columns null, and the
        // expected order puts that row ahead of group 1.
        QTest::newRow("a category without its group: listed first, group empty")
            << QStringList{"insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values ('N01', '孤兒', '9')",
                           "insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID) values ('N100', '無組商品', 'N01')"}
            << (QStringList{"|N01|N100"} + all);
        // ZZZ is no category, so the inner join finds no partner for Z100 and the expected rows
        // stay the same four.
        QTest::newRow("a product without its category: left out")
            << QStringList{"insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID) values ('Z100', '無類商品', 'ZZZ')"}
            << all;
        QTest::newRow("no products at all: the columns and the call all the same")
            << QStringList{"delete from PRODUCT"} << QStringList();
    }
    void handOff()
    {
        QFETCH(QStringList, extra);
        QFETCH(QStringList, rows);
        execSql(*conn, fixture);
        for (const QString &sql : extra)
            exec(sql);
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        QVERIFY(openWindow());
        // Checked before the click, since a click on a disabled button would do nothing and fail
        // later with a less telling message.
        QVERIFY(child<QPushButton>(w, "SpeedButton1")->isEnabled());
        const int calls = previewCalls();

        clickPrint();
        QCOMPARE(dialogs.shown, QStringList());
        QCOMPARE(previewCalls(), calls + 1);
        // The fake library sits in this test's folder, so the path asked about is the very file
        // that was just called.
        QVERIFY2(!isLoaded(library()), "the library is unloaded after the call");
        QCOMPARE(w->catalogueSet().commandText, catalogueSql);

        // temp.cds: the sixteen columns in the query's order, every row.
        const DataSetFileContent data = loadDataSetFile(folder() + QStringLiteral("temp.cds"));
        QStringList names;
        for (const DataSetFileField &f : data.fields)
            names << f.name;
        QCOMPARE(names, catalogueColumns);
        // Sampling one number and one text column shows that the column types survive the file,
        // not just the names.
        QCOMPARE(data.fields[8].kind, FieldKind::Float); // STD_COST
        QCOMPARE(data.fields[11].kind, FieldKind::Text);  // PROD_NAME
        QCOMPARE(rowKeys(data), rows);
        // value(0) gives an empty string for the row without products, where first() would be out
        // of range.
        if (rows.value(0) == QLatin1String("|N01|N100")) {
            // rowKeys() shows null and empty text alike, so the nulls are checked on the values
            // themselves. The category's own name must still be there.
            QVERIFY(data.rows[0][0].isNull() && data.rows[0][1].isNull());
            QCOMPARE(data.rows[0][3].toString(), QStringLiteral("孤兒"));
        }
        if (rows.contains(QStringLiteral("1|A01|P002"))) {
            // The index found in the expected list is valid for the file's rows because the two
            // lists were compared just above.
            const QVector<QVariant> &p = data.rows[rows.indexOf(QStringLiteral("1|A01|P002"))];
            // The only fixture product with a value in each selected column, so a swapped or
            // dropped column shows here. The values stand in the order of catalogueColumns: 30.5
            // is the cost at position 8, 45.0 the price at position 10. FLAG is not in the query
            // and so not in the list.
            const QVariantList expected{"1", "食品", "A01", "飲料", "X2", "P002", "2222", "PCS", 30.5, "Green tea",
                                        45.0, "綠茶", "600ml", 12.0, 1.0, 24.0};
            QCOMPARE(QVariantList(p.cbegin(), p.cend()), expected);
        }

        // temp2.cds: empty, Field1 integer, Field2 text of 10, the index IntIndex on Field1.
        const DataSetFileContent aux = loadDataSetFile(folder() + QStringLiteral("temp2.cds"));
        QCOMPARE(aux.fields.size(), 2);
        QCOMPARE(aux.fields[0].name, QStringLiteral("Field1"));
        QCOMPARE(aux.fields[0].kind, FieldKind::Integer);
        QCOMPARE(aux.fields[1].name, QStringLiteral("Field2"));
        QCOMPARE(aux.fields[1].kind, FieldKind::Text);
        QCOMPARE(aux.fields[1].size, 10);
        QCOMPARE(aux.indexes.size(), 1);
        QCOMPARE(aux.indexes[0].name, QStringLiteral("IntIndex"));
        QCOMPARE(aux.indexes[0].fields, QStringList{"Field1"});
        QCOMPARE(aux.rows.size(), 0);

        // rpttemp.ini names the template and both files by absolute path.
        const QString ini = folder() + QStringLiteral("rpttemp.ini");
        QCOMPARE(handOffValue(ini, "path"), templatePath(program->path()));
        // The line before compares against the same templatePath() helper, so the ending is
        // checked against fixed text as well.
        QVERIFY(templatePath(program->path()).endsWith(QStringLiteral("/rtm/prodcatalog1.rtm")));
        QCOMPARE(handOffValue(ini, "tempfile"), folder() + QStringLiteral("temp.cds"));
        QCOMPARE(handOffValue(ini, "tempfile2"), folder() + QStringLiteral("temp2.cds"));
    }

    // Old files are replaced, not added to; the settings file keeps what else it holds.
    void filesReplacedSettingsKept()
    {
        execSql(*conn, fixture);
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        // Far longer than a file of four short rows, so a write that left the old tail in place
        // would show when the file is loaded.
        const QByteArray junk(100000, 'x');
        QVERIFY(writeFile(folder() + QStringLiteral("temp.cds"), junk));
        QVERIFY(writeFile(folder() + QStringLiteral("temp2.cds"), junk));
        // Covers the cases of a settings change: path is there with an old value, tempfile and
        // tempfile2 are missing, copies is a foreign key in the same section, and a comment and
        // two other sections surround it. The CR LF line ends and the Chinese printer name must
        // survive byte for byte.
        const QByteArray before = "; printer settings\r\n[Printer]\r\nName = 櫃台 HP\r\n\r\n"
                                  "[rpttemp]\r\npath=C:\\old\\rtm\\prodcatalog1.rtm\r\ncopies=2\r\n\r\n[Zoom]\r\nlevel=100\r\n";
        const QString ini = folder() + QStringLiteral("rpttemp.ini");
        QVERIFY(writeFile(ini, before));
        QVERIFY(openWindow());

        // The second print finds the files of the first. Four rows after two prints, not eight,
        // show replacement, and the settings must not gain a second tempfile line.
        clickPrint();
        clickPrint();
        QCOMPARE(dialogs.shown, QStringList());
        QCOMPARE(loadDataSetFile(folder() + QStringLiteral("temp.cds")).rows.size(), 4);
        QCOMPARE(loadDataSetFile(folder() + QStringLiteral("temp2.cds")).rows.size(), 0);
        // path keeps its place and changes its value; the two new keys follow copies, before the
        // blank line that closes the section.
        const QByteArray expected = "; printer settings\r\n[Printer]\r\nName = 櫃台 HP\r\n\r\n[rpttemp]\r\npath="
                                    + templatePath(program->path()).toUtf8() + "\r\ncopies=2\r\ntempfile="
                                    + (folder() + QStringLiteral("temp.cds")).toUtf8() + "\r\ntempfile2="
                                    + (folder() + QStringLiteral("temp2.cds")).toUtf8()
                                    + "\r\n\r\n[Zoom]\r\nlevel=100\r\n";
        QCOMPARE(readAll(ini), expected);
    }

    // ------------------------------------------------------------ failures

    void libraryFailures_data()
    {
        QTest::addColumn<QString>("source"); // empty: no library
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no library: told, the files stay")
            << QString() << QStringList{QStringLiteral("error: 錯誤: Unable to Load DLL")};
        QTest::newRow("no ShowPreview: nothing said, unloaded") << QStringLiteral(NOEXPORT_PREVIEW_LIBRARY)
                                                                << QStringList();
        QTest::newRow("not a library: as if missing")
            << QStringLiteral("not-a-library") << QStringList{QStringLiteral("error: 錯誤: Unable to Load DLL")};
    }
    void libraryFailures()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, shown);
        execSql(*conn, fixture);
        // "not-a-library" is a marker, not a path: it puts a text file under the library's name,
        // so the file exists but loading it fails. An empty source installs nothing.
        if (source == QLatin1String("not-a-library"))
            QVERIFY(writeFile(library(), "#!/bin/sh\necho not a library\n"));
        else if (!source.isEmpty())
            QVERIFY(QFile::copy(source, library()));
        QVERIFY(openWindow());
        const int calls = previewCalls();

        clickPrint();
        QCOMPARE(dialogs.shown, shown);
        QCOMPARE(previewCalls(), calls);
        QVERIFY(!isLoaded(library()));
        // The same three file checks hold for each row: the hand-off files are complete even when
        // the library cannot be loaded or lacks its function.
        QCOMPARE(loadDataSetFile(folder() + QStringLiteral("temp.cds")).rows.size(), 4);
        QCOMPARE(loadDataSetFile(folder() + QStringLiteral("temp2.cds")).fields.size(), 2);
        QVERIFY(!handOffValue(folder() + QStringLiteral("rpttemp.ini"), "tempfile2").isEmpty());
    }

    // A file that cannot be written is told and the library is not called.
    void fileNotWritable_data()
    {
        QTest::addColumn<QString>("blocked"); // a folder takes the file's name
        QTest::addColumn<QString>("message");
        QTest::newRow("temp.cds") << "temp.cds" << "temp.cds";
        QTest::newRow("temp2.cds") << "temp2.cds" << "temp2.cds";
        QTest::newRow("rpttemp.ini") << "rpttemp.ini" << "rpttemp.ini";
    }
    void fileNotWritable()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, message);
        execSql(*conn, fixture);
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        // A folder of that name can neither be opened for writing nor replaced by renaming a file
        // over it. The content inside also rules out removing it as an empty folder.
        QVERIFY(QDir(folder()).mkdir(blocked));
        QVERIFY(QDir(folder() + blocked).mkdir(QStringLiteral("keep"))); // a folder with content
        QVERIFY(openWindow());
        const int calls = previewCalls();

        clickPrint();
        // Exactly one error: the print ends at the blocked file instead of going on to report the
        // others.
        QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
        QVERIFY2(dialogs.shown.first().contains(message), qPrintable(dialogs.shown.first()));
        QCOMPARE(previewCalls(), calls);
        QVERIFY(QFileInfo(folder() + blocked + QStringLiteral("/keep")).isDir());
    }

    // A disk that fills while the hand-off is written: the user is told which file, rpttemp.ini
    // keeps what it held (other sections too), and the library is not called.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("settingsChange");
        QTest::addColumn<QString>("told");
        // With an old path in rpttemp.ini the file has to be rewritten, and the single error is
        // expected to name it. When its three values are already right there is nothing to
        // rewrite, and the first file to fail is temp.cds.
        QTest::newRow("rpttemp.ini to change: told, kept") << true << "rpttemp.ini";
        QTest::newRow("rpttemp.ini as it was: temp.cds told") << false << "temp.cds";
    }
    void fullDisk()
    {
        QFETCH(bool, settingsChange);
        QFETCH(QString, told);
        SmallFileSystem small;
        // Mounting needs rights that the machine may not give, so the test is skipped there rather
        // than failed.
        if (!small.isValid())
            QSKIP("no right to mount a small file system here");
        execSql(*conn, fixture);
        const QString there = small.path() + QLatin1Char('/');
        QVERIFY(QDir(there).mkpath(QStringLiteral("rtm")));
        QVERIFY(QFile::copy(QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm"),
                            there + QStringLiteral("rtm/prodcatalog1.rtm")));
        // tempfile and tempfile2 are already correct in both rows, so path alone decides whether
        // the settings need a change.
        const QByteArray before = "; printer settings\r\n[Printer]\r\nName = HP\r\n\r\n[rpttemp]\r\npath="
                                + (settingsChange ? QByteArray("C:\\old\\prodcatalog1.rtm")
                                                  : (there + QStringLiteral("rtm/prodcatalog1.rtm")).toUtf8())
                                + "\r\ntempfile=" + (there + QStringLiteral("temp.cds")).toUtf8() + "\r\ntempfile2="
                                + (there + QStringLiteral("temp2.cds")).toUtf8() + "\r\n";
        QVERIFY(writeFile(there + QStringLiteral("rpttemp.ini"), before));
        // The disk is filled only after the template and the settings are on it, since writing
        // those needs space too.
        QVERIFY(small.fill());
        QVERIFY(openWindow());
        // openWindow() has just set the ordinary program folder, so this must come after it and
        // before the click.
        w->printProgramFolder = small.path();
        const int calls = previewCalls();

        clickPrint();
        QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
        const QString &shown = dialogs.shown.first();
        QVERIFY2(shown.contains(there + told) && shown.contains(QStringLiteral("磁碟空間不足")), qPrintable(shown));
        QCOMPARE(previewCalls(), calls);
        QCOMPARE(readAll(there + QStringLiteral("rpttemp.ini")), before);
        // A failed write leaves no partial data file behind under the real name.
        QVERIFY(!QFile::exists(there + QStringLiteral("temp.cds")));
    }

    // A program folder that cannot be written, or an installed program's (no template beside
    // it: /usr/bin, even for root): the user's cache folder takes the files; when that cannot be
    // written either, the user is told and the library is not called.
    void programFolderNotWritable_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("cacheWritable");
        QTest::newRow("the cache folder instead") << false << true;
        QTest::newRow("no folder at all") << false << false;
        QTest::newRow("installed: the cache folder") << true << true;
    }
    void programFolderNotWritable()
    {
        QFETCH(bool, installed);
        QFETCH(bool, cacheWritable);
        // Root ignores the permission bits, so those rows would prove nothing. The installed row
        // depends on the missing template instead and runs for root too.
        if (!installed && geteuid() == 0)
            QSKIP("root may write any folder");
        execSql(*conn, fixture);
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        if (installed)
            QVERIFY(QFile::remove(program->filePath(QStringLiteral("rtm/prodcatalog1.rtm"))));
        else
            QVERIFY(QFile::setPermissions(program->path(), QFile::ReadOwner | QFile::ExeOwner));
        QTemporaryDir blocked;
        // For the row without any usable folder the cache path points at an ordinary file, and no
        // folder can be created below a file. That holds whatever the permissions are.
        const QString cacheHome = cacheWritable ? cache.path() : blocked.filePath(QStringLiteral("a-file"));
        QVERIFY(cacheWritable || writeFile(cacheHome, "x"));
        qputenv("XDG_CACHE_HOME", cacheHome.toUtf8());
        // The variable belongs to the whole process and a failed check returns early, so the guard
        // puts the shared cache folder back on each way out.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cache.path().toUtf8()); });
        QVERIFY(openWindow());
        const int calls = previewCalls();

        clickPrint();
        QVERIFY(!QFile::exists(folder() + QStringLiteral("temp.cds")));
        if (cacheWritable) {
            QCOMPARE(dialogs.shown, QStringList());
            QCOMPARE(previewCalls(), calls + 1);
            const QString there = cache.path() + QStringLiteral("/prodmaster/");
            QCOMPARE(loadDataSetFile(there + QStringLiteral("temp.cds")).rows.size(), 4);
            QCOMPARE(handOffValue(there + QStringLiteral("rpttemp.ini"), "tempfile"),
                     there + QStringLiteral("temp.cds"));
        } else {
            QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
            QVERIFY2(dialogs.shown.first().contains(QStringLiteral("無法寫入報表暫存檔")), qPrintable(dialogs.shown.first()));
            QCOMPARE(previewCalls(), calls);
        }
    }

    // A failing query shows the database's error and touches no file.
    void failingQueryTouchesNoFile()
    {
        execSql(*conn, fixture);
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        const QByteArray old = "old file";
        for (const char *name : {"temp.cds", "temp2.cds", "rpttemp.ini"})
            QVERIFY(writeFile(folder() + QLatin1String(name), old));
        QVERIFY(openWindow());
        // Dropped only after the window is open, so the failure falls on the print. BUY_G is one
        // of the columns the catalogue query selects.
        exec(QStringLiteral("alter table PRODUCT drop BUY_G"));
        const int calls = previewCalls();

        clickPrint();
        QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
        // In the user's words; the database's own text, naming the column, in the details.
        QVERIFY2(dialogs.shown.first().contains(QStringLiteral("資料庫")), qPrintable(dialogs.shown.first()));
        QVERIFY2(dialogs.details.last().contains(QStringLiteral("BUY_G")), qPrintable(dialogs.details.last()));
        QCOMPARE(previewCalls(), calls);
        for (const char *name : {"temp.cds", "temp2.cds", "rpttemp.ini"})
            QCOMPARE(readAll(folder() + QLatin1String(name)), old);
        // The four are the three old files and the installed library. Hidden files are counted so
        // that a leftover temporary file would show; the rtm folder is not a file and does not
        // count.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 4); // and nothing else
    }

    // A long catalogue query shows its progress; a cancel ends the print silently with no file
    // touched, and the next print hands off every row.
    void longQueryCancelled()
    {
        // With no delay the progress dialog can appear however fast the database answers. The
        // setting is shared by the whole program, hence the guard that returns it to 500.
        FetchProgress::setShowDelay(0);
        const auto restoreDelay = qScopeGuard([] { FetchProgress::setShowDelay(500); });
        execSql(*conn, fixture);
        {
            // One transaction around the inserts, committed and closed in its own block, so the
            // rows are visible to the window's query before the print starts.
            Transaction t(*conn);
            SqlQuery q(*conn);
            q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, PD_ITEMID) values (:A, '大量', 'B01')"));
            for (int i = 0; i < 3000; ++i) {
                // Padded to four digits, so 7 gives Z0007 and 2999 gives Z2999: each id is
                // distinct and they sort in number order.
                q.setParam(QStringLiteral("A"), QStringLiteral("Z%1").arg(i, 4, 10, QLatin1Char('0')));
                q.exec(&t);
            }
            t.commit();
        }
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        const QByteArray old = "old file";
        for (const char *name : {"temp.cds", "temp2.cds", "rpttemp.ini"})
            QVERIFY(writeFile(folder() + QLatin1String(name), old));
        QVERIFY(openWindow());
        const int calls = previewCalls();

        bool cancelled = false;
        QTimer poll;
        // Runs from the event loop while clickPrint() is still busy with the fetch; the test
        // itself cannot act until that call returns. It waits until the query is fetching and the
        // dialog is visible, and the flag limits it to one click.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *progress = w->findChild<QProgressDialog *>(QStringLiteral("FetchProgress"));
            if (w->catalogueSet().fetching() && progress && progress->isVisible() && !cancelled) {
                cancelled = true;
                QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
            }
        });
        poll.start(0);
        clickPrint();
        poll.stop();
        // Without this the checks below could pass or fail for the wrong reason when the query
        // ended before the dialog was ever seen.
        QVERIFY(cancelled);
        QCOMPARE(dialogs.shown, QStringList());
        QCOMPARE(previewCalls(), calls);
        for (const char *name : {"temp.cds", "temp2.cds", "rpttemp.ini"})
            QCOMPARE(readAll(folder() + QLatin1String(name)), old);

        clickPrint();
        QCOMPARE(dialogs.shown, QStringList());
        QCOMPARE(previewCalls(), calls + 1);
        // The four fixture rows plus the 3000 inserted ones: the cancelled fetch must leave no
        // shortened result for the next print to reuse.
        QCOMPARE(loadDataSetFile(folder() + QStringLiteral("temp.cds")).rows.size(), 3004);
    }

    // ------------------------------------------------------------ the report

    // The demo catalogue handed off, rendered with the shipped template, read back as text.
    void demoCatalogueAsPdf()
    {
        runScript(*conn, sqlDirectory() + QStringLiteral("/demo.sql"));
        QVERIFY(installLibrary(FAKE_PREVIEW_LIBRARY));
        QVERIFY(openWindow());
        clickPrint();
        QCOMPARE(dialogs.shown, QStringList());

        // The data file's path is taken from the hand-off itself, so the report reads what the
        // print wrote and not a path the test made up.
        const HandOffFiles files = readHandOff(folder());
        // The fixed date and time make the printed date predictable: it must read 2026/03/04 in
        // the text below.
        CatalogueReport report(ReportTemplate::load(QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm")),
                               QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
        QVERIFY(report.load(files.dataFile));
        QCOMPARE(report.productCount(), w->catalogueSet().recordCount());
        // At least two pages are needed for the page splitting and the page numbers to be tested
        // at all.
        QVERIFY(report.pageCount() >= 2);
        const QString pdf = folder() + QStringLiteral("catalogue.pdf");
        QVERIFY(report.renderPdf(pdf));
        // Setting this variable to a path keeps a copy to look at, since the program folder is
        // removed after the test.
        if (qEnvironmentVariableIsSet("PRODMASTER_KEEP_PDF"))
            QFile::copy(pdf, qEnvironmentVariable("PRODMASTER_KEEP_PDF"));

        QProcess pdftotext;
        // "-layout" keeps the text placed as on the page, and the last "-" sends it to standard
        // output instead of a file.
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // Also false when the tool cannot be started or needs more than a minute.
        QVERIFY2(pdftotext.waitForFinished(60000) && pdftotext.exitCode() == 0,
                 "pdftotext (Debian poppler-utils, installed by scripts/bootstrap) must run");
        // The layout pads columns with runs of blanks, the full-width space U+3000 among them.
        // Each run becomes one space, so a label and its value can be searched as one string. Line
        // ends and form feeds are left alone because the page split needs them.
        static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{3000}]+"));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).replace(blanks, QStringLiteral(" "));
        // pdftotext ends a page with a form feed, so the piece after the last one is empty and has
        // to be skipped for the count to match.
        const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), report.pageCount());
        for (const QString &expected :
             {QStringLiteral("商品目錄"), QStringLiteral("列印日期：2026/03/04"), QStringLiteral("組別：1 食品雜貨"),
              QStringLiteral("類別：A01 飲料類"), QStringLiteral("類別：D01 禮盒組合"), QStringLiteral("商品名稱")})
            QVERIFY2(text.contains(expected), qPrintable(expected));
        // Every product's name, as far as its column shows it.
        SqlQuery names(*conn);
        // The inner join leaves out products without a category, as the catalogue query does, so
        // the number of ids checked can be compared with the report's product count.
        names.setSql(QStringLiteral("select PROD_ID from PRODUCT p join PROD_ITEM i on i.PD_ITEMID = p.PD_ITEMID"));
        names.open();
        int checked = 0;
        while (names.next()) {
            QVERIFY2(text.contains(names.value(0).toString()), qPrintable(names.value(0).toString()));
            ++checked;
        }
        // Shows that the loop covered the whole catalogue; a query without rows would otherwise
        // pass unnoticed.
        QCOMPARE(checked, report.productCount());
        // "x / y" at the foot of every page, in order.
        for (int i = 0; i < pages.size(); ++i) {
            // With three pages, i = 0 looks for "1 / 3" on the first and i = 2 for "3 / 3" on the
            // last. The single spaces match because runs of blanks were reduced above.
            const QString foot = QStringLiteral("%1 / %2").arg(i + 1).arg(pages.size());
            QVERIFY2(pages[i].contains(foot), qPrintable(foot));
        }
    }
};

QTEST_MAIN(TestCatalogueHandOff)
#include "tst_cataloguehandoff.moc"
