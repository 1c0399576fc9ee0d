// Values crossing the database boundary exactly: every Firebird 3 column type read into a client
// dataset and applied back, numbers and text a column cannot hold refused with the field's
// label, the table an apply writes to, and parameters after clearParams().
#include "access/ClientDataSet.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/DataSetProvider.h"
#include "access/Field.h"
#include "access/SqlDataSet.h"
#include "access/SqlQuery.h"
#include "support/DataSetChain.h"
#include "support/ErrorOf.h"
#include "support/DatabaseSuite.h"
#include "support/TestDatabase.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace prodmaster::access;

namespace {

// Its client dataset has no name.
struct Chain : DataSetChain
{
    Chain(Connection *connection, const QString &select) : DataSetChain(connection, select, QString()) {}
};

} // namespace

// Each _data slot fills the table for the slot of the same name, which Qt Test runs once per row,
// so a QFETCH name and type must match the column added for it. The tests create T_TYPES and
// insert keys such as U1 without removing them afterwards. A row therefore depends on
// DatabaseSuite giving it a database where the previous row left nothing.
class TestColumnTypes : public DatabaseSuite
{
    Q_OBJECT

private slots:
    // A column of each type is read into a dataset made from the statement, edited in another
    // column (the update finds the row by every value as read: an inexact read misses it), then
    // set to a new value that the server must hold exactly.
    void everyTypeReadAndAppliedBack_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("literal");
        // Carries the FieldKind as an int; the lambda below does the cast.
        QTest::addColumn<int>("kind");
        // The variant's own type counts as well as its value: a qint32 here expects the field to
        // hand out a qint32, not a qint64 with the same number.
        QTest::addColumn<QVariant>("read");
        QTest::addColumn<QVariant>("set");
        QTest::addColumn<QString>("holds"); // a condition true when V holds the value set

