// The catalogue report on its own: the template format and its refusals, number formats, page
// breaks with continued bands, cancelling, and the preview window.
#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "preview/PreviewDialog.h"
#include "preview/ReportTemplate.h"
#include "support/ErrorOf.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace prodmaster::access;
using namespace prodmaster::preview;

namespace {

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
    DataSetFileContent c;
    for (const char *name : {"PD_GRPID", "PD_GRPNAME", "PD_ITEMID", "PD_ITEMNAME", "PROD_ID2", "PROD_ID", "PROD_BARCODE",
                             "UNITNAME", "E_NAME", "PROD_NAME", "PROD_SCALE"})
        c.fields.append({QString::fromLatin1(name), FieldKind::Text, 50});
    for (const char *name : {"STD_COST", "SALE_PRICE", "BUY_Q", "BUY_G", "P_LOWQTY"})
        c.fields.append({QString::fromLatin1(name), FieldKind::Float, 0});
    for (int i = 0; i < products; ++i) {
        const int g = i / perGroup;
        c.rows.append({QString::number(g), QStringLiteral("組%1").arg(g), QStringLiteral("C%1").arg(g),
                       QStringLiteral("類%1").arg(g), QVariant(), QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')),
                       QVariant(), QStringLiteral("PCS"), QVariant(), QStringLiteral("商品%1").arg(i), QVariant(),
                       1234.5, double(i), QVariant(), QVariant(), QVariant()});
    }
    return c;
}

QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    // Blanks (the ideographic one too) come out as pdftotext lays the page out: one space each.
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{3000}]+"));
    return QString::fromUtf8(p.readAllStandardOutput()).replace(blanks, QStringLiteral(" "));
}

} // namespace

