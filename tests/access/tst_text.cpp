// Big5 conversion and the statement text helpers, without a database.
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/SqlText.h"

#include <QTest>

#include <iconv.h>

using namespace prodmaster::access;

namespace {

// glibc's converter, the reference every other program of the suite writes with; an empty
// result when it refuses the input.
QByteArray iconvConvert(const char *to, const char *from, const QByteArray &in)
{
    // The target encoding comes first, then the source, the reverse of how a conversion is usually
    // read.
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure with the value -1 cast to its handle type, so a null check would
    // miss it.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // iconv wants a non-const input pointer, so it walks over a copy rather than the caller's
    // bytes.
    QByteArray src = in;
    // Enough for the single characters passed here. Longer output makes iconv fail, which reads as
    // a refusal, the same as invalid input.
    char out[16];
    char *inp = src.data(), *outp = out;
    size_t inLeft = static_cast<size_t>(src.size()), outLeft = sizeof out;
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // Checked after the handle is closed, so a refusal leaks nothing. Input left over counts as
    // refusal too, so a partial result is never returned.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return {};
    return QByteArray(out, outp - out);
}

} // namespace

// Qt Test runs each test slot once for every row that the slot of the same name ending in _data
// adds, or once if there is none. QFETCH finds a column by its name and exact type.
class TestText : public QObject
{
    Q_OBJECT

private slots:
    void big5Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("A01 x'y:z") << QByteArray("A01 x'y:z");
        QTest::newRow("category") << QStringLiteral("飲料類") << QByteArray::fromHex("B6BCAEC6C3FE");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray::fromHex("A3E1");
        QTest::newRow("eten extension") << QStringLiteral("碁銹裏恒") << QByteArray::fromHex("F9D6F9D7F9D8F9DA");
        // fromHex skips the blanks. Two characters of two bytes plus five ASCII bytes make 9
        // bytes.
        QTest::newRow("mixed") << QStringLiteral("紅茶375ml") << QByteArray::fromHex("AC F5 AF F9").append("375ml");
        // Null and empty strings compare equal, so either result passes.
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void big5Bytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(big5::encode(text), bytes);
        QCOMPARE(big5::decode(bytes), text);
        // The length is that of the encoded bytes, not of the characters: 飲料類 is 3 characters and
        // 6 bytes.
        QCOMPARE(big5::byteLength(text), bytes.size());
    }

    void refusesWhatBig5CannotHold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bad");
        QTest::newRow("simplified") << QStringLiteral("我们") << QStringLiteral("们");
        // The emoji is two QChars, a surrogate pair. The message has to carry both halves together
        // for the contains() check to find it.
        QTest::newRow("emoji") << QStringLiteral("好😀") << QStringLiteral("😀");
        QTest::newRow("hkscs only") << QStringLiteral("堃") << QStringLiteral("堃");
        QTest::newRow("outside bmp") << QStringLiteral("𠮷野家") << QStringLiteral("𠮷");
    }
    void refusesWhatBig5CannotHold()
    {
        QFETCH(QString, text);
        QFETCH(QString, bad);
        try {
            // The second argument is the label the error message must repeat, so the user learns
            // which field holds the bad character.
            big5::encode(text, QStringLiteral("商品名稱"));
            QFAIL("encoded a character outside CP950");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(bad), qPrintable(e.message()));
            QVERIFY(e.message().contains(QStringLiteral("商品名稱")));
        }
    }

    // Every double-byte code of CP950 reads as iconv reads it, and every character read is
    // written back as iconv writes it: the two codes of 十 and 卅 both read, one is written.
    void wholeTableMatchesIconv()
    {
        // twoCodes counts the codes that read as a character but are written back as a different
        // code.
        int characters = 0, twoCodes = 0;
        // 126 lead bytes with 157 trail bytes each (0x40 to 0x7E and 0xA1 to 0xFE) give 19782
        // codes.
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail > 0x7E && trail < 0xA1)
                    continue;
                QByteArray code;
                code.append(static_cast<char>(lead)).append(static_cast<char>(trail));
                const QByteArray utf8 = iconvConvert("UTF-8", "CP950", code);
                const QString decoded = big5::decode(code);
                // size() counts UTF-16 units, so a code that iconv reads as more than one unit
                // takes this branch as well as one it refuses.
                if (utf8.isEmpty() || QString::fromUtf8(utf8).size() != 1) {
                    // Not a character: each byte is kept as it is, to be written back unchanged.
                    QCOMPARE(big5::encode(decoded), code);
                    continue;
                }
                const QString expected = QString::fromUtf8(utf8);
                QVERIFY2(decoded == expected, code.toHex().constData());
                // Compared with iconv's own way back, not with the code read: A2CC reads as 十,
                // which is written as A451.
                const QByteArray standard = iconvConvert("CP950", "UTF-8", utf8);
                QVERIFY2(big5::encode(decoded) == standard,
                         qPrintable(QStringLiteral("%1 (%2): %3, iconv %4")
                                        .arg(expected, QString::fromLatin1(code.toHex()),
                                             QString::fromLatin1(big5::encode(decoded).toHex()),
                                             QString::fromLatin1(standard.toHex()))));
                ++characters;
                twoCodes += standard != code;
            }
        }
        // Without this floor the test would pass when iconv has no CP950 converter: each code
        // would then take the "not a character" branch.
        QVERIFY(characters > 13000);
        QVERIFY(twoCodes >= 2);
        QCOMPARE(big5::encode(QStringLiteral("十卅")), QByteArray::fromHex("A451A4CA"));
        QCOMPARE(big5::decode(QByteArray::fromHex("A2CCA451A2CEA4CA")), QStringLiteral("十十卅卅"));
    }

    // Bytes another program stored that are not Big5 survive a read and a write unchanged.
    void foreignBytesRoundTrip()
    {
        // 80 and FF lie outside the lead bytes 81 to FE, B6 BC is 飲, and the last B6 is a lead
        // byte followed by a blank, which is no trail byte.
        const QByteArray raw = QByteArray::fromHex("41 80 FF B6 BC B6 20");
        QCOMPARE(big5::encode(big5::decode(raw)), raw);
    }

    // The width is in bytes. With width 5, 飲料類 keeps 4 bytes, since its third character would need
    // bytes 5 and 6.
    void cutKeepsWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("kept");
        QTest::newRow("fits") << QStringLiteral("飲料類") << 6 << QStringLiteral("飲料類");
        QTest::newRow("between characters") << QStringLiteral("飲料類") << 4 << QStringLiteral("飲料");
        QTest::newRow("inside a character") << QStringLiteral("飲料類") << 5 << QStringLiteral("飲料");
        QTest::newRow("ascii then chinese") << QStringLiteral("A飲料") << 4 << QStringLiteral("A飲");
        QTest::newRow("25 of 26 characters")
            << QString(26, QChar(0x8336)) << 50 << QString(25, QChar(0x8336)); // 茶
        QTest::newRow("zero") << QStringLiteral("飲") << 0 << QString();
    }
    void cutKeepsWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, kept);
        // The cut is made on encoded bytes; decoding them shows whether half a character was left
        // at the end.
        QCOMPARE(big5::decode(big5::cut(big5::encode(text), width)), kept);
    }

    // Each parameter becomes one ? and one upper-case name at the same position, so a name used
    // three times is listed three times.
    void namedParameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("case folded") << "select * from PRODUCT where PROD_ID = :a and X = :Std_Cost"
                                     << "select * from PRODUCT where PROD_ID = ? and X = ?"
                                     << QStringList{"A", "STD_COST"};
        QTest::newRow("repeated") << "where PROD_ID = :A or PROD_ID2 = :A or PROD_BARCODE = :a"
                                  << "where PROD_ID = ? or PROD_ID2 = ? or PROD_BARCODE = ?"
                                  << QStringList{"A", "A", "A"};
        // The doubled quote stays inside the literal, so :b is still text.
        QTest::newRow("colon in literal") << "select ':A', 'it''s :b' from T where C = :c"
                                          << "select ':A', 'it''s :b' from T where C = ?" << QStringList{"C"};
        QTest::newRow("quoted identifier") << "select \"x:y\" from T where a=:b1"
                                           << "select \"x:y\" from T where a=?" << QStringList{"B1"};
        // The line comment ends at the newline and scanning resumes there; otherwise :yes would be
        // missed.
        QTest::newRow("comments") << "select 1 -- :no\nfrom T /* :nor */ where a = :yes"
                                  << "select 1 -- :no\nfrom T /* :nor */ where a = ?" << QStringList{"YES"};
        QTest::newRow("time literal colon") << "select '12:30' from T" << "select '12:30' from T" << QStringList{};
        QTest::newRow("q literal braces") << "select q'{it's :a}' from T where b = :b"
                                          << "select q'{it's :a}' from T where b = ?" << QStringList{"B"};
        // A bracket is closed by its counterpart, any other delimiter by itself. In q'!x:d'!' the
        // quote after d does not end the literal, only !' does.
        QTest::newRow("q literal pairs") << "select Q'(:a)', q'[:b]', q'<:c>', q'!x:d'!' from T where e=:e"
                                         << "select Q'(:a)', q'[:b]', q'<:c>', q'!x:d'!' from T where e=?"
                                         << QStringList{"E"};
        // A brace ends the literal only with a quote right after it, so }:b is still text and the
        // literal runs to }'.
        QTest::newRow("q literal unclosed brace") << "select q'{a}:b' || :c }' from T"
                                                  << "select q'{a}:b' || :c }' from T" << QStringList{};
        QTest::newRow("name ending in q") << "select seq':a'" << "select seq':a'" << QStringList{};
        QTest::newRow("lone colon") << "select a : b" << "select a : b" << QStringList{};
    }
    void namedParameters()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        const ParsedSql parsed = parseNamedParameters(sql);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.names, names);
    }

    void scriptSplit()
    {
        // Semicolons in the comment, in the plain literal and in the q literal must not split. The
        // comment is dropped, and nothing follows the last semicolon as an empty statement.
        const QStringList parts = splitSqlScript(
            "-- a comment; with a semicolon\ncreate table T (A varchar(5));\ninsert into T values ('a;b');\n\n"
            "insert into T values (q'{c;'d}');");
        // The parentheses keep the commas of the braced list from being taken as macro arguments.
        QCOMPARE(parts, (QStringList{"create table T (A varchar(5))", "insert into T values ('a;b')",
                                     "insert into T values (q'{c;'d}')"}));
    }
};

#include "tst_text.moc"
// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestText)
