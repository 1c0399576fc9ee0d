// The client dataset chain (statement, provider, client dataset) on real databases: states,
// cursor flags, events, field values, packets, the change log and its apply, local order,
// locate, aggregates, in-memory datasets and data links.
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"
#include "access/DataSetProvider.h"
#include "access/DataSource.h"
#include "access/Field.h"
#include "access/SqlDataSet.h"
#include "access/SqlQuery.h"
#include "support/DataSetChain.h"
#include "support/ErrorOf.h"
#include "support/DatabaseSuite.h"
#include "support/TestDatabase.h"

#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace prodmaster::access;

namespace {

using Chain = DataSetChain;

// Reads the current row through the dataset's own UNIT_ID field, so a dataset without that field
// cannot be passed in. A null id comes back as a null QString, which compares equal to an empty
// one; that is why the tables can write "" both for a fresh blank row and for an empty dataset.
QString currentId(const ClientDataSet &d)
{
    const Field *f = d.findField(QStringLiteral("UNIT_ID"));
    return f->isNull() ? QString() : f->asString();
}

// UNIT_ID of every fetched row, in the dataset's order, without moving.
QStringList ids(ClientDataSet &d)
{
    // recordCount() covers the rows fetched so far, so with a packet size set the list can be
    // shorter than the table. Column 0 has to be UNIT_ID. A blank row being inserted shows as an
    // empty string, as in "U1", "", "U2", "U3".
    QStringList out;
    for (int r = 0; r < d.recordCount(); ++r)
        out << d.valueAt(r, 0).toString();
    return out;
}

// Runs a script of operations separated by blanks: open, close, first, last, next, prior,
// insert, append, edit, post, cancel, delete, refresh, moveby:N, locate:ID, index:FIELDS,
// set:FIELD=TEXT.
void run(ClientDataSet &d, const QString &script)
{
    // Splitting at blanks with empty parts skipped makes an empty script do nothing, which the
    // tables use for "no setup". It also means that a value given to set: cannot hold a blank.
    for (const QString &op : script.split(u' ', Qt::SkipEmptyParts)) {
        const QString name = op.section(u':', 0, 0);
        // Takes everything after the first colon. "moveby:2" gives the name moveby and the
        // argument 2; "index:" gives an empty argument, which passes an empty field list and so
        // brings back the fetch order. A set: argument is split once more, at its first equals
        // sign.
        const QString arg = op.section(u':', 1);
        if (name == u"open")
            d.open();
        else if (name == u"close")
            d.close();
        else if (name == u"first")
            d.first();
        else if (name == u"last")
            d.last();
        else if (name == u"next")
            d.next();
        else if (name == u"prior")
            d.prior();
        else if (name == u"insert")
            d.insert();
        else if (name == u"append")
            d.append();
        else if (name == u"edit")
            d.edit();
        else if (name == u"post")
            d.post();
        else if (name == u"cancel")
            d.cancel();
        else if (name == u"delete")
            d.deleteRecord();
        else if (name == u"refresh")
            d.refresh();
        else if (name == u"moveby")
            d.moveBy(arg.toInt());
        else if (name == u"locate")
            d.locate(QStringLiteral("UNIT_ID"), arg);
        else if (name == u"index")
            d.setIndexFieldNames(arg);
        else if (name == u"set")
            d.fieldByName(arg.section(u'=', 0, 0))->setValue(arg.section(u'=', 1));
        else
            qFatal("unknown operation %s", qPrintable(op));
    }
}

// Puts a recorder on all nineteen events, replacing whatever handler was there. Call it after the
// setup script, so the log holds just the events of the step under test, and before installing a
// handler of the test's own, which would otherwise be overwritten.
void recordEvents(ClientDataSet &d, QStringList &log)
{
    // Builds one handler per event name. The log is captured by reference, so all handlers append
    // to the same list in the order they fire. The name is captured as a pointer, which is enough
    // because the string literals passed in last for the whole run.
    const auto rec = [&log](const char *name) {
        return [&log, name](ClientDataSet &) { log << QString::fromLatin1(name); };
    };
    d.BeforeOpen = rec("BeforeOpen");
    d.AfterOpen = rec("AfterOpen");
    d.BeforeClose = rec("BeforeClose");
    d.AfterClose = rec("AfterClose");
    d.BeforeInsert = rec("BeforeInsert");
    d.AfterInsert = rec("AfterInsert");
    d.BeforeEdit = rec("BeforeEdit");
    d.AfterEdit = rec("AfterEdit");
    d.BeforePost = rec("BeforePost");
    d.AfterPost = rec("AfterPost");
    d.BeforeCancel = rec("BeforeCancel");
    d.AfterCancel = rec("AfterCancel");
    d.BeforeDelete = rec("BeforeDelete");
    d.AfterDelete = rec("AfterDelete");
    d.BeforeScroll = rec("BeforeScroll");
    d.AfterScroll = rec("AfterScroll");
    d.BeforeRefresh = rec("BeforeRefresh");
    d.AfterRefresh = rec("AfterRefresh");
    d.OnNewRecord = rec("OnNewRecord");
}

// Turns an event name from a data table into a pointer to the matching member, so a test can write
// d.*eventMember(event) to install a handler and later to clear it. A data row naming an event
// without a branch here ends the run in qFatal.
ClientDataSet::Event ClientDataSet::*eventMember(const QString &name)
{
    if (name == u"BeforePost")
        return &ClientDataSet::BeforePost;
    if (name == u"BeforeDelete")
        return &ClientDataSet::BeforeDelete;
    if (name == u"BeforeEdit")
        return &ClientDataSet::BeforeEdit;
    if (name == u"BeforeInsert")
        return &ClientDataSet::BeforeInsert;
    qFatal("unknown event %s", qPrintable(name));
}

// A control's link that writes down what it hears.
struct RecordingLink : DataLink
{
    // Notifications in the order they arrived, as text such as "editing:1". Tests clear it just
    // before the step they look at, since attaching the link and opening the dataset write to it
    // too.
    QStringList log;
    QString pendingText; // written into UNITNAME when asked for pending text

    // The flag is read from the link at the moment of the call, so the log shows what a control
    // would see when it is told: "active:1" after an open, "active:0" after a close.
    void activeChanged() override { log << QStringLiteral("active:%1").arg(int(active())); }
    void editingChanged() override { log << QStringLiteral("editing:%1").arg(int(editing())); }
    void dataSetChanged() override { log << QStringLiteral("dataSetChanged"); }
    // A notification without a field is logged with "-" in place of the name, so a null field
    // pointer can be told apart from a change of one field.
    void recordChanged(Field *f) override { log << QStringLiteral("recordChanged:") + (f ? f->fieldName() : u"-"_qs); }
    void updateData() override
    {
        // Logged before the value is written, so this entry comes ahead of the recordChanged that
        // the setValue below may cause.
        log << QStringLiteral("updateData");
        if (!pendingText.isEmpty()) {
            // The text is taken out before it is written. If updateData is called again during the
            // same post or move, pendingText is already empty and the value is not set a second
            // time.
            const QString text = std::exchange(pendingText, QString());
            dataSet()->findField(QStringLiteral("UNITNAME"))->setValue(text);
        }
    }
};

using Rows = QList<QVariantList>;

} // namespace

// Tests of ClientDataSet against a real database. conn and db are inherited from DatabaseSuite. A
// slot with a _data companion runs once for each row of that table, mostly as a script for run():
// a setup, then the step checked. Changes made through the dataset stay in its log until
// applyUpdates, and otherSees and otherChanges look at or alter the table from a second connection
// to show which side of that line a change is on.
class TestClientDataSet : public DatabaseSuite
{
    Q_OBJECT

    void addUnit(const QString &id, const QVariant &name)
    {
        // Writes straight to the table, past the dataset, so a dataset already open does not show
        // the row until it is refreshed or reopened. An invalid QVariant as the name stores a
        // null.
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values (:ID, :NAME)"));
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("NAME"), name);
        q.exec();
    }
    void addUnits(int count)
    {
        // Makes U1 to Un with names N1 to Nn; a count of 0 adds nothing. The numbers are not
        // padded, so text order matches number order only up to U9: a tenth unit, U10, would sort
        // between U1 and U2.
        for (int i = 1; i <= count; ++i)
            addUnit(QStringLiteral("U%1").arg(i), QStringLiteral("N%1").arg(i));
    }

    // What another user sees: a second connection of its own.
    Rows otherSees(const QString &select, const QString &param = {}, const QVariant &value = {}) const
    {
        // A fresh connection cannot see another connection's uncommitted work. A row found here
        // after applyUpdates has therefore been committed, not merely sent to the server.
        Connection other;
        db->connect(other);
        SqlQuery q(other);
        q.setSql(select);
        if (!param.isEmpty())
            q.setParam(param, value);
        q.open();
        Rows rows;
        while (q.next()) {
            QVariantList row;
            // Nulls become an invalid QVariant whatever the column's type, so expected rows can
            // write QVariant() for a null and compare whole rows with ==.
            for (int i = 0; i < q.columns().size(); ++i)
                row << (q.isNull(i) ? QVariant() : q.value(i));
            rows << row;
        }
        return rows;
    }
    // A change by another user, committed.
    void otherChanges(const QString &sql, const QString &param = {}, const QVariant &value = {}) const
    {
        // Runs on a connection separate from conn, which is what makes the change look like
        // another desk's. Calling it between a dataset's read and its applyUpdates sets up a
        // conflict.
        Connection other;
        db->connect(other);
        SqlQuery q(other);
        q.setSql(sql);
        if (!param.isEmpty())
            q.setParam(param, value);
        q.exec();
    }

    // The usual chain of these tests, returned closed so that a test can still add calculated
    // fields, handlers or links before opening it. UNIT_ID is column 0 and UNITNAME column 1,
    // which ids() and the valueAt(row, 1) calls rely on. It is held by pointer so that references
    // to its cds stay valid when the owner is moved. A packetRecords of -1 reads all rows at once.
    std::unique_ptr<Chain> units(int packetRecords = -1)
    {
        auto c = std::make_unique<Chain>(conn.get(),
                                         QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID"));
        // The last argument makes the field required: a post with UNIT_ID null is refused. Scripts
        // that post a new row therefore set UNIT_ID first.
        c->cds.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10, QStringLiteral("單位"), true);
        c->cds.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10, QStringLiteral("單位說明"));
        c->cds.packetRecords = packetRecords;
        return c;
    }

    // Fetch order by UNIT_ID; names chosen so that byte order, Unicode order and case-blind
    // order all differ.
    void addOrderFixture()
    {
        addUnit(QStringLiteral("U1"), QStringLiteral("丁")); // A442, U+4E01
        addUnit(QStringLiteral("U2"), QStringLiteral("一")); // A440, U+4E00
        // The null name here and the name U7 shares with U2 give the order and locate tests their
        // two special cases: where nulls go, and which of two equal keys comes first.
        addUnit(QStringLiteral("U3"), QVariant());
        addUnit(QStringLiteral("U4"), QStringLiteral("Z"));
        addUnit(QStringLiteral("U5"), QStringLiteral("a"));
        addUnit(QStringLiteral("U6"), QStringLiteral("乙")); // A441, U+4E59
        addUnit(QStringLiteral("U7"), QStringLiteral("一"));
    }
    void addIndexDefs(ClientDataSet &d)
    {
        // The second list holds the key fields and the third names those among them that run
        // downwards. NameDesc sorts names downwards but equal names by rising UNIT_ID, so the two
        // rows named 一 come as U2, U7; NameThenIdDesc sorts names upwards and gives them as U7,
        // U2.
        d.indexDefs() << IndexDef{QStringLiteral("NameDesc"), {QStringLiteral("UNITNAME"), QStringLiteral("UNIT_ID")},
                                  {QStringLiteral("UNITNAME")}}
                      << IndexDef{QStringLiteral("NameThenIdDesc"),
                                  {QStringLiteral("UNITNAME"), QStringLiteral("UNIT_ID")},
                                  {QStringLiteral("UNIT_ID")}}
                      << IndexDef{QStringLiteral("IdDesc"), {QStringLiteral("UNIT_ID")}, {QStringLiteral("UNIT_ID")}};
    }

