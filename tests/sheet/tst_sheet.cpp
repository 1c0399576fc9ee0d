// Spreadsheet files: .xlsx read and written beside an independent implementation (Python's
// openpyxl), CSV in UTF-8 with and without the mark and in Big5 with RFC 4180 quoting, the
// writers' atomic replace, and the files a reader must refuse without hanging or filling the
// memory.
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "sheet/RowReader.h"
#include "sheet/RowWriter.h"
#include "support/ErrorOf.h"
#include "support/FileSizeLimit.h"
#include "support/SheetFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace prodmaster::access;
using namespace prodmaster::sheet;

namespace {

using Row = QVector<Cell>;

// Takes a NUL-terminated UTF-8 literal, so text holding U+0000 cannot be passed this way.
Cell text(const char *utf8) { return Cell::ofText(QString::fromUtf8(utf8)); }
Cell number(double n) { return Cell::ofNumber(n); }

// What the folder holds besides the file itself (a writer's scratch files must not stay).
QStringList othersIn(const QString &folder, const QString &name)
{
    // Hidden is needed because a scratch file may have a name that begins with a dot, and System
    // lists FIFOs and broken links on Unix. A leftover folder would not show up, since folders are
    // not asked for.
    QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    all.removeAll(name);
    return all;
}

// Writes and commits a whole file. headerRows counts from the top: 0 makes every row Data, 1 makes
// the first row Header, and 2 also makes the second row Names.
void writeFile(const QString &path, SheetFormat format, TextEncoding encoding, const QVector<Row> &rows,
               int headerRows = 0)
{
    WriteOptions options;
    options.format = format;
    options.csvEncoding = encoding;
    // An error about a cell names its column from this list by position, so a bad second cell is
    // reported under 商品名稱; big5RefusedNamingRowAndField relies on that.
    options.columnNames = {QStringLiteral("商品編號"), QStringLiteral("商品名稱"), QStringLiteral("售價")};
    const std::unique_ptr<RowWriter> writer = RowWriter::create(path, options);
    for (int i = 0; i < rows.size(); ++i)
        writer->writeRow(rows[i], i == 0 && headerRows > 0   ? RowWriter::RowRole::Header
                                  : i == 1 && headerRows > 1 ? RowWriter::RowRole::Names
                                                             : RowWriter::RowRole::Data);
    // If a row throws, this line is not reached and the unique_ptr destroys the writer
    // uncommitted, which is the same path a cancel takes.
    writer->commit();
}

// A writer of `rows` rows of three cells, committed or dropped as a cancel drops it.
void writeRows(const QString &path, SheetFormat format, int rows, bool commit)
{
    WriteOptions options;
    options.format = format;
    const std::unique_ptr<RowWriter> writer = RowWriter::create(path, options);
    // The loop index goes in once as a number and once as text, so the rows differ from one
    // another. The temporary byte array lives until the end of the statement, long enough for
    // text() to copy its digits.
    for (int i = 0; i < rows; ++i)
        writer->writeRow({text("許功蓋"), number(i), text(QByteArray::number(i).constData())});
    if (commit)
        writer->commit();
}

// The suffix has to agree with the format, because the reader goes by the suffix and refuses any
// but .xlsx and .csv.
QString nameFor(int format)
{
    return SheetFormat(format) == SheetFormat::Xlsx ? QStringLiteral("a.xlsx") : QStringLiteral("a.csv");
}

} // namespace

// QTest runs the private slots in the order declared and calls a slot's _data partner once before
// it. The tests share m_dir, so files stay there from one test to the next: a name given to mkdir
// or mkfifo must not be used twice, as both fail on an existing name. Tests that look for leftover
// files therefore make a folder of their own.
class TestSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Builds the path without checking that anything exists there.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void xlsxReadBackByOpenpyxl();
    void xlsxValuesExact_data();
    void xlsxValuesExact();
    void xlsxOfOtherWriters_data();
    void xlsxOfOtherWriters();
    void csvRead_data();
    void csvRead();
    void ownFilesRoundTrip_data();
    void ownFilesRoundTrip();
    void csvWrittenBytes_data();
    void csvWrittenBytes();
    void big5RefusedNamingRowAndField();
    void targetNotAFile_data();
    void targetNotAFile();
    void writerDroppedKeepsOldFile_data();
    void writerDroppedKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void refused_data();
    void refused();
    void progressAndDates();
};