        const auto row = [](const char *name, const char *type, const char *literal, FieldKind kind,
                            const QVariant &read, const QVariant &set, const char *literalSet) {
            const QString set8 = QString::fromUtf8(literalSet);
            // A literal containing a capital V is taken as a complete condition, anything else is
            // compared with the column: 0.0700 becomes V = 0.0700, while the blob row passes
            // unchanged. A new row whose plain text has a capital V in it would be mistaken for a
            // condition.
            const QString holds = set8.contains(u"V") ? set8 : QStringLiteral("V = ") + set8;
            QTest::newRow(name) << QString::fromLatin1(type) << QString::fromUtf8(literal) << int(kind) << read << set << holds;
        };
        row("smallint", "smallint", "-32768", FieldKind::Integer, qint32(-32768), qint32(32767), "32767");
        // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int, so the
        // minus sign would apply to a wider type.
        row("integer", "integer", "2147483647", FieldKind::Integer, qint32(2147483647), qint32(-2147483647 - 1),
            "-2147483648");
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot represent. A detour
        // through double would give 9007199254740992, and the update would then miss the row.
        row("bigint", "bigint", "9007199254740993", FieldKind::LargeInt, qint64(9007199254740993LL),
            qint64(std::numeric_limits<qint64>::max()), "9223372036854775807");
        row("bigint min", "bigint", "-9223372036854775808", FieldKind::LargeInt,
            qint64(std::numeric_limits<qint64>::min()), qint64(-9007199254740993LL), "-9007199254740993");
        row("numeric(18,4)", "numeric(18,4)", "12345678901.2345", FieldKind::Float, 12345678901.2345, 0.07,
            "0.0700");
        // Sixteen digits, one more than a double is guaranteed to carry. Near this size doubles
        // lie about 0.00012 apart, wider than the column's step of 0.0001. The nearest double is
        // -922337203685.4775390625, which has to round back to .4775 for the row to be found.
        row("numeric(18,4) wide", "numeric(18,4)", "-922337203685.4775", FieldKind::Float, -922337203685.4775,
            99999999999.9999, "99999999999.9999");
        row("decimal(9,2)", "decimal(9,2)", "-0.07", FieldKind::Float, -0.07, 1234567.89, "1234567.89");
        row("numeric(4,1) in a smallint", "numeric(4,1)", "123.4", FieldKind::Float, 123.4, -0.1, "-0.1");
        // The value read is 1.1 at float precision widened to double, about 1.10000002, and not
        // the double 1.1. The value set is cast to float in the condition so that both sides have
        // the column's precision.
        row("float", "float", "1.1", FieldKind::Float, double(1.1f), 0.3, "cast(0.3 as float)");
        // 0.1 + 0.2 needs 17 significant digits. Passed along with 15 it would become 0.3, a
        // different double, and the update would not match.
        row("double precision", "double precision", "0.30000000000000004", FieldKind::Float, 0.1 + 0.2, 1e-300,
            "1e-300");
        row("boolean", "boolean", "true", FieldKind::Boolean, true, false, "false");
        row("date", "date", "'2024-02-29'", FieldKind::Text, u"2024-02-29"_qs, u"1999-12-31"_qs, "date '1999-12-31'");
        // Firebird keeps times to a ten-thousandth of a second. A type that stops at milliseconds
        // would lose the last digit of .9999 and turn .0001 into zero.
        row("time", "time", "'23:59:59.9999'", FieldKind::Text, u"23:59:59.9999"_qs, u"00:00:00.0001"_qs,
            "time '00:00:00.0001'");
        row("timestamp", "timestamp", "'2024-02-29 23:59:59.9999'", FieldKind::Text, u"2024-02-29 23:59:59.9999"_qs,
            u"2000-01-01 00:00:00.0001"_qs, "timestamp '2000-01-01 00:00:00.0001'");
        // Lengths count bytes here and a Chinese character takes two: 2 x 2 bytes plus two padding
        // blanks fill char(6). The padding is part of the value read. The new value fills the
        // column exactly, 4 + 2 bytes.
        row("char", "char(6)", "'十卅'", FieldKind::Text, u"十卅  "_qs, u"卅十AB"_qs, "'卅十AB'");
        // The trailing blank belongs to a varchar value and must survive the read. SQL comparison
        // ignores trailing blanks, so it is the check of the field's value that would notice the
        // loss, not the update.
        row("varchar", "varchar(10)", "'十 卅 '", FieldKind::Text, u"十 卅 "_qs, u"A"_qs, "'A'");
        // 70,000 one-byte letters and one two-byte character make 70,002 bytes, more than the
        // 65,535 a single blob segment can hold. The condition checks the length, the last
        // character and the start instead of spelling out the whole text.
        row("blob text", "blob sub_type text", "'長文字'", FieldKind::Text, u"長文字"_qs,
            QString(70000, u'x') + u"尾"_qs, "octet_length(V) = 70002 and substring(V from 70001) = '尾' and substring(V from 1 for 3) = 'xxx'");
    }
    void everyTypeReadAndAppliedBack()
    {
        QFETCH(QString, type);
        QFETCH(QString, literal);
        QFETCH(int, kind);
        QFETCH(QVariant, read);
        QFETCH(QVariant, set);
        QFETCH(QString, holds);
        db->exec(QStringLiteral("create table T_TYPES (ID integer not null primary key, V %1)").arg(type));
        SqlQuery insert(*conn);
        // The value goes in as SQL text and not as a parameter, so the first client-side
        // conversion under test is the read.
        insert.setSql(QStringLiteral("insert into T_TYPES (ID, V) values (1, %1)").arg(literal));
        insert.exec();

        Chain c(conn.get(), QStringLiteral("select ID, V from T_TYPES"));
        ClientDataSet &d = c.cds;
        d.open();
        Field *v = d.fieldByName(QStringLiteral("V"));
        QCOMPARE(int(v->kind()), kind);
        // Comparing two variants of different integer types can succeed on the number alone, so
        // the type is checked separately, before the value.
        QCOMPARE(v->value().metaType(), read.metaType());
        QCOMPARE(v->value(), read);

        d.edit();
        // V stays untouched here, so its value as read goes into the search for the old row. The
        // count below then shows both that the row was found and that V did not change.
        d.fieldByName(QStringLiteral("ID"))->setValue(2);
        d.post();
        d.applyUpdates(0);
        QCOMPARE(scalar(QStringLiteral("select count(*) from T_TYPES where ID = 2 and V = %1").arg(literal)).toInt(), 1);

        // The second edit starts from the row as just applied: the dataset must now look for ID 2
        // with the old V, or this update finds nothing.
        d.edit();
        v->setValue(set);
        d.post();
        d.applyUpdates(0);
        QCOMPARE(scalar(QStringLiteral("select count(*) from T_TYPES where ID = 2 and %1").arg(holds)).toInt(), 1);

        // The row as applied is found again by every value, and goes.
        d.deleteRecord();
        d.applyUpdates(0);
        // A delete that matched no row would leave the count at 1.
        QCOMPARE(scalar(QStringLiteral("select count(*) from T_TYPES")).toInt(), 0);
    }

    // What a field cannot hold is refused with its label; the value it had stays.
    void numbersRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("fragment");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("float nan") << int(FieldKind::Float) << QVariant(nan) << "NaN";
        QTest::newRow("float +inf") << int(FieldKind::Float) << QVariant(inf) << "無限大";
        QTest::newRow("float -inf") << int(FieldKind::Float) << QVariant(-inf) << "無限大";
        QTest::newRow("float nan as float") << int(FieldKind::Float) << QVariant(float(nan)) << "NaN";
        // The message must show the number in full digits; a form such as 1e+10 would not contain
        // the fragment.
        QTest::newRow("integer 1e10") << int(FieldKind::Integer) << QVariant(1e10) << "10000000000";
        QTest::newRow("integer nan") << int(FieldKind::Integer) << QVariant(nan) << "NaN";
        QTest::newRow("integer inf") << int(FieldKind::Integer) << QVariant(inf) << "inf";
        QTest::newRow("integer 2^31") << int(FieldKind::Integer) << QVariant(qint64(2147483648LL)) << "2147483648";
        QTest::newRow("integer -2^31-1") << int(FieldKind::Integer) << QVariant(qint64(-2147483649LL)) << "-2147483649";
        QTest::newRow("integer text") << int(FieldKind::Integer) << QVariant(u"99999999999"_qs) << "99999999999";
        // Wrapped into 32 signed bits, 4000000000 would turn into -294967296 without any error.
        QTest::newRow("integer uint") << int(FieldKind::Integer) << QVariant(4000000000u) << "4000000000";
        // 2^63 is one past the largest qint64. That maximum itself rounds to 2^63 as a double, so
        // a plain "greater than the maximum" test done in double would let this value through.
        QTest::newRow("large 2^63 as double") << int(FieldKind::LargeInt) << QVariant(9223372036854775808.0) << "9223372036854775808";
        QTest::newRow("large nan") << int(FieldKind::LargeInt) << QVariant(nan) << "NaN";
        // Reinterpreted as signed, this value would become -1.
        QTest::newRow("large uint64 max") << int(FieldKind::LargeInt)
                                          << QVariant(std::numeric_limits<quint64>::max()) << "18446744073709551615";
        QTest::newRow("large text") << int(FieldKind::LargeInt) << QVariant(u"9223372036854775808"_qs)
                                    << "9223372036854775808";
        QTest::newRow("boolean 2") << int(FieldKind::Boolean) << QVariant(2) << "是非值";
        // The one character needs two bytes and the field has one, so nothing of it would be left
        // after cutting. Compare "AB" in numbersKept, which is cut to "A".
        QTest::newRow("text: chinese into one byte") << int(FieldKind::Text) << QVariant(u"十"_qs) << "十";
    }
    void numbersRefused()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, fragment);
        ClientDataSet d;
        Field *f = d.addField(QStringLiteral("F"), FieldKind(kind), kind == int(FieldKind::Text) ? 1 : 0,
                              QStringLiteral("安全存量"));
        d.createDataSet();
        d.append();
        // The starting value suits the kind, so that a refused call has something recognisable to
        // leave behind.
        const QVariant before = kind == int(FieldKind::Boolean) ? QVariant(true)
                                : kind == int(FieldKind::Text) ? QVariant(u"A"_qs)
                                                               : QVariant(7);
        f->setValue(before);
        const QString message = errorOf([&] { f->setValue(value); });
        QVERIFY2(message.contains(u"安全存量"_qs) && message.contains(fragment), qPrintable(message));
        QCOMPARE(f->asString(), before.toString());
        // The refusal must leave the record in a state that can still be posted, with the old
        // value in it.
        d.post();
        QCOMPARE(f->asString(), before.toString());
    }

    // Values at the edges of each range are kept exactly.
    void numbersKept_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("integer max as double") << int(FieldKind::Integer) << QVariant(2147483647.0) << QVariant(qint32(2147483647));
        // Halves round away from zero: -2.5 gives -3, where rounding to even or towards plus
        // infinity would give -2.
        QTest::newRow("integer rounds half away") << int(FieldKind::Integer) << QVariant(-2.5) << QVariant(qint32(-3));
        QTest::newRow("integer from qint64") << int(FieldKind::Integer) << QVariant(qint64(-2147483648LL)) << QVariant(qint32(-2147483647 - 1));
        QTest::newRow("large max") << int(FieldKind::LargeInt) << QVariant(std::numeric_limits<qint64>::max())
                                   << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("large text") << int(FieldKind::LargeInt) << QVariant(u"-9223372036854775808"_qs)
                                    << QVariant(std::numeric_limits<qint64>::min());
        // The largest finite double is still accepted; infinity, next above it, is refused in
        // numbersRefused.
        QTest::newRow("float max") << int(FieldKind::Float) << QVariant(std::numeric_limits<double>::max())
                                   << QVariant(std::numeric_limits<double>::max());
        QTest::newRow("boolean text") << int(FieldKind::Boolean) << QVariant(u"false"_qs) << QVariant(false);
        // Text that partly fits is cut to the field's size instead of being refused.
        QTest::newRow("text one byte") << int(FieldKind::Text) << QVariant(u"AB"_qs) << QVariant(u"A"_qs);
    }
    void numbersKept()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        ClientDataSet d;
        Field *f = d.addField(QStringLiteral("F"), FieldKind(kind), kind == int(FieldKind::Text) ? 1 : 0);
        d.createDataSet();
        d.append();
        f->setValue(value);
        d.post();
        QCOMPARE(f->value(), stored);
    }

    // Text longer than the parameter can take is refused whole; nothing is written.
    void longTextRefused_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("one over the column") << 11;
        // In a 16-bit length 65,536 wraps to 0 and 65,537 to 1, so an unchecked length would write
        // an empty text or a single letter.
        QTest::newRow("65,536 bytes") << 65536;
        QTest::newRow("65,537 bytes") << 65537;
    }
    void longTextRefused()
    {
        QFETCH(int, length);
        SqlQuery q(*conn);
        q.setSql(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U1', :NAME)"));
        // Setting the parameter is outside the guarded call because the refusal is expected when
        // the statement is executed.
        q.setParam(QStringLiteral("NAME"), QString(length, u'a'));
        const QString message = errorOf([&] { q.exec(); });
        QVERIFY2(message.contains(QString::number(length)), qPrintable(message));
        QCOMPARE(scalar(QStringLiteral("select count(*) from PROD_UNIT")).toInt(), 0);
        // Ten letters fit the column, and the same query object must work again after the refusal,
        // reporting one row written.
        q.setParam(QStringLiteral("NAME"), QString(10, u'a'));
        QCOMPARE(q.exec(), 1);
    }

    // The table an apply writes to is where the columns come from, whatever else the text says.
    void applyWritesTheColumnsTable_data()
    {
        QTest::addColumn<QString>("select");
        // PRODUCT stands where a search of the text for "from" would meet it first, although the
        // columns come from PROD_UNIT.
        QTest::newRow("comment") << "select /* from PRODUCT */ UNIT_ID, UNITNAME from PROD_UNIT";
        QTest::newRow("literal") << "select 'x from PRODUCT' as X, UNIT_ID, UNITNAME from PROD_UNIT";
        // Here the first "from" belongs to trim, so a search of the text would take UNITNAME for
        // the table.
        QTest::newRow("trim both from") << "select trim(both from UNITNAME) as T, UNIT_ID, UNITNAME from PROD_UNIT";
        QTest::newRow("alias") << "select u.UNIT_ID, u.UNITNAME from PROD_UNIT u where u.UNIT_ID in "
                                  "(select UNIT_ID from PROD_UNIT)";
    }
    void applyWritesTheColumnsTable()
    {
        QFETCH(QString, select);
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U1', '箱')"));
        Chain c(conn.get(), select);
        // With these two fields declared by hand, the computed columns X and T of some rows have
        // no field in the dataset.
        c.cds.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10);
        c.cds.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10);
        c.cds.open();
        c.cds.edit();
        c.cds.fieldByName(QStringLiteral("UNITNAME"))->setValue(u"盒"_qs);
        c.cds.post();
        c.cds.applyUpdates(0);
        QCOMPARE(scalar(QStringLiteral("select UNITNAME from PROD_UNIT")).toString(), u"盒"_qs);
    }

    // Rows made on the client, never read through the provider: the statement is described
    // to find its table.
    void applyWithoutOpeningTheStatement()
    {
        Chain c(conn.get(), QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT where 'from PRODUCT' <> ''"));
        c.cds.addField(QStringLiteral("UNIT_ID"), FieldKind::Text, 10);
        c.cds.addField(QStringLiteral("UNITNAME"), FieldKind::Text, 10);
        // createDataSet opens the dataset empty and runs no select, so the table is still unknown
        // when applyUpdates starts.
        c.cds.createDataSet();
        c.cds.append();
        c.cds.fieldByName(QStringLiteral("UNIT_ID"))->setValue(u"U9"_qs);
        c.cds.post();
        c.cds.applyUpdates(0);
        QCOMPARE(scalar(QStringLiteral("select UNIT_ID from PROD_UNIT")).toString(), u"U9"_qs);
    }

    // A join gives columns from two tables, so there is no single table to write to. Opening,
    // editing and posting work; the apply is refused, naming both tables, and the edit stays in
    // the change log.
    void applyFromTwoTablesRefused()
    {
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U1', '箱')"));
        // The key equals the unit's key so that the join returns a row to edit.
        db->exec(QStringLiteral("insert into PRODUCT (PROD_ID, PROD_NAME) values ('U1', '茶')"));
        Chain c(conn.get(), QStringLiteral("select u.UNIT_ID, p.PROD_NAME from PROD_UNIT u join PRODUCT p on p.PROD_ID = u.UNIT_ID"));
        c.cds.open();
        c.cds.edit();
        c.cds.fieldByName(QStringLiteral("PROD_NAME"))->setValue(u"水"_qs);
        c.cds.post();
        const QString message = errorOf([&] { c.cds.applyUpdates(0); });
        QVERIFY2(message.contains(u"PROD_UNIT"_qs) && message.contains(u"PRODUCT"_qs), qPrintable(message));
        QCOMPARE(c.cds.changeCount(), 1);
    }

    // Parameters cleared on the client are not bound again by the next open.
    void clearedParamsAreNotBound()
    {
        db->exec(QStringLiteral("insert into PROD_UNIT (UNIT_ID, UNITNAME) values ('U1', '箱')"));
        Chain c(conn.get(), QStringLiteral("select UNIT_ID, UNITNAME from PROD_UNIT where UNIT_ID = :ID"));
        c.cds.setParam(QStringLiteral("ID"), u"U1"_qs);
        c.cds.open();
        QCOMPARE(c.cds.recordCount(), 1);
        c.cds.close();
        c.cds.clearParams();
        // A value left over from the first open would make this one succeed with the U1 row. The
        // message names the parameter as the statement spells it.
        QCOMPARE(errorOf([&] { c.cds.open(); }), u"查詢指令的參數「ID」沒有給值，這個動作沒有完成。"_qs);
        QVERIFY(!c.cds.active());
        // The lower-case name must reach :ID. U2 matches no row, so a count of 0 shows that the
        // new value was used and not the old U1.
        c.cds.setParam(QStringLiteral("id"), u"U2"_qs);
        c.cds.open();
        QCOMPARE(c.cds.recordCount(), 0);
    }
};

#include "tst_columntypes.moc"
// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestColumnTypes)
