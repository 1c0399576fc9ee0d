// The dataset file: saving, loading, and refusing every kind of damaged or foreign file.
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/DataSetFile.h"
#include "access/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <bit>
#include <climits>
#include <cstring>
#include <cmath>
#include <limits>

using namespace prodmaster::access;

// Lets whole contents be columns of the test tables, which store their cells by meta type. It has
// to stand outside any namespace.
Q_DECLARE_METATYPE(DataSetFileContent)

namespace {

// Written from the format description, independently of the code under test.
quint32 referenceCrc32(const QByteArray &bytes)
{
    // The register starts with all bits set and is inverted at the end, so leading zero bytes
    // change the result too.
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        // Through uchar, because a negative char would be extended with ones and disturb the upper
        // 24 bits of the register.
        c ^= uchar(ch);
        // Eight steps per byte, lowest bit first. Subtracting the low bit from zero gives all ones
        // or all zeros, so the polynomial is mixed in exactly when a one bit is shifted out.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Builds expected files piece by piece in the order they are written, with numbers in
// little-endian form. Each call returns the object itself, so a chain of calls reads like the
// format description.
struct Bytes
{
    QByteArray b;
    template<typename T> Bytes &le(T v)
    {
        // The value is put into file order first and then copied as raw memory, so u16(7) appends
        // 07 00 on any host. The width comes from the argument's type, which is why callers write
        // quint64(0) where eight bytes are meant.
        v = qToLittleEndian(v);
        b.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    Bytes &u8(quint8 v) { b.append(char(v)); return *this; }
    Bytes &u16(quint16 v) { return le(v); }
    Bytes &u32(quint32 v) { return le(v); }
    Bytes &i32(qint32 v) { return le(v); }
    // The bits of the double are moved into an integer unchanged, so negative zero and infinities
    // keep their exact pattern.
    Bytes &f64(double v) { return le(std::bit_cast<quint64>(v)); }
    // The length in front counts UTF-8 bytes, not characters: one Chinese character such as those
    // used below gives 3 and then three bytes.
    Bytes &str(const QByteArray &utf8) { u32(quint32(utf8.size())); b.append(utf8); return *this; }
    Bytes &str(const QString &s) { return str(s.toUtf8()); }
    // A literal would otherwise fit both the QByteArray and the QString overload equally well and
    // not compile. This one ends at the first zero byte, so texts with zeros are passed as a
    // QByteArray with a length.
    Bytes &str(const char *s) { return str(QByteArray(s)); }
    Bytes &raw(const QByteArray &bytes) { b.append(bytes); return *this; }
};

const QByteArray kMagic("\x89PMD\r\n\x1a\n", 8);

// Fixes the length and appends the checksum to everything before the checksum.
QByteArray sealed(QByteArray withoutCrc)
{
    // The length sits at offset 12, after eight bytes of magic and two version numbers of two
    // bytes each. It counts the entire file including the checksum still to come: a bare header of
    // 20 bytes is recorded as 24.
    const quint64 length = qToLittleEndian(quint64(withoutCrc.size() + 4));
    // Needs at least 20 bytes to write into. The array came by value and data() detaches it, so
    // the caller's copy keeps its old length field.
    memcpy(withoutCrc.data() + 12, &length, 8);
    // The checksum is taken after the length is in place, because it covers the length as well.
    return Bytes{withoutCrc}.u32(referenceCrc32(withoutCrc)).b;
}

// The zero is only a placeholder of the right width, which sealed() overwrites. Giving other
// version numbers still yields a file with a correct length and checksum.
QByteArray file(const QByteArray &body, quint16 major = 1, quint16 minor = 0)
{
    return sealed(Bytes{kMagic}.u16(major).u16(minor).le(quint64(0)).raw(body).b);
}

// One Integer field "A" and no index, then `rows`.
QByteArray oneIntField() { return Bytes{}.u32(1).str("A").u8(2).u32(0).u32(0).b; }
// One row with no null flag and the value 7. The body is 27 bytes, 18 for the layout and 9 for the
// row count and the row, so file() makes 51 bytes of it.
QByteArray oneRowBody() { return Bytes{oneIntField()}.u32(1).u8(0).i32(7).b; }

// The content that most tests start from. The second row has an empty text where the third has a
// null, two things that must stay different, and each field kind has a null somewhere. Tests that
// alter it rely on its four fields and three rows.
DataSetFileContent sample()
{
    DataSetFileContent c;
    c.fields = {{QStringLiteral("GRPID"), FieldKind::Text, 6},
                {QStringLiteral("GRPNAME"), FieldKind::Text, 20},
                {QStringLiteral("PRICE"), FieldKind::Float, 0},
                {QStringLiteral("QTY"), FieldKind::Integer, 0}};
    c.indexes = {{QStringLiteral("ByName"), {QStringLiteral("GRPNAME"), QStringLiteral("GRPID")},
                  {QStringLiteral("GRPID")}},
                 {QStringLiteral("ByPrice"), {QStringLiteral("PRICE")}, {}}};
    c.rows = {{QStringLiteral("A01"), QStringLiteral("飲料類"), 35.5, 12},
              {QStringLiteral("B02"), QString(""), QVariant(), -3},
              {QVariant(), QVariant(), -0.25, QVariant()}};
    return c;
}

// Gives the message of a refusal, or an empty string when the bytes were decoded, so an empty
// result means the data was accepted.
QString decodeError(const QByteArray &bytes)
{
    try {
        decodeDataSetFile(bytes);
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

// Stricter than comparing two QVariants: nulls equal only nulls, and a value must come back in the
// same type it had.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // QVariant compares numbers of different types by value, so without this check an integer 12
    // returned as the floating-point 12.0 would pass.
    if (a.metaType() != b.metaType())
        return false;
    // Ordinary comparison holds 0.0 and -0.0 to be equal and would hide a lost sign.
    if (a.metaType().id() == QMetaType::Double) // bit for bit: -0.0, infinities
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    return a == b;
}

// Sizes are compared before the elements, so the loops never index past the end of the shorter
// side. A failed check returns only from this function: the test is marked as failed, but the
// caller carries on.
void compareContent(const DataSetFileContent &got, const DataSetFileContent &want)
{
    QCOMPARE(got.fields.size(), want.fields.size());
    for (int i = 0; i < want.fields.size(); ++i) {
        QCOMPARE(got.fields[i].name, want.fields[i].name);
        QCOMPARE(got.fields[i].kind, want.fields[i].kind);
        QCOMPARE(got.fields[i].size, want.fields[i].size);
    }
    QCOMPARE(got.indexes.size(), want.indexes.size());
    for (int i = 0; i < want.indexes.size(); ++i) {
        QCOMPARE(got.indexes[i].name, want.indexes[i].name);
        QCOMPARE(got.indexes[i].fields, want.indexes[i].fields);
        QCOMPARE(got.indexes[i].descFields, want.indexes[i].descFields);
    }
    QCOMPARE(got.rows.size(), want.rows.size());
    for (int r = 0; r < want.rows.size(); ++r) {
        QCOMPARE(got.rows[r].size(), want.rows[r].size());
        for (int i = 0; i < want.rows[r].size(); ++i)
            QVERIFY2(sameValue(got.rows[r][i], want.rows[r][i]),
                     qPrintable(QStringLiteral("row %1 field %2: %3 vs %4")
                                    .arg(r)
                                    .arg(i)
                                    .arg(got.rows[r][i].toString(), want.rows[r][i].toString())));
    }
}

// Hidden entries are included because a temporary file may have a name that begins with a dot.
// Sorting by name makes two listings comparable.
QStringList listing(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A file that cannot be opened gives the same empty result as an empty file. The tests compare
// with content that is not empty, so either case fails them.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file. As the checks return only from this function, a failure here marks the
// test but does not stop it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// The round trips show that reader and writer agree with each other, and the layout test ties both
// to bytes assembled independently by the helpers above. The remaining slots damage data, files or
// content and check two things: the message names the right cause, and nothing is lost on disk.
// Messages are compared by fragments, so a refusal for the wrong reason fails as well.
class TestDataSetFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<DataSetFileContent>("content");
        QTest::newRow("nulls, numbers, Chinese, empty text") << sample();

        DataSetFileContent noRows = sample();
        noRows.rows.clear();
        noRows.indexes.clear();
        QTest::newRow("no rows, no index") << noRows;

        // More than one byte of null flags: the flags of fields 8 and 16 sit in later bytes.
        DataSetFileContent wide;
        for (int i = 0; i < 17; ++i)
            wide.fields.append({QStringLiteral("F%1").arg(i), FieldKind::Integer, 0});
        // The flags are packed eight to a byte, so 17 fields need three bytes. These positions are
        // the first and last bit of the first two bytes and the first bit of the third.
        for (int nullAt : {0, 7, 8, 15, 16}) {
            QVector<QVariant> row;
            // The values tell field and row apart: field 9 in the row whose null is at 8 holds
            // 908. A value that slipped by one place after a null would be noticed.
            for (int i = 0; i < 17; ++i)
                row.append(i == nullAt ? QVariant() : QVariant(i * 100 + nullAt));
            wide.rows.append(row);
        }
        // Default-made variants are null, so in this row all the flags are set and no value
        // follows them.
        wide.rows.append(QVector<QVariant>(17));
        QTest::newRow("17 fields") << wide;

        DataSetFileContent extremes;
        extremes.fields = {{QStringLiteral("I"), FieldKind::Integer, 0},
                           {QStringLiteral("F"), FieldKind::Float, 0}};
        // The ends of the int range, negative zero, the largest finite double, the smallest one
        // above zero and an infinity. Conversion through decimal text or a narrower type would
        // alter some of them.
        extremes.rows = {{INT_MIN, -0.0},
                         {INT_MAX, 1.7976931348623157e308},
                         {-1, 4.9e-324},
                         {0, -std::numeric_limits<double>::infinity()},
                         {1, 123456789.0123456}};
        QTest::newRow("extreme numbers") << extremes;

        DataSetFileContent texts;
        texts.fields = {{QStringLiteral("品名"), FieldKind::Text, 40}};
        // The first text has an explicit length so that its zero characters count. The last two
        // hold surrogates that form no pair, one high unit before a complete pair and one low unit
        // before a high one, and must come back in exactly that order.
        const QStringList odd = {
            QString::fromUtf16(u"a\0b\0", 4), QStringLiteral("碁銹裏恒€ｘ"),
            // bytes another program stored that are not Big5 (kept as lone surrogates)
            big5::decode(QByteArray::fromHex("41 80 FF B6 BC B6")),
            QStringLiteral("\uFEFF開頭是 BOM"), QStringLiteral("😀"),
            QString(QChar(0xD83D)) + QStringLiteral("😀"), QString(QChar(0xDE00)) + QChar(0xD83D)};
        for (const QString &t : odd)
            texts.rows.append({t});
        QTest::newRow("NUL, Big5 extension, foreign bytes, BOM, surrogates") << texts;
    }
    void roundTrip()
    {
        QFETCH(DataSetFileContent, content);
        const QByteArray bytes = encodeDataSetFile(content);
        compareContent(decodeDataSetFile(bytes), content);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.cds"));
        saveDataSetFile(path, content);
        // The file on disk must be the very bytes encodeDataSetFile gives, so the tests of encoded
        // data also speak for saved files.
        QCOMPARE(readAll(path), bytes);
        // A file is read a window at a time: the same with every value across two windows.
        const auto defaultWindow = qScopeGuard([] { testsupport::setDataSetFileWindow(0); });
        // A window of 0 selects the default size. With 1, any value longer than a byte is spread
        // over several reads; with 5, the breaks fall at shifting places inside the values.
        for (const qsizetype window : {0, 1, 5}) {
            testsupport::setDataSetFileWindow(window);
            compareContent(loadDataSetFile(path), content);
        }
    }

    // Rows given one at a time make the same file; a row with too few or too many values, or a
    // value of another kind, is refused and an existing file stays as it was.
    void rowByRowSave_data()
    {
        // Rows are counted from 0 here but from 1 in the messages, so badRow 1 is reported as row
        // 2.
        QTest::addColumn<int>("badRow"); // -1: none
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("as the content") << -1 << QString() << QString();
        // The sample has four fields, so one value left out makes three, and one added in the next
        // case makes five.
        QTest::newRow("too few values") << 1 << u"short"_qs << u"第 2 列有 3 個值"_qs;
        QTest::newRow("too many values") << 0 << u"long"_qs << u"第 1 列有 5 個值"_qs;
        QTest::newRow("text in a float field") << 2 << u"kind"_qs << u"第 3 列的欄位「PRICE」應為浮點數"_qs;
    }
    void rowByRowSave()
    {
        QFETCH(int, badRow);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const DataSetFileContent content = sample();
        // Called once per row to hand over that row's values in field order, with the call that
        // fits each field's kind. In the row numbered badRow it commits the chosen fault instead.
        const auto writeRow = [&](qsizetype r, DataSetFileRowWriter &w) {
            const QVector<QVariant> &values = content.rows[r];
            for (qsizetype i = 0; i < values.size(); ++i) {
                const QVariant &v = values[i];
                if (r == badRow && fault == u"short" && i == values.size() - 1)
                    break;
                // Field 2 is the price, a floating-point field. The continue keeps the correct
                // value from being written after the wrong one, which would make it a fault of
                // number and not of kind.
                if (r == badRow && fault == u"kind" && i == 2) {
                    w.text(u"35.5"_qs);
                    continue;
                }
                // Nulls come first because they are written the same way for a field of any kind.
                if (v.isNull())
                    w.null();
                else if (content.fields[i].kind == FieldKind::Integer)
                    w.integer(v.toInt());
                else if (content.fields[i].kind == FieldKind::Float)
                    w.floating(v.toDouble());
                else
                    w.text(v.toString());
            }
            if (r == badRow && fault == u"long")
                w.null();
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.cds"));
        writeAll(path, "the file before");
        // This way of saving takes fields and indexes from the layout, while the number of rows is
        // passed separately and the rows come through the callback.
        DataSetFileContent layout = content;
        layout.rows.clear();
        if (badRow < 0) {
            saveDataSetFile(path, layout, content.rows.size(), writeRow);
            QCOMPARE(readAll(path), encodeDataSetFile(content));
            return;
        }
        try {
            saveDataSetFile(path, layout, content.rows.size(), writeRow);
            QFAIL("saved a faulty row");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("無法儲存資料集檔案")) && e.message().contains(reason),
                     qPrintable(e.message()));
        }
        // In the last case two correct rows were accepted before the faulty one, so the old file
        // has to survive a save that was already under way.
        QCOMPARE(readAll(path), QByteArray("the file before"));
    }

    // The bytes are the ones the format description gives, so a reader built from the
    // description alone (the preview library's) reads what we write.
    void layoutIsTheDocumentedOne()
    {
        // Tests the helper itself with the published check value of CRC-32 for these nine digits,
        // so that a mistake in it is not blamed on the writer.
        QCOMPARE(referenceCrc32("123456789"), 0xCBF43926u);
        DataSetFileContent c;
        c.fields = {{QStringLiteral("ID"), FieldKind::Integer, 0},
                    {QStringLiteral("名"), FieldKind::Text, 4},
                    {QStringLiteral("P"), FieldKind::Float, 0}};
        c.indexes = {{QStringLiteral("IX"), {QStringLiteral("名"), QStringLiteral("ID")}, {QStringLiteral("ID")}}};
        c.rows = {{-2, QStringLiteral("品"), 0.5}, {QVariant(), QString(""), QVariant()}};
        // The order is fields with name, kind and width, then indexes with their fields and
        // descending fields, then the rows. In the second row the flags are 0x05, bits 0 and 2, so
        // ID and P are null and have no bytes at all; only the empty text follows, as a length of
        // zero.
        const QByteArray body = Bytes{}
                                    .u32(3).str("ID").u8(2).u32(0).str(QStringLiteral("名")).u8(1).u32(4).str("P").u8(3).u32(0)
                                    .u32(1).str("IX").u32(2).str(QStringLiteral("名")).str("ID").u32(1).str("ID")
                                    .u32(2)
                                    .u8(0x00).i32(-2).str(QStringLiteral("品")).f64(0.5)
                                    .u8(0x05).str("")
                                    .b;
        const QByteArray expected = file(body);
        // Compared as hexadecimal text, so a mismatch is printed in readable form.
        QCOMPARE(encodeDataSetFile(c).toHex(' '), expected.toHex(' '));
        QCOMPARE(expected.left(12), QByteArray::fromHex("89 50 4D 44 0D 0A 1A 0A 01 00 00 00"));
    }

    // A later minor version may add data after the rows; this reader skips it.
    void readsNewerMinorVersion()
    {
        // The word after the rows is accepted because the minor version is 3. In a file of version
        // 1.0, surplus bytes are an error, which refusesDamagedData tests.
        const DataSetFileContent c = decodeDataSetFile(file(oneRowBody() + "extension", 1, 3));
        QCOMPARE(c.rows.size(), 1);
        QCOMPARE(c.rows[0][0], QVariant(7));
    }

    void refusesDamagedData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A fragment of the expected message, by which each row also proves which check refused
        // the data and not only that one did.
        QTest::addColumn<QString>("reason");
        const QByteArray good = encodeDataSetFile(sample());
        QByteArray flipped = good;
        // The tenth byte from the end lies before the four checksum bytes, so this alters data
        // while the length stays right. Only the checksum can reveal it.
        flipped[good.size() - 10] = char(flipped[good.size() - 10] ^ 0x01);
        QByteArray textMode = good;
        // Imitates a transfer in text mode. The magic contains CR LF, so the damage shows in the
        // first bytes and can be reported with its likely cause.
        textMode.replace("\r\n", "\n");

        QTest::newRow("empty") << QByteArray() << QStringLiteral("空的");
        QTest::newRow("cut in the magic") << good.left(5) << QStringLiteral("不完整");
        // Twelve bytes hold the magic and the version but end where the length field should begin.
        QTest::newRow("cut after the version") << good.left(12) << QStringLiteral("不完整");
        QTest::newRow("cut in half") << good.left(good.size() / 2) << QStringLiteral("不完整");
        QTest::newRow("last byte missing") << good.chopped(1) << QStringLiteral("不完整");
        QTest::newRow("bytes appended") << good + "x" << QStringLiteral("長度不符");
        QTest::newRow("flipped bit") << flipped << QStringLiteral("檢查碼");
        // The signature of a PNG agrees with the magic in its first two bytes and differs in the
        // third, so a comparison that stops early would be misled.
        QTest::newRow("png") << QByteArray::fromHex("89504E470D0A1A0A0000000D49484452") << QStringLiteral("不是");
        QTest::newRow("text") << QByteArray("GRPID,GRPNAME\r\nA01,Tea\r\n") << QStringLiteral("不是");
        QTest::newRow("sent as text") << textMode << QStringLiteral("文字檔");
        // The body is one this reader could decode, so the refusal must come from the version
        // number alone.
        QTest::newRow("newer major")
            << file(oneRowBody(), 2, 0) << QStringLiteral("版本 2.0 比本程式能讀取的版本（1.x）新");
        QTest::newRow("major 0") << file(oneRowBody(), 0, 9) << QStringLiteral("不支援的檔案格式版本 0.9");
        // The greatest 64-bit number, which would become -1 in a signed type and seem smaller than
        // the data. It has to be treated as a file that is far too short.
        QTest::newRow("absurd length") << Bytes{kMagic}.u16(1).u16(0).le(~quint64(0)).u32(0).b
                                       << QStringLiteral("不完整");

        // Sealed with a correct checksum: what only the checks of the content can catch.
        QTest::newRow("huge field count") << file(Bytes{}.u32(0xFFFFFFFF).b) << QStringLiteral("欄位數");
        QTest::newRow("no field") << file(Bytes{}.u32(0).u32(0).u32(0).b) << QStringLiteral("沒有任何欄位");
        QTest::newRow("huge index count")
            << file(Bytes{}.u32(1).str("A").u8(2).u32(0).u32(0x10000000).b) << QStringLiteral("索引數");
        QTest::newRow("huge row count") << file(Bytes{oneIntField()}.u32(0xFFFFFFFF).b) << QStringLiteral("資料列數");
        // The name claims nearly 2 GB but only 16 bytes follow, so the length must be held against
        // what is left before it is used.
        QTest::newRow("huge text length")
            << file(Bytes{}.u32(1).u32(0x7FFFFFFF).raw(QByteArray(16, 'A')).b) << QStringLiteral("文字長度");
        QTest::newRow("unknown kind") << file(Bytes{}.u32(1).str("A").u8(4).u32(0).u32(0).u32(0).b)
                                      << QStringLiteral("型別代碼 4");
        QTest::newRow("integer with a width")
            << file(Bytes{}.u32(1).str("A").u8(2).u32(4).u32(0).u32(0).b) << QStringLiteral("寬度");
        // These two bytes are a longer spelling of the zero character, which UTF-8 forbids.
        QTest::newRow("overlong UTF-8") << file(Bytes{}.u32(1).str(QByteArray("\xC0\x80", 2)).u8(2).u32(0).b)
                                        << QStringLiteral("UTF-8");
        // The halves D83D and DE00 are written as three bytes each. A lone half is allowed, as the
        // round trip shows, but a complete pair has to be in its usual form of four bytes.
        // Otherwise one text could be stored in two ways.
        QTest::newRow("surrogate pair split in two")
            << file(Bytes{}.u32(1).str(QByteArray::fromHex("EDA0BDEDB880")).u8(2).u32(0).b)
            << QStringLiteral("UTF-8");
        // The names differ only in case, which is not enough to tell two fields apart.
        QTest::newRow("same field twice")
            << file(Bytes{}.u32(2).str("Qty").u8(2).u32(0).str("QTY").u8(2).u32(0).u32(0).u32(0).b)
            << QStringLiteral("重複");
        QTest::newRow("index on a missing field")
            << file(Bytes{}.u32(1).str("A").u8(2).u32(0).u32(1).str("IX").u32(1).str("B").u32(0).u32(0).b)
            << QStringLiteral("「B」不存在");
        // Field B exists in the file but is not part of the index, so looking only for its
        // existence would not be enough.
        QTest::newRow("descending field outside the index")
            << file(Bytes{}.u32(2).str("A").u8(2).u32(0).str("B").u8(2).u32(0)
                        .u32(1).str("IX").u32(1).str("A").u32(1).str("B").u32(0).b)
            << QStringLiteral("遞減欄位「B」");
        // With a single field only bit 0 has a meaning. The flag byte 0x02 sets bit 1, which
        // belongs to no field.
        QTest::newRow("null flag of no field") << file(Bytes{oneIntField()}.u32(1).u8(0x02).i32(7).b)
                                               << QStringLiteral("空值標記");
        // An Integer takes four bytes and only two are left.
        QTest::newRow("value cut off") << file(Bytes{oneIntField()}.u32(1).u8(0).u16(7).b)
                                       << QStringLiteral("提前結束");
        QTest::newRow("bytes after the rows") << file(oneRowBody() + "x") << QStringLiteral("多餘");
    }
    void refusesDamagedData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString message = decodeError(bytes);
        QVERIFY2(message.startsWith(QStringLiteral("無法讀取資料集")) && message.contains(reason),
                 qPrintable(message));

        // The same from a file, read in windows of any size: the message names it, and no row
        // of it is given before the file is found whole.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("壞檔.cds"));
        writeAll(path, bytes);
        // The window is a setting shared by the tests, and a failed check leaves the slot early,
        // so the guard restores the default on whichever way out is taken.
        const auto defaultWindow = qScopeGuard([] { testsupport::setDataSetFileWindow(0); });
        for (const qsizetype window : {0, 3}) {
            testsupport::setDataSetFileWindow(window);
            int rows = 0;
            try {
                readDataSetFile(path, [](const DataSetFileContent &) {}, [&](const DataSetFileRow &) { ++rows; });
                QFAIL("read a damaged file");
            } catch (const DatabaseError &e) {
                QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)) && e.message().contains(reason),
                         qPrintable(e.message()));
            }
            // A wrong checksum is known only when the file has been read to its end, so zero rows
            // here prove that this happens before the first one is given out. Content sealed with
            // a correct checksum passes that stage and may yield rows before its fault is met, so
            // the count is checked for this reason only.
            if (reason == QStringLiteral("檢查碼"))
                QCOMPARE(rows, 0);
        }
    }

    // A file changed by another program while its rows are read is refused at its end, naming
    // the file, whatever was read of it before.
    void refusesFileChangedWhileRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a byte changed") << "flip" << "檢查碼不符";
        QTest::newRow("cut") << "cut" << "提前結束";
        QTest::newRow("grown") << "grow" << "變長";
    }
    void refusesFileChangedWhileRead()
    {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        DataSetFileContent content = sample();
        // Two hundred further rows make the file much longer than the window of 64 bytes set
        // below, so most of it is still unread when the first row arrives.
        for (int i = 0; i < 200; ++i)
            content.rows.append({QStringLiteral("X%1").arg(i), QStringLiteral("品名%1").arg(i), i * 1.5, i});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.cds"));
        saveDataSetFile(path, content);
        const qint64 size = QFileInfo(path).size();
        const auto defaultWindow = qScopeGuard([] { testsupport::setDataSetFileWindow(0); });
        testsupport::setDataSetFileWindow(64);
        int rows = 0;
        try {
            readDataSetFile(path, [](const DataSetFileContent &) {}, [&](const DataSetFileRow &) {
                // The change is made only once, during the first row, while the counter goes on
                // for later ones.
                if (rows++ != 0)
                    return;
                QFile f(path); // the same file, changed in place
                QVERIFY(f.open(QIODevice::ReadWrite));
                if (change == QLatin1String("flip")) {
                    // This byte belongs to the data before the checksum, near the end of the file
                    // and well beyond the current window. Reading it moves the position by one,
                    // hence the second seek before the write.
                    f.seek(size - 10);
                    const char c = f.read(1)[0];
                    f.seek(size - 10);
                    f.write(QByteArray(1, char(c ^ 0x01)));
                } else if (change == QLatin1String("cut")) {
                    f.resize(size / 2);
                } else {
                    f.seek(size);
                    f.write("more");
                }
            });
            QFAIL("read a file changed meanwhile");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)) && e.message().contains(reason),
                     qPrintable(e.message()));
        }
        // At least one row was given out, so the file had passed the check made beforehand and the
        // refusal came from watching the data during the actual reading.
        QVERIFY(rows >= 1);
    }

    // Any change to a saved file is detected; changed data that is sealed again is either
    // refused cleanly or is a valid file that this writer would have written byte for byte.
    void everyTruncationAndFlipIsHandled()
    {
        const QByteArray good = encodeDataSetFile(sample());
        // A refusal is a good outcome here. If the data is accepted, encoding it again has to give
        // the same bytes, so the reader takes no form that the writer would not produce.
        const auto check = [](const QByteArray &bytes) {
            DataSetFileContent c;
            try {
                c = decodeDataSetFile(bytes);
            } catch (const DatabaseError &) {
                return;
            }
            const QByteArray again = encodeDataSetFile(c);
            // Bytes 10 and 11 are the minor version. With another minor version the reader may
            // skip data after the rows, and the writer puts its own number, so only version 0 can
            // be compared.
            if (bytes.mid(10, 2) == QByteArray(2, '\0'))
                QCOMPARE(again, bytes);
        };
        for (qsizetype n = 0; n < good.size(); ++n) {
            QVERIFY(!decodeError(good.left(n)).isEmpty());
            // sealed() writes the length into bytes 12 to 19 and therefore needs at least 20
            // bytes.
            if (n >= 20)
                check(sealed(good.left(n)));
            // A failed check inside the lambda returns only from the lambda. Stopping here keeps a
            // single fault from being reported for every following position.
            if (QTest::currentTestFailed())
                return;
        }
        for (qsizetype i = 0; i < good.size(); ++i) {
            // The lowest bit, the highest bit and all bits of the byte, so both slight and gross
            // changes are tried at each position.
            for (const uchar mask : {0x01, 0x80, 0xFF}) {
                QByteArray bad = good;
                bad[i] = char(bad[i] ^ mask);
                QVERIFY2(!decodeError(bad).isEmpty(), qPrintable(QStringLiteral("byte %1").arg(i)));
                // The last four bytes are the old checksum, which is cut off and made anew, so
                // changing them would test nothing here. A change in the length field is likewise
                // overwritten, and that file must come back as the original.
                if (i < good.size() - 4)
                    check(sealed(bad.chopped(4)));
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    void refusesInconsistentContent_data()
    {
        QTest::addColumn<DataSetFileContent>("content");
        QTest::addColumn<QString>("reason");
        // Each row starts from its own fresh sample and applies one change, so faults do not add
        // up from row to row.
        const auto with = [](auto change) {
            DataSetFileContent c = sample();
            change(c);
            return c;
        };
        QTest::newRow("text in an integer field")
            << with([](auto &c) { c.rows[1][3] = QStringLiteral("3"); }) << QStringLiteral("第 2 列的欄位「QTY」應為整數");
        // The number would fit into an int, but the type decides and not the value, so it is
        // refused like a text.
        QTest::newRow("64-bit integer")
            << with([](auto &c) { c.rows[0][3] = qint64(12); }) << QStringLiteral("「QTY」應為整數");
        QTest::newRow("integer in a float field")
            << with([](auto &c) { c.rows[0][2] = 35; }) << QStringLiteral("「PRICE」應為浮點數");
        QTest::newRow("short row") << with([](auto &c) { c.rows[2].removeLast(); }) << QStringLiteral("第 3 列有 3 個值");
        QTest::newRow("no field") << DataSetFileContent{} << QStringLiteral("沒有任何欄位");
        QTest::newRow("same field twice")
            << with([](auto &c) { c.fields[1].name = QStringLiteral("grpid"); }) << QStringLiteral("「grpid」重複");
        // An enumeration can hold a number for which it has no name, so the writer has to check
        // the kind as the reader does.
        QTest::newRow("unknown kind") << with([](auto &c) { c.fields[3].kind = FieldKind(9); })
                                      << QStringLiteral("型別代碼 9");
        QTest::newRow("integer with a width") << with([](auto &c) { c.fields[3].size = 4; }) << QStringLiteral("寬度");
        QTest::newRow("index on a missing field")
            << with([](auto &c) { c.indexes[1].fields = {QStringLiteral("COST")}; }) << QStringLiteral("「COST」不存在");
        QTest::newRow("descending field outside the index")
            << with([](auto &c) { c.indexes[1].descFields = {QStringLiteral("QTY")}; })
            << QStringLiteral("遞減欄位「QTY」");
    }
    void refusesInconsistentContent()
    {
        QFETCH(DataSetFileContent, content);
        QFETCH(QString, reason);
        try {
            encodeDataSetFile(content);
            QFAIL("encoded inconsistent content");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("無法儲存資料集")) && e.message().contains(reason),
                     qPrintable(e.message()));
        }
    }

    void refusesWhatIsNotAFile()
    {
        QTemporaryDir dir;
        // Each name is paired with a fragment of its message: the missing file must be reported as
        // not found, the folder as a folder and not as a damaged file.
        for (const auto &[name, reason] : {std::pair{"none.cds", "找不到"}, std::pair{"folder.cds", "資料夾"}}) {
            const QString path = dir.filePath(QString::fromUtf8(name));
            // Made in both passes although only the second needs it; when the folder is already
            // there, mkdir just returns false.
            QDir(dir.path()).mkdir(QStringLiteral("folder.cds"));
            try {
                loadDataSetFile(path);
                QFAIL("loaded what is not a file");
            } catch (const DatabaseError &e) {
                QVERIFY2(e.message().contains(QDir::toNativeSeparators(path))
                             && e.message().contains(QString::fromUtf8(reason)),
                         qPrintable(e.message()));
            }
        }
    }

    // A save that fails leaves what was there untouched and no temporary file behind.
    void failedSaveKeepsExistingFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("inconsistent content") << QStringLiteral("content");
        QTest::newRow("target is a folder") << QStringLiteral("folder");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
    }
    void failedSaveKeepsExistingFile()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.cds"));
        const QByteArray old = encodeDataSetFile(sample());
        DataSetFileContent content = sample();
        // One row more than in the old file, so a save that went through by mistake would be
        // visible in the comparison at the end.
        content.rows.append(content.rows.first());
        // The file whose bytes must survive. It is the target itself, except where the target is a
        // folder and a file inside it takes that part.
        QString kept = path;

        if (how == QLatin1String("content")) {
            writeAll(path, old);
            // An integer in the text field GRPID, which the writer refuses as a value of the wrong
            // kind.
            content.rows[0][0] = 1;
        } else if (how == QLatin1String("folder")) {
            // The file placed inside keeps the folder from being empty, so any attempt to remove
            // or replace it would be seen by the loss of that file.
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("temp.cds")));
            kept = dir.filePath(QStringLiteral("temp.cds/keep.cds"));
            writeAll(kept, old);
        } else {
            writeAll(path, old);
            // Without the right to write in the folder no new file can be created there, so a save
            // that works through a temporary file cannot even begin.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            // Some users, root above all, are not bound by these rights. If the probe can be
            // created the case cannot be staged, so the rights are put back and the row is
            // skipped.
            QFile probe(dir.filePath(QStringLiteral("probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("folder permissions are not enforced for this user");
            }
        }
        // Taken after the setup and just before the save, so any extra name found later was left
        // behind by the save.
        const QStringList before = listing(dir.path());
        try {
            saveDataSetFile(path, content);
            QFAIL("the save succeeded");
        } catch (const DatabaseError &e) {
            // Refused content is not saved; a file system that refuses is not written.
            const QString shown = QDir::toNativeSeparators(path);
            QVERIFY2(e.message().startsWith(QStringLiteral("無法儲存資料集檔案「%1」").arg(shown))
                         || e.message().startsWith(QStringLiteral("無法寫入資料集檔案「%1」").arg(shown)),
                     qPrintable(e.message()));
        }
        // The rights are given back so that the temporary folder can be emptied and removed at the
        // end of the test.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(listing(dir.path()), before);
        QCOMPARE(readAll(kept), old);
    }

    void saveReplacesExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("temp.cds"));
        // Longer than the file that replaces it, so if the old bytes were only overwritten from
        // the start, a tail of them would remain and the load would fail.
        writeAll(path, QByteArray(5000, 'x'));
        DataSetFileContent content = sample();
        content.rows.removeLast();
        saveDataSetFile(path, content);
        // The target must be the only entry, hidden ones included, so a successful save leaves no
        // temporary file either.
        QCOMPARE(listing(dir.path()), QStringList{QStringLiteral("temp.cds")});
        compareContent(loadDataSetFile(path), content);
    }
};

QTEST_GUILESS_MAIN(TestDataSetFile)
#include "tst_datasetfile.moc"