// Codes stay text however many digits they have, numbers stay numbers, Chinese text stays
// whole, the names row is grouped so it can be hidden, the header rows stay in view.
void TestSheet::xlsxReadBackByOpenpyxl()
{
    // The two header rows give the "freeze A3" expected below: A3 is the first cell that scrolls,
    // so rows 1 and 2 stay put.
    const QString file = path(QStringLiteral("written.xlsx"));
    writeFile(file, SheetFormat::Xlsx, TextEncoding::Utf8,
              {{text("商品編號"), text("國際條碼"), text("商品名稱"), text("售價")},
               {text("PROD_ID"), text("PROD_BARCODE"), text("PROD_NAME"), text("SALE_PRICE")},
               {text("00123"), text("4710000000001"), text("蘋果汁（大）許功蓋"), number(12.5)},
               {text("A0002"), text("0471"), text("換\n行 & <b>"), number(1e15)},
               {text("A0003"), Cell{}, text("😀"), number(-0.1)}},
              2);
    const QString seen = QString::fromUtf8(runPython(QStringLiteral("sheet/dump_openpyxl.py"), {file}));
    // openpyxl makes an int of a number written without a point or an exponent, so
    // "int:1000000000000000" also shows that 1e15 was written out in plain digits. The empty cell
    // in the last row leaves nothing between its bars.
    QCOMPARE(seen, QStringLiteral("str:商品編號 | str:國際條碼 | str:商品名稱 | str:售價\n"
                                  "str:PROD_ID | str:PROD_BARCODE | str:PROD_NAME | str:SALE_PRICE\n"
                                  "str:00123 | str:4710000000001 | str:蘋果汁（大）許功蓋 | float:12.5\n"
                                  "str:A0002 | str:0471 | str:換\n行 & <b> | int:1000000000000000\n"
                                  "str:A0003 |  | str:😀 | float:-0.1\n"
                                  "outline 1 freeze A3 title Sheet1\n"));
}

// In the escape row, "_x0041_" would decode to "A", so its first underscore is itself written as
// "_x005F_"; "_x12_" has too few digits to be an escape and stays. The carriage return must be
// escaped because an XML parser turns a bare one into a line feed. The 0x7F is legal XML and goes
// in unescaped; the "\x7f" in the expected text comes from the dump script's --escaped form.
void TestSheet::xlsxValuesExact_data()
{
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<QString>("openpyxl"); // Python's repr of a float is its shortest round-trip text
    // With 16 significant digits this sum would be written as 0.3, which is a different double.
    QTest::newRow("needs 17 digits") << number(0.1 + 0.2) << QStringLiteral("float:0.30000000000000004");
    // Below 2^53 (9007199254740992), so the double holds this integer exactly.
    QTest::newRow("integer of 16 digits") << number(4710000000001234.0) << QStringLiteral("int:4710000000001234");
    QTest::newRow("beyond 17 digits") << number(1.2345678901234567e20) << QStringLiteral("float:1.2345678901234567e+20");
    QTest::newRow("small") << number(0.000012345) << QStringLiteral("float:1.2345e-05");
    QTest::newRow("smaller") << number(-1.5e-7) << QStringLiteral("float:-1.5e-07");
    // The smallest double above zero; any loss here would turn it into 0.
    QTest::newRow("subnormal") << number(5e-324) << QStringLiteral("float:5e-324");
    // Rounded to 15 digits this would become 1.79769313486232e+308, which is past the largest
    // double and reads back as infinity.
    QTest::newRow("largest") << number(1.7976931348623157e308) << QStringLiteral("float:1.7976931348623157e+308");
    // openpyxl leaves the "_xHHHH_" escapes as they stand (Excel and our reader decode them).
    QTest::newRow("escape-like text, control characters")
        << text("_x0041_ a_b _x12_ \x01\x1f\x7f\r") << QStringLiteral("str:_x005F_x0041_ a_b _x12_ _x0001__x001F_\\x7f_x000D_");
    QTest::newRow("spaces at the ends") << text("  two  ") << QStringLiteral("str:  two  ");
    // XML does not allow this character even as a numeric reference, so the "_xHHHH_" form is what
    // lets it through.
    QTest::newRow("U+FFFE, not XML") << Cell::ofText(QString(QChar(0xFFFE)) + u'a') << QStringLiteral("str:_xFFFE_a");
}

