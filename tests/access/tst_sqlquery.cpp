// Statements with named parameters on a real database: binding, Big5 text, errors, commits.
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "access/SqlQuery.h"
#include "support/DatabaseSuite.h"
#include "support/TestDatabase.h"

#include <QTest>

using namespace prodmaster::access;

// Runs parameterised SQL through SqlQuery against a live Firebird database and checks what is
// stored, what comes back and which DatabaseError a failure raises. A statement goes through
// setSql and setParam, then exec for a write or open, next and value for a read; one() is the
// shortcut for a single value. The tests share the inherited conn, which they examine, and db,
// which mostly puts setup rows in place. Several tests and data rows insert the same keys and
// expect exact counts, so they rely on starting with empty tables.
class TestSqlQuery : public DatabaseSuite
{
    Q_OBJECT

    QVariant one(const QString &sql, const QString &param = {}, const QVariant &value = {})
    {
        // A separate query object leaves the statement and bindings of the calling test's own
        // query untouched.
        SqlQuery q(*conn);
        q.setSql(sql);
        // An empty name means the statement has no parameter and value is ignored; with a name,
        // even a null value is bound.
        if (!param.isEmpty())
            q.setParam(param, value);
        return q.scalar();
    }

private slots:
    // Names match without regard to case, repeat, and values are bound exactly as typed.
    void boundValuesStoredAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes") << QStringLiteral("O'Brien's \"茶\"");
        // Pasted into the statement, this text would end the literal and empty the table; the row
        // count of 1 at the end of the test shows it was only stored.
        QTest::newRow("sql-looking") << QStringLiteral("x'); delete from PROD_ITEM; --");
        // A value may itself hold what looks like parameter markers; they must not be taken for
        // names.
        QTest::newRow("colon") << QStringLiteral(":A :b 12:30");
        QTest::newRow("chinese") << QStringLiteral("飲料類");
    }
    void boundValuesStoredAsTyped()
    {
        QFETCH(QString, name);
        SqlQuery q(*conn);
        // Three markers but two parameters: :Id and :id are the same one, so the value A01 lands
        // in both PD_ITEMID and PD_GRPID.
        q.setSql(QStringLiteral("insert into PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID) values (:Id, :NAME, :id)"));
        // Names are reported in upper case, once each, in order of first appearance.
        QCOMPARE(q.paramNames(), (QStringList{"ID", "NAME"}));
        q.setParam(QStringLiteral("ID"), QStringLiteral("A01"));
        q.setParam(QStringLiteral("name"), name);
        QCOMPARE(q.exec(), 1);
        // The quoted ':a' is a literal and must come back as text, while the unquoted :a after it
        // is a real parameter.
        q.setSql(QStringLiteral("select PD_ITEMNAME, PD_GRPID, ':a' from prod_item where pd_itemid = :a"));
        q.setParam(QStringLiteral("A"), QStringLiteral("A01"));
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), name);
        QCOMPARE(q.value(QStringLiteral("pd_grpid")).toString(), QStringLiteral("A01"));
        QCOMPARE(q.value(2).toString(), QStringLiteral(":a"));
        QVERIFY(!q.next());
        QCOMPARE(one(QStringLiteral("select count(*) from PROD_ITEM")).toInt(), 1);
    }

    void valueKinds()
    {
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME, STD_COST, SAFE_DAY, SALE_PRICE) "
                                "values (:A, :B, :C, :D, :E)"));
        q.setParam(QStringLiteral("A"), QStringLiteral("P1"));
        // An invalid QVariant is bound as SQL NULL. It still has to be set, because a parameter
        // that was given no value at all is an error.
        q.setParam(QStringLiteral("B"), QVariant());
        q.setParam(QStringLiteral("C"), 12.5);
        q.setParam(QStringLiteral("D"), 7);
        q.setParam(QStringLiteral("E"), QStringLiteral("3.25")); // text into a float column: the server converts
        q.exec();
        q.setSql(QStringLiteral("select PROD_NAME, STD_COST, SAFE_DAY, SALE_PRICE from PRODUCT"));
        q.open();
        QVERIFY(q.next());
        QVERIFY(q.isNull(0));
        QVERIFY(q.value(0).isNull());
        QCOMPARE(q.columns()[1].kind, FieldKind::Float);
        QCOMPARE(q.value(1), QVariant(12.5));
        QCOMPARE(q.columns()[2].kind, FieldKind::Integer);
        QCOMPARE(q.value(2), QVariant(qint32(7)));
        QCOMPARE(q.value(3).toDouble(), 3.25);
        QCOMPARE(q.columns()[0].kind, FieldKind::Text);
        QCOMPARE(q.columns()[0].size, 50);
    }

    // Chinese text is stored as two bytes a character, and comes back the same.
    void big5InTheDatabase()
    {
        const QString name = QString(25, QChar(0x8336)); // 茶 x 25 fills 50 bytes
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME) values ('P1', :N)"));
        q.setParam(QStringLiteral("N"), name);
        q.exec();
        // octet_length counts bytes: 25 characters at two bytes each give 50, where UTF-8 would
        // need 75.
        QCOMPARE(one(QStringLiteral("select octet_length(PROD_NAME) from PRODUCT")).toInt(), 50);
        QCOMPARE(one(QStringLiteral("select PROD_NAME from PRODUCT")).toString(), name);
        // The same text bound in a condition has to match the stored bytes, so parameters and
        // columns must use one encoding.
        QCOMPARE(one(QStringLiteral("select count(*) from PRODUCT where PROD_NAME = :n"), QStringLiteral("N"), name).toInt(), 1);
    }

    void refusedCharacterWritesNothing_data()
    {
        QTest::addColumn<QString>("name");
        // The first character exists in Big5 and the second does not; one such character is enough
        // to refuse the whole value.
        QTest::newRow("simplified") << QStringLiteral("我们");
        QTest::newRow("emoji") << QStringLiteral("茶😀");
    }
    void refusedCharacterWritesNothing()
    {
        QFETCH(QString, name);
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME) values ('P1', :N)"));
        q.setParam(QStringLiteral("N"), name);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.exec());
        // No row at all may exist, not even one with a replacement character in the name.
        QCOMPARE(one(QStringLiteral("select count(*) from PRODUCT")).toInt(), 0);
    }

    void serverErrorsCarryTheServersText()
    {
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('PCS')"));
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values (:A, '個')"));
        q.setParam(QStringLiteral("A"), QStringLiteral("PCS"));
        try {
            q.exec();
            QFAIL("duplicate key accepted");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("violation of PRIMARY or UNIQUE KEY")), qPrintable(e.message()));
            // SQLSTATE 23000 is the standard's code for an integrity constraint violation.
            QCOMPARE(e.sqlState(), QStringLiteral("23000"));
        }
        q.setSql(QStringLiteral("select nothing from nowhere"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
        // The parameter is deliberately left unset: open() must throw rather than quietly compare
        // with null.
        q.setSql(QStringLiteral("select * from PROD_UNIT where UNIT_ID = :missing"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
        // The connection is still usable after the failures.
        QCOMPARE(one(QStringLiteral("select count(*) from PROD_UNIT")).toInt(), 1);
    }

    // What went wrong is told by the error's kind, set from the server's codes, so that no
    // caller reads it from the (English) text.
    void errorKinds_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("kind");
        QTest::newRow("a key another row has") << "insert into PROD_UNIT (UNIT_ID) values ('PCS')"
                                               << int(DatabaseError::Kind::KeyTaken);
        // The cast holds all eleven characters, so it is the column that refuses them. The row
        // inserted by the test is needed here, since an update that matches no row would assign
        // nothing and succeed.
        QTest::newRow("text too long for the column")
            << "update PROD_UNIT set UNITNAME = cast('12345678901' as varchar(11))" << int(DatabaseError::Kind::ValueRefused);
        QTest::newRow("not a statement") << "select nothing from nowhere" << int(DatabaseError::Kind::ServerRefused);
    }
    void errorKinds()
    {
        QFETCH(QString, sql);
        QFETCH(int, kind);
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('PCS')"));
        SqlQuery q(*conn);
        q.setSql(sql);
        try {
            q.exec();
            QFAIL("accepted");
        } catch (const DatabaseError &e) {
            QCOMPARE(int(e.kind()), kind);
        }
    }

    // A double bound to a NUMERIC parameter goes as its exact decimal text: kept when it fits,
    // refused by the server (as a value) when it does not, however many digits it has.
    void doublesIntoNumeric_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("two decimals") << 12.34 << "12.34";
        // 0.125 is exact in binary, so the text sent is exactly 0.125 and the tie rounds away from
        // zero to 0.13.
        QTest::newRow("rounded by the column") << 0.125 << "0.13";
        // numeric(18,2) is kept as a 64-bit integer scaled by 100, so its limit is near 9.2e16.
        QTest::newRow("1e20: too wide") << 1e20 << "";
        // Written out in full this value has 301 digits.
        QTest::newRow("1e300: more digits than any buffer of 64") << 1e300 << "";
    }
    void doublesIntoNumeric()
    {
        QFETCH(double, value);
        QFETCH(QString, stored);
        SqlQuery q(*conn);
        // RDB$DATABASE has exactly one row, so the cast is evaluated once without any table of the
        // test's own.
        q.setSql(QStringLiteral("select cast(:A as numeric(18,2)) from RDB$DATABASE"));
        q.setParam(QStringLiteral("A"), value);
        if (stored.isEmpty()) {
            try {
                // Both calls stand inside the try, so the refusal may arrive at opening or at the
                // first fetch.
                q.open();
                q.next();
                QFAIL("accepted");
            } catch (const DatabaseError &e) {
                QCOMPARE(e.kind(), DatabaseError::Kind::ValueRefused);
            }
            // Without this return the refused value would be sent again below, outside the try.
            return;
        }
        q.open();
        QVERIFY(q.next());
        QCOMPARE(formatNumber(q.value(0).toDouble(), QStringLiteral("0.00")), stored);
    }

    // A text too long for its parameter is refused by the name of the field it was typed into
    // when the caller gives one, never by the parameter's.
    void longTextNamesItsField()
    {
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("select count(*) from PD_BOM where PROD_ID = :A"));
        // textParam carries the field's label along with the value, so the error can name what the
        // user typed into.
        q.setParam(QStringLiteral("A"), textParam(QString(23, u'A'), QStringLiteral("商品代號")));
        DatabaseError::Kind kind = DatabaseError::Kind::Other;
        QString message;
        try {
            q.open();
        } catch (const DatabaseError &e) {
            message = e.message();
            kind = e.kind();
        }
        // The message must open with the label and give the length 23. The search for a lone A
        // between spaces looks for the parameter's name; the value, an unbroken run of the letter,
        // does not match it.
        QVERIFY2(message.startsWith(u"商品代號"_qs) && message.contains(u"23"_qs) && !message.contains(u" A "_qs),
                 qPrintable(message));
        QCOMPARE(kind, DatabaseError::Kind::ValueRefused);
        // Twenty characters are accepted by the same query object, which shows that the refusal
        // left it usable and that the new value replaced the old.
        q.setParam(QStringLiteral("A"), textParam(QString(20, u'A'), QStringLiteral("商品代號")));
        q.open();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // A failed statement says what was being done and on which statement, for the log; the
    // user's text stays the server's, and no parameter value is kept in the error.
    void errorsSayWhatFailed_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("cursor");
        QTest::addColumn<QString>("operation");
        // This statement prepares and binds, then fails on the duplicate key when it runs.
        QTest::newRow("refused by the server")
            << QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('PCS', :NAME)") << false << "execute";
        QTest::newRow("unknown table")
            << QStringLiteral("select UNIT_ID from NOWHERE where UNITNAME = :NAME") << true << "prepare";
        // NAME has a value and OTHER has none, so the failure comes after preparing and before
        // executing.
        QTest::newRow("parameter without a value")
            << QStringLiteral("select UNIT_ID from PROD_UNIT where UNITNAME = :NAME or UNIT_ID = :OTHER") << true << "bind";
    }
    void errorsSayWhatFailed()
    {
        QFETCH(QString, sql);
        QFETCH(bool, cursor);
        QFETCH(QString, operation);
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('PCS')"));
        const QString secret = QStringLiteral("密碼7731");
        SqlQuery q(*conn);
        q.setSql(sql);
        q.setParam(QStringLiteral("NAME"), secret);
        try {
            if (cursor)
                q.open();
            else
                q.exec();
            QFAIL("the statement did not fail");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.operation(), operation);
            // The statement is reported as it was given to setSql, with its named markers still in
            // place.
            QCOMPARE(e.statement(), sql);
            const QString details = e.details();
            QVERIFY2(details.startsWith(e.message()) && details.contains(sql), qPrintable(details));
            QVERIFY2(!details.contains(secret) && !e.message().contains(secret), qPrintable(details));
        }
    }

    // Each statement commits when it completes: another connection sees the change at once,
    // and a cursor held open does not block a writer.
    void eachStatementCommits()
    {
        // Declared before the queries that use it, so it is destroyed after them.
        Connection other;
        db->connect(other);
        SqlQuery reader(other);
        reader.setSql(QStringLiteral("select UNIT_ID from PROD_UNIT order by UNIT_ID"));

        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('A')"));
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID) values ('B')"));
        reader.open();
        // One of two rows is fetched, which leaves the cursor open while the writer runs.
        QVERIFY(reader.next());
        QCOMPARE(reader.value(0).toString(), QStringLiteral("A"));

        SqlQuery writer(*conn);
        writer.setSql(QStringLiteral("update PROD_UNIT set UNITNAME = :n where UNIT_ID = :id"));
        writer.setParam(QStringLiteral("n"), QStringLiteral("個"));
        writer.setParam(QStringLiteral("id"), QStringLiteral("B"));
        // The writer changes B, the very row the open cursor has yet to fetch, and must neither
        // wait nor fail.
        QCOMPARE(writer.exec(), 1);
        QVERIFY(reader.next());
        QVERIFY(!reader.next());
        // Reading past the last row closes the query without a call to close.
        QVERIFY(!reader.isOpen());

        SqlQuery check(other);
        check.setSql(QStringLiteral("select UNITNAME from PROD_UNIT where UNIT_ID = 'B'"));
        QCOMPARE(check.scalar().toString(), QStringLiteral("個"));
    }
};

#include "tst_sqlquery.moc"
// Provides a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSqlQuery)
