// The catalogue report on its own: the template format and its refusals, number formats, page
// breaks with continued bands, cancelling, the PDF written as a stream, and the preview window
// (pages painted as they are shown, print, export).
#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "preview/CatalogueReport.h"
#include "preview/GlyphRunText.h"
#include "preview/HandOff.h"
#include "preview/PageView.h"
#include "preview/PreviewDialog.h"
#include "preview/ProgressBox.h"
#include "preview/ReportTemplate.h"
#include "support/FileSizeLimit.h"
#include "support/ErrorOf.h"
#include "support/FakeDialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace prodmaster::access;
using namespace prodmaster::preview;

namespace {

// The template is read from the source tree, so these tests check the file itself and fail when
// its title, fields or formats change. PRODMASTER_SOURCE_DIR has to be a string literal, because
// it is joined to the rest of the path at compile time.
const QString shippedTemplate = QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm");

// The smallest template the format accepts, with `extra` lines added at the end.
QByteArray minimalTemplate(const QByteArray &extra = {})
{
    return "[report]\nversion = 1\n[group]\nfield = G\ntext = {G}\n[category]\nfield = C\ntext = {C} {CN}\n"
           "[column]\nfield = P\ntitle = 品號\nwidth = 30\n"
           + extra;
}

// The catalogue's sixteen columns with `products` rows: groups of `perGroup` products, each
// group one category.
DataSetFileContent catalogue(int products, int perGroup)
{
    // Fields and row values are matched by position, so the two lists of names and the row below
    // must stay in step. Other tests reach into rows by index: 9 is PROD_NAME and 11 is STD_COST.
    DataSetFileContent c;
    for (const char *name : {"PD_GRPID", "PD_GRPNAME", "PD_ITEMID", "PD_ITEMNAME", "PROD_ID2", "PROD_ID", "PROD_BARCODE",
                             "UNITNAME", "E_NAME", "PROD_NAME", "PROD_SCALE"})
        c.fields.append({QString::fromLatin1(name), FieldKind::Text, 50});
    for (const char *name : {"STD_COST", "SALE_PRICE", "BUY_Q", "BUY_G", "P_LOWQTY"})
        c.fields.append({QString::fromLatin1(name), FieldKind::Float, 0});
    for (int i = 0; i < products; ++i) {
        // Integer division makes the groups: catalogue(200, 120) puts products 0 to 119 in group 0
        // and 120 to 199 in group 1, so the last group may be short. `perGroup` must not be 0 when
        // there are products.
        const int g = i / perGroup;
        // The id is padded to five digits (7 gives P00007), so up to 99999 products no id is the
        // beginning of another and a text search finds the right one. Empty QVariants stand for
        // columns without a value. The cost 1234.5 is large enough to show a thousands separator.
        c.rows.append({QString::number(g), QStringLiteral("組%1").arg(g), QStringLiteral("C%1").arg(g),
                       QStringLiteral("類%1").arg(g), QVariant(), QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')),
                       QVariant(), QStringLiteral("PCS"), QVariant(), QStringLiteral("商品%1").arg(i), QVariant(),
                       1234.5, double(i), QVariant(), QVariant(), QVariant()});
    }
    return c;
}

// Runs pdftotext on the file and returns the text of all its pages, or a null string when the tool
// cannot start, fails or takes over a minute. Each page ends with a form feed, which callers split
// on; the last one leaves an empty part, hence their SkipEmptyParts.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    // Blanks (the ideographic one too) come out as pdftotext lays the page out: one space each.
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{3000}]+"));
    // Only spaces, tabs and U+3000 are folded. Line ends and form feeds have to survive, or the
    // pages could no longer be told apart.
    return QString::fromUtf8(p.readAllStandardOutput()).replace(blanks, QStringLiteral(" "));
}

// The first page of a PDF as pdftoppm draws it, grey, at 300 dpi.
QByteArray pageImage(const QString &pdf)
{
    // With no output name given, pdftoppm writes the image to standard output, so no file has to
    // be cleaned up. The result is empty when the tool fails, and a caller must check that first:
    // two failed runs would compare as equal.
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), pdf});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened reads as empty, so comparing the result with "old" also fails
    // when the file has gone.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates, so whatever a former test row left under this name is replaced
    // entirely.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The top-level windows on screen, by class and object name.
QStringList visibleWindows()
{
    // The class name comes from the meta-object and includes its namespaces, so an entry reads
    // like "prodmaster::preview::ReportPreview/RptPreview". Hidden top-level widgets are left out,
    // as they may live on after they are closed.
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << QStringLiteral("%1/%2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    return shown;
}

} // namespace