// Numbers read back as the very same double, texts as the same characters, by openpyxl and by
// our reader.
void TestSheet::xlsxValuesExact()
{
    QFETCH(Cell, cell);
    QFETCH(QString, openpyxl);
    const QString file = path(QStringLiteral("exact.xlsx"));
    writeFile(file, SheetFormat::Xlsx, TextEncoding::Utf8, {{cell}});
    // The dump ends with a line about outline, freeze and title, so just the first line, the one
    // cell, is compared.
    QCOMPARE(QString::fromUtf8(runPython(QStringLiteral("sheet/dump_openpyxl.py"), {file, QStringLiteral("--escaped")}))
                 .section(u'\n', 0, 0),
             openpyxl);
    const std::unique_ptr<RowReader> reader = RowReader::open(file);
    Row row;
    QVERIFY(reader->nextRow(row));
    QCOMPARE(row.size(), 1);
    // The kind is checked first so that the branch below compares the field that was filled.
    QCOMPARE(int(row[0].kind), int(cell.kind));
    // The comparison uses == on purpose of exactness: QCOMPARE on doubles is fuzzy and would
    // accept 0.3 for 0.30000000000000004. The failure message prints 17 digits, enough to tell any
    // two doubles apart.
    if (cell.kind == Cell::Kind::Number)
        QVERIFY2(row[0].number == cell.number, qPrintable(QString::number(row[0].number, 'g', 17)));
    else
        QCOMPARE(row[0].text, cell.text);
}

void TestSheet::xlsxOfOtherWriters_data()
{
    QTest::addColumn<QString>("script");
    // One line for each row read: its number in the sheet, then the cells between bars, with "n:"
    // before a number. Rows absent from the sheet are skipped but still counted, so the first
    // workbook goes from 2 to 5, while a gap between columns shows as an empty cell.
    QTest::addColumn<QString>("rows");
    // openpyxl's own: shared strings, gaps in rows and columns, a date, a boolean.
    QTest::newRow("openpyxl") << QStringLiteral("sheet/make_openpyxl_workbook.py")
                              << QStringLiteral("1: 商品編號 |  | 售價\n"
                                                "2: 4710000000001 |  | n:35.5\n"
                                                "5:  | n:45352 | 許功蓋 | TRUE\n"
                                                "6: n:4710000000001");
    // What openpyxl does not write but Excel and others do: inline strings, rich-text runs,
    // phonetic runs, formula strings, errors, escaped characters, cells without references, a
    // sheet member of another name found through the workbook's relations, numbers with spaces
    // or a sign as other writers may leave them.
    QTest::newRow("inline and rich strings") << QStringLiteral("sheet/make_handmade_workbook.py")
                                             << QStringLiteral("2: 商品 |  | 蘋果 汁 | a\rb_x0041_\n"
                                                               "3:  | 內嵌 | 多段 |  | 商品x | #N/A | FALSE\n"
                                                               "4: n:1.5e+308 | n:-4 | n:7 | n:3 | n:0.5 | n:4710000000000 | n:0.001");
}

void TestSheet::xlsxOfOtherWriters()
{
    QFETCH(QString, script);
    QFETCH(QString, rows);
    const QString file = path(QStringLiteral("other.xlsx"));
    // Any output from the script fails the case here, before the reader could take up the
    // other.xlsx left by the case before.
    QCOMPARE(runPython(script, {file}), QByteArray());
    QCOMPARE(readRows(file), rows);
}

// CSV cells are expected as text, so digits carry no "n:" here. The last column is the encoding
// the reader reports once the rows are read.
void TestSheet::csvRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("chosen"); // TextEncoding
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("detected");

    const int detect = int(TextEncoding::Detect), utf8 = int(TextEncoding::Utf8), big5 = int(TextEncoding::Big5);
    const QByteArray chinese = QStringLiteral("許功蓋,蘋果汁\r\n").toUtf8();
    QTest::newRow("UTF-8 with the mark") << "\xEF\xBB\xBF" + chinese << detect
                                         << QStringLiteral("1: 許功蓋 | 蘋果汁") << utf8;
    QTest::newRow("UTF-8 without the mark") << chinese << detect << QStringLiteral("1: 許功蓋 | 蘋果汁") << utf8;
    // These second bytes are also the ASCII codes of the backslash and "@", so the reader must
    // take Big5 characters as pairs and not byte by byte.
    QTest::newRow("Big5, second bytes 0x5C and 0x40")
        << big5::encode(QStringLiteral("許功蓋,蘋果汁\r\n")) << detect << QStringLiteral("1: 許功蓋 | 蘋果汁") << big5;
    // ASCII bytes read the same in both encodings, and detection settles on UTF-8 for them.
    QTest::newRow("plain ASCII") << QByteArray("A1,2\nB2,3\n") << detect << QStringLiteral("1: A1 | 2\n2: B2 | 3")
                                 << utf8;
    // A chosen encoding wins over detection: like the case above these bytes are plain ASCII, yet
    // Big5 is reported.
    QTest::newRow("Big5 chosen for ASCII") << QByteArray("A1,2\n") << big5 << QStringLiteral("1: A1 | 2") << big5;
    // Row numbers count records, not lines of text: the quoted line break keeps row 1 going over
    // two lines, and the next record is still row 2. The comma at the end of row 2 opens a third,
    // empty cell, and the last record counts although no line end follows it.
    QTest::newRow("quotes, commas, new lines")
        << QByteArray("\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n\"\",x,\r\nlast,no end")
        << detect << QStringLiteral("1: a,b | say \"hi\" | two\r\nlines\n2:  | x | \n3: last | no end") << utf8;
    // LF and a lone CR both end a row, and a blank line is a row with no text. The final LF does
    // not start a fifth row.
    QTest::newRow("blank lines and a lone CR") << QByteArray("a\n\nb\rc\n") << detect
                                               << QStringLiteral("1: a\n2: \n3: b\n4: c") << utf8;
    QTest::newRow("text after a closing quote kept") << QByteArray("\"ab\"c,d\n") << detect
                                                     << QStringLiteral("1: abc | d") << utf8;
}