private slots:
    // ------------------------------------------------------------ rows version

    // A grid reads the rows again only when the version moved: every change of the set or the
    // order of rows must move it, a move of the current row must not.
    void rowsVersionFollowsRows_data()
    {
        // The setup runs before the version is noted and the step after it, so what the setup does
        // to the rows is not counted. The word "packets" at the start of a setup is a switch for
        // the test, not an operation.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("rowsChange");
        QTest::newRow("next") << "open" << "next" << false;
        QTest::newRow("last, first, moveby") << "open" << "last first moveby:2" << false;
        QTest::newRow("locate") << "open" << "locate:U4" << false;
        QTest::newRow("edit and post a value") << "open" << "edit set:UNITNAME=x post" << false;
        // With packets of 2 the open leaves two rows on hand, so reaching for a third has to read
        // another packet, and rows are added.
        QTest::newRow("packet fetched") << "packets open" << "fetchto:3" << true;
        QTest::newRow("fetch all") << "packets open" << "fetchall" << true;
        QTest::newRow("insert") << "open" << "insert" << true;
        QTest::newRow("append") << "open" << "append" << true;
        QTest::newRow("cancel of an inserted row") << "open insert" << "cancel" << true;
        QTest::newRow("post moves the row in order") << "open index:UNITNAME" << "edit set:UNITNAME=Z post" << true;
        QTest::newRow("delete") << "open next" << "delete" << true;
        QTest::newRow("revert an inserted row") << "open append set:UNIT_ID=Z1 post" << "revert" << true;
        QTest::newRow("revert back into order") << "open index:UNITNAME edit set:UNITNAME=Z post" << "revert" << true;
        QTest::newRow("cancel updates") << "open delete append set:UNIT_ID=Z1 post" << "cancelupdates" << true;
        QTest::newRow("refresh") << "open" << "refresh" << true;
        QTest::newRow("sort") << "open" << "index:UNITNAME" << true;
        QTest::newRow("sort back") << "open index:UNITNAME" << "index:" << true;
        QTest::newRow("close") << "open" << "close" << true;
        QTest::newRow("close and open") << "open" << "close open" << true;
        QTest::newRow("file loaded") << "open" << "savetofile loadfromfile" << true;
    }
    void rowsVersionFollowsRows()
    {
        QFETCH(QString, setup);
        QFETCH(QString, step);
        QFETCH(bool, rowsChange);
        // Names and ids run against each other: N5 gets the id U2 (7 - 5) and N1 gets U6. Fetched
        // by UNIT_ID the names read N6 down to N1, so a sort by UNITNAME turns the whole list
        // round and a sort that did nothing would be noticed.
        for (const QString name : {u"N5"_qs, u"N3"_qs, u"N1"_qs, u"N4"_qs, u"N2"_qs, u"N6"_qs})
            addUnit(QStringLiteral("U%1").arg(7 - name.mid(1).toInt()), name);
        auto c = units(setup.startsWith(u"packets") ? 2 : -1);
        ClientDataSet &d = c->cds;
        const QTemporaryDir dir;
        // The bookmarks of all rows in their present order. Two equal lists mean the same rows in
        // the same places, a stronger check than comparing the row count.
        const auto marks = [&] {
            QList<ClientDataSet::Bookmark> out;
            for (int r = 0; r < d.recordCount(); ++r)
                out << d.bookmarkAt(r);
            return out;
        };
        // Counts changed rows by looking at each one. A deleted row is no longer among them, so
        // this walk misses deletions and the final comparison has to add them.
        const auto walkedChanges = [&] {
            int n = 0;
            for (int r = 0; r < d.recordCount(); ++r)
                n += d.updateStatusAt(r) != UpdateStatus::Unmodified;
            return n;
        };
        // Handles the operations run() does not know and passes the rest on one at a time. The
        // file operations share one name in the temporary folder, so a loadfromfile reads what the
        // savetofile before it wrote.
        const auto play = [&](const QString &script) {
            for (const QString &op : script.split(u' ', Qt::SkipEmptyParts)) {
                if (op == u"packets")
                    continue;
                if (op.startsWith(u"fetchto:"))
                    d.fetchTo(op.section(u':', 1).toInt());
                else if (op == u"fetchall")
                    d.fetchAll();
                else if (op == u"revert")
                    d.revertRecord();
                else if (op == u"cancelupdates")
                    d.cancelUpdates();
                else if (op == u"savetofile")
                    d.saveToFile(dir.filePath(QStringLiteral("units.cds")));
                else if (op == u"loadfromfile")
                    d.loadFromFile(dir.filePath(QStringLiteral("units.cds")));
                else
                    run(d, op);
            }
        };
        play(setup);
        const quint64 before = d.rowsVersion();
        const QList<ClientDataSet::Bookmark> marksBefore = marks();
        play(step);
        // Compares "the version moved" with what the row expects, so it fails in both directions:
        // a change that goes unannounced and a plain move that would make a grid read everything
        // again.
        QCOMPARE(d.rowsVersion() != before, rowsChange);
        if (!rowsChange)
            QCOMPARE(marks(), marksBefore);
        // The count kept beside the rows, against one walked (the one deletion logged by "delete").
        QCOMPARE(d.changeCount(), walkedChanges() + int(step == u"delete"));
    }

    // ------------------------------------------------------------ states

    void editAndInsertStates()
    {
        // Walks one dataset through its states in a single run. Each part starts from the row and
        // the pending changes the part before it left, so inserting or moving a step changes the
        // rows and counts expected further down.
        addUnits(3);
        auto c = units();
        ClientDataSet &d = c->cds;
        QCOMPARE(d.state(), DataSetState::Inactive);
        d.open();
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(currentId(d), u"U1"_qs);

        // A cancelled edit restores the row, same row current.
        d.next();
        d.edit();
        QCOMPARE(d.state(), DataSetState::Edit);
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("changed"));
        d.edit(); // already editing: nothing happens, the pending value stays
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"changed"_qs);
        d.cancel();
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(currentId(d), u"U2"_qs);
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"N2"_qs);
        d.cancel(); // in browse: nothing
        QCOMPARE(d.state(), DataSetState::Browse);

        // Insert opens a blank row before the current one; a cancelled insert brings back
        // the row that was current.
        d.insert();
        QCOMPARE(d.state(), DataSetState::Insert);
        // recNo counts from 1. The blank row takes the place of U2, which was second, and U2 moves
        // to third until the cancel.
        QCOMPARE(d.recNo(), 2);
        QCOMPARE(ids(d), (QStringList{"U1", "", "U2", "U3"}));
        d.cancel();
        QCOMPARE(ids(d), (QStringList{"U1", "U2", "U3"}));
        QCOMPARE(currentId(d), u"U2"_qs);

        // Append opens it after the last row; posted, it keeps its place and stays current.
        d.append();
        // A9 would sort before U1, but no index is in force, so the posted row stays at the end
        // where the append put it.
        d.fieldByName(QStringLiteral("UNIT_ID"))->setValue(QStringLiteral("A9"));
        d.post();
        QCOMPARE(ids(d), (QStringList{"U1", "U2", "U3", "A9"}));
        QCOMPARE(currentId(d), u"A9"_qs);

        // A new row nobody typed into vanishes when the user moves on; a typed one is posted.
        d.first();
        d.insert();
        d.next();
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(ids(d), (QStringList{"U1", "U2", "U3", "A9"}));
        d.first();
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("moved"));
        d.next();
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(d.valueAt(0, 1).toString(), u"moved"_qs);
        // Two rows are pending: the appended A9 and U1 with its new name. The untouched row
        // inserted at the start was dropped on the move and left nothing in the log.
        QCOMPARE(d.changeCount(), 2);

        // Close from edit drops the edit, the rows and the log.
        d.edit();
        d.close();
        QCOMPARE(d.state(), DataSetState::Inactive);
        QCOMPARE(d.recordCount(), 0);
        QCOMPARE(d.changeCount(), 0);
        // The reopened dataset reads the table again. A9 is missing and three rows remain, because
        // nothing was applied before the close.
        d.open();
        QCOMPARE(ids(d), (QStringList{"U1", "U2", "U3"}));
    }

    void deleteAndEditOnEmpty()
    {
        addUnits(3);
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        d.next();
        // Starting on U2, this delete leads to U3, and the next one, with no row after U3, falls
        // back to U1. Code that deletes in a loop depends on there being a current row for as long
        // as rows remain.
        d.deleteRecord();
        QCOMPARE(currentId(d), u"U3"_qs); // the next row
        d.deleteRecord();
        QCOMPARE(currentId(d), u"U1"_qs); // the last row went: the previous one
        QCOMPARE(d.changeCount(), 2);

        // Delete while inserting only drops the new row.
        d.insert();
        d.deleteRecord();
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(ids(d), QStringList{"U1"});
        // Still the two real deletions. Dropping a row that was never posted has nothing to undo
        // in the table, so it must not be logged.
        QCOMPARE(d.changeCount(), 2);

        // Delete while editing discards the edit; the row is deleted with its read values.
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("x"));
        d.deleteRecord();
        QCOMPARE(d.state(), DataSetState::Browse);
        QVERIFY(d.isEmpty());

        // Edit on an empty dataset is an insert.
        d.edit();
        QCOMPARE(d.state(), DataSetState::Insert);
        QCOMPARE(d.recordCount(), 1);
        d.cancel();
        QVERIFY(d.isEmpty());
    }

    void operationsInTheWrongState_data()
    {
        // An empty setup leaves the dataset closed, which is how the closed cases are made. The
        // row count matters for the empty case, where the refusal must name the empty dataset and
        // not the state.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("delete on empty") << 0 << "open" << "delete"
                                         << "Cannot perform this operation on an empty dataset";
        QTest::newRow("delete on closed") << 2 << "" << "delete" << "Cannot perform this operation on a closed dataset";
        QTest::newRow("next on closed") << 2 << "" << "next" << "Cannot perform this operation on a closed dataset";
        QTest::newRow("post in browse") << 2 << "open" << "post" << "Dataset not in edit or insert mode";
        QTest::newRow("set in browse") << 2 << "open" << "set:UNITNAME=x" << "Dataset not in edit or insert mode";
    }
    void operationsInTheWrongState()
    {
        QFETCH(int, rows);
        QFETCH(QString, setup);
        QFETCH(QString, action);
        QFETCH(QString, message);
        addUnits(rows);
        auto c = units();
        run(c->cds, setup);
        // Also works on a closed dataset, whose recordCount() is 0, so the list is empty before
        // and after.
        const QStringList before = ids(c->cds);
        // errorOf runs the step and hands back the message of its error, or "<no error>" when
        // there was none. A step that is wrongly accepted therefore fails this comparison too.
        QCOMPARE(errorOf([&] { run(c->cds, action); }), message);
        QCOMPARE(ids(c->cds), before);
        QCOMPARE(c->cds.changeCount(), 0);
    }

    // The layer's own refusals as a clerk reads them, naming the field where one is concerned;
    // which dataset and what the program asked stay in the details, for the log.
    void ownRefusalsInChinese_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail"); // a part of details()
        QTest::newRow("insert, read-only dataset") << "read-only insert" << "這份資料只能查閱，不能新增。"
                                                   << "dataset CDS_Test: insert on a read-only dataset";
        QTest::newRow("append, read-only dataset") << "read-only append" << "這份資料只能查閱，不能新增。"
                                                   << "dataset CDS_Test: append on a read-only dataset";
        QTest::newRow("edit, read-only dataset") << "read-only edit" << "這份資料只能查閱，不能修改。"
                                                 << "dataset CDS_Test: edit on a read-only dataset";
        QTest::newRow("delete, read-only dataset") << "read-only delete" << "這份資料只能查閱，不能刪除。"
                                                   << "dataset CDS_Test: delete on a read-only dataset";
        QTest::newRow("read-only field") << "set read-only field" << "「單位說明」是唯讀欄位，不能修改。"
                                         << "read-only field UNITNAME set";
        QTest::newRow("calculated field set") << "set calculated" << "「小計」是計算出來的欄位，不能直接修改。"
                                              << "calculated field SUBTOTAL set outside OnCalcFields";
        // The message has two layers. The typed field and its value come first, because that is
        // what the clerk can correct, and the refusal raised inside the calculation follows,
        // naming the other field.
        QTest::newRow("stored field set while calculating")
            << "set while calculating" << "單位說明不能是「x」：計算欄位時不能修改「單位」。" << "單位說明不能是";
        QTest::newRow("field added while open") << "add field while open" << "資料開啟時不能再加入欄位「備註」。"
                                                << "dataset CDS_Test: field NOTE added while open";
        QTest::newRow("unknown index") << "unknown index" << "找不到排序方式「NOPE」。" << "no index definition NOPE";
        QTest::newRow("created without fields") << "create without fields" << "沒有欄位定義，無法建立資料。"
                                                << "dataset CDS_Alone: createDataSet without field definitions";
        QTest::newRow("opened without a source") << "open without provider" << "這份資料沒有設定來源，無法開啟。"
                                                 << "dataset CDS_Alone: open without a provider";
        QTest::newRow("applied without a source") << "apply without provider" << "這份資料沒有設定來源，修改無法儲存。"
                                                  << "dataset CDS_Alone: applyUpdates without a provider";
        QTest::newRow("aggregate that does not parse") << "bad aggregate" << "無法解讀合計公式「SUM(QTY *)」。"
                                                       << "dataset CDS_Alone: aggregate BAD";
        QTest::newRow("parameter without a value") << "missing parameter" << "查詢指令的參數「ID」沒有給值，這個動作沒有完成。"
                                                   << "where UNIT_ID = :ID";
        QTest::newRow("parameter without a name")
            << "unnamed parameter" << "查詢指令的參數數目不符（1 個參數、0 個名稱），這個動作沒有完成。" << "UNIT_ID = ?";
        QTest::newRow("nothing to write to") << "no table" << "找不到這份資料要寫入的資料表，修改無法儲存。"
                                             << "no column of the statement comes from a table";
    }
    void ownRefusalsInChinese()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        addUnits(2);
        auto c = units();
        // This reference belongs to the first chain. The branches further down that put a new
        // chain into c destroy that dataset, so from there on they go through c->cds and must not
        // use d.
        ClientDataSet &d = c->cds;
        // Has no provider and no fields to begin with. The branches add what they need, so each
        // refusal comes from the one thing still missing.
        ClientDataSet alone(QStringLiteral("CDS_Alone"));
        const auto setName = [&] { d.fieldByName(QStringLiteral("UNITNAME"))->setValue(u"x"_qs); };
        // Holds the step that must be refused and is run once, below. It stays empty when no
        // branch matches, so a data row whose action is misspelled stops at the QVERIFY instead of
        // passing.
        std::function<void()> attempt;
        if (action.startsWith(u"read-only ")) {
            d.readOnly = true;
            // Drops the ten characters of "read-only " and leaves an operation for run(). The
            // lambda copies op because the string ends with this branch, while the attempt runs
            // later.
            const QString op = action.mid(10);
            attempt = [&d, op] { run(d, op); };
        } else if (action == u"set read-only field") {
            d.fieldByName(QStringLiteral("UNITNAME"))->readOnly = true;
            attempt = [&] { d.edit(), setName(); };
        } else if (action == u"set calculated") {
            d.addCalculatedField(QStringLiteral("SUBTOTAL"), FieldKind::Float, 0, QStringLiteral("小計"));
            attempt = [&] { d.edit(), d.fieldByName(QStringLiteral("SUBTOTAL"))->setValue(1.0); };
        } else if (action == u"set while calculating") {
            d.addCalculatedField(QStringLiteral("SUBTOTAL"), FieldKind::Float, 0, QStringLiteral("小計"));
            // The handler tries to set the stored field UNIT_ID, which is not allowed during a
            // calculation. Typing into UNITNAME triggers the calculation, so the refusal reaches
            // the clerk as a refusal of the typed x.
            d.OnCalcFields = [](ClientDataSet &ds) { ds.fieldByName(QStringLiteral("UNIT_ID"))->setValue(u"U9"_qs); };
            attempt = [&] { d.edit(), setName(); };
        } else if (action == u"add field while open") {
            attempt = [&] { d.addField(QStringLiteral("NOTE"), FieldKind::Text, 10, QStringLiteral("備註")); };
        } else if (action == u"unknown index") {
            attempt = [&] { d.setIndexName(QStringLiteral("NOPE")); };
        } else if (action == u"create without fields") {
            attempt = [&] { alone.createDataSet(); };
        } else if (action == u"open without provider") {
            alone.addField(QStringLiteral("A"), FieldKind::Text, 10);
            attempt = [&] { alone.open(); };
        } else if (action == u"apply without provider") {
            alone.addField(QStringLiteral("A"), FieldKind::Text, 10);
            alone.createDataSet();
            // The append and post put one change into the log first, so that applyUpdates has
            // something to write when it finds no provider.
            attempt = [&] { run(alone, QStringLiteral("append set:A=a post")), alone.applyUpdates(0); };
        } else if (action == u"bad aggregate") {
            alone.addField(QStringLiteral("QTY"), FieldKind::Float);
            alone.addAggregate(QStringLiteral("BAD"), QStringLiteral("SUM(QTY *)"));
            alone.createDataSet();
            attempt = [&] { alone.aggregateValue(QStringLiteral("BAD")); };
        } else if (action == u"missing parameter" || action == u"unnamed parameter") {
            // The two variants differ in one token of the statement: ":ID" is a named parameter
            // left without a value, "?" a parameter without any name. Both are found out when the
            // dataset is opened.
            c = std::make_unique<Chain>(conn.get(), QStringLiteral("select UNIT_ID from PROD_UNIT where UNIT_ID = %1")
                                                        .arg(action == u"missing parameter" ? u":ID"_qs : u"?"_qs));
            attempt = [&] { c->cds.open(); };
        } else if (action == u"no table") {
            // Every column is a cast constant, so none of them belongs to a table. The dataset can
            // be read and edited, and only the apply finds that it has nowhere to write.
            c = std::make_unique<Chain>(conn.get(),
                                        QStringLiteral("select cast('U9' as varchar(10)) as UNIT_ID, "
                                                       "cast(null as varchar(10)) as UNITNAME from rdb$database"));
            c->cds.open();
            attempt = [&] { run(c->cds, QStringLiteral("edit set:UNITNAME=x post")), c->cds.applyUpdates(0); };
        }
        QVERIFY(attempt);
        // The two parameter cases have to fail in the open itself, so their dataset is left closed
        // here. For the others it is opened, unless the branch has done so already; "add field
        // while open" depends on it.
        if (!action.endsWith(u" parameter") && !c->cds.active())
            c->cds.open();
        try {
            attempt();
            QFAIL("no refusal");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), message);
            QVERIFY2(e.details().contains(detail), qPrintable(e.details()));
        }
    }

    // ------------------------------------------------------------ BOF and EOF

    void bofEof_data()
    {
        // The flags tell how the cursor got where it is, not where it stands. Opening, first and
        // last set them, and so does a move that runs out of rows; a move that lands on a row
        // clears them, even when that row is the first or the last.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("script"); // after open
        QTest::addColumn<bool>("bof");
        QTest::addColumn<bool>("eof");
        QTest::addColumn<QString>("current");
        QTest::newRow("open with rows") << 3 << "" << true << false << "U1";
        QTest::newRow("open empty") << 0 << "" << true << true << "";
        QTest::newRow("first") << 3 << "next next first" << true << false << "U1";
        QTest::newRow("first, one row") << 1 << "next first" << true << false << "U1";
        QTest::newRow("last") << 3 << "last" << false << true << "U3";
        QTest::newRow("last, one row") << 1 << "last" << false << true << "U1";
        QTest::newRow("next past the only row") << 1 << "next" << false << true << "U1";
        QTest::newRow("prior past the only row") << 1 << "last prior" << true << false << "U1";
        // Three rows and two moves: the cursor stands on U3 with eof still false. The third next,
        // in the row below, finds nothing, stays on U3 and sets eof. A loop running until eof
        // depends on this, or it would skip the last row.
        QTest::newRow("next onto last") << 3 << "next next" << false << false << "U3";
        QTest::newRow("next past last") << 3 << "next next next" << false << true << "U3";
        QTest::newRow("prior onto first") << 3 << "last prior prior" << false << false << "U1";
        QTest::newRow("prior past first") << 3 << "last prior prior prior" << true << false << "U1";
        QTest::newRow("moveby") << 3 << "moveby:2" << false << false << "U3";
        QTest::newRow("locate") << 3 << "last locate:U2" << false << false << "U2";
        QTest::newRow("insert at start") << 3 << "insert" << true << false << "";
        // The blank row keeps the flags the position had: insert after last keeps eof, and insert
        // straight after the open keeps bof.
        QTest::newRow("insert at end") << 3 << "last insert" << false << true << "";
        QTest::newRow("insert, empty") << 0 << "insert" << true << true << "";
        QTest::newRow("append") << 3 << "append" << false << true << "";
        // On an empty dataset append gives eof alone, while insert, two rows up, leaves both flags
        // set as the open had them.
        QTest::newRow("append, empty") << 0 << "append" << false << true << "";
        QTest::newRow("append post") << 3 << "append set:UNIT_ID=U9 post" << false << false << "U9";
        QTest::newRow("insert post, empty") << 0 << "insert set:UNIT_ID=U9 post" << false << false << "U9";
        // Cancelling goes back to U1, the row that was current, but not to the flags of the open:
        // bof was true there and is false now.
        QTest::newRow("append cancel") << 3 << "append cancel" << false << false << "U1";
        QTest::newRow("insert cancel, empty") << 0 << "insert cancel" << true << true << "";
        QTest::newRow("edit cancel at end") << 3 << "last edit set:UNITNAME=x cancel" << false << false << "U3";
        QTest::newRow("edit post at start") << 3 << "edit set:UNITNAME=x post" << false << false << "U1";
        QTest::newRow("delete middle") << 3 << "next delete" << false << false << "U3";
        QTest::newRow("delete last row") << 3 << "last delete" << false << false << "U2";
        QTest::newRow("delete only row") << 1 << "delete" << true << true << "";
    }
    void bofEof()
    {
        QFETCH(int, rows);
        QFETCH(QString, script);
        addUnits(rows);
        auto c = units();
        c->cds.open();
        run(c->cds, script);
        QTEST(c->cds.bof(), "bof");
        QTEST(c->cds.eof(), "eof");
        QTEST(currentId(c->cds), "current");
        // Checked in browse state only. An insert into an empty dataset has both flags set while
        // its blank row already counts as a record, so the rule does not hold there.
        if (c->cds.state() == DataSetState::Browse)
            QCOMPARE(c->cds.bof() && c->cds.eof(), c->cds.isEmpty());
    }

    // ------------------------------------------------------------ events

    void eventOrder_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("setup"); // after open
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("events");
        // These lists are shared by several rows because the operations amount to the same thing:
        // an edit on an empty dataset is an insert, and a delete while inserting is a cancel.
        const QStringList insertEvents{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"};
        const QStringList cancelInsert{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"};
        const QStringList scroll{"BeforeScroll", "AfterScroll"};
        // A move announces itself before it looks for the row. When there is none, AfterScroll
        // does not follow, so a handler must not count on the two coming in pairs.
        const QStringList nothingFound{"BeforeScroll"};
        // The test opens the dataset before the setup, so the setup closes it again and the
        // recorded action is a complete second open.
        QTest::newRow("open") << 3 << "close" << "open" << QStringList{"BeforeOpen", "AfterOpen", "AfterScroll"};
        QTest::newRow("open empty") << 0 << "close" << "open" << QStringList{"BeforeOpen", "AfterOpen"};
        QTest::newRow("close") << 3 << "" << "close" << QStringList{"BeforeClose", "AfterClose"};
        // Closing drops the edit without BeforeCancel or AfterCancel. Code that has to tidy up
        // after an edit cannot rely on those two alone.
        QTest::newRow("close while editing") << 3 << "edit set:UNITNAME=x" << "close"
                                             << QStringList{"BeforeClose", "AfterClose"};
        QTest::newRow("insert") << 3 << "next" << "insert" << insertEvents;
        QTest::newRow("append") << 3 << "" << "append" << insertEvents;
        QTest::newRow("edit on empty") << 0 << "" << "edit" << insertEvents;
        QTest::newRow("edit") << 3 << "" << "edit" << QStringList{"BeforeEdit", "AfterEdit"};
        QTest::newRow("post edit") << 3 << "edit set:UNITNAME=x" << "post" << QStringList{"BeforePost", "AfterPost"};
        QTest::newRow("post insert") << 3 << "insert set:UNIT_ID=U9" << "post"
                                     << QStringList{"BeforePost", "AfterPost"};
        QTest::newRow("cancel edit") << 3 << "edit set:UNITNAME=x" << "cancel"
                                     << QStringList{"BeforeCancel", "AfterCancel"};
        QTest::newRow("cancel insert") << 3 << "insert" << "cancel" << cancelInsert;
        QTest::newRow("delete") << 3 << "next" << "delete"
                                << QStringList{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"};
        QTest::newRow("delete while inserting") << 3 << "insert" << "delete" << cancelInsert;
        QTest::newRow("next") << 3 << "" << "next" << scroll;
        QTest::newRow("prior") << 3 << "last" << "prior" << scroll;
        QTest::newRow("first") << 3 << "last" << "first" << scroll;
        QTest::newRow("last") << 3 << "" << "last" << scroll;
        QTest::newRow("moveby") << 3 << "" << "moveby:2" << scroll;
        QTest::newRow("moveby on empty") << 0 << "" << "moveby:2" << nothingFound;
        QTest::newRow("locate") << 3 << "" << "locate:U3" << scroll;
        QTest::newRow("next at end") << 3 << "last" << "next" << nothingFound;
        QTest::newRow("prior at start") << 3 << "" << "prior" << nothingFound;
        QTest::newRow("first on empty") << 0 << "" << "first" << nothingFound;
        QTest::newRow("locate not found") << 3 << "" << "locate:NONE" << nothingFound;
        // The post finishes with both its events before the scroll begins, so in BeforeScroll the
        // row is already posted.
        QTest::newRow("move posts the edit") << 3 << "edit set:UNITNAME=x" << "next"
                                             << QStringList{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"};
        // The rows are read again, yet no scroll event is expected, because the same row stays
        // current.
        QTest::newRow("refresh") << 3 << "next" << "refresh" << QStringList{"BeforeRefresh", "AfterRefresh"};
    }
    void eventOrder()
    {
        QFETCH(int, rows);
        QFETCH(QString, setup);
        QFETCH(QString, action);
        addUnits(rows);
        auto c = units();
        QStringList log;
        c->cds.open();
        run(c->cds, setup);
        // Installed after the setup, so the log starts with the action.
        recordEvents(c->cds, log);
        run(c->cds, action);
        QTEST(log, "events");
    }

    // An exception in OnNewRecord undoes the insert and leaves everything as before.
    void onNewRecordFailureUndoesInsert_data()
    {
        // The rows differ in where the cursor stands and which flags are set: at the start, in the
        // middle, at the end and on an empty dataset. The undo has to bring back each of these.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("append");
        QTest::addColumn<bool>("silent");
        QTest::newRow("insert, abort") << 3 << "next" << false << true;
        QTest::newRow("insert, error") << 3 << "next" << false << false;
        QTest::newRow("append at start") << 3 << "" << true << true;
        QTest::newRow("append in middle") << 3 << "next" << true << false;
        QTest::newRow("insert at end") << 3 << "last" << false << false;
        QTest::newRow("append on empty") << 0 << "" << true << false;
        QTest::newRow("insert on empty") << 0 << "" << false << true;
    }
    void onNewRecordFailureUndoesInsert()
    {
        QFETCH(int, rows);
        QFETCH(QString, setup);
        QFETCH(bool, append);
        QFETCH(bool, silent);
        addUnits(rows);
        auto c = units();
        ClientDataSet &d = c->cds;
        DataSource source(&d);
        RecordingLink link;
        link.setDataSource(&source);
        d.open();
        run(d, setup);
        const QStringList before = ids(d);
        const QString current = currentId(d);
        const bool bof = d.bof(), eof = d.eof();
        // Sets a default before failing, so the undo has to remove a row that already holds a
        // value, not just a blank one.
        d.OnNewRecord = [silent](ClientDataSet &ds) {
            ds.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("default"));
            if (silent)
                abortSilently();
            throw DatabaseError(QStringLiteral("no default"));
        };
        link.log.clear();
        // Becomes true only when the exception has the expected type and, for an error, the
        // expected text. Anything swallowed or turned into another kind on the way fails the test.
        bool thrown = false;
        try {
            append ? d.append() : d.insert();
        } catch (const Abort &) {
            thrown = silent;
        } catch (const DatabaseError &e) {
            thrown = !silent && e.message() == u"no default";
        }
        QVERIFY(thrown);
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(ids(d), before);
        QCOMPARE(currentId(d), current);
        QCOMPARE(d.bof(), bof);
        QCOMPARE(d.eof(), eof);
        QVERIFY(!d.modified());
        QCOMPARE(d.changeCount(), 0);
        QVERIFY(!link.editing());
        // Either the link heard nothing of the editing, or the start it heard was matched by an
        // end. An unmatched "editing:1" would leave a bound control believing that a row is being
        // edited.
        QCOMPARE(link.log.count(u"editing:1"_qs), link.log.count(u"editing:0"_qs));
    }

    // An exception or Abort in a Before… event cancels that operation only.
    void failureInBeforeEvent_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("action");
        QTest::addColumn<DataSetState>("state");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("BeforePost on edit, abort") << "BeforePost" << true << "next edit set:UNITNAME=new" << "post"
                                                   << DataSetState::Edit << QStringList{"U1", "U2", "U3"};
        QTest::newRow("BeforePost on edit, error") << "BeforePost" << false << "next edit set:UNITNAME=new" << "post"
                                                   << DataSetState::Edit << QStringList{"U1", "U2", "U3"};
        // The refused new row stays where the insert opened it, before U2, and keeps its typed id:
        // U1, U9, U2, U3. The user can correct it and post again.
        QTest::newRow("BeforePost on insert") << "BeforePost" << true << "next insert set:UNIT_ID=U9" << "post"
                                              << DataSetState::Insert << QStringList{"U1", "U9", "U2", "U3"};
        // The move has to post the edit first. When that is refused the move does not happen
        // either, so the state stays Edit on the same row.
        QTest::newRow("BeforePost on a move") << "BeforePost" << true << "next edit set:UNITNAME=new" << "next"
                                              << DataSetState::Edit << QStringList{"U1", "U2", "U3"};
        QTest::newRow("BeforeDelete, abort") << "BeforeDelete" << true << "next" << "delete" << DataSetState::Browse
                                             << QStringList{"U1", "U2", "U3"};
        QTest::newRow("BeforeDelete, error") << "BeforeDelete" << false << "next" << "delete" << DataSetState::Browse
                                             << QStringList{"U1", "U2", "U3"};
        QTest::newRow("BeforeEdit") << "BeforeEdit" << true << "next" << "edit" << DataSetState::Browse
                                    << QStringList{"U1", "U2", "U3"};
        QTest::newRow("BeforeInsert") << "BeforeInsert" << true << "next" << "insert" << DataSetState::Browse
                                      << QStringList{"U1", "U2", "U3"};
    }
    void failureInBeforeEvent()
    {
        QFETCH(QString, event);
        QFETCH(bool, silent);
        QFETCH(QString, setup);
        QFETCH(QString, action);
        addUnits(3);
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        run(d, setup);
        // Taken after the setup, so for the edit cases the name is the typed "new". The comparison
        // below proves that the failed post kept the typed value.
        const QString current = currentId(d);
        const QString name = d.fieldByName(QStringLiteral("UNITNAME"))->asString();
        QStringList log;
        recordEvents(d, log);
        // Replaces the recorder that recordEvents put on this one event, which is why it comes
        // after that call. The other recorders stay and show that no After event followed.
        d.*eventMember(event) = [silent](ClientDataSet &) {
            if (silent)
                abortSilently();
            throw DatabaseError(QStringLiteral("refused"));
        };
        bool thrown = false;
        try {
            run(d, action);
        } catch (const Abort &) {
            thrown = silent;
        } catch (const DatabaseError &e) {
            thrown = !silent && e.message() == u"refused";
        }
        QVERIFY(thrown);
        QTEST(d.state(), "state");
        QTEST(ids(d), "rows");
        QCOMPARE(currentId(d), current);
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), name);
        QCOMPARE(d.changeCount(), 0);
        QVERIFY(!log.contains(u"AfterPost"_qs) && !log.contains(u"AfterDelete"_qs) && !log.contains(u"AfterScroll"_qs));

        // Without the handler the same operation goes through.
        d.*eventMember(event) = nullptr;
        run(d, action);
        // Covers both kinds of operation: a post or a delete leaves one logged change, while an
        // edit or an insert leaves the dataset out of browse state with the log still empty.
        QVERIFY(d.changeCount() == 1 || d.state() != DataSetState::Browse);
    }

    // ------------------------------------------------------------ field values

    void onValidateSeesProposedValue()
    {
        addUnit(QStringLiteral("U1"), QStringLiteral("箱"));
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        Field *name = d.fieldByName(QStringLiteral("UNITNAME"));
        QStringList seen;
        // Records four things at the moment of validation: the value through the argument, the
        // same field looked up by name, a neighbouring field and the modified flag. The expected
        // list shows the new value already visible and already cut, with modified still 0.
        name->OnValidate = [&](Field &f) {
            seen << f.asString() << d.fieldByName(QStringLiteral("UNITNAME"))->asString()
                 << d.fieldByName(QStringLiteral("UNIT_ID"))->asString() << QString::number(d.modified());
        };
        QStringList changes;
        name->OnChange = [&](Field &f) { changes << f.asString(); };
        d.edit();
        name->setValue(QStringLiteral("一二三四五六")); // 12 bytes into 10: cut before 六
        QCOMPARE(seen, (QStringList{"一二三四五", "一二三四五", "U1", "0"}));
        QCOMPARE(changes, QStringList{"一二三四五"});
        QCOMPARE(name->asString(), u"一二三四五"_qs);
        QVERIFY(d.modified());
    }

    void refusedValue_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("modifiedBefore");
        QTest::newRow("abort, unmodified") << true << false;
        QTest::newRow("abort, modified") << true << true;
        QTest::newRow("error, unmodified") << false << false;
        QTest::newRow("error, modified") << false << true;
    }
    void refusedValue()
    {
        QFETCH(bool, silent);
        QFETCH(bool, modifiedBefore);
        addUnit(QStringLiteral("U1"), QStringLiteral("箱"));
        auto c = units();
        ClientDataSet &d = c->cds;
        DataSource source(&d);
        RecordingLink link;
        link.setDataSource(&source);
        d.open();
        d.edit();
        // Sets the value the field already has. That still counts as a change, so the record is
        // modified without any visible difference, and the refusal below must leave the flag as it
        // found it.
        if (modifiedBefore)
            d.fieldByName(QStringLiteral("UNIT_ID"))->setValue(QStringLiteral("U1"));
        QCOMPARE(d.modified(), modifiedBefore);
        Field *name = d.fieldByName(QStringLiteral("UNITNAME"));
        // Refuses this one text only, so the accepted value at the end goes through the same
        // handler and shows that a refusal leaves the field usable.
        name->OnValidate = [silent](Field &f) {
            if (f.asString() == u"壞")
                silent ? abortSilently() : throw DatabaseError(QStringLiteral("不可以"));
        };
        int changes = 0;
        name->OnChange = [&](Field &) { ++changes; };
        link.log.clear();
        bool thrown = false;
        try {
            name->setValue(QStringLiteral("壞"));
        } catch (const Abort &) {
            thrown = silent;
        } catch (const DatabaseError &e) {
            thrown = !silent && e.message() == u"不可以";
        }
        QVERIFY(thrown);
        QCOMPARE(name->asString(), u"箱"_qs);
        QCOMPARE(d.modified(), modifiedBefore);
        QCOMPARE(changes, 0);
        // A refused value is not announced. A control told of a change here would redraw and lose
        // what the user had typed.
        QVERIFY(link.log.isEmpty());
        QCOMPARE(d.state(), DataSetState::Edit);
        name->setValue(QStringLiteral("好"));
        QCOMPARE(name->asString(), u"好"_qs);
        QCOMPARE(changes, 1);
        QCOMPARE(link.log, QStringList{"recordChanged:UNITNAME"});
    }

    // What bound controls hear when an edit ends by closing (they must drop the typed
    // values), and that a deletion refused by BeforeDelete ends nothing: the typed values stay.
    void linksHearTheEditEnd_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("heard");
        // The end of the edit is announced before the dataset goes inactive, so a control has left
        // its editing state by the time the rows are gone.
        QTest::newRow("close while editing") << "close" << QStringList{"editing:0", "active:0"};
        QTest::newRow("delete while editing, refused") << "delete" << QStringList();
    }
    void linksHearTheEditEnd()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, heard);
        addUnits(2);
        auto c = units();
        ClientDataSet &d = c->cds;
        DataSource source(&d);
        RecordingLink link;
        link.setDataSource(&source);
        d.open();
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("打字"));
        d.BeforeDelete = [](ClientDataSet &) { abortSilently(); };
        link.log.clear();
        try {
            run(d, action);
        } catch (const Abort &) {
        }
        QCOMPARE(link.log, heard);
        // True for the refused delete only, since the other row closes the dataset. The edit must
        // have survived with its typed text.
        if (d.active()) {
            QCOMPARE(d.state(), DataSetState::Edit);
            QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"打字"_qs);
        }
    }

    void modifiedFlag()
    {
        addUnits(2);
        auto c = units();
        ClientDataSet &d = c->cds;
        d.addCalculatedField(QStringLiteral("SHOWN"), FieldKind::Text, 20);
        // SHOWN mirrors UNITNAME, so reading it at any point tells whether the calculation ran on
        // the present value: N1 before the change, x after it, N1 again after the cancel.
        d.OnCalcFields = [](ClientDataSet &ds) {
            ds.fieldByName(QStringLiteral("SHOWN"))->setValue(ds.fieldByName(QStringLiteral("UNITNAME"))->asString());
        };
        d.open();
        d.edit();
        QVERIFY(!d.modified());
        QCOMPARE(d.fieldByName(QStringLiteral("SHOWN"))->asString(), u"N1"_qs); // calculated: not a change
        QVERIFY(!d.modified());
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("N1")); // an equal value counts
        QVERIFY(d.modified());
        QCOMPARE(d.fieldByName(QStringLiteral("SHOWN"))->asString(), u"N1"_qs);
        d.post();
        QVERIFY(!d.modified());
        d.edit();
        QVERIFY(!d.modified());
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("x"));
        QCOMPARE(d.fieldByName(QStringLiteral("SHOWN"))->asString(), u"x"_qs);
        d.cancel();
        QVERIFY(!d.modified());
        QCOMPARE(d.fieldByName(QStringLiteral("SHOWN"))->asString(), u"N1"_qs);

        // Defaults set in OnNewRecord do not count; an untouched new row is cancelled on a move.
        d.OnNewRecord = [](ClientDataSet &ds) {
            ds.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("default"));
        };
        d.insert();
        QVERIFY(!d.modified());
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"default"_qs);
        // Only the default from OnNewRecord is in the new row, so the move drops it and the count
        // is back to the two stored rows. Were defaults counted as typing, the move would try to
        // post a row without its UNIT_ID.
        d.next();
        QCOMPARE(d.recordCount(), 2);
        // A calculated field can be set inside OnCalcFields only. The same call that works in the
        // handler above is an error here.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, d.fieldByName(QStringLiteral("SHOWN"))->setValue(QStringLiteral("x")));
    }

    void requiredField()
    {
        addUnits(1);
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        d.insert();
        const QString message = QStringLiteral("Field '單位' must have a value");
        QCOMPARE(errorOf([&] { d.post(); }), message);
        QCOMPARE(d.state(), DataSetState::Insert);
        d.fieldByName(QStringLiteral("UNIT_ID"))->setValue(QString()); // empty text is null
        QCOMPARE(errorOf([&] { d.post(); }), message);
        // Leaving the row posts it; when that fails the user stays on the row, still inserting.
        QCOMPARE(errorOf([&] { d.next(); }), message);
        QCOMPARE(d.state(), DataSetState::Insert);
        // The insert was made on the first row, so the blank row is record 1. The failed move must
        // not have carried the cursor on to U1.
        QCOMPARE(d.recNo(), 1);
        d.cancel();
        QCOMPARE(d.recordCount(), 1);

        // BeforePost runs before the check and can fill the field.
        d.BeforePost = [](ClientDataSet &ds) {
            // Fills the id only when it is null, so an id typed by the user is kept. The post
            // below succeeds although UNIT_ID was not typed, which it could not do if the check
            // came first.
            Field *id = ds.fieldByName(QStringLiteral("UNIT_ID"));
            if (id->isNull())
                id->setValue(QStringLiteral("AUTO"));
        };
        d.append();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("n"));
        d.post();
        QCOMPARE(currentId(d), u"AUTO"_qs);
        QCOMPARE(d.state(), DataSetState::Browse);

        // The label is the name in messages; without one, the field name.
        d.fieldByName(QStringLiteral("UNIT_ID"))->setDisplayLabel(QString());
        // The handler has to go, or it would fill the cleared id with AUTO and the post would not
        // fail.
        d.BeforePost = nullptr;
        d.edit();
        d.fieldByName(QStringLiteral("UNIT_ID"))->clear();
        QCOMPARE(errorOf([&] { d.post(); }), u"Field 'UNIT_ID' must have a value"_qs);
    }

    // Text is kept as Big5 bytes: cut at the width without splitting a character, empty is
    // null, and a character Big5 cannot hold is refused with nothing stored.
    void textValues_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("bytes"); // in the table after apply; -1 null
        // The width and the byte column count Big5 bytes, two for a Chinese character and one for
        // ASCII: 一 and 丁 are 4, the blank 1, A and B 2, together 7.
        QTest::newRow("fits") << "一丁 AB" << QVariant(u"一丁 AB"_qs) << 7;
        QTest::newRow("ascii cut") << "ABCDEFGHIJKLM" << QVariant(u"ABCDEFGHIJ"_qs) << 10;
        QTest::newRow("chinese cut") << "一二三四五六" << QVariant(u"一二三四五"_qs) << 10;
        // One byte for A and ten for the five characters make 11. A cut at 10 bytes would leave
        // half of 五, so the whole character goes and 9 bytes are stored.
        QTest::newRow("cut not splitting") << "A一二三四五" << QVariant(u"A一二三四"_qs) << 9;
        // The second Big5 byte of 許, 功 and 蓋 is 5C, the code of the ASCII backslash. Code that
        // treats the text as single bytes can take it for an escape, so these characters have to
        // reach the table and come back unharmed.
        QTest::newRow("trail byte like backslash") << "許功蓋許功蓋" << QVariant(u"許功蓋許功"_qs) << 10;
        QTest::newRow("empty is null") << "" << QVariant() << -1;
    }
    void textValues()
    {
        QFETCH(QString, input);
        QFETCH(QVariant, stored);
        QFETCH(int, bytes);
        addUnit(QStringLiteral("U1"), QStringLiteral("箱"));
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        d.edit();
        Field *name = d.fieldByName(QStringLiteral("UNITNAME"));
        name->setValue(input);
        QCOMPARE(name->isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(name->asString(), stored.toString());
        d.post();
        d.applyUpdates(0);
        // octet_length has the server count the stored bytes, so the check does not depend on how
        // the client turns them back into text.
        const Rows rows = otherSees(QStringLiteral("select UNITNAME, octet_length(UNITNAME) from PROD_UNIT"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].isNull(), stored.isNull());
        if (!stored.isNull()) {
            QCOMPARE(rows[0][0].toString(), stored.toString());
            QCOMPARE(rows[0][1].toInt(), bytes);
        }
    }

    void textOutsideBig5Refused_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("bad");
        QTest::newRow("accented") << "café" << "é";
        QTest::newRow("symbol") << "箱♥" << "♥";
        // This character takes two UTF-16 units in a QString. The message has to show it whole, so
        // the code looking for the bad character must step by code point and not by QChar.
        QTest::newRow("outside the BMP") << "茶😀" << "😀";
    }
    void textOutsideBig5Refused()
    {
        QFETCH(QString, input);
        QFETCH(QString, bad);
        addUnit(QStringLiteral("U1"), QStringLiteral("箱"));
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        d.edit();
        Field *name = d.fieldByName(QStringLiteral("UNITNAME"));
        const QString message = errorOf([&] { name->setValue(input); });
        QVERIFY2(message.contains(u"單位說明"_qs) && message.contains(bad), qPrintable(message));
        QCOMPARE(name->asString(), u"箱"_qs);
        QVERIFY(!d.modified());
        QCOMPARE(d.state(), DataSetState::Edit);
    }

    // ------------------------------------------------------------ packets

    void packets_data()
    {
        // The table has 2500 rows and the packet size is 1000, so the number of fetched rows can
        // be 1000, 2000 or 2500. The column shows whether an operation read what it needed or
        // everything.
        QTest::addColumn<QString>("script"); // after open
        QTest::addColumn<int>("fetched");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("eof");
        QTest::newRow("open") << "" << 1000 << "U0001" << false;
        QTest::newRow("to the last fetched row") << "moveby:999" << 1000 << "U1000" << false;
        QTest::newRow("next past the packet") << "moveby:999 next" << 2000 << "U1001" << false;
        // From row 1 a move of 1500 ends on row 1501, which is in the second packet, so 2000 rows
        // are on hand and the third packet stays unread.
        QTest::newRow("moveby past the packet") << "moveby:1500" << 2000 << "U1501" << false;
        // The first move ends on row 2000, the last of the second packet. The next one needs row
        // 2001 and brings in the remaining 500.
        QTest::newRow("to the end by next") << "moveby:1999 next" << 2500 << "U2001" << false;
        QTest::newRow("next past the end") << "moveby:2499 next" << 2500 << "U2500" << true;
        QTest::newRow("last") << "last" << 2500 << "U2500" << true;
        QTest::newRow("change of order") << "next index:UNITNAME" << 2500 << "U0002" << false;
        QTest::newRow("locate in fetched rows") << "locate:U0800" << 1000 << "U0800" << false;
        // The id is in the second packet, yet all 2500 rows are read: a locate that fails among
        // the rows on hand fetches the rest and not one packet at a time.
        QTest::newRow("locate beyond") << "locate:U1500" << 2500 << "U1500" << false;
        QTest::newRow("locate not found") << "next locate:NONE" << 2500 << "U0002" << false;
        // The new row belongs after the last one, so the rest is fetched first, giving 2500 rows
        // and the blank one.
        QTest::newRow("append") << "append" << 2501 << "" << true;
    }
    // U0001..U2500, names running backwards.
    void add2500Units()
    {
        // Fifty numbers crossed with themselves give 2500 pairs, and (a - 1) * 50 + b makes of
        // them the numbers 1 to 2500 without a gap. Padding to four digits makes text order equal
        // number order. The names go from N9999 down to N7500, all of one length, so sorting by
        // name exactly reverses the ids.
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) "
                                "with recursive r (i) as (select 1 from rdb$database union all "
                                "select i + 1 from r where i < 50) "
                                "select 'U' || lpad(cast((a.i - 1) * 50 + b.i as varchar(4)), 4, '0'), "
                                "'N' || cast(10000 - ((a.i - 1) * 50 + b.i) as varchar(5)) from r a cross join r b"));
    }

    void packets()
    {
        QFETCH(QString, script);
        add2500Units();
        auto c = units(1000);
        ClientDataSet &d = c->cds;
        d.open();
        run(d, script);
        QTEST(d.recordCount(), "fetched");
        QTEST(currentId(d), "current");
        QTEST(d.eof(), "eof");
        // Compared with >= because an append leaves 2501 records, its blank row among them.
        QCOMPARE(d.allFetched(), d.recordCount() >= 2500);
        // U0002 is second by id and so second from the end by name, record 2499 of 2500.
        if (script.contains(u"index:"))
            QCOMPARE(d.recNo(), 2499); // names run backwards: the row kept its identity
    }

    // A fetch of the rest that is cancelled from its progress handler ends the action with Abort
    // and leaves rows, order, position and change log as they were; the rows it read come next,
    // in their place, none lost or twice. A close drops them.
    void cancelledFetch_data()
    {
        QTest::addColumn<QString>("cancelled"); // the action whose fetch is cancelled
        QTest::addColumn<QString>("then");      // run through afterwards
        QTest::addColumn<int>("count");         // rows then
        QTest::addColumn<QString>("current");   // the current row then
        QTest::newRow("last") << "last" << "last" << 2500 << "U2500";
        QTest::newRow("change of order") << "index:UNITNAME" << "index:UNITNAME" << 2500 << "U0006";
        QTest::newRow("locate beyond") << "locate:U1500" << "locate:U1500" << 2500 << "U1500";
        QTest::newRow("append") << "append" << "append" << 2501 << "";
        // The cursor is on row 6, so 994 further is row 1000, the last one fetched. The next move
        // needs a single packet, which has to start at U1001 although the cancelled fetch had
        // already read some of the following rows.
        QTest::newRow("next packet") << "last" << "moveby:994 next" << 2000 << "U1001";
        QTest::newRow("close and open") << "last" << "close open last" << 2500 << "U2500";
    }
    void cancelledFetch()
    {
        QFETCH(QString, cancelled);
        QFETCH(QString, then);
        add2500Units();
        auto c = units(1000);
        ClientDataSet &d = c->cds;
        d.open();
        run(d, QStringLiteral("moveby:5"));
        int asked = 0, finished = 0, outOfRange = 0;
        bool goOn = false;
        // The return value decides whether the fetch goes on; goOn starts false, so the first
        // question cancels it. Calls with done set are counted apart. A rowsRead outside 1 to 1500
        // counts as an error, 1500 being what is left after the first packet.
        d.OnFetchProgress = [&](int rowsRead, bool done) {
            outOfRange += rowsRead <= 0 || rowsRead > 1500;
            (done ? finished : asked)++;
            return goOn;
        };
        const QStringList before = ids(d);
        bool aborted = false;
        try {
            run(d, cancelled);
        } catch (const Abort &) {
            aborted = true;
        }
        QVERIFY(aborted);
        QCOMPARE(asked, 1);
        // The closing call comes after a cancel as well. A handler that shows a progress window
        // can depend on it to take the window down.
        QCOMPARE(finished, 1);
        QCOMPARE(outOfRange, 0);
        QCOMPARE(ids(d), before);
        QCOMPARE(currentId(d), QStringLiteral("U0006"));
        QCOMPARE(d.indexFieldNames(), QString());
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(d.changeCount(), 0);
        QVERIFY(!d.allFetched());

        // From here the same handler lets the fetch run. The rows the cancelled one had read must
        // now turn up exactly once.
        goOn = true;
        run(d, then);
        QTEST(d.recordCount(), "count");
        QTEST(currentId(d), "current");
        QStringList all = ids(d);
        // Removes the blank id of the appended row, which is not one of the stored units.
        all.removeAll(QString());
        const QSet<QString> distinct(all.begin(), all.end());
        // The set drops repeated ids, so a smaller size means that a row came in twice. The loop
        // below finds lost rows, looking for each id from U0001 up to the number of stored rows on
        // hand.
        QCOMPARE(distinct.size(), all.size());
        const int stored = qMin(d.recordCount(), 2500);
        for (int i = 1; i <= stored; ++i)
            QVERIFY2(distinct.contains(QStringLiteral("U%1").arg(i, 4, 10, QLatin1Char('0'))), qPrintable(QString::number(i)));
    }

    // A sort of many rows runs in steps, asking the progress handler between them: the order
    // it gives is the one the plain sort gives, and a cancel at any step leaves rows, order and
    // position as they were.
    void sortInSteps_data()
    {
        QTest::addColumn<int>("cancelAt"); // the step whose answer is No; 0: none
        QTest::newRow("run through") << 0;
        QTest::newRow("cancel in the chunk sorts") << 2;
        QTest::newRow("cancel in the merges") << 5;
    }
    void sortInSteps()
    {
        QFETCH(int, cancelAt);
        // 21,952 units whose names repeat (ties keep the fetch order).
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) "
                                "with recursive r (i) as (select 1 from rdb$database union all "
                                "select i + 1 from r where i < 28) "
                                "select 'U' || lpad(cast(a.i * 10000 + b.i * 100 + c.i as varchar(8)), 8, '0'), "
                                "'N' || cast(mod(a.i * 7919 + b.i * 104729 + c.i * 13, 5000) as varchar(6)) "
                                "from r a cross join r b cross join r c"));
        // No progress handler is set on this dataset, so its order serves as the reference for the
        // sort that asks between its steps.
        auto plain = units();
        plain->cds.open();
        plain->cds.setIndexFieldNames(QStringLiteral("UNITNAME"));
        const QStringList expected = ids(plain->cds);
        QCOMPARE(expected.size(), 21952);

        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        run(d, QStringLiteral("moveby:7"));
        const QStringList before = ids(d);
        int steps = 0, finished = 0;
        d.OnFetchProgress = [&](int rowsRead, bool done) {
            if (done) {
                ++finished;
                return true;
            }
            // An answer of false cancels the sort. A wrong row count gives false as well, so it
            // shows up as an abort nobody expected. The step counter starts at 1, so a cancelAt of
            // 0 is never met and the sort runs through.
            return rowsRead == 21952 && ++steps != cancelAt;
        };
        bool aborted = false;
        try {
            d.setIndexFieldNames(QStringLiteral("UNITNAME"));
        } catch (const Abort &) {
            aborted = true;
        }
        QCOMPARE(finished, 1);
        QCOMPARE(aborted, cancelAt > 0);
        if (aborted) {
            QCOMPARE(steps, cancelAt);
            QCOMPARE(ids(d), before);
            QCOMPARE(d.indexFieldNames(), QString());
            // The cursor had moved 7 rows on from the first, so the cancelled sort has to leave it
            // on record 8.
            QCOMPARE(d.recNo(), 8);
            d.OnFetchProgress = nullptr;
            d.setIndexFieldNames(QStringLiteral("UNITNAME"));
        } else {
            // More than four steps are needed for the case that cancels at step 5 to have a step
            // to cancel.
            QVERIFY(steps > 4); // the chunks and the merge passes
        }
        QCOMPARE(ids(d), expected);
        QCOMPARE(d.valueAt(d.recNo() - 1, 0).toString(), before.at(7)); // the current row kept
    }

    // ------------------------------------------------------------ change log and apply

    void applyWritesTheLog()
    {
        SqlQuery seed(*conn);
        seed.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, SAFE_DAY) values (:A, :B, :C, :D)"));
        // Binds new values to one prepared insert and runs it again. An invalid QVariant stores a
        // null, as for P2, which has nothing but its key.
        const auto add = [&](const char *id, const QVariant &name, const QVariant &cost, const QVariant &days) {
            seed.setParam(QStringLiteral("A"), QString::fromLatin1(id));
            seed.setParam(QStringLiteral("B"), name);
            seed.setParam(QStringLiteral("C"), cost);
            seed.setParam(QStringLiteral("D"), days);
            seed.exec();
        };
        add("P1", QStringLiteral("茶葉"), 12.5, 3);
        add("P2", QVariant(), QVariant(), QVariant());
        add("P3", QStringLiteral("刪除"), 0.1, 7);
        add("P5", QStringLiteral("x"), 1.0 / 3.0, 0);

        Chain c(conn.get(), QStringLiteral("select PROD_ID, PROD_NAME, STD_COST, SAFE_DAY from PRODUCT order by PROD_ID"));
        ClientDataSet &d = c.cds;
        d.addField(QStringLiteral("PROD_ID"), FieldKind::Text, 20, QStringLiteral("貨號"), true);
        d.addField(QStringLiteral("PROD_NAME"), FieldKind::Text, 50, QStringLiteral("品名"));
        d.addField(QStringLiteral("STD_COST"), FieldKind::Float, 0, QStringLiteral("標準成本"));
        d.addField(QStringLiteral("SAFE_DAY"), FieldKind::Integer, 0, QStringLiteral("安全天數"));
        // LABEL is a field of the dataset but not a column of the statement, so an apply that
        // tried to write it would fail on an unknown column.
        d.addCalculatedField(QStringLiteral("LABEL"), FieldKind::Text, 80); // never written
        d.OnCalcFields = [](ClientDataSet &ds) {
            ds.fieldByName(QStringLiteral("LABEL"))->setValue(ds.fieldByName(QStringLiteral("PROD_ID"))->asString() + u'*');
        };
        d.open();
        const auto field = [&](const char *n) { return d.fieldByName(QString::fromLatin1(n)); };

        QVERIFY(d.locate(QStringLiteral("PROD_ID"), QStringLiteral("P1")));
        d.edit();
        field("PROD_NAME")->setValue(QString());
        // Gives 0.30000000000000004, not 0.3. Written as text with the usual 15 digits it would be
        // stored as another number, and a later search for the row by this original value would
        // miss it.
        field("STD_COST")->setValue(0.1 + 0.2);
        d.post();
        QVERIFY(d.locate(QStringLiteral("PROD_ID"), QStringLiteral("P2"))); // every original null
        d.edit();
        field("PROD_NAME")->setValue(QStringLiteral("一丁 ABC"));
        // Zero is a value and must be stored as 0, while the STD_COST of the same row stays null.
        // An apply that took zero for empty would fail the comparison of P2.
        field("SAFE_DAY")->setValue(0);
        d.post();
        QVERIFY(d.locate(QStringLiteral("PROD_ID"), QStringLiteral("P3"))); // found by an inexact float
        d.deleteRecord();
        QVERIFY(d.locate(QStringLiteral("PROD_ID"), QStringLiteral("P5")));
        d.edit();
        field("SAFE_DAY")->setValue(9);
        d.post();
        d.append();
        field("PROD_ID")->setValue(QStringLiteral("P4"));
        field("PROD_NAME")->setValue(QStringLiteral("乙"));
        field("STD_COST")->setValue(-1.005);
        d.post();
        // One for each row touched: P1, P2 and P5 changed, P3 deleted, P4 added.
        QCOMPARE(d.changeCount(), 5);
        QCOMPARE(otherSees(QStringLiteral("select count(*) from PRODUCT"))[0][0].toInt(), 4); // the log only

        QCOMPARE(d.applyUpdates(0), 0);
        QCOMPARE(d.changeCount(), 0);
        const Rows rows = otherSees(QStringLiteral(
            "select PROD_ID, PROD_NAME, octet_length(PROD_NAME), STD_COST, SAFE_DAY from PRODUCT order by PROD_ID"));
        // P3 is gone and P4 is there, with SAFE_DAY null because it was never set. The third
        // column is the byte length of the name: 一丁 ABC has 2 + 2 + 1 + 3 = 8.
        const Rows expected{
            {u"P1"_qs, QVariant(), QVariant(), 0.1 + 0.2, 3},
            {u"P2"_qs, u"一丁 ABC"_qs, 8, QVariant(), 0},
            {u"P4"_qs, u"乙"_qs, 2, -1.005, QVariant()},
            {u"P5"_qs, u"x"_qs, 1, 1.0 / 3.0, 9},
        };
        QCOMPARE(rows.size(), expected.size());
        for (qsizetype r = 0; r < rows.size(); ++r)
            for (qsizetype i = 0; i < 5; ++i) {
                const QVariant &got = rows[r][i], &want = expected[r][i];
                // Checked before the values, because a null column would otherwise read as 0 or as
                // empty text and could match by accident.
                QVERIFY2(got.isNull() == want.isNull(), qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(i)));
                if (want.isNull())
                    continue;
                if (want.typeId() == QMetaType::Double)
                    QCOMPARE(got.toDouble(), want.toDouble()); // exact: no decimal round trip
                else
                    QCOMPARE(got.toString(), want.toString());
            }

        // The applied values are the new originals: a second change of the same row finds it.
        QVERIFY(d.locate(QStringLiteral("PROD_ID"), QStringLiteral("P1")));
        // After an apply, oldValue() is the value just written and not the one first read. Had it
        // stayed at 12.5, the next update would look for a row that no longer exists in that form
        // and be refused as another user's change.
        QCOMPARE(field("STD_COST")->oldValue().toDouble(), 0.1 + 0.2);
        d.edit();
        field("SAFE_DAY")->setValue(4);
        d.post();
        d.applyUpdates(0);
        QCOMPARE(otherSees(QStringLiteral("select SAFE_DAY from PRODUCT where PROD_ID = 'P1'"))[0][0].toInt(), 4);
    }

    // An update sets only the changed columns: a column the table computes itself is read
    // but never written.
    void updateSetsOnlyChangedColumns()
    {
        db->exec(QStringLiteral("alter table PROD_UNIT add MARKED computed by (UNITNAME || '*')"));
        // Connects anew after the table has been altered, so the connection under test starts with
        // the computed column in place.
        conn = db->connected();
        addUnit(QStringLiteral("U1"), QStringLiteral("box"));
        addUnit(QStringLiteral("U2"), QStringLiteral("bag"));
        Chain c(conn.get(), QStringLiteral("select UNIT_ID, UNITNAME, MARKED from PROD_UNIT order by UNIT_ID"));
        ClientDataSet &d = c.cds;
        d.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10);
        d.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10);
        // One byte wider than UNITNAME, for the star the table adds.
        d.addField(QStringLiteral("MARKED"), FieldKind::Text, 11);
        d.open();
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("盒"));
        d.post();
        d.next();
        d.deleteRecord();
        d.applyUpdates(0);
        const Rows rows = otherSees(QStringLiteral("select UNIT_ID, UNITNAME, MARKED from PROD_UNIT"));
        // MARKED reads 盒* although the dataset never set it: the server worked it out from the new
        // name. Naming that column in the update would be an error, as a computed column cannot be
        // written. The deleted U2 is gone.
        QCOMPARE(rows, (Rows{{u"U1"_qs, u"盒"_qs, u"盒*"_qs}}));
    }

    // A row another user changed (or deleted) since it was read is not overwritten; the change
    // stays pending until it can be applied or is cancelled.
    void changedByAnotherUser_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<bool>("cancelling");
        QTest::newRow("update, apply again") << false << false;
        QTest::newRow("update, cancel") << false << true;
        QTest::newRow("delete, apply again") << true << false;
        QTest::newRow("delete, cancel") << true << true;
    }
    void changedByAnotherUser()
    {
        QFETCH(bool, deleting);
        QFETCH(bool, cancelling);
        addUnit(QStringLiteral("U1"), QStringLiteral("box"));
        addUnit(QStringLiteral("U2"), QStringLiteral("bottle"));
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        if (deleting) {
            d.deleteRecord();
        } else {
            d.edit();
            d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("盒"));
            d.post();
        }
        // The dataset read "box". With "bag" in the table, the values it read no longer match the
        // row, and the apply notices this by comparing them.
        otherChanges(QStringLiteral("update PROD_UNIT set UNITNAME = 'bag' where UNIT_ID = 'U1'"));

        QCOMPARE(errorOf([&] { d.applyUpdates(0); }), u"這筆資料已被其他使用者修改或刪除。"_qs);
        const QString table = QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID");
        QCOMPARE(otherSees(table), (Rows{{u"U1"_qs, u"bag"_qs}, {u"U2"_qs, u"bottle"_qs}}));
        QCOMPARE(d.changeCount(), 1);
        QCOMPARE(ids(d), (deleting ? QStringList{"U2"} : QStringList{"U1", "U2"}));
        if (!deleting)
            QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"盒"_qs);

        if (cancelling) {
            d.cancelUpdates();
            QCOMPARE(d.changeCount(), 0);
            QCOMPARE(ids(d), (QStringList{"U1", "U2"}));
            // Cancelling brings back what the dataset had read, "box", and not what the table
            // holds now. Seeing the other user's "bag" takes a refresh.
            QCOMPARE(d.valueAt(0, 1).toString(), u"box"_qs);
            QCOMPARE(otherSees(table)[0][1].toString(), u"bag"_qs);
        } else {
            // Puts the table back to the value the dataset had read. The pending change finds its
            // row again and goes through, with nothing in the dataset touched in between.
            otherChanges(QStringLiteral("update PROD_UNIT set UNITNAME = 'box' where UNIT_ID = 'U1'"));
            QCOMPARE(d.applyUpdates(0), 0);
            QCOMPARE(d.changeCount(), 0);
            const Rows after = deleting ? Rows{{u"U2"_qs, u"bottle"_qs}}
                                        : Rows{{u"U1"_qs, u"盒"_qs}, {u"U2"_qs, u"bottle"_qs}};
            QCOMPARE(otherSees(table), after);
        }
    }

    // A change that fails in the middle of the log undoes the ones before it.
    void failedApplyWritesNothing_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("row changed by another user") << "conflict";
        QTest::newRow("duplicate key from the server") << "duplicate";
    }
    void failedApplyWritesNothing()
    {
        QFETCH(QString, failure);
        addUnit(QStringLiteral("U1"), QStringLiteral("box"));
        addUnit(QStringLiteral("U2"), QStringLiteral("bottle"));
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        // Makes two changes that could be stored by themselves or meet the conflict: a new U8 and
        // a new name for U2. The next line adds the third, whose id U1 already exists in the
        // duplicate case.
        run(d, QStringLiteral("append set:UNIT_ID=U8 post locate:U2 edit set:UNITNAME=can post"));
        run(d, QStringLiteral("append set:UNIT_ID=%1 post").arg(failure == u"duplicate" ? u"U1" : u"U9"));
        if (failure == u"conflict")
            otherChanges(QStringLiteral("update PROD_UNIT set UNITNAME = 'jar' where UNIT_ID = 'U2'"));
        // Taken after the other user's change, so the comparison looks just for traces of the
        // failed apply. A U8 left behind would show as a third row.
        const Rows before = otherSees(QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID"));

        const QString message = errorOf([&] { d.applyUpdates(0); });
        QVERIFY(message != u"<no error>");
        if (failure == u"conflict")
            QCOMPARE(message, u"這筆資料已被其他使用者修改或刪除。"_qs);
        QCOMPARE(otherSees(QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT order by UNIT_ID")), before);
        QCOMPARE(before.size(), 2);
        QCOMPARE(d.changeCount(), 3);
    }

    void refresh_data()
    {
        QTest::addColumn<int>("packetRecords");
        QTest::newRow("all rows") << -1;
        QTest::newRow("packets of 2") << 2;
    }
    void refresh()
    {
        QFETCH(int, packetRecords);
        addUnits(5);
        auto c = units(packetRecords);
        ClientDataSet &d = c->cds;
        d.open();
        QVERIFY(d.locate(QStringLiteral("UNIT_ID"), QStringLiteral("U4")));

        // Pending changes first have to be applied.
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("mine"));
        QCOMPARE(errorOf([&] { d.refresh(); }), u"Must apply updates before refreshing data"_qs);
        QCOMPARE(d.changeCount(), 1); // the browse-mode check posted it
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"mine"_qs);
        d.applyUpdates(0);

        // Rows added by others before the current one: the current row stays current.
        otherChanges(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U0', 'new')"));
        // As text U10 sorts between U1 and U2, so with U0 two rows now come before the current one
        // and its old record number points at another row.
        otherChanges(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U10', 'new')"));
        otherChanges(QStringLiteral("update PROD_UNIT set UNITNAME = 'theirs' where UNIT_ID = 'U2'"));
        // U4 is now the sixth row. With packets of 2 the refresh has to read beyond the first
        // packet to find it again.
        d.refresh();
        QCOMPARE(currentId(d), u"U4"_qs);
        QCOMPARE(d.fieldByName(QStringLiteral("UNITNAME"))->asString(), u"mine"_qs);
        QVERIFY(!d.bof() && !d.eof());
        d.last();
        QCOMPARE(ids(d), (QStringList{"U0", "U1", "U10", "U2", "U3", "U4", "U5"}));
        QCOMPARE(d.valueAt(3, 1).toString(), u"theirs"_qs);
    }

    // A refresh whose statement fails leaves an empty list that its controls show, and a later
    // refresh that succeeds brings the rows back.
    void refreshFailure()
    {
        addUnits(3);
        auto c = units(2);
        ClientDataSet &d = c->cds;
        DataSource source(&d);
        RecordingLink link;
        link.setDataSource(&source);
        d.open();
        d.next();
        const QString good = c->sql.commandText;
        // Set on the client dataset, not on the statement component, so the failing text travels
        // down the chain with the refresh. The good text was copied from the statement beforehand.
        d.commandText = QStringLiteral("select UNIT_ID, UNITNAME from NO_SUCH_TABLE");
        link.log.clear();
        QVERIFY(!errorOf([&] { d.refresh(); }).isEmpty());
        // Exactly one notification although the refresh failed. Without it a grid would go on
        // showing rows that no longer exist.
        QCOMPARE(link.log, QStringList{"dataSetChanged"});
        QVERIFY(d.active());
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(d.recordCount(), 0);
        QVERIFY(d.bof() && d.eof());
        d.next(); // moves on an empty list are harmless
        d.commandText = good;
        d.refresh();
        d.last();
        QCOMPARE(ids(d), (QStringList{"U1", "U2", "U3"}));
    }

    // A new row with every field empty is stored with the table's defaults (no column list).
    void applyRowWithEveryFieldEmpty()
    {
        // Neither field is marked as required, so the empty row passes the post and gets as far as
        // the apply.
        Chain c(conn.get(), QStringLiteral("select PROD_ID, SAL_BARCODE from PROD_SALE"));
        c.cds.addField(QStringLiteral("PROD_ID"), FieldKind::Text, 20);
        c.cds.addField(QStringLiteral("SAL_BARCODE"), FieldKind::Text, 20);
        c.cds.open();
        c.cds.append();
        c.cds.post();
        c.cds.applyUpdates(0);
        QCOMPARE(c.cds.changeCount(), 0);
        QCOMPARE(otherSees(QStringLiteral("select count(*) from PROD_SALE where PROD_ID is null")).value(0).value(0).toInt(), 1);
    }

    // ------------------------------------------------------------ order and locate

    void order_data()
    {
        QTest::addColumn<QString>("before"); // field names in force first
        // Null and empty differ here: a null string means the setter is not called at all, while
        // an empty one is passed on and asks for the fetch order.
        QTest::addColumn<QString>("fieldNames"); // set after the index name, when not null
        QTest::addColumn<QString>("indexName");
        QTest::addColumn<QStringList>("order");
        const QStringList fetch{"U1", "U2", "U3", "U4", "U5", "U6", "U7"};
        // Nulls first, ASCII by byte (case-sensitive), Chinese by Big5 code, ties in fetch order.
        const QStringList byName{"U3", "U4", "U5", "U2", "U7", "U6", "U1"};
        QTest::newRow("one field") << "UNIT_ID" << "UNITNAME" << QString() << byName;
        QTest::newRow("two fields") << "UNIT_ID" << "UNITNAME;UNIT_ID" << QString() << byName;
        // Names run downwards, so the null comes last. The two rows named 一 still come as U2, U7,
        // because only the first key field is reversed.
        QTest::newRow("descending first field") << "UNIT_ID" << QString() << "NameDesc"
                                                << QStringList{"U1", "U6", "U2", "U7", "U5", "U4", "U3"};
        QTest::newRow("descending second field") << "UNIT_ID" << QString() << "NameThenIdDesc"
                                                 << QStringList{"U3", "U4", "U5", "U7", "U2", "U6", "U1"};
        QTest::newRow("descending only field") << "UNIT_ID" << QString() << "IdDesc"
                                               << QStringList{"U7", "U6", "U5", "U4", "U3", "U2", "U1"};
        QTest::newRow("field names replace an index") << "" << "UNITNAME" << "IdDesc" << byName;
        QTest::newRow("no field names: fetch order") << "" << "" << "IdDesc" << fetch;
        // Setting an empty index name also clears the field names that were in force, so the rows
        // return to fetch order and do not stay sorted by UNITNAME.
        QTest::newRow("no index name: fetch order") << "UNITNAME" << QString() << "" << fetch;
    }
    void order()
    {
        QFETCH(QString, before);
        QFETCH(QString, fieldNames);
        QFETCH(QString, indexName);
        QFETCH(QStringList, order);
        addOrderFixture();
        // Packets of 3 leave four of the seven rows unfetched at the open. The full lists expected
        // here show that setting an order brings in the rest.
        auto c = units(3);
        ClientDataSet &d = c->cds;
        addIndexDefs(d);
        DataSource source(&d);
        RecordingLink link;
        link.setDataSource(&source);
        d.open();
        d.setIndexFieldNames(before);
        QVERIFY(d.locate(QStringLiteral("UNIT_ID"), QStringLiteral("U6")));
        link.log.clear();
        if (!indexName.isNull())
            d.setIndexName(indexName);
        if (!fieldNames.isNull())
            d.setIndexFieldNames(fieldNames);
        QCOMPARE(ids(d), order);
        QCOMPARE(currentId(d), u"U6"_qs);
        // The row keeps being current while its number changes with the order: U6 is sixth by id
        // and by name, and second under NameDesc.
        QCOMPARE(d.recNo(), order.indexOf(u"U6"_qs) + 1);
        QVERIFY(link.log.contains(u"dataSetChanged"_qs));
        // Only the order set last is in force.
        QCOMPARE(d.indexFieldNames(), fieldNames.isNull() ? QString() : fieldNames);
        QCOMPARE(d.indexName(), fieldNames.isNull() ? indexName : QString());
    }

    // Keys alike in their first bytes and differing only further on or in length, both ways.
    void orderOfKeysAlikeInTheirFirstBytes()
    {
        addUnit(QStringLiteral("U1"), QStringLiteral("一一一一丁")); // A440 x4 A442: differs in byte 9
        addUnit(QStringLiteral("U2"), QStringLiteral("一一一"));
        addUnit(QStringLiteral("U3"), QStringLiteral("一一一一乙")); // A440 x4 A441
        addUnit(QStringLiteral("U4"), QStringLiteral("一一一一"));   // 8 bytes, a prefix of the others
        addUnit(QStringLiteral("U5"), QStringLiteral("一一一一一"));
        auto c = units();
        ClientDataSet &d = c->cds;
        addIndexDefs(d);
        d.open();
        d.setIndexFieldNames(QStringLiteral("UNITNAME"));
        // A key sorts before longer ones that begin with it, so U2 with 6 bytes comes first and U4
        // with 8 next. The other three are told apart by their fifth character: A440, A441, A442
        // give U5, U3, U1.
        QCOMPARE(ids(d), (QStringList{"U2", "U4", "U5", "U3", "U1"}));
        d.setIndexName(QStringLiteral("NameDesc"));
        QCOMPARE(ids(d), (QStringList{"U1", "U3", "U5", "U4", "U2"}));
    }

    // One order however rows get their places: an index set on the rows on hand (the sort), rows
    // posted one by one under the index, rows fetched in packets of two and merged in, and the
    // row a locate finds first among equal keys. Rows are given in fetch order; `order` lists
    // their fetch positions (from 1) as the index sorts them.
    void oneOrderEverywhere_data()
    {
        QTest::addColumn<QString>("fields");     // the index fields, of T_ORDER (T text, N integer, F double, B bigint)
        QTest::addColumn<QString>("descending"); // the descending ones among them
        QTest::addColumn<Rows>("rows");          // the key values of each row
        QTest::addColumn<QList<int>>("order");
        const QVariant null;
        // Nulls first; ASCII by byte, so case-sensitive; Chinese by Big5 code, not by Unicode:
        // 十 is A451 (U+5341), 丈 A456 (U+4E08).
        QTest::newRow("text") << "T" << "" << Rows{{"b"}, {null}, {"B"}, {"丈"}, {"十"}, {"a"}, {"1"}, {"a"}}
                              << QList<int>{2, 7, 3, 6, 8, 1, 5, 4};
        QTest::newRow("text descending: nulls last, ties in fetch order")
            << "T" << "T" << Rows{{"b"}, {null}, {"B"}, {"丈"}, {"十"}, {"a"}, {"1"}, {"a"}}
            << QList<int>{4, 5, 1, 6, 8, 3, 7, 2};
        QTest::newRow("digits as text by byte") << "T" << "" << Rows{{"9"}, {"10"}, {"2"}, {null}, {"-1"}}
                                                << QList<int>{4, 5, 2, 3, 1};
        QTest::newRow("integers by value") << "N" << "" << Rows{{9}, {10}, {2}, {null}, {-1}, {2}}
                                           << QList<int>{4, 5, 3, 6, 1, 2};
        QTest::newRow("doubles by value") << "F" << "" << Rows{{0.5}, {1e300}, {null}, {-1e300}, {0.25}, {0.5}}
                                          << QList<int>{3, 4, 5, 1, 6, 2};
        // Apart only beyond a double's 53 bits.
        QTest::newRow("large integers whole")
            << "B" << "B"
            << Rows{{qint64(9007199254740992)}, {qint64(9007199254740993)}, {std::numeric_limits<qint64>::min()}, {null}}
            << QList<int>{2, 1, 3, 4};
        QTest::newRow("text alike in its first 8 bytes")
            << "T" << "" << Rows{{"一一一一丁"}, {"一一一"}, {"一一一一乙"}, {"一一一一"}, {"一一一一一"}}
            << QList<int>{2, 4, 5, 3, 1};
        // Among the rows with "a" the numbers run 3, 1, null: a null comes first in a rising field
        // and last in a falling one. The two rows "b", 2 are equal in both fields and keep their
        // fetch order.
        QTest::newRow("two fields, the second descending")
            << "T;N" << "N" << Rows{{"a", 1}, {"b", 2}, {"a", 3}, {"a", null}, {"b", 2}, {null, 5}}
            << QList<int>{6, 3, 1, 4, 2, 5};
        QTest::newRow("two fields, the first descending")
            << "N;T" << "N" << Rows{{1, "a"}, {2, "b"}, {1, null}, {2, "B"}, {null, "a"}}
            << QList<int>{4, 2, 3, 1, 5};
    }
    void oneOrderEverywhere()
    {
        QFETCH(QString, fields);
        QFETCH(QString, descending);
        QFETCH(Rows, rows);
        QFETCH(QList<int>, order);
        const QStringList keys = fields.split(u';');
        // One table with a column for each kind of key. A data row fills the columns named in its
        // fields, and the others stay null.
        db->exec(QStringLiteral("create table T_ORDER (ID integer, T varchar(20), N integer, F double precision, "
                                "B bigint)"));
        SqlQuery insert(*conn);
        // Room for one or two key fields. A data row with three would need another placeholder
        // here, as the loop below binds one parameter for each key.
        insert.setSql(QStringLiteral("insert into T_ORDER (ID, %1) values (:ID, :K0%2)")
                          .arg(keys.join(u", "), keys.size() > 1 ? u", :K1"_qs : QString()));
        for (qsizetype r = 0; r < rows.size(); ++r) {
            insert.setParam(QStringLiteral("ID"), int(r + 1));
            for (qsizetype k = 0; k < keys.size(); ++k)
                insert.setParam(QStringLiteral("K%1").arg(k), rows[r][k]);
            insert.exec();
        }
        const auto chain = [&](const QString &where, int packetRecords) {
            auto c = std::make_unique<Chain>(
                conn.get(), QStringLiteral("select ID, T, N, F, B from T_ORDER %1 order by ID").arg(where));
            ClientDataSet &d = c->cds;
            d.addField(QStringLiteral("ID"), FieldKind::Integer);
            d.addField(QStringLiteral("T"), FieldKind::Text, 20);
            d.addField(QStringLiteral("N"), FieldKind::Integer);
            d.addField(QStringLiteral("F"), FieldKind::Float);
            d.addField(QStringLiteral("B"), FieldKind::LargeInt);
            d.indexDefs() << IndexDef{QStringLiteral("ByKeys"), keys, descending.split(u';', Qt::SkipEmptyParts)};
            d.packetRecords = packetRecords;
            return c;
        };
        const auto positions = [](ClientDataSet &d) {
            QList<int> out;
            for (int r = 0; r < d.recordCount(); ++r)
                out << d.valueAt(r, 0).toInt();
            return out;
        };

        auto sorted = chain(QString(), -1);
        sorted->cds.open();
        sorted->cds.setIndexName(QStringLiteral("ByKeys"));
        QCOMPARE(positions(sorted->cds), order);

        // No row has a negative ID, so this dataset opens empty, and what it then holds came in by
        // posts alone. Nothing is applied, so the table keeps its rows for the third part.
        auto posted = chain(QStringLiteral("where ID < 0"), -1);
        ClientDataSet &p = posted->cds;
        p.open();
        p.setIndexName(QStringLiteral("ByKeys"));
        for (qsizetype r = 0; r < rows.size(); ++r) {
            p.append();
            p.fieldByName(QStringLiteral("ID"))->setValue(int(r + 1));
            for (qsizetype k = 0; k < keys.size(); ++k)
                p.fieldByName(keys[k])->setValue(rows[r][k]);
            p.post();
        }
        QCOMPARE(positions(p), order);

        auto packets = chain(QString(), 2);
        ClientDataSet &m = packets->cds;
        // Set before the open, so rows are already put in order when the first packet arrives. Set
        // afterwards, it would fetch everything at once and no packet would have to be merged in.
        m.setIndexName(QStringLiteral("ByKeys"));
        m.open();
        QCOMPARE(m.recordCount(), 2);
        m.fetchAll();
        QCOMPARE(positions(m), order);

        // A locate of each row's keys finds the first row of those keys in the order.
        for (qsizetype r = 0; r < rows.size(); ++r) {
            // Works out the expected row without the dataset: it walks the expected order and
            // takes the first position whose key values equal those of row r. Positions count from
            // 1, hence the - 1.
            int first = 0;
            for (const int candidate : order)
                if (rows[candidate - 1] == rows[r]) {
                    first = candidate;
                    break;
                }
            QVERIFY(m.locate(fields, rows[r]));
            QCOMPARE(m.fieldByName(QStringLiteral("ID"))->asInteger(), first);
        }
    }

    void postedRowMovesToItsPlace()
    {
        addOrderFixture();
        auto c = units();
        ClientDataSet &d = c->cds;
        d.open();
        d.setIndexFieldNames(QStringLiteral("UNITNAME"));
        QVERIFY(d.locate(QStringLiteral("UNIT_ID"), QStringLiteral("U4")));
        d.edit();
        d.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("丙")); // A4FE: after 丁
        QCOMPARE(d.recNo(), 2); // in place while editing
        d.post();
        // 丙 has the code A4FE, above 丁 with A442, so U4 goes from second place to the end. The row
        // moves at the post and not while it is edited, so it does not jump away under the user's
        // typing.
        QCOMPARE(ids(d), (QStringList{"U3", "U5", "U2", "U7", "U6", "U1", "U4"}));
        QCOMPARE(currentId(d), u"U4"_qs);
        QCOMPARE(d.recNo(), 7);
        QVERIFY(!d.bof() && !d.eof());

        // The new row has the same key as U2 and U7 and goes after both, the place a sort that
        // keeps ties in fetch order would give it.
        run(d, QStringLiteral("append set:UNIT_ID=U8 set:UNITNAME=一 post")); // after the equal keys
        QCOMPARE(ids(d), (QStringList{"U3", "U5", "U2", "U7", "U8", "U6", "U1", "U4"}));
        QCOMPARE(currentId(d), u"U8"_qs);
        // The name is left null, so the row joins U3 at the front and, as the later one, comes
        // second.
        run(d, QStringLiteral("insert set:UNIT_ID=U9 post")); // null name
        QCOMPARE(ids(d), (QStringList{"U3", "U9", "U5", "U2", "U7", "U8", "U6", "U1", "U4"}));
        QCOMPARE(d.recNo(), 2);
    }

    void locate_data()
    {
        QTest::addColumn<QString>("indexName");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("found"); // empty: not found
        const QString name = QStringLiteral("UNITNAME");
        QTest::newRow("exact") << "" << name << QVariantList{"a"} << 0 << "U5";
        QTest::newRow("exact, other case") << "" << name << QVariantList{"A"} << 0 << "";
        QTest::newRow("case-insensitive") << "" << name << QVariantList{"A"} << int(LocateCaseInsensitive) << "U5";
        QTest::newRow("prefix without partial") << "" << "UNIT_ID" << QVariantList{"U"} << 0 << "";
        QTest::newRow("partial") << "" << "UNIT_ID" << QVariantList{"U"} << int(LocatePartialKey) << "U1";
        // The options are the same as in the row above and the index decides: every id begins with
        // U, and under IdDesc the first of them is U7.
        QTest::newRow("partial, first in order") << "IdDesc" << "UNIT_ID" << QVariantList{"U"} << int(LocatePartialKey)
                                                 << "U7";
        QTest::newRow("partial chinese") << "NameThenIdDesc" << name << QVariantList{"一"} << int(LocatePartialKey)
                                         << "U7";
        QTest::newRow("partial and case-insensitive")
            << "" << name << QVariantList{"z"} << int(LocatePartialKey | LocateCaseInsensitive) << "U4";
        // A partial key matches when the stored value begins with it. The stored 一 is shorter than
        // the key, so it does not match, although the key begins with the value.
        QTest::newRow("partial, longer than the value") << "" << name << QVariantList{"一一"} << int(LocatePartialKey)
                                                        << "";
        QTest::newRow("two fields") << "" << "UNITNAME;UNIT_ID" << QVariantList{"一", "U7"} << 0 << "U7";
        QTest::newRow("null") << "" << name << QVariantList{QVariant()} << 0 << "U3";
        QTest::newRow("not found") << "" << name << QVariantList{"none"} << int(LocateCaseInsensitive) << "";
    }
    void locate()
    {
        QFETCH(QString, indexName);
        QFETCH(QString, fields);
        QFETCH(QVariantList, values);
        QFETCH(int, options);
        QFETCH(QString, found);
        addOrderFixture();
        auto c = units();
        ClientDataSet &d = c->cds;
        addIndexDefs(d);
        d.open();
        if (!indexName.isEmpty())
            d.setIndexName(indexName);
        // Starts from U4 and not from the first row. The search must therefore also find rows
        // before the current one, such as U1, and a failed one must leave the cursor on U4.
        QVERIFY(d.locate(QStringLiteral("UNIT_ID"), QStringLiteral("U4")));
        const int recNo = d.recNo();
        QCOMPARE(d.locate(fields, values, LocateOptions::fromInt(options)), !found.isEmpty());
        QCOMPARE(currentId(d), found.isEmpty() ? u"U4"_qs : found);
        if (found.isEmpty())
            QCOMPARE(d.recNo(), recNo);
    }

    // ------------------------------------------------------------ aggregates and formats

    void aggregates()
    {
        Chain c(conn.get(), QStringLiteral("select PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C from PD_BOM "
                                           "where PROD_ID = :PROD_ID order by DE_PRODID"));
        ClientDataSet &d = c.cds;
        d.addField(QStringLiteral("PROD_ID"), FieldKind::Text, 20);
        d.addField(QStringLiteral("DE_PRODID"), FieldKind::Text, 20);
        d.addField(QStringLiteral("DE_QTY"), FieldKind::Float);
        d.addField(QStringLiteral("DE_COST"), FieldKind::Float);
        d.addField(QStringLiteral("DIV_C"), FieldKind::Float);
        d.addAggregate(QStringLiteral("totalamt"), QStringLiteral("SUM(DE_QTY*DE_COST/DIV_C)"), QStringLiteral("#0.00"));
        // Written in lower case on purpose of the check: the aggregate finds the field DE_QTY all
        // the same.
        d.addAggregate(QStringLiteral("totalqty"), QStringLiteral("sum(de_qty)"));
        d.setParam(QStringLiteral("PROD_ID"), QStringLiteral("A"));

        // No rows: null, shown as empty text.
        d.open();
        // The sum of no rows is null and not 0, and its text is empty, not "0.00", although a
        // format is set.
        QVERIFY(d.aggregateValue(QStringLiteral("totalamt")).isNull());
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), QString());
        QVERIFY(d.aggregateValue(QStringLiteral("totalqty")).isNull());
        d.close();

        SqlQuery seed(*conn);
        seed.setSql(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C) values "
                                   "('A', :ID, :Q, :C, :D)"));
        const auto line = [&](const char *id, const QVariant &q, const QVariant &cost, const QVariant &div) {
            seed.setParam(QStringLiteral("ID"), QString::fromLatin1(id));
            seed.setParam(QStringLiteral("Q"), q);
            seed.setParam(QStringLiteral("C"), cost);
            seed.setParam(QStringLiteral("D"), div);
            seed.exec();
        };
        line("X1", 2.0, 10.0, 1.0);            // 20
        line("X2", 3.0, 5.0, 2.0);             // 7.5
        line("X3", QVariant(), 5.0, 1.0);      // nothing: no quantity
        line("X4", 1.0, 3.0, QVariant());      // nothing to the amount, 1 to the quantity
        // Belongs to product B, which the statement's parameter leaves out. Counted by mistake, it
        // would add 10000 to the amount.
        db->exec(QStringLiteral("insert into PD_BOM (PROD_ID, DE_PRODID, DE_QTY, DE_COST, DIV_C) values ('B', 'X9', 100, 100, 1)"));
        d.open();
        QCOMPARE(d.recordCount(), 4);
        // 2 * 10 / 1 = 20 and 3 * 5 / 2 = 7.5. X3 and X4 each have a null in the formula and are
        // left out of this sum, but X4 counts in the quantity: 2 + 3 + 1 = 6.
        QCOMPARE(d.aggregateValue(QStringLiteral("totalamt")).toDouble(), 27.5);
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), u"27.50"_qs);
        QCOMPARE(d.aggregateValue(QStringLiteral("totalqty")).toDouble(), 6.0);

        // Leaves the new row in insert state. It would add 4 * 2.5 / 1 = 10, but the total stays
        // at 27.50 until the post, so an edit that may still be cancelled does not move it.
        run(d, QStringLiteral("append set:PROD_ID=A set:DE_PRODID=X5 set:DE_QTY=4 set:DE_COST=2.5 set:DIV_C=1"));
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), u"27.50"_qs); // not yet posted
        d.post();
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), u"37.50"_qs);
        QCOMPARE(d.aggregateValue(QStringLiteral("totalqty")).toDouble(), 10.0);
        d.first();
        d.deleteRecord(); // X1
        // 37.5 less the 20 of X1. The delete leaves the cursor on X2, the row edited next.
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), u"17.50"_qs);
        d.edit(); // X2
        d.fieldByName(QStringLiteral("DE_QTY"))->clear();
        d.post();
        // Without a quantity X2 no longer gives its 7.5, which leaves the 10 of X5. The quantity
        // is now 1 from X4 and 4 from X5.
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), u"10.00"_qs);
        QCOMPARE(d.aggregateValue(QStringLiteral("totalqty")).toDouble(), 5.0);
        d.cancelUpdates();
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), u"27.50"_qs);
        while (!d.isEmpty())
            d.deleteRecord();
        QVERIFY(d.aggregateValue(QStringLiteral("totalamt")).isNull());
        QCOMPARE(d.aggregateText(QStringLiteral("totalamt")), QString());
    }

    void displayFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        for (const char *f : {"#0.00", "0.00"}) {
            const QString format = QString::fromLatin1(f);
            QTest::addRow("%s zero", f) << 0.0 << format << "0.00";
            // The double nearest to 2.675 lies a little below it, so rounding its exact binary
            // value would give 2.67. The expected 2.68 needs rounding by the decimal digits the
            // user sees, half away from zero, as -1.005 giving -1.01 also shows.
            QTest::addRow("%s 2.675", f) << 2.675 << format << "2.68";
            QTest::addRow("%s -1.005", f) << -1.005 << format << "-1.01";
            QTest::addRow("%s 1234.5", f) << 1234.5 << format << "1234.50";
            QTest::addRow("%s carry", f) << 9.995 << format << "10.00";
        }
        // A # shows a digit only where there is one, so 0.5 loses its leading zero and gets no
        // second decimal. A 0 forces a digit, as in 007 in the next row.
        QTest::newRow("optional digits") << 0.5 << "#.##" << ".5";
        QTest::newRow("forced integer digits") << 7.0 << "000" << "007";
        QTest::newRow("thousands") << 1234567.891 << "#,##0.00" << "1,234,567.89";
    }
    void displayFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, format);
        QTEST(formatNumber(value, format), "text");
    }

    // Every finite double shows as text that reads back as the same double, however many
    // digits that takes; 15 significant digits when they are enough.
    void numberTextReadsBack_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text"); // empty: only the round trip is checked
        QTest::newRow("17.5") << 17.5 << "17.5";
        QTest::newRow("one third") << 1.0 / 3 << "0.3333333333333333";
        // Fifteen digits would give 0.3, which is a different double, so 17 are needed here. For
        // 17.5 the short form already reads back and no further digits may appear.
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("1e308") << 1e308 << "1" + QString(308, u'0');
        QTest::newRow("-1e308") << -1e308 << "-1" + QString(308, u'0');
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << "";
        QTest::newRow("2.6e-307") << 2.6e-307 << "0." + QString(306, u'0') + "26";
        // The value is the smallest double above zero. The single digit 5 in the 324th decimal
        // place is enough to read it back, and the text is written out without an exponent.
        QTest::newRow("smallest subnormal") << 4.9e-324 << "0." + QString(323, u'0') + "5";
        QTest::newRow("-1e-310") << -1e-310 << "";
        QTest::newRow("1e15 + 0.5") << 1e15 + 0.5 << "1000000000000000.5";
    }
    void numberTextReadsBack()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        const QString shown = formatNumber(value, QString());
        if (!text.isEmpty())
            QCOMPARE(shown, text);
        bool ok = false;
        // Read with the C locale, so the point is the decimal sign whatever the machine's own
        // settings are.
        QCOMPARE(QLocale::c().toDouble(shown, &ok), value);
        QVERIFY(ok);
        QCOMPARE(formatNumber(value, QString()), shown); // the same text every time
        QVERIFY(!formatNumber(value, QStringLiteral("#0.00")).isEmpty());
    }

    // A value from which the record's calculated fields cannot be made is refused by the name
    // of the field typed into, and the record keeps what it had; a stored row whose values
    // overflow (another program's) still reads, its calculated value empty.
    void calculationOverflowRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        // With a cost of 10, a quantity of 1e308 makes the product overflow. In the next row the
        // product is only 20, but dividing it by 1e-310 overflows as well.
        QTest::newRow("quantity 1e308") << "QTY" << "1e308";
        QTest::newRow("ratio 1e-310") << "DIV" << "1e-310";
        QTest::newRow("quantity -1e308") << "QTY" << "-1e308";
    }
    void calculationOverflowRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        ClientDataSet d(QStringLiteral("CDS_Lines"));
        d.addField(QStringLiteral("COST"), FieldKind::Float, 0, QStringLiteral("成本"));
        d.addField(QStringLiteral("QTY"), FieldKind::Float, 0, QStringLiteral("數量"));
        d.addField(QStringLiteral("DIV"), FieldKind::Float, 0, QStringLiteral("採購比例"));
        d.addCalculatedField(QStringLiteral("SUB"), FieldKind::Float, 0, QStringLiteral("小計"));
        // Leaves SUB unset while one of the three inputs is null, as happens while the new row is
        // being filled in field by field.
        const auto subtotal = [](ClientDataSet &ds) {
            const Field *cost = ds.fieldByName(QStringLiteral("COST"));
            const Field *qty = ds.fieldByName(QStringLiteral("QTY"));
            const Field *div = ds.fieldByName(QStringLiteral("DIV"));
            if (!cost->isNull() && !qty->isNull() && !div->isNull())
                ds.fieldByName(QStringLiteral("SUB"))->setValue(cost->asFloat() * qty->asFloat() / div->asFloat());
        };
        d.OnCalcFields = subtotal;
        d.createDataSet();
        d.append();
        d.fieldByName(QStringLiteral("COST"))->setValue(10.0);
        d.fieldByName(QStringLiteral("QTY"))->setValue(2.0);
        d.fieldByName(QStringLiteral("DIV"))->setValue(1.0);
        Field *f = d.fieldByName(field);
        const QVariant before = f->value();
        // Starts as a kind the refusal does not have, so if nothing is thrown both this and the
        // empty message fail the checks below.
        DatabaseError::Kind kind = DatabaseError::Kind::Other;
        QString message;
        try {
            f->setAsString(typed);
        } catch (const DatabaseError &e) {
            message = e.message();
            kind = e.kind();
        }
        QVERIFY2(message.startsWith(f->displayLabel()) && message.contains(typed) && message.contains(u"小計"_qs),
                 qPrintable(message));
        QCOMPARE(kind, DatabaseError::Kind::ValueRefused);
        QCOMPARE(f->value(), before);
        // The subtotal still shows 10 * 2 / 1 = 20: the refused value was taken back and the
        // calculation stands on the old inputs.
        QCOMPARE(d.fieldByName(QStringLiteral("SUB"))->asFloat(), 20.0);
        d.post();

        // The same values stored by another program: the row reads, the subtotal is empty.
        d.OnCalcFields = nullptr;
        d.edit();
        f->setAsString(typed);
        d.post();
        d.OnCalcFields = subtotal;
        // Reading must not throw here. An error for one bad stored row would keep the user from
        // seeing the list at all, so the calculated value is null and the other fields read as
        // usual.
        QVERIFY(d.valueAt(0, d.fieldByName(QStringLiteral("SUB"))->index()).isNull());
        QCOMPARE(d.displayTextAt(0, d.fieldByName(QStringLiteral("COST"))->index()), u"10"_qs);
    }

    // A code longer than its column is refused with the field's name and width; free text is
    // cut at the width as before.
    void codesRefusedNotCut_data()
    {
        QTest::addColumn<bool>("code");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("a code one byte over") << true << "ABCDEFGHIJK" << "";
        QTest::newRow("a code of 25 scanned characters") << true << "4710000000000000000000001" << "";
        // Five Chinese characters take 10 bytes and the A makes 11. Counted in characters it would
        // be 6 and pass, so the check has to count bytes.
        QTest::newRow("a code in Chinese one byte over") << true << "一二三四五A" << "";
        QTest::newRow("a code exactly at the width") << true << "一二三四五" << "一二三四五";
        QTest::newRow("free text is cut") << false << "ABCDEFGHIJK" << "ABCDEFGHIJ";
    }
    void codesRefusedNotCut()
    {
        QFETCH(bool, code);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        ClientDataSet d;
        Field *f = d.addField(QStringLiteral("F"), FieldKind::Text, 10, QStringLiteral("廠商代號"));
        // Chooses between the two ways of dealing with text that is too long. A cut code could be
        // another, existing code, while cut free text merely loses its end.
        f->refuseLonger = code;
        d.createDataSet();
        d.append();
        f->setValue(QStringLiteral("V1"));
        const QString message = errorOf([&] { f->setValue(typed); });
        if (stored.isEmpty()) {
            QVERIFY2(message.contains(u"廠商代號"_qs) && message.contains(u"10"_qs), qPrintable(message));
            QCOMPARE(f->asString(), u"V1"_qs);
        } else {
            QCOMPARE(message, u"<no error>"_qs);
            QCOMPARE(f->asString(), stored);
        }
    }

    void displayTextOfFields()
    {
        ClientDataSet d(QStringLiteral("CDS_Memory"));
        Field *cost = d.addField(QStringLiteral("COST"), FieldKind::Float);
        Field *qty = d.addField(QStringLiteral("QTY"), FieldKind::Integer);
        cost->displayFormat = QStringLiteral("#0.00");
        d.createDataSet();
        d.append();
        QCOMPARE(cost->displayText(), QString()); // null
        cost->setValue(2.675);
        qty->setValue(3);
        QCOMPARE(cost->displayText(), u"2.68"_qs);
        QCOMPARE(qty->displayText(), u"3"_qs);
        cost->setAsString(QStringLiteral("12"));
        QCOMPARE(cost->displayText(), u"12.00"_qs);
        // Text that is only partly a number is refused as a whole. The 1 at its start must not be
        // stored, so the field still holds 3.
        QVERIFY(errorOf([&] { qty->setAsString(QStringLiteral("1x")); }) != u"<no error>");
        QCOMPARE(qty->asInteger(), 3);
        d.post();
        QCOMPARE(d.displayTextAt(0, 0), u"12.00"_qs);
    }

    // ------------------------------------------------------------ fields against the statement

    void fieldsAgainstTheStatement_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The messages name the field by its label.
        QTest::newRow("Integer over varchar")
            << "PROD_NAME" << int(FieldKind::Integer)
            << "Type mismatch for field '欄位', expecting: Integer actual: String";
        QTest::newRow("Float over integer") << "SAFE_DAY" << int(FieldKind::Float)
                                            << "Type mismatch for field '欄位', expecting: Float actual: Integer";
        QTest::newRow("Text over double") << "STD_COST" << int(FieldKind::Text)
                                          << "Type mismatch for field '欄位', expecting: String actual: Float";
        QTest::newRow("missing") << "NO_SUCH" << int(FieldKind::Text) << "Field '欄位' not found";
    }
    void fieldsAgainstTheStatement()
    {
        QFETCH(QString, column);
        QFETCH(int, kind);
        QFETCH(QString, message);
        db->exec(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, SAFE_DAY, STD_COST) values ('P1', 'n', 1, 2)"));
        Chain c(conn.get(), QStringLiteral("select PROD_ID, PROD_NAME, SAFE_DAY, STD_COST from PRODUCT"));
        ClientDataSet &d = c.cds;
        d.addField(QStringLiteral("PROD_ID"), FieldKind::Text, 20);
        // Of the kinds used here only text takes a width. The label is the same for all rows, so
        // the expected messages need not repeat the column.
        d.addField(column, FieldKind(kind), kind == int(FieldKind::Text) ? 20 : 0, QStringLiteral("欄位"));
        QStringList log;
        recordEvents(d, log);
        QCOMPARE(errorOf([&] { d.open(); }), message);
        QVERIFY(!d.active());
        QCOMPARE(d.recordCount(), 0);
        QVERIFY(d.isEmpty());
        // The statement had run before the fields were compared with its columns, so a failed open
        // has to close it again.
        QVERIFY(!c.sql.isOpen());
        // AfterOpen is missing, and so are the close events: for handlers the dataset was never
        // open.
        QCOMPARE(log, QStringList{"BeforeOpen"});
        QCOMPARE(errorOf([&] { d.fieldByName(QStringLiteral("NOPE")); }), u"Field 'NOPE' not found"_qs);

        // Corrected, the same dataset opens.
        d.clearFields();
        d.addField(QStringLiteral("PROD_ID"), FieldKind::Text, 20);
        d.addField(QStringLiteral("SAFE_DAY"), FieldKind::Integer);
        d.open();
        QCOMPARE(d.recordCount(), 1);
        QCOMPARE(d.fieldByName(QStringLiteral("SAFE_DAY"))->asInteger(), 1);
    }

    // ------------------------------------------------------------ in memory

    void inMemoryDataSet()
    {
        ClientDataSet d(QStringLiteral("CDS_Conditions"));
        d.addField(QStringLiteral("CODE"), FieldKind::Text, 10, QStringLiteral("代號"), true);
        d.addField(QStringLiteral("NAME"), FieldKind::Text, 20, QStringLiteral("名稱"));
        d.addField(QStringLiteral("QTY"), FieldKind::Float);
        d.createDataSet();
        QCOMPARE(d.state(), DataSetState::Browse);
        QVERIFY(d.bof() && d.eof() && d.isEmpty());
        run(d, QStringLiteral("append set:CODE=B set:NAME=丁 set:QTY=2 post"));
        run(d, QStringLiteral("append set:CODE=A set:NAME=一 set:QTY=1.5 post"));
        run(d, QStringLiteral("append set:CODE=C set:QTY=3 post"));
        // Posted with nothing typed. The explicit post still checks the required field; it is only
        // a move that drops an untouched new row without a word.
        d.insert();
        QCOMPARE(errorOf([&] { d.post(); }), u"Field '代號' must have a value"_qs);
        d.cancel();
        QCOMPARE(d.recordCount(), 3);

        d.setIndexFieldNames(QStringLiteral("NAME"));
        QStringList codes;
        // Covers every row, the last included, because eof becomes true only when next() finds no
        // further row and not on arriving at the last one.
        for (d.first(); !d.eof(); d.next())
            codes << d.fieldByName(QStringLiteral("CODE"))->asString();
        // C has no name and comes first, then A with 一 (A440) and B with 丁 (A442).
        QCOMPARE(codes, (QStringList{"C", "A", "B"}));
        QVERIFY(d.locate(QStringLiteral("CODE"), QStringLiteral("a"), LocateCaseInsensitive));
        QCOMPARE(d.fieldByName(QStringLiteral("QTY"))->asFloat(), 1.5);
        d.deleteRecord();
        QCOMPARE(d.fieldByName(QStringLiteral("CODE"))->asString(), u"B"_qs);
        QCOMPARE(d.recordCount(), 2);
        d.close();
        QVERIFY(!d.active());
        // Creating the dataset again keeps the field definitions but starts without rows; the two
        // left before the close do not come back.
        d.createDataSet();
        QVERIFY(d.isEmpty());
    }

    // The file holds every row as the dataset shows it, the record being edited with its typed
    // values, in the dataset's order.
    void saveToFileRowByRow()
    {
        ClientDataSet d(QStringLiteral("ClientDataSet1"));
        d.addField(QStringLiteral("CODE"), FieldKind::Text, 10, QStringLiteral("代號"), true);
        d.addField(QStringLiteral("NAME"), FieldKind::Text, 20, QStringLiteral("名稱"));
        d.addField(QStringLiteral("QTY"), FieldKind::Float);
        d.addField(QStringLiteral("N"), FieldKind::Integer);
        d.createDataSet();
        run(d, QStringLiteral("append set:CODE=B set:NAME=統一麥香紅茶 set:QTY=2.5 set:N=7 post"));
        run(d, QStringLiteral("append set:CODE=A set:N=-3 post"));
        run(d, QStringLiteral("append set:CODE=C set:NAME=零食 set:QTY=-0.25 post"));
        d.setIndexFieldNames(QStringLiteral("CODE"));
        QVERIFY(d.locate(QStringLiteral("CODE"), QStringLiteral("C")));
        // Leaves the edit open, so the file is written while one row has a typed value that was
        // not posted.
        run(d, QStringLiteral("edit set:NAME=泡麵"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.cds"));
        d.saveToFile(path);
        // Read back with the file function and not into a dataset, so the check looks at what was
        // written and not at what a dataset makes of it.
        const DataSetFileContent file = loadDataSetFile(path);
        QCOMPARE(file.fields.size(), 4);
        QCOMPARE(file.fields[0].name, u"CODE"_qs);
        QCOMPARE(file.fields[2].kind, FieldKind::Float);
        // Rows in CODE order although they were entered as B, A, C. The last has the typed 泡麵
        // instead of the posted 零食, and fields never set are null.
        const QList<QVector<QVariant>> want = {{u"A"_qs, QVariant(), QVariant(), -3},
                                               {u"B"_qs, u"統一麥香紅茶"_qs, 2.5, 7},
                                               {u"C"_qs, u"泡麵"_qs, -0.25, QVariant()}};
        QCOMPARE(file.rows.size(), want.size());
        for (qsizetype r = 0; r < want.size(); ++r)
            for (qsizetype i = 0; i < 4; ++i)
                QVERIFY2(file.rows[r][i].isNull() == want[r][i].isNull() && (want[r][i].isNull() || file.rows[r][i] == want[r][i]),
                         qPrintable(QStringLiteral("row %1 field %2: %3").arg(r).arg(i).arg(file.rows[r][i].toString())));
        QCOMPARE(d.state(), DataSetState::Edit); // saving leaves the edit alone
    }

    // ------------------------------------------------------------ data links

    void dataLinks()
    {
        addUnits(3);
        auto c = units();
        ClientDataSet &d = c->cds;
        DataSource source(&d);
        RecordingLink link;
        link.setDataSource(&source);
        // Attaching the link already tells it the state of the dataset, which is still closed, so
        // a control starts out right without asking.
        QCOMPARE(link.log, QStringList{"active:0"});
        // Clears the log, runs the step and returns what the link heard meanwhile. The
        // notifications are expected to arrive during the call, with no event loop in between.
        const auto heard = [&](auto &&action) {
            link.log.clear();
            action();
            return link.log;
        };
        Field *name = d.fieldByName(QStringLiteral("UNITNAME"));

        QCOMPARE(heard([&] { d.open(); }), (QStringList{"active:1", "dataSetChanged"}));
        QCOMPARE(heard([&] { d.next(); }), QStringList{"dataSetChanged"});
        QCOMPARE(heard([&] { d.edit(); }), QStringList{"editing:1"});
        QCOMPARE((heard([&] { name->setValue(QStringLiteral("x")); })), QStringList{"recordChanged:UNITNAME"});
        // updateData comes first, while the row can still take a value; this is the moment for a
        // control to hand over text it has not written yet.
        QCOMPARE(heard([&] { d.post(); }), (QStringList{"updateData", "editing:0", "dataSetChanged"}));
        d.OnNewRecord = [](ClientDataSet &ds) {
            ds.fieldByName(QStringLiteral("UNITNAME"))->setValue(QStringLiteral("default"));
        };
        // The default set in OnNewRecord is announced as a change of its field between the start
        // of editing and the new row, so a control must put up with a recordChanged before the
        // dataSetChanged.
        QCOMPARE(heard([&] { d.insert(); }), (QStringList{"editing:1", "recordChanged:UNITNAME", "dataSetChanged"}));
        QCOMPARE(heard([&] { d.cancel(); }), (QStringList{"editing:0", "dataSetChanged"}));
        QCOMPARE(heard([&] { d.deleteRecord(); }), QStringList{"dataSetChanged"});
        QCOMPARE(heard([&] { d.cancelUpdates(); }), QStringList{"dataSetChanged"});
        QCOMPARE(heard([&] { d.refresh(); }), QStringList{"dataSetChanged"});
        QCOMPARE(heard([&] { d.setIndexFieldNames(QStringLiteral("UNITNAME")); }), QStringList{"dataSetChanged"});
        // Two moves with the controls disabled give one notification, sent when they are enabled
        // again. Long loops use this so that a grid is drawn once and not for every row.
        const QStringList whileDisabled = heard([&] {
            d.disableControls();
            d.first();
            d.last();
            d.enableControls();
        });
        QCOMPARE(whileDisabled, QStringList{"dataSetChanged"});

        // Pending text is written into the field before a post and before leaving the row.
        d.setIndexFieldNames(QString());
        d.first();
        d.edit();
        link.pendingText = QStringLiteral("typed");
        const QStringList onPost = heard([&] { d.post(); });
        QVERIFY(onPost.indexOf(u"updateData"_qs) < onPost.indexOf(u"editing:0"_qs));
        QCOMPARE(d.valueAt(0, 1).toString(), u"typed"_qs);
        QCOMPARE(d.state(), DataSetState::Browse);
        d.edit();
        // The link emptied its text when it wrote it during the post above, so it is filled again
        // to test the second way out of an edit, moving to another row.
        link.pendingText = QStringLiteral("left");
        d.next();
        QCOMPARE(d.state(), DataSetState::Browse);
        QCOMPARE(d.valueAt(0, 1).toString(), u"left"_qs);
        QCOMPARE(d.recNo(), 2);

        QCOMPARE(heard([&] { d.close(); }), QStringList{"active:0"});
        ClientDataSet other(QStringLiteral("CDS_Other"));
        other.addField(QStringLiteral("A"), FieldKind::Text, 5);
        other.createDataSet();
        // Changing to another dataset that is already open is announced as a single change of the
        // active state, with no dataSetChanged, so a control has to read its rows again on
        // activeChanged as well.
        QCOMPARE(heard([&] { source.setDataSet(&other); }), QStringList{"active:1"});
        QCOMPARE(link.dataSet(), &other);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