// Qt Test runs each private slot as a test of its own, in the order declared; a slot ending in
// _data only fills the table for the slot of the same name, which then runs once per row. The
// tests share nothing but `dir`, which is deleted with the object, so each uses file names of its
// own there.
class TestCatalogueReport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Qt Test calls this before the other slots and runs none of them when it fails, so they can
    // use `dir` without checking it.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // ------------------------------------------------------------ template

    void shippedTemplate_()
    {
        // The trailing underscore in the slot's name keeps it apart from the constant: a member
        // called shippedTemplate would hide the path used here.
        const ReportTemplate t = ReportTemplate::load(shippedTemplate);
        QCOMPARE(t.title, QStringLiteral("商品目錄"));
        QCOMPARE(t.orientation, QPageLayout::Landscape);
        QCOMPARE(t.group.field, QStringLiteral("PD_GRPID"));
        QCOMPARE(t.category.field, QStringLiteral("PD_ITEMID"));
        // Pins both the set of fields and their order: the group's first, then the category's,
        // then the others. They are the same sixteen names that catalogue() writes, which is why
        // its files load with this template.
        QCOMPARE(t.fieldsUsed(),
                 (QStringList{"PD_GRPID", "PD_GRPNAME", "PD_ITEMID", "PD_ITEMNAME", "PROD_ID", "PROD_ID2", "PROD_BARCODE",
                              "PROD_NAME", "UNITNAME", "E_NAME", "PROD_SCALE", "STD_COST", "SALE_PRICE", "BUY_Q", "BUY_G",
                              "P_LOWQTY"}));
    }

    void templateRefused_data()
    {
        // Each row holds a template text and a part of the message it must cause. Where the
        // message carries a line number it is checked too, so that a user can find the faulty
        // line.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown section") << minimalTemplate("[chart]\n") << "第 13 行：不認得的區段「[chart]」";
        QTest::newRow("unknown key, with its line") << minimalTemplate("colour = red\n") << "第 13 行：區段「[column]」沒有「colour」";
        QTest::newRow("bad number") << minimalTemplate("width = wide\n") << "第 13 行：「wide」不是 1 到 1000 之間的數字";
        QTest::newRow("bad format") << minimalTemplate("format = 0.0.0\n") << "數字格式「0.0.0」";
        QTest::newRow("bad alignment") << minimalTemplate("align = middle\n") << "對齊「middle」";
        QTest::newRow("unknown paper") << minimalTemplate("[footer]\ntext = {page}\n[page]\nsize = B9\n")
                                       << "第 16 行：紙張「B9」";
        QTest::newRow("second header") << minimalTemplate("[header]\n[header]\n") << "第 14 行：區段「[header]」重複";
        QTest::newRow("key outside a section") << QByteArray("title = x\n") << "第 1 行：設定「title = x」不在任何區段內";
        QTest::newRow("no version") << QByteArray("[group]\nfield = G\ntext = {G}\n") << "缺少 [report] 區段的 version";
        QTest::newRow("newer version") << QByteArray("[report]\nversion = 2\n") << "第 2 行：格式版本 2 比本程式認得的（1）新";
        // The version must be refused as written: reading 1.9 as a number and cutting it to 1
        // would let it pass as the known version.
        QTest::newRow("version not whole") << QByteArray("[report]\nversion = 1.9\n") << "第 2 行：格式版本「1.9」應為整數";
        QTest::newRow("version zero") << QByteArray("# v\n[report]\nversion = 0\n") << "第 3 行：格式版本「0」應為整數";
        // The message quotes only the start of the format here, as the row looks for its first few
        // zeros. Together with the next row it fixes the limit: 16 decimals are refused, and the
        // fifteen-decimals row of numberFormat is accepted.
        QTest::newRow("more decimals than a double holds")
            << minimalTemplate("format = #0." + QByteArray(400, '0') + "\n") << "第 13 行：數字格式「#0.000000";
        QTest::newRow("sixteen decimals") << minimalTemplate("format = #0.################\n") << "小數有 16 位，最多 15 位";
        QTest::newRow("no category band") << QByteArray("[report]\nversion = 1\n[group]\nfield = G\ntext = {G}\n")
                                          << "區段「[category]」須有 field 與 text";
        QTest::newRow("no columns")
            << QByteArray("[report]\nversion = 1\n[group]\nfield = G\ntext = {G}\n[category]\nfield = C\ntext = {C}\n")
            << "至少要有一個 [column]";
        // The sum is taken over all columns: 30 from the minimal template and 190 here make 220.0,
        // against 190.0 of printable width. Each width alone lies within 1 to 1000, so only the
        // total can be refused.
        QTest::newRow("columns wider than the page") << minimalTemplate("[column]\nfield = Q\nwidth = 190\n")
                                                     << "欄寬合計 220.0 公釐，超過可列印的寬度 190.0 公釐";
        QTest::newRow("placeholder that is no field name")
            << QByteArray("[report]\nversion = 1\n[group]\nfield = G\ntext = {G G}\n[category]\nfield = C\ntext = {C}\n"
                          "[column]\nfield = P\n")
            << "「G G」不是欄位名稱";
        // The bad bytes stand in a comment line, so the encoding has to be checked for the whole
        // text and not just for the values in use. 0xB0 cannot begin a UTF-8 sequence.
        QTest::newRow("not UTF-8") << QByteArray("[report]\nversion = 1\n# \xb0\xd3\n") << "檔案不是 UTF-8 文字";
    }
    void templateRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        // The path is only a name for the message: parse() takes the text itself, and no such file
        // exists.
        const QString error = errorOf([&] { ReportTemplate::parse(text, QStringLiteral("/x/bad.rtm")); });
        // Every refusal has to open with the template's path, whatever the reason; the reason of
        // the row is then looked for anywhere in the message.
        QVERIFY2(error.startsWith(QStringLiteral("報表範本「/x/bad.rtm」有誤，")), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void numberFormat_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("#0.00") << QByteArray("#0.00") << 12.5 << "12.50";
        // The value lies just above the half on purpose: 2.675 itself has no exact double, and the
        // nearest one is slightly below it, so it could not show which way a half goes. The next
        // row uses -2.5, which is exact and must become -3, where rounding half to even would give
        // -2.
        QTest::newRow("half away from zero") << QByteArray("#0.00") << 2.675000001 << "2.68";
        QTest::newRow("negative half") << QByteArray("#0") << -2.5 << "-3";
        // -0.01 rounds to zero at one decimal, and the sign has to go with the digits.
        QTest::newRow("no minus zero") << QByteArray("#0.0") << -0.01 << "0.0";
        QTest::newRow("thousands") << QByteArray("#,##0.00") << 1234567.891 << "1,234,567.89";
        QTest::newRow("thousands, negative") << QByteArray("#,##0") << -123456.0 << "-123,456";
        QTest::newRow("thousands, small") << QByteArray("#,##0") << 999.0 << "999";
        QTest::newRow("optional digits kept") << QByteArray("#0.##") << 0.25 << "0.25";
        QTest::newRow("optional digits dropped") << QByteArray("#0.##") << 12.0 << "12";
        // "#0.0#" asks for at least one decimal and at most two, so 3.5 keeps its one digit and
        // gets no zero added. With "#0.##" the minimum is none, and 12 prints without even the
        // point.
        QTest::newRow("one of two optional") << QByteArray("#0.0#") << 3.5 << "3.5";
        // Every finite value prints, however large: scaling it to round must not overflow.
        QTest::newRow("1e307 in full") << QByteArray("#0.00") << 1e307 << QString::number(1e307, 'f', 2);
        // The exact integer value, 309 digits in 103 full groups of three. It shows that neither
        // rounding nor grouping goes through a fixed-size buffer or an integer type that is too
        // small.
        QTest::newRow("largest double, thousands")
            << QByteArray("#,##0") << 1.7976931348623157e308
            << QStringLiteral("179,769,313,486,231,570,814,527,423,731,704,356,798,070,567,525,844,996,598,917,476,803,"
                              "157,260,780,028,538,760,589,558,632,766,878,171,540,458,953,514,382,464,234,321,326,889,"
                              "464,182,768,467,546,703,537,516,986,049,910,576,551,282,076,245,490,090,389,328,944,075,"
                              "868,508,455,133,942,304,583,236,903,222,948,165,808,559,332,123,348,274,797,826,204,144,"
                              "723,168,738,177,180,919,299,881,250,404,026,184,124,858,368");
        // 2^53 + 1 has no double of its own: the literal already becomes 9007199254740992 when
        // compiled, and that is the value to print. Formatting must not change it further.
        QTest::newRow("above 2^53, no point") << QByteArray("#0.##") << 9007199254740993.0 << "9007199254740992";
        QTest::newRow("fifteen decimals") << QByteArray("#0.000000000000000") << 0.1 << "0.100000000000000";
        // A value far below the last printed decimal must come out as a plain zero, without an
        // exponent.
        QTest::newRow("smallest subnormal") << QByteArray("#0.00") << 4.9e-324 << "0.00";
    }
    void numberFormat()
    {
        QFETCH(QByteArray, format);
        QFETCH(double, value);
        QFETCH(QString, shown);
        // The format line lands in the template's only column, so columns.first() carries the
        // decimals, grouping and minimum decimals that parsing made of it. The test thus covers
        // the parser and formatNumber() together.
        const ReportTemplate t = ReportTemplate::parse(minimalTemplate("format = " + format + "\n"), QStringLiteral("t"));
        const ReportColumn &c = t.columns.first();
        QCOMPARE(formatNumber(value, c.decimals, c.grouping, c.minDecimals), shown);
    }

    // Without a format a number prints as it is: the shortest text that reads back as it.
    void numberAsItIs()
    {
        // The values are picked for what loses digits: 0.30000000000000004 needs all 17
        // significant digits, and -2.5e-310 is subnormal. Exact comparison is right here, since
        // the text must give back the very same double.
        for (const double v : {0.1, 1e307, -2.5e-310, 1234567.891, 0.30000000000000004}) {
            // Decimals of -1 mean that the column has no format.
            const QString s = formatNumber(v, -1, false);
            QVERIFY2(s.toDouble() == v, qPrintable(s));
        }
    }

    // An installed program finds the library and the template in the tree it was installed
    // into (bin/, lib/<triplet>/prodmaster/, share/prodmaster/rtm/); a build tree's program beside it.
    void places()
    {
        const QString root = dir.filePath(QStringLiteral("usr"));
        // Two separate trees are laid out: bin/ has no rtm/ beside it, as after an install, and
        // build/ has one, as in a build tree.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")) && QDir().mkpath(root + QStringLiteral("/build/rtm")));
        // The order matters: the library beside the program is tried first, then the installed
        // one. The second path is built from a relative step out of bin/, so it is cleaned to
        // compare equal.
        QCOMPARE(libraryCandidates(root + QStringLiteral("/bin")),
                 (QStringList{root + QStringLiteral("/bin/libRptPreview.so"), QDir::cleanPath(root + QStringLiteral("/bin/" PRODMASTER_LIBDIR_FROM_BIN "/libRptPreview.so"))}));
        // No template exists in share/ at this point, so the installed path is returned as the
        // fallback without being looked for.
        QCOMPARE(templatePath(root + QStringLiteral("/bin")), root + QStringLiteral("/share/prodmaster/rtm/prodcatalog1.rtm"));
        // An empty file is enough, because templatePath() only picks a path and does not read the
        // template.
        QVERIFY(QFile(root + QStringLiteral("/build/rtm/prodcatalog1.rtm")).open(QIODevice::WriteOnly));
        QCOMPARE(templatePath(root + QStringLiteral("/build")), root + QStringLiteral("/build/rtm/prodcatalog1.rtm"));
    }

    // ------------------------------------------------------------ layout

    // Pages break inside a category: the next page repeats the bands, marked continued; every
    // product is printed once, in order.
    void pageBreaks()
    {
        const QString data = dir.filePath(QStringLiteral("breaks.cds"));
        // Group 0 has 120 products, more than fit on a page, so the first break falls inside it
        // and page 2 has to repeat both bands.
        saveDataSetFile(data, catalogue(200, 120));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        QCOMPARE(report.productCount(), 200);
        QVERIFY(report.pageCount() >= 4);
        const QString pdf = dir.filePath(QStringLiteral("breaks.pdf"));
        QVERIFY(report.renderPdf(pdf));
        const QStringList pages = pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        // The page count the report announces must match the pages really written, since the "x /
        // y" in the output depends on it.
        QCOMPARE(pages.size(), report.pageCount());
        QVERIFY2(pages[0].contains(QStringLiteral("組別：0 組0")), qPrintable(pages[0].left(600)));
        // The first page starts its group, so the mark may not appear there; on the second page it
        // must follow both the group and the category.
        QVERIFY(!pages[0].contains(QStringLiteral("（續）")));
        QVERIFY2(pages[1].contains(QStringLiteral("組別：0 組0（續）")) && pages[1].contains(QStringLiteral("類別：C0 類0（續）")),
                 qPrintable(pages[1].left(400)));
        QString all = pages.join(QString());
        int at = 0;
        for (int i = 0; i < 200; ++i) {
            // Each search starts where the last id was found, so an id printed before its
            // predecessor is not found, and -1 fails the check below at once.
            at = all.indexOf(QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')), at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("P%1 in order").arg(i)));
        }
        QVERIFY(all.contains(QStringLiteral("1,234.50")));
        QVERIFY(all.contains(QStringLiteral("組別：1 組1")));
    }

    void missingField()
    {
        DataSetFileContent c = catalogue(3, 3);
        // The field and the value at the same position in each row have to go together, or the
        // later values would move under the wrong names.
        c.fields.removeAt(9); // PROD_NAME
        for (auto &row : c.rows)
            row.removeAt(9);
        const QString data = dir.filePath(QStringLiteral("missing.cds"));
        saveDataSetFile(data, c);
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        // The refusal comes from load(), before any page is made, and names the field the template
        // wants.
        const QString error = errorOf([&] { report.load(data); });
        QVERIFY2(error.contains(QStringLiteral("沒有報表範本要用的欄位：PROD_NAME")), qPrintable(error));
    }

    void cancelled()
    {
        const QString data = dir.filePath(QStringLiteral("cancel.cds"));
        saveDataSetFile(data, catalogue(5000, 1000));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        // A progress callback that returns false stops the load, and load() then returns false
        // instead of throwing. The next line loads the same object again, so a cancelled load must
        // not leave it unusable.
        QVERIFY(!report.load(data, [](int, int) { return false; }));
        QVERIFY(report.load(data));
        const QString pdf = dir.filePath(QStringLiteral("cancel.pdf"));
        int calls = 0;
        // The first two calls return true and the third returns false. The count is compared
        // afterwards: 3 means that the cancel was obeyed at once and the callback not asked again.
        QVERIFY(!report.renderPdf(pdf, [&](int, int) { return ++calls < 3; }));
        QCOMPARE(calls, 3);
        QVERIFY(!QFile::exists(pdf));
    }

    // The same pages whichever way they leave the report: the PDF export, a print to a PDF
    // file, a print on a printer (here Qt's PDF printer), and the stream that keeps no rows.
    void samePagesEveryWay_data()
    {
        // `from` and `to` count pages from 1, both included; a `to` of 0 means up to the last
        // page.
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("export") << "export" << 1 << 0;
        QTest::newRow("print to a file") << "file" << 1 << 0;
        QTest::newRow("print to a file, pages 2 to 3") << "file" << 2 << 3;
        QTest::newRow("print on a printer") << "printer" << 1 << 0;
        QTest::newRow("print on a printer, pages 3 to 4") << "printer" << 3 << 4;
        QTest::newRow("stream") << "stream" << 1 << 0;
    }
    void samePagesEveryWay()
    {
        QFETCH(QString, way);
        QFETCH(int, from);
        QFETCH(int, to);
        const QString data = dir.filePath(QStringLiteral("ways.cds"));
        saveDataSetFile(data, catalogue(230, 70));
        // The print time is fixed and given to both reports, so the texts cannot differ because a
        // minute passed between two outputs.
        const QDateTime printed(QDate(2026, 3, 4), QTime(9, 0));
        CatalogueReport report(ReportTemplate::load(shippedTemplate), printed);
        QVERIFY(report.load(data));
        QVERIFY(report.pageCount() >= 5);
        const QString reference = dir.filePath(QStringLiteral("reference.pdf"));
        QVERIFY(report.renderPdf(reference));
        QStringList expected = pdfText(reference).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(expected.size(), report.pageCount());
        // Pages 2 to 3 become mid(1, 2), and 1 to 0 becomes mid(0, -1), all of them. The slice is
        // taken from the full export, so a printed range must keep the page numbers of the whole
        // report.
        expected = expected.mid(from - 1, to > 0 ? to - from + 1 : -1);

        const QString out = dir.filePath(QStringLiteral("way.pdf"));
        // All rows write to the same path; without this a way that writes nothing could pass with
        // the file of the row before.
        QFile::remove(out);
        FakeDialogs dialogs;
        if (way == QLatin1String("stream")) {
            CatalogueReport streamed(ReportTemplate::load(shippedTemplate), printed);
            // This report is never loaded: streamPdf() reads the data file by itself, yet must end
            // with the same page and product counts as the loaded one.
            QVERIFY(streamed.streamPdf(data, out));
            QCOMPARE(streamed.pageCount(), report.pageCount());
            QCOMPARE(streamed.productCount(), 230);
        } else {
            ReportPreview preview(report);
            if (way == QLatin1String("export")) {
                // The path is supplied through this hook in place of a file dialog, which would
                // wait for a user.
                preview.choosePdfPath = [&](QWidget *) { return out; };
                preview.exportPdf();
                QCOMPARE(dialogs.shown, QStringList{QStringLiteral("message: 已匯出 ") + QDir::toNativeSeparators(out)});
            } else {
                QPrinter printer(QPrinter::HighResolution);
                // The printer takes the template's own layout, because another paper or
                // orientation would move the page breaks and the texts could not match.
                printer.setPageLayout(report.reportTemplate().pageLayout());
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(out);
                if (to > 0) {
                    printer.setPrintRange(QPrinter::PageRange);
                    printer.setFromTo(from, to);
                }
                if (way == QLatin1String("file")) {
                    QVERIFY(preview.print(printer));
                } else {
                    // What a printer gets: the pages painted onto it one after the other
                    // (Qt's PDF printer stands in for a real one).
                    QVERIFY(report.paint(printer, {}, from, to));
                }
                // Only the export tells the user where the file went; a print that succeeds shows
                // nothing.
                QCOMPARE(dialogs.shown, QStringList());
            }
        }
        QCOMPARE(pdfText(out).split(QLatin1Char('\f'), Qt::SkipEmptyParts), expected);
    }

    // An empty catalogue is one page with its header and footer, whichever way it is written.
    void emptyCatalogue()
    {
        const QString data = dir.filePath(QStringLiteral("empty.cds"));
        // With no products the group size is never used for a division, so any value would do
        // here.
        saveDataSetFile(data, catalogue(0, 1));
        const QDateTime printed(QDate(2026, 3, 4), QTime(9, 0));
        CatalogueReport report(ReportTemplate::load(shippedTemplate), printed);
        QVERIFY(report.load(data));
        QCOMPARE(report.pageCount(), 1);
        const QString whole = dir.filePath(QStringLiteral("empty-whole.pdf")), streamedPdf = dir.filePath(QStringLiteral("empty-stream.pdf"));
        QVERIFY(report.renderPdf(whole));
        CatalogueReport streamed(ReportTemplate::load(shippedTemplate), printed);
        QVERIFY(streamed.streamPdf(data, streamedPdf));
        QCOMPARE(streamed.pageCount(), 1);
        const QString text = pdfText(streamedPdf);
        QCOMPARE(text, pdfText(whole));
        // The two texts are equal already; this makes sure that they are not equally empty, by
        // looking for a heading and the page number.
        QVERIFY2(text.contains(QStringLiteral("商品名稱")) && text.contains(QStringLiteral("1 / 1")), qPrintable(text));
    }

    // Values as other programs may leave them: line breaks and tabs print as blanks on the
    // row's one line, a huge cost prints its digits (cut to the column), never "inf".
    void hostileValues()
    {
        DataSetFileContent c = catalogue(2, 2);
        // Column 9 is PROD_NAME. The carriage return and line feed may print as one blank or two,
        // since pdfText() folds a run into one.
        c.rows[0][9] = QStringLiteral("甲\n乙\t丙\r\n丁");
        // Column 11 is STD_COST. Scaling 1e307 by 100 to round it to two decimals would pass the
        // largest double, which is how an "inf" could reach the page.
        c.rows[1][11] = 1e307;
        const QString data = dir.filePath(QStringLiteral("hostile.cds"));
        saveDataSetFile(data, c);
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        const QString pdf = dir.filePath(QStringLiteral("hostile.pdf"));
        QVERIFY(report.renderPdf(pdf));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("甲 乙 丙 丁")), qPrintable(text));
        // Matches grouped digits that run straight into the ellipsis. The ordinary cost 1,234.50
        // in the other row cannot match, as its digits end at the decimal point, so a match proves
        // that the huge value was cut.
        static const QRegularExpression cutDigits(QStringLiteral("[0-9],[0-9]{3}[0-9,]*…"));
        QVERIFY2(text.contains(cutDigits), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("inf")) && !text.contains(QStringLiteral("nan")), qPrintable(text));
    }

    // A PDF takes its texts as glyph runs where the font allows it: the same glyphs at the same
    // places as drawText puts them (the page images compared), and the rest left to drawText.
    void glyphRunsLookAsDrawText()
    {
        // The last two are the limits of what is taken: a lone blank and an empty text still count
        // as measurable, with the widths the font metrics give them.
        const QStringList texts = {QStringLiteral("類別：A01 飲料類"), QStringLiteral("1,234.50"),
                                   QStringLiteral("統一麥香紅茶 375ml"), QStringLiteral("24入/箱"),
                                   QStringLiteral("Milk Tea (L) ×12 — ½ 「特價」"), QStringLiteral("（續）…"),
                                   QStringLiteral(" "), QString()};
        // Texts that measure() has to turn down with a negative width: half-width and ordinary
        // kana, a combining accent, a character outside the basic plane, a zero-width space, Greek
        // and a tab.
        const QStringList refused = {QStringLiteral("ｶﾀｶﾅ"), QStringLiteral("かな"), QStringLiteral("e\u0301"),
                                     QStringLiteral("😀"), QStringLiteral("a\u200Bb"), QStringLiteral("Ελλάδα"),
                                     QStringLiteral("甲\t乙")};
        QFont base;
        base.setFamilies({QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC")});
        base.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
        // Writes the same texts at the same places in one of two ways and returns an empty string,
        // or the reason why it stopped. The painter is declared after the writer and so ends
        // before it, which leaves the file complete by the time the lambda returns.
        const auto write = [&](const QString &path, bool asRuns) {
            QPdfWriter pdf(path);
            pdf.setResolution(600);
            QPainter p(&pdf);
            // Declared outside the loop over the fonts, so the 14 pt bold texts go on below the 9
            // pt ones instead of over them.
            double y = 200.3;
            for (const auto &[points, bold] : {std::pair{9.0, false}, std::pair{14.0, true}}) {
                QFont font = base;
                font.setPointSizeF(points);
                font.setBold(bold);
                p.setFont(font);
                GlyphRunText run;
                if (asRuns && !run.setFont(font, &pdf))
                    return QStringLiteral("no glyph runs for %1 pt").arg(points);
                const QFontMetricsF metrics(font, &pdf);
                for (int i = 0; i < texts.size(); ++i) {
                    // Places of every fraction of a pixel; no two texts overlap, as on a page.
                    const QPointF at(150.37 + 97.13 * i, y += metrics.height() * 1.37);
                    if (!asRuns) {
                        p.drawText(at, texts[i]);
                        continue;
                    }
                    // Compared exactly, not within a tolerance: a width that differs even slightly
                    // from the font metrics could cut or align a text at another place than
                    // drawText does.
                    if (run.measure(texts[i]) != metrics.horizontalAdvance(texts[i]))
                        return QStringLiteral("width of %1: %2, not %3")
                            .arg(texts[i])
                            .arg(run.measure(texts[i]))
                            .arg(metrics.horizontalAdvance(texts[i]));
                    // place() takes no text; it puts down the one measured last, so it has to
                    // follow its own measure() directly.
                    run.place(at.x(), at.y());
                }
                // Measured after the good texts and before draw(), and never placed. The image
                // comparison therefore also shows that a refused text neither disturbs the placed
                // ones nor gets drawn.
                for (const QString &text : refused)
                    if (asRuns && run.measure(text) >= 0)
                        return QStringLiteral("took %1").arg(text);
                run.draw(p);
            }
            return QString();
        };
        const QString drawn = dir.filePath(QStringLiteral("drawtext.pdf")), runs = dir.filePath(QStringLiteral("runs.pdf"));
        QCOMPARE(write(drawn, false), QString());
        QCOMPARE(write(runs, true), QString());
        const QByteArray expected = pageImage(drawn);
        QVERIFY2(!expected.isEmpty(), "pdftoppm (Debian poppler-utils, installed by scripts/bootstrap) must run");
        QVERIFY(pageImage(runs) == expected);
        // Equal images do not prove equal text: the glyphs must also map back to the same
        // characters, so that the PDF can still be searched and copied from.
        QCOMPARE(pdfText(runs), pdfText(drawn));
    }

    // A cancel, wherever it comes, leaves no new file and an old one as it was.
    void cancelLeavesNoFile_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("existing");
        QTest::newRow("export") << "export" << false;
        QTest::newRow("export over a file") << "export" << true;
        QTest::newRow("print to a file") << "file" << false;
        QTest::newRow("print to a file over a file") << "file" << true;
        QTest::newRow("stream, counting") << "stream-count" << false;
        QTest::newRow("stream, writing, over a file") << "stream" << true;
    }
    void cancelLeavesNoFile()
    {
        QFETCH(QString, way);
        QFETCH(bool, existing);
        const QString data = dir.filePath(QStringLiteral("cancelway.cds"));
        saveDataSetFile(data, catalogue(4500, 1500));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        const QString out = dir.filePath(QStringLiteral("cancelled.pdf"));
        QFile::remove(out);
        if (existing)
            QVERIFY(writeFile(out, "old"));
        // The third call says cancel, as the progress box's button would.
        int calls = 0;
        // Counts the calls and refuses the third. Calls with a total of 0 come from the counting
        // pass, before the number of pages is known; they pass uncounted except in the
        // "stream-count" row. So that row cancels while counting, and "stream" only once pages are
        // being written.
        const auto cancelThird = [&](int, int total) { return total == 0 && way != QLatin1String("stream-count") ? true : ++calls < 3; };
        if (way.startsWith(QLatin1String("stream"))) {
            CatalogueReport streamed(ReportTemplate::load(shippedTemplate));
            QVERIFY(!streamed.streamPdf(data, out, cancelThird));
        } else if (way == QLatin1String("export")) {
            QVERIFY(!report.renderPdf(out, cancelThird));
        } else {
            // The call for printing to a file: every page, from 1 to 0, with the page layout given
            // explicitly.
            QVERIFY(!report.renderPdf(out, cancelThird, 1, 0, report.reportTemplate().pageLayout()));
        }
        // Exactly three shows both that the cancel point was reached and that no call followed the
        // refusal.
        QCOMPARE(calls, 3);
        QCOMPARE(QFile::exists(out), existing);
        if (existing)
            QCOMPARE(fileBytes(out), QByteArray("old"));
        // A save through a temporary file names it after the target with a further suffix, so the
        // pattern finds what a cancel left behind, hidden files included.
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("cancelled.pdf.*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // A disk that fills during the export: refused in Chinese, the old file kept whole, no
    // temporary left (QSaveFile alone reported such a cut file as written).
    void fullDiskKeepsTheOldPdf()
    {
        const QString data = dir.filePath(QStringLiteral("fulldisk.cds"));
        saveDataSetFile(data, catalogue(900, 300));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        const QString out = dir.filePath(QStringLiteral("full.pdf"));
        // A first full run only serves to learn the size of the file, from which the limit below
        // is set. The target is then overwritten with "old" to have something that must survive.
        QVERIFY(report.renderPdf(out));
        const qint64 size = QFileInfo(out).size();
        QVERIFY(writeFile(out, "old"));
        QString message;
        {
            // Room for all but the last bytes: only the final buffered write fails.
            FileSizeLimit disk(rlim_t(size - 100));
            QVERIFY(disk.isValid());
            // `message` stays empty if nothing is thrown, so an export that wrongly reports
            // success fails at the check of the text below.
            try {
                report.renderPdf(out);
            } catch (const DatabaseError &e) {
                message = e.message();
            }
        }
        QVERIFY2(message.startsWith(QStringLiteral("無法寫入 PDF 檔")), qPrintable(message));
        QCOMPARE(fileBytes(out), QByteArray("old"));
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("full.pdf.*")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // A preview of a few hundred pages paints the page asked for and nothing else, and tells
    // where it is as "x / y".
    void previewPaintsWhatIsShown()
    {
        const QString data = dir.filePath(QStringLiteral("many.cds"));
        saveDataSetFile(data, catalogue(10500, 3500));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        QVERIFY2(report.pageCount() >= 300, qPrintable(QString::number(report.pageCount())));
        ReportPreview preview(report);
        // Together with the log kept by paintedPages(), a fixed window size makes the number of
        // pages painted predictable.
        preview.resize(1400, 700); // a page fits in height: one page in view
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        PageView &view = preview.pageView();
        QCoreApplication::processEvents();
        QVERIFY2(!view.paintedPages().isEmpty() && view.paintedPages().first() == 1, qPrintable(toText(view.paintedPages())));
        // One page more than the one in view is allowed at the start, because the first paint may
        // come before the window has its final layout.
        QVERIFY2(view.paintedPages().size() <= 2, qPrintable(toText(view.paintedPages())));
        QCOMPARE(preview.findChild<QLabel *>(QStringLiteral("pageCount"))->text().trimmed(),
                 QStringLiteral("/ %1").arg(report.pageCount()));

        view.setFit(PageView::Fit::Page);
        // repaint() paints at once, while update() would wait for the event loop. Whatever the new
        // fit needs is painted before the log's length is taken, so that `before` marks a settled
        // state.
        view.viewport()->repaint();
        const qsizetype before = view.paintedPages().size();
        auto *pageNumber = preview.findChild<QLineEdit *>(QStringLiteral("pageNumber"));
        pageNumber->setText(QStringLiteral("150"));
        // setText() does not emit editingFinished, so the signal a user would cause with Enter is
        // sent by hand.
        emit pageNumber->editingFinished();
        view.viewport()->repaint();
        QVERIFY2(view.paintedPages().mid(before) == QList<int>{150}, qPrintable(toText(view.paintedPages())));
        QCOMPARE(view.currentPage(), 150);

        // Back and forth over pages already painted paints nothing again; the next one is new.
        const auto press = [&](const char *name) {
            preview.findChild<QAction *>(QString::fromLatin1(name))->trigger();
            view.viewport()->repaint();
        };
        press("nextPage");
        press("previousPage");
        press("nextPage");
        // The steps go 151, 150, 151, but the log since `before` holds only two entries: both
        // pages were kept as images when they were shown again.
        QCOMPARE(view.paintedPages().mid(before), (QList<int>{150, 151}));
        QCOMPARE(pageNumber->text(), QStringLiteral("151"));
        press("lastPage");
        QCOMPARE(view.paintedPages().last(), report.pageCount());
        QCOMPARE(pageNumber->text(), QString::number(report.pageCount()));

        // Zoom keeps the page in view and paints it again at the new size only.
        const qsizetype beforeZoom = view.paintedPages().size();
        const double zoom = view.zoom();
        press("zoomIn");
        QVERIFY(view.zoom() > zoom);
        QCOMPARE(view.currentPage(), report.pageCount());
        // value(0) gives 0 when nothing was painted, where an index would stop the program; the
        // comparison then fails with a readable message.
        QCOMPARE(view.paintedPages().mid(beforeZoom).value(0), report.pageCount());
        QVERIFY(view.paintedPages().size() - beforeZoom <= 2);
        // Zoom stops at 400 %: a page image there is already some 60 MB.
        for (int i = 0; i < 20; ++i)
            preview.findChild<QAction *>(QStringLiteral("zoomIn"))->trigger();
        view.viewport()->repaint();
        // Twenty steps are more than enough to reach the limit, and the zoom must equal it
        // exactly, with the same page still in view.
        QCOMPARE(view.zoom(), PageView::maxZoom);
        QCOMPARE(view.currentPage(), report.pageCount());
    }

    // After the export only the final message is on screen: the progress box has ended for
    // good and does not show itself a second later from its own timer.
    void exportEndsItsProgress()
    {
        const QString data = dir.filePath(QStringLiteral("export.cds"));
        saveDataSetFile(data, catalogue(150, 60));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        ReportPreview preview(report);
        preview.show();
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        const QString out = dir.filePath(QStringLiteral("export.pdf"));
        preview.choosePdfPath = [&](QWidget *) { return out; };
        FakeDialogs dialogs;
        QStringList windowsLater;
        // Runs while the faked final message is open. The wait keeps the event loop going for a
        // second, time enough for a leftover timer of the progress box to show it; then the
        // windows are noted, the first time only.
        dialogs.whileShown = [&] {
            QTest::qWait(1000);
            if (windowsLater.isEmpty())
                windowsLater = visibleWindows();
        };
        ProgressBox::setShowDelay(0); // the box is up while the pages are written
        // The delay is shared by every ProgressBox, and a failing check returns from the slot
        // early, so the guard puts 500 back on every way out.
        const auto restore = qScopeGuard([] { ProgressBox::setShowDelay(500); });
        preview.findChild<QAction *>(QStringLiteral("exportPdf"))->trigger();
        // Only the preview may be listed; a progress box that came back would be a second entry.
        QCOMPARE(windowsLater, QStringList{QStringLiteral("prodmaster::preview::ReportPreview/RptPreview")});
        QCOMPARE(dialogs.shown, QStringList{QStringLiteral("message: 已匯出 ") + QDir::toNativeSeparators(out)});
        QVERIFY(QFile::exists(out));
    }

    // The preview offers the PDF export and print; closing it returns.
    void previewWindow()
    {
        const QString data = dir.filePath(QStringLiteral("preview.cds"));
        saveDataSetFile(data, catalogue(150, 60));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        QStringList actions;
        QTimer look;
        look.setInterval(20);
        // showReportPreview() does not return until the dialog is closed, so the checks have to
        // run from a timer inside its event loop. Each tick looks for the visible preview, notes
        // the texts of its actions and closes it, which ends the loop.
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<ReportPreview *>(top); dialog && dialog->isVisible()) {
                    // A missing action is simply skipped here, and the shorter list then fails the
                    // comparison at the end. The order of these names sets the order of the
                    // expected texts.
                    for (const char *name : {"exportPdf", "print", "fitWidth", "fitPage", "zoomIn", "zoomOut"})
                        if (auto *a = dialog->findChild<QAction *>(QString::fromLatin1(name)))
                            actions << a->text();
                    dialog->reject();
                }
        });
        look.start();
        showReportPreview(report);
        QCOMPARE(actions, (QStringList{"匯出 PDF", "列印", "適合寬度", "適合頁面", "放大", "縮小"}));
    }

private:
    // Makes a page list readable in failure messages, as in "150,151". It is not under the private
    // slots, so Qt Test does not take it for a test.
    static QString toText(const QList<int> &pages)
    {
        QStringList s;
        for (int p : pages)
            s << QString::number(p);
        return s.join(u',');
    }
};

// Creates the QApplication that widgets and fonts need before it runs the slots. The class is
// declared in a source file and not in a header, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestCatalogueReport)
#include "tst_cataloguereport.moc"