void TestSheet::csvRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, chosen);
    QFETCH(QString, rows);
    QFETCH(int, detected);
    const QString file = path(QStringLiteral("read.csv"));
    QVERIFY(writeBytes(file, bytes));
    const std::unique_ptr<RowReader> reader = RowReader::open(file, ReadOptions{TextEncoding(chosen)});
    QStringList lines;
    Row row;
    // The last row's number and text are taken inside the loop because row is reused for the next
    // one.
    while (reader->nextRow(row))
        lines << rowsText(reader->rowNumber(), row);
    QCOMPARE(lines.join(u'\n'), rows);
    QCOMPARE(int(reader->encoding()), detected);
    QCOMPARE(reader->progress(), 1.0);
}

void TestSheet::ownFilesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("encoding");
    QTest::newRow("xlsx") << QStringLiteral("trip.xlsx") << int(SheetFormat::Xlsx) << int(TextEncoding::Utf8);
    QTest::newRow("csv UTF-8") << QStringLiteral("trip.csv") << int(SheetFormat::Csv) << int(TextEncoding::Utf8);
    QTest::newRow("csv Big5") << QStringLiteral("trip5.csv") << int(SheetFormat::Csv) << int(TextEncoding::Big5);
}

// What the writers write, the readers give back (numbers of CSV as their shortest text).
void TestSheet::ownFilesRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(int, encoding);
    const QString file = path(name);
    // The same rows go into all three files, so a text added here must consist of characters Big5
    // can hold.
    writeFile(file, SheetFormat(format), TextEncoding(encoding),
              {{text("商品編號"), text("售價")},
               {text("4710000000001"), number(0.1)},
               {text("\"引號\", 逗號\n新行 "), number(-1e-300)},
               {Cell{}, number(3)},
               {text("tab\tcr\rctl\x01 _x0041_ &<>"), Cell{}},
               {text("=1+1"), text("@SUM(A1)")},
               {text("'=引號在前"), text("+886")}},
              1);
    // The two expected texts differ in two ways. CSV gives numbers back as text, 0.1, where .xlsx
    // gives a number shown with 17 digits. In row 5 CSV keeps the empty last cell as a trailing
    // comma, while the .xlsx row ends at its last filled cell.
    const bool csv = SheetFormat(format) == SheetFormat::Csv;
    QCOMPARE(readRows(file), csv ? QStringLiteral("1: 商品編號 | 售價\n2: 4710000000001 | 0.1\n"
                                                  "3: \"引號\", 逗號\n新行  | -1e-300\n4:  | 3\n"
                                                  "5: tab\tcr\rctl\x01 _x0041_ &<> | \n"
                                                  "6: =1+1 | @SUM(A1)\n7: '=引號在前 | +886")
                                 : QStringLiteral("1: 商品編號 | 售價\n2: 4710000000001 | n:0.10000000000000001\n"
                                                  "3: \"引號\", 逗號\n新行  | n:-1e-300\n4:  | n:3\n"
                                                  "5: tab\tcr\rctl\x01 _x0041_ &<>\n"
                                                  "6: =1+1 | @SUM(A1)\n7: '=引號在前 | +886"));
}