class TestCatalogueReport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // ------------------------------------------------------------ template

    void shippedTemplate_()
    {
        const ReportTemplate t = ReportTemplate::load(shippedTemplate);
        QCOMPARE(t.title, QStringLiteral("商品目錄"));
        QCOMPARE(t.orientation, QPageLayout::Landscape);
        QCOMPARE(t.group.field, QStringLiteral("PD_GRPID"));
        QCOMPARE(t.category.field, QStringLiteral("PD_ITEMID"));
        QCOMPARE(t.fieldsUsed(),
                 (QStringList{"PD_GRPID", "PD_GRPNAME", "PD_ITEMID", "PD_ITEMNAME", "PROD_ID", "PROD_ID2", "PROD_BARCODE",
                              "PROD_NAME", "UNITNAME", "E_NAME", "PROD_SCALE", "STD_COST", "SALE_PRICE", "BUY_Q", "BUY_G",
                              "P_LOWQTY"}));
    }

    void templateRefused_data()
    {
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
        QTest::newRow("newer version") << QByteArray("[report]\nversion = 2\n") << "格式版本 2 比本程式認得的（1）新";
        QTest::newRow("no category band") << QByteArray("[report]\nversion = 1\n[group]\nfield = G\ntext = {G}\n")
                                          << "區段「[category]」須有 field 與 text";
        QTest::newRow("no columns")
            << QByteArray("[report]\nversion = 1\n[group]\nfield = G\ntext = {G}\n[category]\nfield = C\ntext = {C}\n")
            << "至少要有一個 [column]";
        QTest::newRow("columns wider than the page") << minimalTemplate("[column]\nfield = Q\nwidth = 190\n")
                                                     << "欄寬合計 220.0 公釐，超過可列印的寬度 190.0 公釐";
        QTest::newRow("placeholder that is no field name")
            << QByteArray("[report]\nversion = 1\n[group]\nfield = G\ntext = {G G}\n[category]\nfield = C\ntext = {C}\n"
                          "[column]\nfield = P\n")
            << "「G G」不是欄位名稱";
        QTest::newRow("not UTF-8") << QByteArray("[report]\nversion = 1\n# \xb0\xd3\n") << "檔案不是 UTF-8 文字";
    }
    void templateRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        const QString error = errorOf([&] { ReportTemplate::parse(text, QStringLiteral("/x/bad.rtm")); });
        QVERIFY2(error.startsWith(QStringLiteral("報表範本「/x/bad.rtm」有誤，")), qPrintable(error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void numberFormat_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("#0.00") << QByteArray("#0.00") << 12.5 << "12.50";
        QTest::newRow("half away from zero") << QByteArray("#0.00") << 2.675000001 << "2.68";
        QTest::newRow("negative half") << QByteArray("#0") << -2.5 << "-3";
        QTest::newRow("no minus zero") << QByteArray("#0.0") << -0.01 << "0.0";
        QTest::newRow("thousands") << QByteArray("#,##0.00") << 1234567.891 << "1,234,567.89";
        QTest::newRow("thousands, negative") << QByteArray("#,##0") << -123456.0 << "-123,456";
        QTest::newRow("thousands, small") << QByteArray("#,##0") << 999.0 << "999";
        QTest::newRow("optional digits kept") << QByteArray("#0.##") << 0.25 << "0.25";
        QTest::newRow("optional digits dropped") << QByteArray("#0.##") << 12.0 << "12";
        QTest::newRow("one of two optional") << QByteArray("#0.0#") << 3.5 << "3.5";
    }
    void numberFormat()
    {
        QFETCH(QByteArray, format);
        QFETCH(double, value);
        QFETCH(QString, shown);
        const ReportTemplate t = ReportTemplate::parse(minimalTemplate("format = " + format + "\n"), QStringLiteral("t"));
        const ReportColumn &c = t.columns.first();
        QCOMPARE(formatNumber(value, c.decimals, c.grouping, c.minDecimals), shown);
    }

    // An installed program finds the library and the template in the tree it was installed
    // into (bin/, lib/<triplet>/prodmaster/, share/prodmaster/rtm/); a build tree's program beside it.
    void places()
    {
        const QString root = dir.filePath(QStringLiteral("usr"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")) && QDir().mkpath(root + QStringLiteral("/build/rtm")));
        QCOMPARE(libraryCandidates(root + QStringLiteral("/bin")),
                 (QStringList{root + QStringLiteral("/bin/libRptPreview.so"), QDir::cleanPath(root + QStringLiteral("/bin/" PRODMASTER_LIBDIR_FROM_BIN "/libRptPreview.so"))}));
        QCOMPARE(templatePath(root + QStringLiteral("/bin")), root + QStringLiteral("/share/prodmaster/rtm/prodcatalog1.rtm"));
        QVERIFY(QFile(root + QStringLiteral("/build/rtm/prodcatalog1.rtm")).open(QIODevice::WriteOnly));
        QCOMPARE(templatePath(root + QStringLiteral("/build")), root + QStringLiteral("/build/rtm/prodcatalog1.rtm"));
    }

    // ------------------------------------------------------------ layout

    // Pages break inside a category: the next page repeats the bands, marked continued; every
    // product is printed once, in order.
    void pageBreaks()
    {
        const QString data = dir.filePath(QStringLiteral("breaks.cds"));
        saveDataSetFile(data, catalogue(200, 120));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        QCOMPARE(report.productCount(), 200);
        QVERIFY(report.pageCount() >= 4);
        const QString pdf = dir.filePath(QStringLiteral("breaks.pdf"));
        QVERIFY(report.renderPdf(pdf));
        const QStringList pages = pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), report.pageCount());
        QVERIFY2(pages[0].contains(QStringLiteral("組別：0 組0")), qPrintable(pages[0].left(600)));
        QVERIFY(!pages[0].contains(QStringLiteral("（續）")));
        QVERIFY2(pages[1].contains(QStringLiteral("組別：0 組0（續）")) && pages[1].contains(QStringLiteral("類別：C0 類0（續）")),
                 qPrintable(pages[1].left(400)));
        QString all = pages.join(QString());
        int at = 0;
        for (int i = 0; i < 200; ++i) {
            at = all.indexOf(QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')), at);
            QVERIFY2(at >= 0, qPrintable(QStringLiteral("P%1 in order").arg(i)));
        }
        QVERIFY(all.contains(QStringLiteral("1,234.50")));
        QVERIFY(all.contains(QStringLiteral("組別：1 組1")));
    }

    void missingField()
    {
        DataSetFileContent c = catalogue(3, 3);
        c.fields.removeAt(9); // PROD_NAME
        for (auto &row : c.rows)
            row.removeAt(9);
        const QString data = dir.filePath(QStringLiteral("missing.cds"));
        saveDataSetFile(data, c);
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        const QString error = errorOf([&] { report.load(data); });
        QVERIFY2(error.contains(QStringLiteral("沒有報表範本要用的欄位：PROD_NAME")), qPrintable(error));
    }

    void cancelled()
    {
        const QString data = dir.filePath(QStringLiteral("cancel.cds"));
        saveDataSetFile(data, catalogue(5000, 1000));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(!report.load(data, [](int, int) { return false; }));
        QVERIFY(report.load(data));
        const QString pdf = dir.filePath(QStringLiteral("cancel.pdf"));
        int calls = 0;
        QVERIFY(!report.renderPdf(pdf, [&](int, int) { return ++calls < 3; }));
        QCOMPARE(calls, 3);
        QVERIFY(!QFile::exists(pdf));
    }

    // The preview shows every page and offers the PDF export; closing it returns.
    void previewWindow()
    {
        const QString data = dir.filePath(QStringLiteral("preview.cds"));
        saveDataSetFile(data, catalogue(150, 60));
        CatalogueReport report(ReportTemplate::load(shippedTemplate));
        QVERIFY(report.load(data));
        int shownPages = -1;
        bool hasExport = false;
        // Looks once the preview is up (its pages are drawn before it shows).
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QPrintPreviewDialog *>(top); dialog && dialog->isVisible()) {
                    if (auto *view = dialog->findChild<QPrintPreviewWidget *>())
                        shownPages = view->pageCount();
                    if (auto *pdf = dialog->findChild<QAction *>(QStringLiteral("exportPdf")))
                        hasExport = pdf->text() == QStringLiteral("匯出 PDF");
                    dialog->reject();
                }
        });
        look.start();
        showReportPreview(report);
        QCOMPARE(shownPages, report.pageCount());
        QVERIFY(hasExport);
    }
};

QTEST_MAIN(TestCatalogueReport)
#include "tst_cataloguereport.moc"
