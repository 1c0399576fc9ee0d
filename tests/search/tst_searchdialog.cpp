// The search dialog driven through real keys and clicks over a supplier list on a temporary
// database: the remembered settings, the condition builder and its query, sorting, and what
// the caller reads after the dialog closes.
#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/IniFile.h"
#include "access/SqlQuery.h"
#include "access/Transaction.h"
#include "controls/DBSBtn.h"
#include "data/SchemaFields.h"
#include "search/SearchStatement.h"
#include "search/TFormSearchData.h"
#include "search/TSearchEdit.h"
#include "support/DataSetChain.h"
#include "support/FakeDialogs.h"
#include "support/GuiHelpers.h"
#include "support/SmallFileSystem.h"
#include "support/SearchDialogDriver.h"
#include "support/Sql.h"
#include "support/TestDatabase.h"
#include "widgets/DBGrid.h"
#include "widgets/FetchProgress.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access;
using namespace prodmaster::controls;
using namespace prodmaster::data;
using namespace prodmaster::search;
using namespace prodmaster::widgets;

namespace {

// Suppliers in code order; S004 to S007 carry a percent sign, an underscore and a quote.
const char *const suppliers[][3] = {
    {"S001", "統一", "統一企業"},     {"S002", "味全", "味全食品"},   {"S003", "義美", "義美食品"},
    {"S004", "100%純", "百分百果汁"}, {"S005", "A_B", "甲乙公司"},    {"S006", "AXB", "甲乙丙公司"},
    {"S007", "O'Neil", "歐尼爾"},     {"S008", "光泉", "光泉牧場"},
};
// Must equal the number of rows in suppliers; nothing derives it. Tests use it as the row count
// expected in the grid as long as no search has replaced the list.
const int supplierCount = 8;
// Ordering by code ties a grid row to a supplier: row 0 is S001, row 2 is S003, row 7 is S008.
// Tests that click a row by number rely on this.
const QString supplierSelect = QStringLiteral("select PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME from PROVIDER order by PROVIDER_ID");
// The trailing blank is part of the value. The expected statements show it as a second blank in
// front of FROM, so removing it changes every sql text in conditions_data.
const QString fieldList = QStringLiteral("PROVIDER_ID,PROVIDER_SNAME,PROVIDER_NAME ");

// Positions in the select list, which are also the positions in ComboBox1, ComboBox2 and the grid.
// Where a test reads -1 through columnPosition, no column is chosen.
enum Column { ColId = 0, ColShortName = 1, ColName = 2 };
// The number at the end of the radio button's object name and the value stored under Radio in the
// settings. -1 stands for no mode checked.
enum Mode { Exact = 0, Prefix = 1, Contains = 2 };

// Returns null when no button carries that number, which chooseMode turns into false.
QRadioButton *modeButton(TFormSearchData &d, int mode)
{
    return child<QGroupBox>(d, "RadioGroup1")->findChild<QRadioButton *>(QStringLiteral("RadioGroup1_%1").arg(mode));
}

QRadioButton *connectorButton(TFormSearchData &d, const QString &caption)
{
    // The captions change with the state of the condition list: 首要 alone while it is empty, 加上 and
    // 或者 once it holds a condition. The visibility test skips buttons the group keeps but does not
    // show.
    for (QRadioButton *b : child<QGroupBox>(d, "RadioGroup2")->findChildren<QRadioButton *>())
        if (b->text() == caption && b->isVisible())
            return b;
    return nullptr;
}

// The user's steps: pick a column by typing its title, a mode and a connector by clicking, a
// value by typing. Each returns false when the control cannot be reached.
bool chooseColumn(TFormSearchData &d, const QString &title) { return typeInto(child<QComboBox>(d, "ComboBox1"), title); }
bool chooseMode(TFormSearchData &d, int mode)
{
    QRadioButton *b = modeButton(d, mode);
    if (!b)
        return false;
    // A radio button reacts only on its indicator and label, not on empty space to the right of
    // them. The click therefore goes 6 pixels in from the left edge, where a button stretched
    // wider than its text is still hit.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    settle();
    return b->isChecked();
}
bool chooseConnector(TFormSearchData &d, const QString &caption)
{
    QRadioButton *b = connectorButton(d, caption);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    settle();
    return b->isChecked();
}
bool typeValue(TFormSearchData &d, const QString &value)
{
    QTest::mouseClick(child<QLineEdit>(d, "Edit1"), Qt::LeftButton);
    settle();
    // retype is given no widget and types where the focus is, so the focus is checked first.
    // Without that check the value could go into another control and the test would fail somewhere
    // unrelated.
    return child<QLineEdit>(d, "Edit1")->hasFocus() && retype(value);
}
void click(QToolButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
}

// A condition as the user enters it and adds it with "加入條件".
struct Step
{
    // Position in ComboBox1, not a field name; addSteps looks up the title at that position and
    // types it.
    int column;
    int mode;
    // The caption of the connector button as displayed, such as 加上 or 或者, not the SQL word it
    // becomes.
    QString connector; // empty for the first
    QString value;
};

} // namespace

// Lets a test data column hold a list of steps for QFETCH. The macro specialises a Qt template, so
// it has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QList<Step>)

class TestSearchDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir config;
    // Each of the next members uses the one before it: the connection belongs to this database,
    // the chain reads through the connection, and the data source points into the chain. Keep the
    // declaration order, since members are destroyed in reverse.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> conn;
    // The caller's own list, handed to the dialog as LookupSet. Tests that need other columns
    // close it, change its query and reopen it before they run the dialog.
    std::unique_ptr<DataSetChain> lookup;
    // The dialog switches this source between the lookup list and its own result set, so asking it
    // for its data set tells which of the two is displayed.
    std::unique_ptr<DataSource> source;
    // Records the message boxes as text in the form "kind: message", for example "warning: ...",
    // and count() counts them by kind. init() empties it, so the counts start from zero in every
    // row.
    FakeDialogs dialogs;

    void exec(const QString &sql) { execSql(*conn, sql); }

    // Asked anew each time instead of being kept, because fullDiskKeepsTheSettings points
    // XDG_CONFIG_HOME at another folder while it runs.
    QString iniPath() const { return TFormSearchData::settingsPath(); }

    // The folder has to exist already, as QFile creates none; callers run mkpath first. A failing
    // QVERIFY in here records the failure but leaves only this helper, and the calling test goes
    // on.
    void writeIni(const QString &text)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    static bool writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // A file that cannot be opened gives a marker text instead of an empty array, so a lost file
    // is never mistaken for an empty one in a comparison.
    static QByteArray readBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    ClientDataSet &suppliersList() { return lookup->cds; }

    // Opens the dialog over the supplier list as a caller does, lets `user` act while it is
    // shown (a dialog the user leaves open is cancelled), then `after` reads it at once, as the
    // caller does; returns what SHOW returned. The dialog is gone afterwards.
    bool runDialog(const std::function<void(TFormSearchData &)> &user,
                   const std::function<void(TFormSearchData &)> &after = {},
                   const std::function<void(TFormSearchData &)> &setUp = {})
    {
        // The dialog is not deleted by this helper. It has to survive SHOW long enough for the
        // caller to read its values, and then go away through a deferred delete, which is checked
        // at the end.
        TFormSearchData *d = TFormSearchData::init(*conn);
        d->DataSrc = source.get();
        d->TableName = QStringLiteral("PROVIDER");
        d->IniSection = QStringLiteral("PROVIDER");
        d->LookupSet = &suppliersList();
        d->FieldList = fieldList;
        // Runs after the defaults above, so a test can override a single property, such as
        // FieldList, before the dialog opens.
        if (setUp)
            setUp(*d);
        // Turns null by itself when the dialog is destroyed, which makes it usable both for
        // skipping a dialog that is already gone and for detecting one that stays.
        QPointer<TFormSearchData> guard(d);
        // The user acts once the dialog is up; a dialog that never opens dies with its timer.
        auto *poll = new QTimer(d);
        // SHOW blocks until the dialog closes, so the test's actions have to run from inside its
        // event loop. The timer fires on each pass of that loop and does nothing until the dialog
        // is visible. Holding user by reference is fine because this function is still on the
        // stack for as long as SHOW runs.
        connect(poll, &QTimer::timeout, d, [d, poll, &user] {
            if (!d->isVisible())
                return;
            // Has to come before the user's steps: they process events themselves, and a timer
            // still running would start the same steps again from within.
            poll->stop();
            if (QTest::qWaitForWindowActive(d))
                user(*d);
            else
                QTest::qFail("the dialog did not become active", __FILE__, __LINE__);
            // Also covers a QVERIFY that failed inside the user's lambda: it returns early with
            // the dialog still open, and without this reject SHOW would never return.
            if (d->isVisible())
                d->reject();
        });
        poll->start(0);
        bool accepted = false;
        try {
            // SHOW may leave by throwing Abort instead of returning. The flag then keeps its
            // initial false, so both ways of not accepting look the same to the test.
            accepted = d->SHOW();
        } catch (const Abort &) {
        }
        // Must stay ahead of the delivery of deferred deletes below, which is where the dialog
        // ends its life.
        if (after && guard)
            after(*d);
        // A deferred delete normally waits until control returns to the event loop. Sending those
        // events by hand ends the dialog here, so that the check after it is meaningful and no
        // dialog is carried into the next run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (guard)
            QTest::qFail("the dialog outlived its caller's handler", __FILE__, __LINE__);
        return accepted;
    }

    // Adds the steps' conditions one by one.
    static bool addSteps(TFormSearchData &d, const QList<Step> &steps)
    {
        // Follows the order a user would take: connector, column, mode, value, then the add
        // button. True means that the controls could be operated, not that the condition was
        // accepted; a refused one is seen only in the condition list or in the recorded messages.
        for (const Step &s : steps) {
            // The first condition has no connector to choose, since the group then offers 首要
            // alone.
            if (!s.connector.isEmpty() && !chooseConnector(d, s.connector))
                return false;
            if (!chooseColumn(d, child<QComboBox>(d, "ComboBox1")->itemText(s.column)) || !chooseMode(d, s.mode) || !typeValue(d, s.value))
                return false;
            click(child<QToolButton>(d, "SpeedButton3"));
        }
        return true;
    }

    // The codes the result grid shows, sorted (a search has no order of its own).
    static QStringList shownCodes(TFormSearchData &d)
    {
        QStringList codes = columnTexts(child<DBGrid>(d, "DBGrid1"), ColId);
        codes.sort();
        return codes;
    }

    static QStringList conditionTexts(TFormSearchData &d)
    {
        // Rebuilds each row as one line, for example "1 WHERE PROVIDER_NAME like %食品%". The blanks
        // around the comparison belong to the stored field, hence no blanks between the last three
        // placeholders. Passing all texts in a single arg() call matters: they are filled in
        // together, so a percent sign in a value is not taken for a placeholder.
        QStringList out;
        ClientDataSet &c = conditionList(d);
        for (int row = 0; row < c.recordCount(); ++row)
            out << QStringLiteral("%1 %2 %3%4%5")
                       .arg(c.valueAt(row, 0).toString(), c.valueAt(row, 1).toString(), c.valueAt(row, 2).toString(),
                            c.valueAt(row, 4).toString(), c.valueAt(row, 5).toString());
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(config.isValid());
        // Moves the settings into a temporary folder for this process, so the tests neither read
        // nor overwrite the Search.ini of whoever runs them.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void init()
    {
        PRODMASTER_FRESH_DATABASE(db);
        conn = db->connected();
        // The statement is put together as text, so a quote in the short name has to be doubled:
        // O'Neil goes in as O''Neil. Only the short name gets this treatment, so a quote added to
        // a code or a full name in the table would break the insert.
        for (const auto &s : suppliers)
            exec(QStringLiteral("insert into PROVIDER (PROVIDER_ID, PROVIDER_SNAME, PROVIDER_NAME) values ('%1', '%2', '%3')")
                     .arg(QString::fromUtf8(s[0]), QString::fromUtf8(s[1]).replace(QLatin1String("'"), QLatin1String("''")),
                          QString::fromUtf8(s[2])));
        lookup = std::make_unique<DataSetChain>(conn.get(), supplierSelect, QStringLiteral("CDS_Provider"));
        // Without these fields the list shows raw column names. The titles the tests type, such as
        // 廠商名稱, come from here; tests that call clearFields() and reopen the list have to type
        // names like PNAME instead.
        schema::addFields(lookup->cds, "CDS_Provider");
        lookup->cds.open();
        source = std::make_unique<DataSource>(&lookup->cds);
        // The configuration folder is shared by the whole run, so a file left by an earlier row
        // would otherwise be read as remembered settings.
        QFile::remove(iniPath());
        dialogs.shown.clear();
        dialogs.answers.clear();
    }

    void cleanup()
    {
        // Users go before what they use: the source points into the lookup chain, the chain works
        // on the connection, and the connection is open on the database.
        source.reset();
        lookup.reset();
        conn.reset();
        db.reset();
    }

    // ------------------------------------------------------------ settings

    void openingSettings_data()
    {
        QTest::addColumn<QString>("ini"); // null: no file
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("value");

        // With no file at all the mode starts at Contains, but with a file that lacks the section,
        // as in the next row, it starts at Exact. The two defaults differ on purpose in this
        // table, so do not merge the rows.
        QTest::newRow("first use, no file") << QString() << 0 << int(Contains) << "";
        QTest::newRow("file without this section") << "[PROD]\nCombo=2\nRadio=1\nEdit=x\n" << 0 << int(Exact) << "";
        QTest::newRow("stored section") << "[PROD]\nCombo=1\n\n[PROVIDER]\nCombo=2\nRadio=1\nEdit=味全\n" << 2 << int(Prefix)
                                        << "味全";
        // Three columns make 0 to 2 the valid positions, so 3 becomes -1, no column. Mode 7 is
        // brought down to the last one, 2. The row also shows that section and key names match in
        // any case and that blanks around an unquoted value are dropped.
        QTest::newRow("position past the list, mode above the last")
            << "[provider]\ncombo=3\nradio=7\nedit= 統 \n" << -1 << int(Contains) << "統";
        // -1 is a legal stored state and is kept as it is. The quotes protect the blanks at both
        // ends of the value, which also have to survive being written back at the close.
        QTest::newRow("no column, no mode") << "[PROVIDER]\nCombo=-1\nRadio=-1\nEdit=\"  a \"\n" << -1 << -1 << "  a ";
        // Text that is no number, and an empty entry, both count as 0: the first column and the
        // exact mode.
        QTest::newRow("not numbers") << "[PROVIDER]\nCombo=x\nRadio=\n" << 0 << int(Exact) << "";
    }

    void openingSettings()
    {
        QFETCH(QString, ini);
        QFETCH(int, column);
        QFETCH(int, mode);
        QFETCH(QString, value);
        // Null and empty differ here: only a null QString means that no file is created.
        if (!ini.isNull()) {
            QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
            writeIni(ini);
        }
        const bool accepted = runDialog([&](TFormSearchData &d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("資料查詢擷取"));
            QCOMPARE(columnPosition(d), column);
            QCOMPARE(matchMode(d), mode);
            QCOMPARE(child<QLineEdit>(d, "Edit1")->text(), value);
            QVERIFY(child<QLineEdit>(d, "Edit1")->hasFocus());
            QCOMPARE(connectorItems(d), QStringList{QStringLiteral("首要")});
            QCOMPARE(child<QComboBox>(d, "ComboBox1")->count(), 3);
            QCOMPARE(child<QComboBox>(d, "ComboBox1")->itemText(ColName), QStringLiteral("廠商名稱"));
            // ComboBox2 holds the field names at the same positions at which ComboBox1 holds the
            // titles, so one index serves both.
            QCOMPARE(child<QComboBox>(d, "ComboBox2")->itemText(ColName), QStringLiteral("PROVIDER_NAME"));
            QCOMPARE(d.DataSrc->dataSet(), &suppliersList());
            QCOMPARE(child<DBGrid>(d, "DBGrid1")->model()->rowCount(), supplierCount);
            QCOMPARE(child<TSearchEdit>(d, "SearchEdit1")->dataField(), QStringLiteral("PROVIDER_ID"));
            click(child<QToolButton>(d, "BDCMDNOT"));
        });
        QVERIFY(!accepted);

        // Written back at the close, every other section kept.
        const IniFile written = IniFile::load(iniPath());
        // -9 is a fallback that occurs nowhere in the expected values. With -1 as the fallback, a
        // key missing from the file would pass as a stored -1.
        QCOMPARE(written.intValue(QStringLiteral("PROVIDER"), QStringLiteral("Combo"), -9), column);
        QCOMPARE(written.intValue(QStringLiteral("PROVIDER"), QStringLiteral("Radio"), -9), mode);
        QCOMPARE(written.value(QStringLiteral("PROVIDER"), QStringLiteral("Edit")), std::optional<QString>(value));
        // Presence is enough for this section: the point is that saving PROVIDER does not drop
        // what belongs to other callers.
        if (ini.contains(QLatin1String("[PROD]")))
            QVERIFY(written.value(QStringLiteral("PROD"), QStringLiteral("Combo")).has_value());
    }

    void secondUseRestoresLastClose_data()
    {
        QTest::addColumn<QString>("close");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("OK") << "ok" << true;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Esc in the column list") << "esc" << false;
        QTest::newRow("close box") << "box" << false;
    }

    void secondUseRestoresLastClose()
    {
        QFETCH(QString, close);
        QFETCH(bool, accepted);
        // An earlier accepted use: a later close other than OK still returns false.
        QVERIFY(runDialog([](TFormSearchData &d) { click(child<QToolButton>(d, "BTCMDOK")); }));

        const bool result = runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
            QVERIFY(chooseMode(d, Prefix));
            QVERIFY(typeValue(d, QStringLiteral("味")));
            QVERIFY(key(Qt::Key_Return)); // finds S002, shows the result
            QCOMPARE(d.DataSrc->dataSet(), &d.resultSet());
            if (close == QLatin1String("ok")) {
                click(child<QToolButton>(d, "BTCMDOK"));
            } else if (close == QLatin1String("cancel")) {
                click(child<QToolButton>(d, "BDCMDNOT"));
            } else if (close == QLatin1String("esc")) {
                QTest::mouseClick(child<QComboBox>(d, "ComboBox1")->lineEdit(), Qt::LeftButton);
                QVERIFY(key(Qt::Key_Escape));
            } else {
                d.windowHandle()->close(); // as the window manager's close box does
            }
            // Checked inside the lambda because runDialog rejects a dialog left open. Afterwards,
            // a way of closing that did nothing would look exactly like a cancel.
            QVERIFY(!d.isVisible());
        });
        QCOMPARE(result, accepted);

        // A third use reads back what the second one stored. The values must be there whichever
        // way that one was closed, Cancel and the close box included.
        runDialog([](TFormSearchData &d) {
            QCOMPARE(columnPosition(d), int(ColName));
            QCOMPARE(matchMode(d), int(Prefix));
            QCOMPARE(child<QLineEdit>(d, "Edit1")->text(), QStringLiteral("味"));
            QCOMPARE(d.DataSrc->dataSet(), d.LookupSet); // no search until the user runs one
            QVERIFY(conditionList(d).isEmpty());
        });
    }

    void keysOfTheColumnList()
    {
        runDialog([](TFormSearchData &d) {
            QVERIFY(child<QLineEdit>(d, "Edit1")->hasFocus());
            QVERIFY(key(Qt::Key_Escape)); // Escape closes only from the column list
            QVERIFY(d.isVisible());
            QTest::mouseClick(child<QComboBox>(d, "ComboBox1")->lineEdit(), Qt::LeftButton);
            QVERIFY(focusIn(child<QComboBox>(d, "ComboBox1")));
            // Return in the column list moves on to the grid instead of accepting the dialog, as
            // the next lines verify.
            QVERIFY(key(Qt::Key_Return));
            QVERIFY(child<DBGrid>(d, "DBGrid1")->hasFocus());
            QCOMPARE(child<QComboBox>(d, "ComboBox1")->count(), 3); // Enter added no entry to the list
            QVERIFY(d.isVisible());
        });
    }

    // A settings file that cannot be read costs the remembered selections only: one warning
    // naming it, the defaults, and the file left as it was (never waited on, never rewritten).
    void unusableSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "folder" << "資料夾";
        QTest::newRow("a FIFO") << "fifo" << "具名管道";
        QTest::newRow("/dev/zero") << "zero" << "裝置";
        QTest::newRow("a binary file") << "binary" << "二進位檔";
        QTest::newRow("50 MB") << "large" << "52428800 位元組";
    }
    void unusableSettingsFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
        const QByteArray name = QFile::encodeName(iniPath());
        // The length is given because the data holds zero bytes that would end a plain C string: 4
        // + 6 + 11 + 8 = 29. The literal is split after \x7F since E is a hex digit and would be
        // drawn into the escape. The readable section at the end asks for column 2, so a dialog
        // that parsed the file anyway would show 2 and not 0.
        const QByteArray binary("\x7F" "ELF\x02\x01\x01\0\0\0[PROVIDER]\nCombo=2\n", 29);
        // The folder gets a child so that it is not empty. The 50 MB file is only stretched by
        // resize, with no data written; resize fails on a missing file, in which case an empty one
        // is created first. 50 << 20 gives the 52428800 bytes named in the expected warning.
        if (kind == u"folder")
            QVERIFY(QDir().mkpath(iniPath() + QStringLiteral("/keep")));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == u"zero")
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        else if (kind == u"binary")
            QVERIFY(writeBytes(iniPath(), binary));
        else
            QVERIFY(QFile::resize(iniPath(), 50 << 20) || (writeBytes(iniPath(), "") && QFile::resize(iniPath(), 50 << 20)));
        // init() only removes a plain file or a link, so a folder left behind would spoil the
        // following rows. isDir() follows links, hence the extra test: a link is removed itself
        // and is not treated as the folder it may point to.
        const auto removeIt = qScopeGuard([&] {
            QFileInfo(iniPath()).isDir() && !QFileInfo(iniPath()).isSymLink() ? (void)QDir(iniPath()).removeRecursively()
                                                                              : (void)QFile::remove(iniPath());
        });
        // lstat describes the entry itself. For the link to /dev/zero, a plain stat would report
        // the device and would not notice that the link had been replaced.
        struct stat before{};
        QCOMPARE(::lstat(name.constData(), &before), 0);
        ::alarm(60); // a dialog that waited on the FIFO would hang the run: it ends it instead
        // Cancels the pending alarm on every way out; left running, its signal would end the whole
        // program during some later test.
        const auto noAlarm = qScopeGuard([] { ::alarm(0); });

        const bool accepted = runDialog([&](TFormSearchData &d) {
            QCOMPARE(dialogs.count(QStringLiteral("warning")), 1);
            QVERIFY2(dialogs.shown.first().contains(iniPath()) && dialogs.shown.first().contains(reason)
                         && dialogs.shown.first().contains(QStringLiteral("不會寫回")),
                     qPrintable(dialogs.shown.first()));
            QCOMPARE(columnPosition(d), 0);
            QCOMPARE(matchMode(d), int(Contains));
            QCOMPARE(child<DBGrid>(d, "DBGrid1")->model()->rowCount(), supplierCount);
            // The value now differs from the default, so there is something new to save, and the
            // file must still be left alone.
            QVERIFY(typeValue(d, QStringLiteral("味")));
            click(child<QToolButton>(d, "BTCMDOK"));
            QVERIFY(!d.isVisible());
        });
        QVERIFY(accepted);
        QCOMPARE(dialogs.shown.size(), 1); // nothing more at the close
        struct stat after{};
        QCOMPARE(::lstat(name.constData(), &after), 0);
        // An unchanged inode rules out a new file renamed over the old one, and an unchanged size
        // rules out most rewriting in place. Only the small binary file is compared by content.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        if (kind == u"binary")
            QCOMPARE(readBytes(iniPath()), binary);
    }

    // A Search.ini of the suite's Windows programs (Big5, CR LF, other callers' sections and
    // comments) is read as Big5 and survives the close byte for byte apart from the keys that
    // changed, which are written in Big5.
    void big5SettingsOfAWindowsProgram()
    {
        const auto inBig5 = [](const char *utf8) { return big5::encode(QString::fromUtf8(utf8)); };
        // In Big5 the second byte of 許, 功 and 蓋 is the code of a backslash, and that of 設 is the
        // code of a closing bracket. Read byte by byte, the comment would seem to hold escapes and
        // the section name would end too early. The two raw bytes after 預設 bypass the encoder and
        // have to come back exactly as they are.
        const QByteArray before = "; " + inBig5("搜尋視窗的設定（許功蓋）") + "\r\n[PROVIDER]\r\nCombo=1\r\nRadio=1\r\nEdit="
                                + inBig5("味全") + "\r\n\r\n; " + inBig5("進貨程式") + "\r\n[" + inBig5("進貨設")
                                + "]\r\nEdit=" + inBig5("預設") + "\xA2\xCC\r\n";
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
        QVERIFY(writeBytes(iniPath(), before));
        runDialog([&](TFormSearchData &d) {
            QCOMPARE(dialogs.shown, QStringList());
            QCOMPARE(columnPosition(d), 1);
            QCOMPARE(matchMode(d), int(Prefix));
            QCOMPARE(child<QLineEdit>(d, "Edit1")->text(), QStringLiteral("味全"));
            QVERIFY(typeValue(d, QStringLiteral("統一")));
            click(child<QToolButton>(d, "BDCMDNOT"));
        });
        QCOMPARE(dialogs.shown, QStringList());
        // Only the value of the PROVIDER section may differ. Column and mode were not touched, and
        // the other section's Edit line holds another text, so the replacement cannot hit it.
        QByteArray expected = before;
        expected.replace("Edit=" + inBig5("味全") + "\r\n", "Edit=" + inBig5("統一") + "\r\n");
        QCOMPARE(readBytes(iniPath()), expected);
    }

    // A remembered value longer than the value edit takes is refused when read, not cut: the
    // file keeps it whole unless the user types a value of their own.
    void storedValueTooLong_data()
    {
        QTest::addColumn<QString>("typed"); // empty: nothing typed
        QTest::newRow("closed without typing: the file's value stays") << QString();
        QTest::newRow("a value typed: saved") << QStringLiteral("味");
    }
    void storedValueTooLong()
    {
        QFETCH(QString, typed);
        // Long enough to be refused by the value edit. The expected warning names this length, so
        // the number has to be changed in both places.
        const QString stored(70000, QLatin1Char('x'));
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
        const QByteArray before = "[PROVIDER]\nCombo=1\nRadio=2\nEdit=" + stored.toUtf8() + "\n";
        QVERIFY(writeBytes(iniPath(), before));
        runDialog([&](TFormSearchData &d) {
            QCOMPARE(dialogs.count(QStringLiteral("warning")), 1);
            QVERIFY2(dialogs.shown.first().contains(iniPath()) && dialogs.shown.first().contains(QStringLiteral("70000")),
                     qPrintable(dialogs.shown.first().left(300)));
            // The edit is empty because the value was refused, not because the user cleared it.
            // Saving that empty text at the close would destroy the stored value, which the
            // comparison after the run guards against. Column and mode of the same section are
            // still taken over.
            QCOMPARE(child<QLineEdit>(d, "Edit1")->text(), QString());
            QCOMPARE(columnPosition(d), 1);
            QCOMPARE(matchMode(d), int(Contains));
            if (!typed.isEmpty())
                QVERIFY(typeValue(d, typed));
            click(child<QToolButton>(d, "BDCMDNOT"));
        });
        QCOMPARE(dialogs.shown.size(), 1);
        // With nothing typed, the whole file must be byte for byte as before; with a typed value,
        // only the new text is looked up.
        if (typed.isEmpty())
            QCOMPARE(readBytes(iniPath()), before);
        else
            QCOMPARE(IniFile::load(iniPath()).value(QStringLiteral("PROVIDER"), QStringLiteral("Edit")), std::optional<QString>(typed));
    }

    // A full disk at the close: the user is told, and Search.ini keeps what it held.
    void fullDiskKeepsTheSettings()
    {
        SmallFileSystem small;
        if (!small.isValid())
            QSKIP("no right to mount a small file system here");
        qputenv("XDG_CONFIG_HOME", small.path().toUtf8());
        // Restores the shared folder even when a check fails or returns early, so later tests do
        // not look for their settings on a file system that is gone. It is declared after small
        // and therefore runs before small is destroyed.
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); });
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
        const QByteArray before = "; other callers\n[PROD]\nCombo=2\n[PROVIDER]\nCombo=0\nRadio=2\nEdit=old\n";
        QVERIFY(writeBytes(iniPath(), before));
        // The file has to be written before the space is used up; only the save at the close is
        // meant to fail.
        QVERIFY(small.fill());
        runDialog([&](TFormSearchData &d) {
            QVERIFY(typeValue(d, QStringLiteral("味全")));
            click(child<QToolButton>(d, "BDCMDNOT"));
        });
        QCOMPARE(dialogs.count(QStringLiteral("warning")), 1);
        QVERIFY2(dialogs.shown.first().contains(QStringLiteral("搜尋設定無法儲存")) && dialogs.shown.first().contains(iniPath())
                     && dialogs.shown.first().contains(QStringLiteral("磁碟空間不足"))
                     && dialogs.shown.first().contains(QStringLiteral("原來的檔案保留未動")),
                 qPrintable(dialogs.shown.first()));
        QCOMPARE(readBytes(iniPath()), before);
    }

    // ------------------------------------------------------------ the condition builder

    void conditions_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("sql");

        // The two blanks before FROM are the trailing one of fieldList and one from the statement
        // builder. The table name and each condition start on a line of their own.
        const QString head = QStringLiteral("SELECT PROVIDER_ID,PROVIDER_SNAME,PROVIDER_NAME  FROM\nPROVIDER\n");
        QTest::newRow("contains")
            << QList<Step>{{ColName, Contains, {}, QStringLiteral("食品")}} << QStringList{"S002", "S003"}
            << QStringList{"1 WHERE PROVIDER_NAME like %食品%"} << head + "WHERE PROVIDER_NAME like :V1";
        QTest::newRow("prefix")
            << QList<Step>{{ColName, Prefix, {}, QStringLiteral("甲乙")}} << QStringList{"S005", "S006"}
            << QStringList{"1 WHERE PROVIDER_NAME like 甲乙%"} << head + "WHERE PROVIDER_NAME like :V1";
        QTest::newRow("exact: underscore is plain")
            << QList<Step>{{ColShortName, Exact, {}, QStringLiteral("A_B")}} << QStringList{"S005"}
            << QStringList{"1 WHERE PROVIDER_SNAME = A_B"} << head + "WHERE PROVIDER_SNAME = :V1";
        // The same value as in the row above, now through LIKE, where an underscore matches any
        // one character. A_B therefore finds AXB of S006 as well as S005. Wildcards typed by the
        // user are passed on and not escaped.
        QTest::newRow("contains: underscore is a wildcard")
            << QList<Step>{{ColShortName, Contains, {}, QStringLiteral("A_B")}} << QStringList{"S005", "S006"}
            << QStringList{"1 WHERE PROVIDER_SNAME like %A_B%"} << head + "WHERE PROVIDER_SNAME like :V1";
        // The mode adds its own percent sign at the end, so %B becomes %B%, which matches a B
        // anywhere: A_B and AXB.
        QTest::newRow("prefix: percent is a wildcard")
            << QList<Step>{{ColShortName, Prefix, {}, QStringLiteral("%B")}} << QStringList{"S005", "S006"}
            << QStringList{"1 WHERE PROVIDER_SNAME like %B%"} << head + "WHERE PROVIDER_SNAME like :V1";
        QTest::newRow("a quote is a plain character")
            << QList<Step>{{ColShortName, Contains, {}, QStringLiteral("O'N")}} << QStringList{"S007"}
            << QStringList{"1 WHERE PROVIDER_SNAME like %O'N%"} << head + "WHERE PROVIDER_SNAME like :V1";
        // The pattern %% matches any text, even an empty one, but not null. All eight suppliers
        // have a short name, so all are found.
        QTest::newRow("contains nothing: every row with a value")
            << QList<Step>{{ColShortName, Contains, {}, QString()}}
            << QStringList{"S001", "S002", "S003", "S004", "S005", "S006", "S007", "S008"}
            << QStringList{"1 WHERE PROVIDER_SNAME like %%"} << head + "WHERE PROVIDER_SNAME like :V1";
        // Read as S001 OR (食品 AND 義美): S001 comes in by its code, S003 meets both of the others,
        // and S002 has 食品 in its name but a different short name. Evaluated from left to right,
        // the last condition would apply to everything and leave S003 alone.
        QTest::newRow("WHERE a OR b AND c: AND binds tighter")
            << QList<Step>{{ColId, Exact, {}, QStringLiteral("S001")},
                           {ColName, Contains, QStringLiteral("或者"), QStringLiteral("食品")},
                           {ColShortName, Exact, QStringLiteral("加上"), QStringLiteral("義美")}}
            << QStringList{"S001", "S003"}
            << QStringList{"1 WHERE PROVIDER_ID = S001", "2 OR PROVIDER_NAME like %食品%", "3 AND PROVIDER_SNAME = 義美"}
            << head + "WHERE PROVIDER_ID = :V1\nOR PROVIDER_NAME like :V2\nAND PROVIDER_SNAME = :V3";
    }

    void conditions()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, found);
        QFETCH(QStringList, listed);
        QFETCH(QString, sql);
        QString sqlText;
        runDialog(
            [&](TFormSearchData &d) {
                QVERIFY(addSteps(d, steps));
                // With a condition in the list, 首要 gives way to the two real connectors, since
                // only the first condition may start with WHERE.
                QCOMPARE(connectorItems(d), (QStringList{QStringLiteral("加上"), QStringLiteral("或者")}));
                QVERIFY(connectorButton(d, QStringLiteral("加上"))->isChecked()); // back to AND after every add
                QCOMPARE(conditionTexts(d), listed);
                click(child<QToolButton>(d, "SpeedButton1"));
                QCOMPARE(dialogs.shown, QStringList());
                QCOMPARE(d.DataSrc->dataSet(), &d.resultSet());
                QCOMPARE(shownCodes(d), found);
                // Titled by the column list, not by the result's column names.
                QCOMPARE(child<DBGrid>(d, "DBGrid1")->columnTitle(ColName), QStringLiteral("廠商名稱"));
                // A search detaches the jump box from its column. It gets one again when a grid
                // title is clicked.
                QCOMPARE(child<TSearchEdit>(d, "SearchEdit1")->dataField(), QString());
            },
            [&](TFormSearchData &d) { sqlText = d.GetSQLText().toString(); });
        QCOMPARE(sqlText, sql);
    }

    void searchWithEmptyListAddsTheCurrentCondition()
    {
        runDialog([&](TFormSearchData &d) {
            // Before any search there is no statement, and the caller reads an empty text.
            QCOMPARE(d.GetSQLText().toString(), QString());
            QVERIFY(chooseColumn(d, QStringLiteral("公司簡稱")));
            QVERIFY(chooseMode(d, Exact));
            QVERIFY(typeValue(d, QStringLiteral("光泉")));
            click(child<QToolButton>(d, "SpeedButton1"));
            QCOMPARE(conditionTexts(d), QStringList{QStringLiteral("1 WHERE PROVIDER_SNAME = 光泉")});
            QCOMPARE(shownCodes(d), QStringList{QStringLiteral("S008")});
        });
    }

    void nothingFound_data()
    {
        QTest::addColumn<bool>("afterSuccess");
        QTest::newRow("first search: the list stays") << false;
        QTest::newRow("after a success: the empty result") << true;
    }

    void nothingFound()
    {
        QFETCH(bool, afterSuccess);
        // A starting value that is neither null nor a supplier code, so the checks at the end
        // cannot pass if the reading step never ran.
        QVariant picked = QStringLiteral("unset");
        const bool accepted = runDialog(
            [&](TFormSearchData &d) {
                QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
                if (afterSuccess) {
                    QVERIFY(typeValue(d, QStringLiteral("食品")));
                    QVERIFY(key(Qt::Key_Return));
                    QCOMPARE(child<DBGrid>(d, "DBGrid1")->model()->rowCount(), 2);
                }
                QVERIFY(typeValue(d, QStringLiteral("沒有這家")));
                QVERIFY(key(Qt::Key_Return)); // one condition: replaced by this one
                QCOMPARE(dialogs.shown, QStringList{QStringLiteral("message: 找不到該條件資料!")});
                QCOMPARE(conditionList(d).recordCount(), 1);
                // The casts give both branches and the compared pointer one common type. A first
                // search without a match leaves the caller's list on display, whereas after a
                // successful one the result set stays, now with no rows.
                QCOMPARE(static_cast<const DataSet *>(d.DataSrc->dataSet()), afterSuccess ? static_cast<const DataSet *>(&d.resultSet()) : d.LookupSet);
                QCOMPARE(child<DBGrid>(d, "DBGrid1")->model()->rowCount(), afterSuccess ? 0 : supplierCount);
                click(child<QToolButton>(d, "BTCMDOK"));
            },
            [&](TFormSearchData &d) { picked = d.GetValue(QStringLiteral("PROVIDER_ID")); });
        // OK is accepted even over an empty result, so a caller has to expect a null value and not
        // only a false return.
        QVERIFY(accepted);
        if (afterSuccess) {
            QVERIFY(picked.isValid()); // the field is there ...
            QVERIFY(picked.isNull());  // ... without a record: null, not empty text
        } else {
            QCOMPARE(picked.toString(), QStringLiteral("S001"));
        }
    }

    void resetStartsOver()
    {
        runDialog([&](TFormSearchData &d) {
            QVERIFY(addSteps(d, {{ColName, Contains, {}, QStringLiteral("食品")},
                                 {ColName, Contains, QStringLiteral("或者"), QStringLiteral("企業")}}));
            click(child<QToolButton>(d, "SpeedButton1"));
            QCOMPARE(shownCodes(d), (QStringList{"S001", "S002", "S003"}));
            click(child<QToolButton>(d, "SpeedButton2"));
            QCOMPARE(child<QLineEdit>(d, "Edit1")->text(), QString());
            QCOMPARE(d.DataSrc->dataSet(), d.LookupSet);
            QVERIFY(conditionList(d).isEmpty());
            QCOMPARE(connectorItems(d), QStringList{QStringLiteral("首要")});
            QCOMPARE(columnPosition(d), int(ColName)); // the column and mode stay
            QCOMPARE(matchMode(d), int(Contains));
            // Numbering and connector start afresh: the new condition is number 1 with WHERE,
            // although two were in the list before the reset.
            QVERIFY(addSteps(d, {{ColId, Exact, {}, QStringLiteral("S004")}}));
            QCOMPARE(conditionTexts(d), QStringList{QStringLiteral("1 WHERE PROVIDER_ID = S004")});
        });
    }

    void enterInTheValue()
    {
        runDialog([&](TFormSearchData &d) {
            QVERIFY(key(Qt::Key_Return)); // empty value: nothing happens
            QVERIFY(conditionList(d).isEmpty());
            QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
            QVERIFY(typeValue(d, QStringLiteral("食品")));
            QVERIFY(key(Qt::Key_Return));
            QVERIFY(child<DBGrid>(d, "DBGrid1")->hasFocus());
            // With exactly one condition in the list, Enter treats the value as a correction: 食品
            // is replaced by 企業 and not joined to it, so the result goes from two suppliers to
            // S001 alone.
            QVERIFY(typeValue(d, QStringLiteral("企業")));
            QVERIFY(key(Qt::Key_Return)); // the single condition is replaced
            QCOMPARE(conditionTexts(d), QStringList{QStringLiteral("1 WHERE PROVIDER_NAME like %企業%")});
            QCOMPARE(shownCodes(d), QStringList{QStringLiteral("S001")});

            // A second condition added by button changes what Enter means from here on. The value
            // 牧場 typed next would match S008, but the list runs unchanged and S008 stays out of
            // the result.
            QVERIFY(chooseConnector(d, QStringLiteral("或者")));
            QVERIFY(typeValue(d, QStringLiteral("食品")));
            click(child<QToolButton>(d, "SpeedButton3"));
            QVERIFY(typeValue(d, QStringLiteral("牧場")));
            QVERIFY(key(Qt::Key_Return)); // two conditions: run as they are, the value not added
            QCOMPARE(conditionTexts(d), (QStringList{QStringLiteral("1 WHERE PROVIDER_NAME like %企業%"),
                                                     QStringLiteral("2 OR PROVIDER_NAME like %食品%")}));
            QCOMPARE(shownCodes(d), (QStringList{"S001", "S002", "S003"}));
        });
    }

    void leavingAModeGroupSearches()
    {
        runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
            QVERIFY(typeValue(d, QStringLiteral("食品")));
            QVERIFY(key(Qt::Key_Tab)); // into the mode group
            QVERIFY(focusIn(child<QGroupBox>(d, "RadioGroup1")));
            QCOMPARE(d.DataSrc->dataSet(), d.LookupSet);
            // The search hangs on the focus leaving the group, with no button pressed. The check
            // just before shows that merely entering the group has not searched yet.
            QVERIFY(key(Qt::Key_Tab)); // leaving it runs the search
            QVERIFY(focusIn(child<QGroupBox>(d, "RadioGroup2")));
            QCOMPARE(d.DataSrc->dataSet(), &d.resultSet());
            QCOMPARE(shownCodes(d), (QStringList{"S002", "S003"}));

            // A mode chosen now applies to conditions added later: leaving re-runs the list.
            QVERIFY(chooseMode(d, Exact));
            // Clicking into the value edit takes the focus out of the mode group and so runs the
            // list again. The old condition keeps its LIKE; had the new exact mode been applied to
            // it, no name equals 食品 and the result would be empty.
            QVERIFY(typeValue(d, QStringLiteral("食品")));
            QCOMPARE(conditionTexts(d), QStringList{QStringLiteral("1 WHERE PROVIDER_NAME like %食品%")});
            QCOMPARE(shownCodes(d), (QStringList{"S002", "S003"}));
        });
    }

    void addRefused_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("column"); // typed into the column list
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");

        // Radio=-1 is the way to open the dialog with no mode checked. Without a settings file it
        // would start at Contains and the second row could not be refused.
        const QString noMode = QStringLiteral("[PROVIDER]\nCombo=0\nRadio=-1\nEdit=\n");
        QTest::newRow("no column") << QString() << "無此欄" << "x"
                                   << "warning: 請先在「搜尋欄位選擇」選一個欄位，再加入條件。";
        QTest::newRow("no mode") << noMode << "廠商代號" << "x"
                                 << "warning: 請先選擇比對方式（完全、字首或其中有），再加入條件。";
        QTest::newRow("a character Big5 cannot hold") << QString() << "廠商代號" << "x한"
                                                      << "warning: 搜尋值含有 Big5 無法儲存的字元";
    }

    void addRefused()
    {
        QFETCH(QString, ini);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        if (!ini.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
            writeIni(ini);
        }
        runDialog([&](TFormSearchData &d) {
            QVERIFY(typeInto(child<QComboBox>(d, "ComboBox1"), column));
            QVERIFY(typeValue(d, value));
            click(child<QToolButton>(d, "SpeedButton3"));
            QCOMPARE(dialogs.shown.size(), 1);
            // Only the beginning is compared, because the message about Big5 goes on after the
            // part given in the data.
            QVERIFY2(dialogs.shown.first().startsWith(shown), qPrintable(dialogs.shown.first()));
            QVERIFY(conditionList(d).isEmpty());
            // A refusal must not leave a half-entered record behind: the condition list is back in
            // browse state and not in the middle of an insert.
            QCOMPARE(conditionList(d).state(), DataSetState::Browse);
            click(child<QToolButton>(d, "SpeedButton1")); // a search adds first, and is refused the same way
            QCOMPARE(dialogs.shown.size(), 2);
            QVERIFY(conditionList(d).isEmpty());
            QCOMPARE(d.DataSrc->dataSet(), d.LookupSet);
        });
    }

    void longValueIsKeptWhole()
    {
        const QString name = QStringLiteral("台灣北部地區第一食品原料進口貿易有限公司");
        exec(QStringLiteral("insert into PROVIDER (PROVIDER_ID, PROVIDER_NAME) values ('S009', '%1')").arg(name));
        // S010 holds just the first 10 of the 20 characters of S009's name. If the dialog cut the
        // value to that length, the exact search would return S010 instead of S009.
        exec(QStringLiteral("insert into PROVIDER (PROVIDER_ID, PROVIDER_NAME) values ('S010', '%1')").arg(name.left(10)));
        runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
            QVERIFY(chooseMode(d, Exact));
            QVERIFY(typeValue(d, name));
            QVERIFY(key(Qt::Key_Return));
            QCOMPARE(conditionList(d).fieldByName(QStringLiteral("SCH_VALUE"))->asString(), name);
            QCOMPARE(shownCodes(d), QStringList{QStringLiteral("S009")});
        });
    }

    // A value is never refused for its length: one as long as its column finds its row with
    // "%" added as isql would, and a longer one simply finds nothing. No message names an
    // internal parameter.
    void valuesAsLongAsTheColumn_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("found"); // empty: nothing found
        const QString fullName = QString(25, QChar(0x6771)); // 東 x 25: the 50 bytes of the column
        // The pattern becomes %ABCDEFGHIJ%, 12 characters against a value of 10. The row has to be
        // found even though the bound text is longer than the column's content.
        QTest::newRow("contains, as long as the code") << "廠商代號" << int(Contains) << "ABCDEFGHIJ" << QStringList{"ABCDEFGHIJ"};
        QTest::newRow("prefix, as long as the code") << "廠商代號" << int(Prefix) << "ABCDEFGHIJ" << QStringList{"ABCDEFGHIJ"};
        QTest::newRow("contains, full-width name") << "廠商名稱" << int(Contains) << fullName << QStringList{"ABCDEFGHIJ"};
        // One character more than the stored code. Cutting the value to the column's width would
        // wrongly find the row, so an empty result proves that it was passed on whole. The
        // 26-character name in the next row works the same way.
        QTest::newRow("exact, longer than the code") << "廠商代號" << int(Exact) << "ABCDEFGHIJK" << QStringList();
        QTest::newRow("contains, longer than the name") << "廠商名稱" << int(Contains) << fullName + "東" << QStringList();
        QTest::newRow("contains, 40,000 characters") << "廠商名稱" << int(Contains) << QString(40000, u'A') << QStringList();
    }
    void valuesAsLongAsTheColumn()
    {
        QFETCH(QString, title);
        QFETCH(int, mode);
        QFETCH(QString, value);
        QFETCH(QStringList, found);
        exec(QStringLiteral("insert into PROVIDER (PROVIDER_ID, PROVIDER_NAME) values ('ABCDEFGHIJ', '%1')")
                 .arg(QString(25, QChar(0x6771))));
        runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, title));
            QVERIFY(chooseMode(d, mode));
            child<QLineEdit>(d, "Edit1")->setText(value); // as pasted
            click(child<QToolButton>(d, "SpeedButton1"));
            if (found.isEmpty()) {
                QCOMPARE(dialogs.shown, QStringList{QStringLiteral("message: 找不到該條件資料!")});
            } else {
                QCOMPARE(dialogs.shown, QStringList());
                QCOMPARE(shownCodes(d), found);
            }
        });
    }

    void resultComesInPackets()
    {
        // One transaction for all 2500 rows, committed before the dialog opens so that its search
        // can see them.
        Transaction t(*conn);
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PROVIDER (PROVIDER_ID, PROVIDER_NAME) values (:A, :B)"));
        for (int i = 0; i < 2500; ++i) {
            // Padded to five digits, so the codes run from T00000 to T02499: all different and all
            // of equal length.
            q.setParam(QStringLiteral("A"), QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0')));
            q.setParam(QStringLiteral("B"), QStringLiteral("大量廠商%1").arg(i));
            q.exec(&t);
        }
        t.commit();
        runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
            QVERIFY(typeValue(d, QStringLiteral("大量")));
            QVERIFY(key(Qt::Key_Return));
            QCOMPARE(d.resultSet().recordCount(), 1000);
            // The result arrives 1000 records at a time, so 1500 of the 2500 matches are still on
            // the server at this point.
            QVERIFY(!d.resultSet().allFetched());
            // Sorting needs every row: a cancel of that long fetch leaves the result as it was.
            FetchProgress::setShowDelay(0);
            // The delay is a global setting. It was just set to zero so that the progress window
            // appears at once, and it has to go back to 500 for the tests that follow.
            const auto restoreDelay = qScopeGuard([] { FetchProgress::setShowDelay(500); });
            bool cancelled = false;
            QTimer poll;
            // The title click does not return until the sort's fetch is over, so a second timer
            // acts as the user from inside the event loop that the progress window keeps running.
            // The flag limits it to one click, since the window may still be visible on the next
            // pass.
            connect(&poll, &QTimer::timeout, [&] {
                auto *progress = d.findChild<QProgressDialog *>(QStringLiteral("FetchProgress"));
                if (progress && progress->isVisible() && !cancelled) {
                    cancelled = true;
                    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
                }
            });
            poll.start(0);
            clickTitle(child<DBGrid>(d, "DBGrid1"), ColName);
            poll.stop();
            QVERIFY(cancelled);
            QCOMPARE(d.resultSet().recordCount(), 1000);
            // A cancelled sort leaves no trace: no active index, no index definition, and a jump
            // box still without a column.
            QCOMPARE(d.resultSet().indexFieldNames(), QString());
            QVERIFY(d.resultSet().indexDefs().isEmpty());
            QCOMPARE(child<TSearchEdit>(d, "SearchEdit1")->dataField(), QString());
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QCOMPARE(QApplication::focusWidget(), child<DBGrid>(d, "DBGrid1")); // back where the user was

            QVERIFY(key(Qt::Key_End, Qt::ControlModifier)); // the grid fetches the rest on demand
            QCOMPARE(d.resultSet().recordCount(), 2500);
        });
    }

    void databaseErrorKeepsTheDialogOpen()
    {
        // A lookup column the table does not have: the database refuses the query.
        lookup->cds.close();
        // PNAME is only an alias. The lookup opens with it, but a condition on it names a column
        // the table lacks. clearFields() has to come between the new text and the reopening,
        // otherwise the old fields would be looked for in the new query.
        lookup->sql.commandText = QStringLiteral("select PROVIDER_ID, PROVIDER_NAME as PNAME from PROVIDER order by PROVIDER_ID");
        lookup->cds.clearFields();
        lookup->cds.open();
        runDialog(
            [&](TFormSearchData &d) {
                QVERIFY(chooseColumn(d, QStringLiteral("PNAME")));
                QVERIFY(typeValue(d, QStringLiteral("食品")));
                QVERIFY(key(Qt::Key_Return));
                QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
                QVERIFY(d.isVisible());
                // The failed query leaves the result set closed and the caller's list on display,
                // while the condition stays in the list, so the user can correct it and search
                // again.
                QVERIFY(!d.resultSet().active());
                QCOMPARE(conditionList(d).recordCount(), 1);
                QCOMPARE(d.DataSrc->dataSet(), d.LookupSet);
            },
            {}, [](TFormSearchData &d) { d.FieldList = QStringLiteral("PROVIDER_ID,PNAME "); });
    }

    // ------------------------------------------------------------ names that reach the statement

    void unsafeNamesRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fields");
        QTest::newRow("table with a second statement") << "PROVIDER; DELETE FROM PROVIDER" << fieldList;
        QTest::newRow("table with an alias") << "PROVIDER P" << fieldList;
        QTest::newRow("quoted table") << "\"PROVIDER\"" << fieldList;
        QTest::newRow("select list with a sub-query") << "PROVIDER" << "PROVIDER_ID, (SELECT 1 FROM RDB$DATABASE)";
        QTest::newRow("select list with a comment") << "PROVIDER" << "PROVIDER_ID -- ";
    }

    void unsafeNamesRefused()
    {
        QFETCH(QString, table);
        QFETCH(QString, fields);
        // Shows that the refusal comes before the dialog appears: the user's step, which would set
        // this flag, never runs, and the only sign is a single warning.
        bool shown = false;
        const bool accepted = runDialog([&](TFormSearchData &) { shown = true; }, {},
                                        [&](TFormSearchData &d) {
                                            d.TableName = table;
                                            d.FieldList = fields;
                                        });
        QVERIFY(!accepted);
        QVERIFY(!shown);
        QCOMPARE(dialogs.count(QStringLiteral("warning")), 1);
        QCOMPARE(suppliersList().recordCount(), supplierCount);
    }

    // The statement builder takes only what the dialog makes, whoever calls it.
    void statementRefusesOtherParts_data()
    {
        QTest::addColumn<QString>("connector");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("comparison");
        QTest::addColumn<bool>("built");
        QTest::newRow("as the dialog makes it") << "WHERE" << "PROVIDER_ID" << " = " << true;
        // The first condition has to bring WHERE itself; the builder does not put it in or correct
        // another word.
        QTest::newRow("first condition joined by OR") << "OR" << "PROVIDER_ID" << " = " << false;
        QTest::newRow("another comparison") << "WHERE" << "PROVIDER_ID" << " <> " << false;
        QTest::newRow("a column with a blank") << "WHERE" << "PROVIDER_ID OR 1=1 --" << " = " << false;
        // A plain name in every other respect, refused for its 32 characters alone.
        QTest::newRow("a name longer than the database allows") << "WHERE" << QString(32, QLatin1Char('A')) << " = " << false;
    }

    void statementRefusesOtherParts()
    {
        QFETCH(QString, connector);
        QFETCH(QString, column);
        QFETCH(QString, comparison);
        QFETCH(bool, built);
        // Stays true unless the builder throws. For rows that should be built, the checks inside
        // the try also require the value, with its quote, to be among the parameters and absent
        // from the statement text.
        bool ok = true;
        try {
            const SearchStatement s = buildSearchStatement(fieldList, QStringLiteral("PROVIDER"),
                                                           {{connector, column, comparison, QStringLiteral("x'")}});
            QCOMPARE(s.paramValues, QVariantList{QStringLiteral("x'")}); // the value only ever bound
            QVERIFY(!s.text().contains(QLatin1String("x'")));
        } catch (const DatabaseError &) {
            ok = false;
        }
        QCOMPARE(ok, built);
    }

    void columnNameThatIsNoPlainName()
    {
        lookup->cds.close();
        // A quoted alias may contain a blank, so the lookup opens normally and the column can be
        // chosen in the list. The refusal comes when the condition is added, and its message names
        // the column. FieldList is cleared for this run, since the default one names columns that
        // this query does not return.
        lookup->sql.commandText = QStringLiteral("select PROVIDER_ID, PROVIDER_NAME as \"A B\" from PROVIDER");
        lookup->cds.clearFields();
        lookup->cds.open();
        runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, QStringLiteral("A B")));
            QVERIFY(typeValue(d, QStringLiteral("x")));
            click(child<QToolButton>(d, "SpeedButton1"));
            QCOMPARE(dialogs.shown, QStringList{QStringLiteral("warning: 欄位「A B」不是資料表的欄位名稱，不能當作搜尋條件。")});
            QVERIFY(conditionList(d).isEmpty());
        }, {}, [](TFormSearchData &d) { d.FieldList.clear(); });
    }

    // ------------------------------------------------------------ picking

    void okWithoutSearchPicksTheLookupRow_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("OK button") << 0;
        QTest::newRow("Enter in the grid") << 1;
        QTest::newRow("Alt+Y") << 2;
    }

    void okWithoutSearchPicksTheLookupRow()
    {
        QFETCH(int, how);
        QVariant id, values, onlyFirst, onlySecond, missing;
        const bool accepted = runDialog(
            [&](TFormSearchData &d) {
                // Rows count from 0, so this is the third supplier, S003. The three ways of
                // accepting must all return this same row.
                clickCell(child<DBGrid>(d, "DBGrid1"), 2, ColName);
                if (how == 1)
                    QVERIFY(key(Qt::Key_Return));
                else if (how == 2) {
                    QVERIFY(key(Qt::Key_Y, Qt::AltModifier));
                    QTRY_VERIFY(!d.isVisible()); // a mnemonic clicks the button after its press shows
                }
                else
                    click(child<QToolButton>(d, "BTCMDOK"));
            },
            [&](TFormSearchData &d) {
                id = d.GetValue(QStringLiteral("provider_id"));
                values = d.GetValues(QStringLiteral("PROVIDER_ID"), QStringLiteral("provider_name"));
                // A name that is not in the set is left out. Without the second field the first
                // stands alone, with no bar; without the first, the bar remains in front, as in
                // "|義美". A caller that splits the text at the bar has to cope with both.
                onlyFirst = d.GetValues(QStringLiteral("PROVIDER_ID"), QStringLiteral("NOPE"));
                onlySecond = d.GetValues(QStringLiteral("NOPE"), QStringLiteral("PROVIDER_SNAME"));
                missing = d.GetValue(QStringLiteral("NOPE"));
            });
        QVERIFY(accepted);
        QCOMPARE(id.toString(), QStringLiteral("S003"));
        QCOMPARE(values.toString(), QStringLiteral("S003|義美食品"));
        QCOMPARE(onlyFirst.toString(), QStringLiteral("S003"));
        QCOMPARE(onlySecond.toString(), QStringLiteral("|義美"));
        // An unknown field gives an invalid QVariant. That differs from a known field without a
        // record, which nothingFound expects to be valid but null.
        QVERIFY(!missing.isValid());
        QCOMPARE(missing.toString(), QString());
    }

    // Values that are not text are joined by their display text.
    void getValuesOfANumber()
    {
        lookup->cds.close();
        lookup->sql.commandText = QStringLiteral("select PROVIDER_ID, cast(12.5 as double precision) as PRICE from PROVIDER "
                                                 "order by PROVIDER_ID");
        lookup->cds.clearFields();
        lookup->cds.open();
        // Has to follow the reopening, because clearFields() dropped the earlier fields and this
        // one exists only since then. The format turns 12.5 into 12.50, which tells the display
        // text apart from the plain number.
        lookup->cds.fieldByName(QStringLiteral("PRICE"))->displayFormat = QStringLiteral("#0.00");
        QString values;
        runDialog([](TFormSearchData &d) { click(child<QToolButton>(d, "BTCMDOK")); },
                  [&](TFormSearchData &d) { values = d.GetValues(QStringLiteral("PROVIDER_ID"), QStringLiteral("PRICE")).toString(); },
                  [](TFormSearchData &d) { d.FieldList = QStringLiteral("PROVIDER_ID,PRICE"); });
        QCOMPARE(values, QStringLiteral("S001|12.50"));
    }

    // The navigation buttons follow whichever set the dialog shows.
    void navigationButtons()
    {
        QString picked;
        runDialog(
            [&](TFormSearchData &d) {
                QVERIFY(!child<TDBSpeedButton>(d, "dbSBtnFirst")->isEnabled());
                QVERIFY(!child<TDBSpeedButton>(d, "dbSBtnPrior")->isEnabled());
                QVERIFY(child<TDBSpeedButton>(d, "dbSBtnLast")->isEnabled());
                // Moves to the eighth row, S008. The lookup list must still be there at the end of
                // the test, after the moves made in the result.
                QTest::mouseClick(child<TDBSpeedButton>(d, "dbSBtnLast"), Qt::LeftButton);
                QCOMPARE(d.GetValue(QStringLiteral("PROVIDER_ID")).toString(), QStringLiteral("S008"));
                QVERIFY(!child<TDBSpeedButton>(d, "dbSBtnNext")->isEnabled());
                QVERIFY(child<TDBSpeedButton>(d, "dbSBtnFirst")->isEnabled());

                QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
                QVERIFY(typeValue(d, QStringLiteral("食品")));
                QVERIFY(key(Qt::Key_Return));
                QVERIFY(child<TDBSpeedButton>(d, "dbSBtnNext")->isEnabled()); // on the result's first row now
                QVERIFY(!child<TDBSpeedButton>(d, "dbSBtnFirst")->isEnabled());
                QTest::mouseClick(child<TDBSpeedButton>(d, "dbSBtnNext"), Qt::LeftButton);
                // recNo counts from 1, so a single step from the first row of the result gives 2.
                QCOMPARE(d.resultSet().recNo(), 2);
                picked = d.GetValue(QStringLiteral("PROVIDER_ID")).toString();
                click(child<QToolButton>(d, "BTCMDOK"));
            });
        // The search statement has no ORDER BY, so either of the two matches may come second.
        QVERIFY(picked == QLatin1String("S002") || picked == QLatin1String("S003"));
        // Lookup list and result each keep their own position: stepping through the result has not
        // moved the caller's list.
        QCOMPARE(suppliersList().fieldByName(QStringLiteral("PROVIDER_ID"))->asString(), QStringLiteral("S008"));
    }

    void multiValueInSelectionOrder()
    {
        QString none, picked, current;
        runDialog(
            [&](TFormSearchData &d) {
                none = d.GetMutiValue(QStringLiteral("PROVIDER_ID")).toString();
                // Plain clicks add up, without a modifier key. Rows 4 and 1 are S005 and S002,
                // returned in the order they were clicked and not in grid order, each followed by
                // CR LF, the last one too. The current row is simply the one clicked last.
                clickCell(child<DBGrid>(d, "DBGrid1"), 4, ColName);
                clickCell(child<DBGrid>(d, "DBGrid1"), 1, ColName);
                click(child<QToolButton>(d, "BTCMDOK"));
            },
            [&](TFormSearchData &d) {
                picked = d.GetMutiValue(QStringLiteral("PROVIDER_ID")).toString();
                current = d.GetValue(QStringLiteral("PROVIDER_ID")).toString();
            });
        QCOMPARE(none, QString());
        QCOMPARE(picked, QStringLiteral("S005\r\nS002\r\n"));
        QCOMPARE(current, QStringLiteral("S002"));
    }

    void titleClickSortsAndJumps()
    {
        runDialog([&](TFormSearchData &d) {
            // One click does three things that the next lines check: it sorts the list by this
            // column through an index, ties the jump box to the column, and puts the focus there
            // so that typing can start at once.
            clickTitle(child<DBGrid>(d, "DBGrid1"), ColName);
            QVERIFY(child<TSearchEdit>(d, "SearchEdit1")->hasFocus());
            QCOMPARE(child<TSearchEdit>(d, "SearchEdit1")->dataField(), QStringLiteral("PROVIDER_NAME"));
            QCOMPARE(suppliersList().indexFieldNames(), QStringLiteral("PROVIDER_NAME"));
            QCOMPARE(suppliersList().indexDefs().size(), 1);
            QCOMPARE(suppliersList().indexDefs().first().name, QStringLiteral("idIndex"));
            // Both 甲乙公司 (S005) and 甲乙丙公司 (S006) begin like this, and the jump must stop at S005.
            // By Unicode value 丙 would sort before 公 and put S006 first, so the sort cannot simply
            // compare code points.
            QVERIFY(retype(QStringLiteral("甲乙")));
            QCOMPARE(d.GetValue(QStringLiteral("PROVIDER_ID")).toString(), QStringLiteral("S005"));
            click(child<QToolButton>(d, "BTCMDOK"));
        });
        // The caller's list stays sorted by that column after the dialog has gone.
        QStringList names;
        for (suppliersList().first(); !suppliersList().eof(); suppliersList().next())
            names << suppliersList().fieldByName(QStringLiteral("PROVIDER_NAME"))->asString();
        QCOMPARE(suppliersList().indexFieldNames(), QStringLiteral("PROVIDER_NAME"));
        QCOMPARE(names.size(), supplierCount);
        // The database's own ORDER BY supplies the expected sequence, so the sort made in memory
        // has to agree with the server's order for Chinese text as well as for the one Latin-style
        // name order it contains.
        QStringList expected;
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select PROVIDER_NAME from PROVIDER order by PROVIDER_NAME"));
        q.open();
        while (q.next())
            expected << q.value(0).toString();
        QCOMPARE(names, expected);
    }

    void titleClickAfterSearchSortsTheResult()
    {
        runDialog([&](TFormSearchData &d) {
            QVERIFY(chooseColumn(d, QStringLiteral("廠商名稱")));
            QVERIFY(typeValue(d, QStringLiteral("公司")));
            QVERIFY(key(Qt::Key_Return));
            // After a search the title click sorts the displayed result only; the caller's list
            // keeps its order, with no index set.
            clickTitle(child<DBGrid>(d, "DBGrid1"), ColShortName);
            QCOMPARE(d.resultSet().indexFieldNames(), QStringLiteral("PROVIDER_SNAME"));
            QCOMPARE(suppliersList().indexFieldNames(), QString());
            // X has a lower character code than the underscore, so AXB comes before A_B.
            QCOMPARE(columnTexts(child<DBGrid>(d, "DBGrid1"), ColShortName), (QStringList{"AXB", "A_B"}));
        });
    }
};

// Provides main() with a QApplication, which the widgets need, and runs each private slot, with
// init() and cleanup() around every data row. The moc include after it is required because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSearchDialog)
#include "tst_searchdialog.moc"