// A text a spreadsheet program would take for a formula (a product name "=HYPERLINK(...)" from
// another program) gets the apostrophe that keeps it text, which the reader takes off again.
void TestSheet::csvWrittenBytes_data()
{
    QTest::addColumn<int>("encoding");
    // QTest turns a plain literal streamed into a QString column into a QString, read as UTF-8, so
    // the rows below need no QStringLiteral.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray mark("\xEF\xBB\xBF");
    const int utf8 = int(TextEncoding::Utf8);
    QTest::newRow("UTF-8 begins with the mark") << utf8 << "許功蓋" << mark + QStringLiteral("許功蓋,12.5\r\n").toUtf8();
    QTest::newRow("Big5 has none") << int(TextEncoding::Big5) << "許功蓋" << big5::encode(QStringLiteral("許功蓋,12.5\r\n"));
    QTest::newRow("=") << utf8 << "=1+1" << mark + "'=1+1,12.5\r\n";
    QTest::newRow("@") << utf8 << "@SUM(A1)" << mark + "'@SUM(A1),12.5\r\n";
    QTest::newRow("+ and -") << utf8 << "-2+3" << mark + "'-2+3,12.5\r\n";
    QTest::newRow("tab") << utf8 << "\t=1" << mark + "'\t=1,12.5\r\n";
    // The reader takes one apostrophe off before a formula sign, so a text that already begins
    // with "'=" needs a second one: "'=1" is written "''=1" and comes back as "'=1". Without it
    // the text would come back as "=1".
    QTest::newRow("an apostrophe of its own") << utf8 << "'=1" << mark + "''=1,12.5\r\n";
    // No formula sign follows the apostrophe, so the writer adds none and the reader must take
    // none off.
    QTest::newRow("an apostrophe before text") << utf8 << "'a" << mark + "'a,12.5\r\n";
    QTest::newRow("= inside") << utf8 << "a=1" << mark + "a=1,12.5\r\n";
}

void TestSheet::csvWrittenBytes()
{
    QFETCH(int, encoding);
    QFETCH(QString, first);
    QFETCH(QByteArray, bytes);
    const QString file = path(QStringLiteral("bytes.csv"));
    writeFile(file, SheetFormat::Csv, TextEncoding(encoding), {{Cell::ofText(first), number(12.5)}});
    QCOMPARE(bytesOf(file), bytes);
    // Reading the same file back shows that the guarding apostrophe is gone again and that an
    // apostrophe belonging to the text is still there.
    QCOMPARE(readRows(file), QStringLiteral("1: %1 | 12.5").arg(first));
}

// A character Big5 cannot hold stops the file before anything replaces the old one.
void TestSheet::big5RefusedNamingRowAndField()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big5.csv"));
    QVERIFY(writeBytes(file, "old"));
    const QString message = errorOf([&] {
        // The first row is accepted, so the writer already has output under way when the second
        // row stops it. The character is a surrogate pair in QString, and the message must name it
        // as the one code point U+1F600, not as two halves.
        writeFile(file, SheetFormat::Csv, TextEncoding::Big5,
                  {{text("A1"), text("好")}, {text("A2"), text("笑😀臉")}});
    });
    QCOMPARE(message, QStringLiteral("無法寫入試算表檔「%1」：第 2 列「商品名稱」的字元「😀」（U+1F600）無法以 Big5 "
                                     "存放；請改用 UTF-8 匯出，或先改掉這個字。檔案沒有寫入，原來的檔案保留未動。")
                          .arg(file));
    QCOMPARE(bytesOf(file), QByteArray("old"));
    QCOMPARE(othersIn(dir.path(), QStringLiteral("big5.csv")), QStringList());
}

void TestSheet::targetNotAFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // These checks run in the _data function, before any row is added. Neither the folder nor the
    // FIFO can be made twice, so this function must not be shared with another test.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("taken.xlsx")));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.csv"))).constData(), 0600), 0);
    QTest::newRow("a folder") << int(SheetFormat::Xlsx) << QStringLiteral("taken.xlsx")
                              << QStringLiteral("這是資料夾，不是檔案。原來的檔案保留未動。");
    QTest::newRow("a FIFO, never opened") << int(SheetFormat::Csv) << QStringLiteral("pipe.csv")
                                          << QStringLiteral("這是具名管道（FIFO），不是一般檔案；程式不會等待它的資料。原來的檔案保留未動。");
}

// A name taken by something that is no file is refused before a row is written, and left as it is.
void TestSheet::targetNotAFile()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString message = errorOf([&] { writeRows(path(name), SheetFormat(format), 1, true); });
    QCOMPARE(message, QStringLiteral("無法寫入試算表檔「%1」：").arg(path(name)) + reason);
    // A rename onto a FIFO would succeed and leave a regular file in its place, so the message
    // alone does not prove that the name was left as it was.
    QVERIFY(!QFileInfo(path(name)).isFile());
}

void TestSheet::writerDroppedKeepsOldFile_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("xlsx") << int(SheetFormat::Xlsx);
    QTest::newRow("csv") << int(SheetFormat::Csv);
}

// A cancel drops the writer: the old file stays as it was, no new or scratch file is left.
void TestSheet::writerDroppedKeepsOldFile()
{
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString name = nameFor(format);
    const QString file = dir.filePath(name);
    QVERIFY(writeBytes(file, "old"));
    // Some 20000 rows, about 430 KB as UTF-8 CSV, so the writer is dropped with a good deal of
    // output behind it.
    writeRows(file, SheetFormat(format), 20000, false);
    QCOMPARE(bytesOf(file), QByteArray("old"));
    QCOMPARE(othersIn(dir.path(), name), QStringList());
    // The same with no old file: dropping the writer must not leave even an empty file under the
    // new name.
    writeRows(dir.filePath(QStringLiteral("new.") + name), SheetFormat(format), 1, false);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.") + name)));
}

// The shared function adds rows and touches no files, which is why it can run for a second test.
void TestSheet::fullDiskKeepsOldFile_data() { writerDroppedKeepsOldFile_data(); }

void TestSheet::fullDiskKeepsOldFile()
{
    QFETCH(int, format);
    QTemporaryDir dir;
    const QString name = nameFor(format);
    const QString file = dir.filePath(name);
    QVERIFY(writeBytes(file, "old"));
    QString message;
    {
        // The limit is 65536 bytes, while 50000 rows come to about 1.1 MB as UTF-8 CSV, so the
        // writer runs into it well before the end. The block ends the limit's life before the
        // checks below.
        FileSizeLimit limit(64 << 10);
        QVERIFY(limit.isValid());
        message = errorOf([&] { writeRows(file, SheetFormat(format), 50000, true); });
    }
    // Just the beginning and the end of the message are compared, because the reason between them
    // may differ with the system and with the step that failed.
    QVERIFY2(message.startsWith(QStringLiteral("無法寫入試算表檔「%1」：").arg(file)), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("原來的檔案保留未動。")), qPrintable(message));
    QCOMPARE(bytesOf(file), QByteArray("old"));
    QCOMPARE(othersIn(dir.path(), name), QStringList());
}

// Makes the files first and adds the rows afterwards, so a file that cannot be made ends the
// function before any row exists.
void TestSheet::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("encoding");

    QVERIFY(m_dir.isValid());
    // A FIFO (no writer: an open that blocked would hang the suite) and a device.
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo.csv"))).constData(), 0600), 0);
    // The device has no end, so a reader that went by the suffix alone would go on reading it.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero.xlsx"))));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.csv")));
    // The length is given because a plain literal would end at its first NUL: 8 bytes for two good
    // lines, 4 up to "ELF", then one NUL, makes 13. The literal is split after \x7F because the
    // "E" would otherwise be read as another hex digit.
    QVERIFY(writeBytes(path(QStringLiteral("binary.csv")), QByteArray("a,b\nc,d\n\x7F" "ELF\0\0\x01", 13)));
    // The first byte of a Big5 pair followed by 0xFF, which cannot be a second byte; as UTF-8
    // neither byte can start a character.
    QVERIFY(writeBytes(path(QStringLiteral("neither.csv")),
                       QByteArray("a\nb\n") + big5::encode(QStringLiteral("許")).left(1) + "\xFF\n"));
    QVERIFY(writeBytes(path(QStringLiteral("latin1.csv")), QByteArray("ok\nd\xE9j\xE0\n")));
    // Drops the last of the three bytes of 功, so the file ends inside a character that was correct
    // up to there.
    QVERIFY(writeBytes(path(QStringLiteral("cut-utf8.csv")), QStringLiteral("a\n許功").toUtf8().chopped(1)));
    QVERIFY(writeBytes(path(QStringLiteral("open-quote.csv")), QByteArray("a\n\"b,\nc\nd")));
    QVERIFY(writeBytes(path(QStringLiteral("text.xlsx")), QByteArray("商品編號,售價\n")));
    QVERIFY(writeBytes(path(QStringLiteral("file.txt")), QByteArray("x")));
    // 50 MB of noise: refused at once (no zip directory), not read through.
    QByteArray noise(50 << 20, Qt::Uninitialized);
    // The fixed seed gives the same noise on every run, so a failure can be repeated. The size
    // divides by 4 exactly, so every byte is filled.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QVERIFY(writeBytes(path(QStringLiteral("noise.xlsx")), noise));
    QVERIFY(writeBytes(path(QStringLiteral("noise.csv")), noise));
    noise.clear();
    // Past the limit of a spreadsheet file (sparse: it takes no disk).
    {
        QFile big(path(QStringLiteral("huge.csv")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(300) << 20));
    }
    // A real workbook cut short, and one whose sheet unpacks to 300 MB of spaces.
    writeFile(path(QStringLiteral("whole.xlsx")), SheetFormat::Xlsx, TextEncoding::Utf8,
              QVector<Row>(2000, Row{text("許功蓋"), number(1)}));
    // A zip file keeps its directory at the end, so the first two thirds have lost it although
    // their entries are genuine. That is why the expected reason is the one for a file that is no
    // zip at all.
    const QByteArray whole = bytesOf(path(QStringLiteral("whole.xlsx")));
    QVERIFY(writeBytes(path(QStringLiteral("cut.xlsx")), whole.left(whole.size() * 2 / 3)));
    QCOMPARE(runPython(QStringLiteral("sheet/make_zip_bomb.py"),
                       {path(QStringLiteral("bomb.xlsx"))}),
             QByteArray());
    // A part with a document type declaring an external entity: never resolved, and not read
    // as if the entity were not there. UTF-16 text, which a spreadsheet program saves as
    // "Unicode text".
    QVERIFY(writeBytes(path(QStringLiteral("secret.txt")), "SECRET"));
    for (const char *part : {"sheet", "sharedStrings", "workbook", "rels"})
        QCOMPARE(runPython(QStringLiteral("sheet/make_doctype_workbook.py"),
                           {path(QStringLiteral("dtd-%1.xlsx").arg(QLatin1String(part))), QLatin1String(part),
                            path(QStringLiteral("secret.txt"))}),
                 QByteArray());
    // The literal is split after the mark because the "a" would be read as part of \xFE. Ten bytes
    // are the two of the mark and four characters of two bytes.
    QVERIFY(writeBytes(path(QStringLiteral("utf16le.csv")), QByteArray("\xFF\xFE" "a\0,\0b\0\n\0", 10)));
    QVERIFY(writeBytes(path(QStringLiteral("utf16be.csv")), QByteArray("\xFE\xFF" "\0a\0,\0b\0\n", 10)));

    // The reason is the end of the expected message, not the whole of it, and the encoding is
    // Detect unless a row names another.
    const auto row = [&](const char *tag, const QString &name, const QString &reason, int encoding = int(TextEncoding::Detect)) {
        QTest::newRow(tag) << name << reason << encoding;
    };
    row("FIFO", QStringLiteral("fifo.csv"), QStringLiteral("這是具名管道（FIFO），不是一般檔案；程式不會等待它的資料。"));
    row("/dev/zero", QStringLiteral("zero.xlsx"), QStringLiteral("這是裝置（例如 /dev/zero），不是一般檔案。"));
    row("folder", QStringLiteral("folder.csv"), QStringLiteral("這是資料夾，不是檔案。"));
    row("missing", QStringLiteral("none.csv"), QStringLiteral("找不到檔案。"));
    row("other suffix", QStringLiteral("file.txt"), QStringLiteral("只能讀取 .xlsx 或 .csv 檔。"));
    row("NUL bytes", QStringLiteral("binary.csv"), QStringLiteral("第 3 行有二進位資料（NUL 位元組），這不是 CSV 文字檔。"));
    row("neither UTF-8 nor Big5", QStringLiteral("neither.csv"),
        QStringLiteral("第 3 行的文字不是 UTF-8 也不是 Big5，這可能不是 CSV 文字檔。"));
    row("not UTF-8 when chosen", QStringLiteral("latin1.csv"), QStringLiteral("第 2 行的文字不是 UTF-8（可改選 Big5 再試）。"),
        int(TextEncoding::Utf8));
    row("cut inside a character", QStringLiteral("cut-utf8.csv"),
        QStringLiteral("檔案在第 2 行的一個字中間結束，檔案不完整。"));
    row("quote never closed", QStringLiteral("open-quote.csv"),
        QStringLiteral("第 2 行開始的引號欄位沒有結束，檔案可能不完整。"));
    row("CSV text named .xlsx", QStringLiteral("text.xlsx"),
        QStringLiteral("這不是完整的 .xlsx 檔（讀不到壓縮內容的目錄），檔案可能不完整或已損壞。"));
    row("50 MB of noise as .xlsx", QStringLiteral("noise.xlsx"),
        QStringLiteral("這不是完整的 .xlsx 檔（讀不到壓縮內容的目錄），檔案可能不完整或已損壞。"));
    // Given without a line number. The refusal for NUL bytes ends in 這不是 and would not match these
    // words, so the noise has to be refused in another way.
    row("50 MB of noise as .csv", QStringLiteral("noise.csv"), QStringLiteral("這可能不是 CSV 文字檔。"));
    // 300 × 1048576 is 314572800 bytes, and the limit is 256 × 1048576, or 268435456.
    row("past the size limit", QStringLiteral("huge.csv"),
        QStringLiteral("檔案有 314572800 位元組，超過這類檔案可接受的 268435456 位元組，不予讀取。"));
    row("cut zip", QStringLiteral("cut.xlsx"),
        QStringLiteral("這不是完整的 .xlsx 檔（讀不到壓縮內容的目錄），檔案可能不完整或已損壞。"));
    row("zip bomb", QStringLiteral("bomb.xlsx"), QStringLiteral("超過可接受的大小，不予讀取（可能是惡意的壓縮檔）。"));
    for (const char *part : {"sheet", "sharedStrings", "workbook", "rels"}) {
        // The message names the part by its path inside the zip, so the short name given to the
        // script is turned into that path.
        const QString member = QLatin1String(part) == QLatin1String("sheet")           ? QStringLiteral("xl/worksheets/sheet1.xml")
                               : QLatin1String(part) == QLatin1String("sharedStrings") ? QStringLiteral("xl/sharedStrings.xml")
                               : QLatin1String(part) == QLatin1String("workbook")      ? QStringLiteral("xl/workbook.xml")
                                                                                       : QStringLiteral("xl/_rels/workbook.xml.rels");
        // The tag is a temporary that lasts until this call ends; QTest::newRow copies it, so it
        // need not live longer.
        row(qPrintable(QStringLiteral("document type in %1").arg(QLatin1String(part))),
            QStringLiteral("dtd-%1.xlsx").arg(QLatin1String(part)),
            QStringLiteral("「%1」含有文件類型定義（DTD），.xlsx 檔不會有這種內容，不予讀取（可能是惡意的檔案）。").arg(member));
    }
    row("UTF-16, little-endian", QStringLiteral("utf16le.csv"),
        QStringLiteral("這是 UTF-16 編碼的文字檔，只能讀取 UTF-8 或 Big5；請在試算表程式裡另存為「CSV UTF-8」再匯入。"));
    row("UTF-16, big-endian", QStringLiteral("utf16be.csv"),
        QStringLiteral("這是 UTF-16 編碼的文字檔，只能讀取 UTF-8 或 Big5；請在試算表程式裡另存為「CSV UTF-8」再匯入。"));
}

void TestSheet::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(int, encoding);
    // Opening and reading to the end are both inside, because some faults show at once and others
    // late: the unclosed quote is known just at the end of the file.
    const QString message = errorOf([&] {
        const std::unique_ptr<RowReader> reader = RowReader::open(path(name), ReadOptions{TextEncoding(encoding)});
        Row row;
        while (reader->nextRow(row)) {
        }
    });
    const QString prefix = name.endsWith(QLatin1String(".txt")) || name == QLatin1String("none.csv")
                               ? QStringLiteral("無法讀取試算表檔「%1」：").arg(path(name))
                               : QStringLiteral("無法讀取試算表檔「%1」：").arg(path(name));
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    QVERIFY2(message.endsWith(reason), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String("SECRET")), qPrintable(message));
}

void TestSheet::progressAndDates()
{
    const QString file = path(QStringLiteral("progress.xlsx"));
    writeFile(file, SheetFormat::Xlsx, TextEncoding::Utf8, QVector<Row>(30000, Row{text("許功蓋"), number(1)}));
    const std::unique_ptr<RowReader> reader = RowReader::open(file);
    Row row;
    double last = 0;
    int rows = 0;
    bool grew = false;
    while (reader->nextRow(row)) {
        // Progress may stand still from one row to the next but must not fall, and at least one
        // row must find it grown and still below 1. A reader that jumped from 0 to 1 at the end
        // would fail on grew.
        grew = grew || (reader->progress() > last && reader->progress() < 1);
        QVERIFY(reader->progress() >= last);
        last = reader->progress();
        ++rows;
    }
    QCOMPARE(rows, 30000);
    QVERIFY(grew);
    QCOMPARE(reader->progress(), 1.0);

    QCOMPARE(dateOfSerial(45352), QDate(2024, 3, 1)); // the date of the openpyxl workbook
    QCOMPARE(dateOfSerial(1), QDate(1900, 1, 1));
    // The fraction is the time of day, 0.75 being 18:00, and is dropped.
    QCOMPARE(dateOfSerial(59.75), QDate(1900, 2, 28));
    // Serial 60 is 29 February 1900 in the spreadsheet count, a day that did not exist. So 59 is
    // 28 February and 61 is 1 March, and a plain addition of days to one base date would be wrong
    // on one side of the gap.
    QVERIFY(!dateOfSerial(60).isValid());
    QCOMPARE(dateOfSerial(61), QDate(1900, 3, 1));
    QCOMPARE(dateOfSerial(2958465), QDate(9999, 12, 31));
    QVERIFY(!dateOfSerial(0).isValid());

    // The sum differs from 0.3 in the 17th digit and counts as the same; the next pair differs in
    // the 14th and does not. The two zeros must match although their signs differ.
    QVERIFY(sameAsWritten(0.1 + 0.2, 0.3));
    QVERIFY(!sameAsWritten(0.3, 0.30000000000001));
    QVERIFY(sameAsWritten(-0.0, 0.0));
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSheet)
#include "tst_sheet.moc"
