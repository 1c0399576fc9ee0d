// The files the catalogue's readers are handed (rpttemp.ini, the template of its path=, the
// data file of its tempfile=), by the preview library and the PDF tool alike: a FIFO, a
// device, a folder, a file far too large or not text is refused with a Chinese message that
// names it, at once, and nothing is rendered.
#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "preview/CatalogueReport.h"
#include "preview/HandOff.h"
#include "preview/ReportTemplate.h"
#include "support/ErrorOf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access;
using namespace prodmaster::preview;

namespace {

const QString shippedTemplate = QStringLiteral(PRODMASTER_SOURCE_DIR "/preview/rtm/prodcatalog1.rtm");

// A catalogue of three products in its sixteen columns.
DataSetFileContent catalogue()
{
    DataSetFileContent c;
    for (const char *name : {"PD_GRPID", "PD_GRPNAME", "PD_ITEMID", "PD_ITEMNAME", "PROD_ID2", "PROD_ID", "PROD_BARCODE",
                             "UNITNAME", "E_NAME", "PROD_NAME", "PROD_SCALE"})
        c.fields.append({QString::fromLatin1(name), FieldKind::Text, 50});
    for (const char *name : {"STD_COST", "SALE_PRICE", "BUY_Q", "BUY_G", "P_LOWQTY"})
        c.fields.append({QString::fromLatin1(name), FieldKind::Float, 0});
    for (int i = 0; i < 3; ++i)
        c.rows.append({QStringLiteral("1"), QStringLiteral("食品"), QStringLiteral("A01"), QStringLiteral("飲料"), QVariant(),
                       QStringLiteral("P%1").arg(i), QVariant(), QStringLiteral("PCS"), QVariant(),
                       QStringLiteral("商品%1").arg(i), QVariant(), 12.5, 20.0, QVariant(), QVariant(), QVariant()});
    return c;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestPreviewFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> program; // a copy of the PDF tool's folder
    QString at(const QString &name) const { return program->filePath(name); }

    // A file of that kind at `path` (a good one for "good").
    bool make(const QString &kind, const QString &path, const QString &good)
    {
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"good")
            return QFile::copy(good, path);
        if (kind == u"fifo")
            return ::mkfifo(name.constData(), 0600) == 0;
        if (kind == u"zero")
            return ::symlink("/dev/zero", name.constData()) == 0;
        if (kind == u"folder")
            return QDir().mkpath(path);
        if (kind == u"large") {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool ok = fd >= 0 && ::ftruncate(fd, 50 << 20) == 0; // sparse: made at once
            ::close(fd);
            return ok;
        }
        if (kind == u"binary")
            return writeFile(path, QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0[report]\nversion = 1\n", 30));
        return false;
    }

private slots:
    void init()
    {
        program = std::make_unique<QTemporaryDir>();
        QVERIFY(program->isValid());
        // The tool, run from a folder of its own that keeps its template: its hand-off is there.
        QVERIFY(QDir(program->path()).mkpath(QStringLiteral("rtm")));
        QVERIFY(QFile::copy(shippedTemplate, at(QStringLiteral("rtm/prodcatalog1.rtm"))));
        QVERIFY(QFile::copy(QStringLiteral(CATALOGUE_PDF_TOOL), at(QStringLiteral("prodmaster-catalogue-pdf"))));
        saveDataSetFile(at(QStringLiteral("good.cds")), catalogue());
        ::alarm(120); // a reader that blocked on a FIFO would hang the run: it ends it instead
    }
    void cleanup()
    {
        ::alarm(0);
        program.reset();
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("settings"); // rpttemp.ini
        QTest::addColumn<QString>("path");     // its path=: the template
        QTest::addColumn<QString>("tempfile"); // its tempfile=: the data file
        QTest::addColumn<QString>("reason");   // empty: rendered
        QTest::newRow("all good: rendered") << "good" << "good" << "good" << QString();
        QTest::newRow("rpttemp.ini a FIFO") << "fifo" << "good" << "good" << "具名管道";
        QTest::newRow("rpttemp.ini /dev/zero") << "zero" << "good" << "good" << "裝置";
        QTest::newRow("rpttemp.ini binary") << "binary" << "good" << "good" << "不是可讀取的設定檔";
        QTest::newRow("template a FIFO") << "good" << "fifo" << "good" << "具名管道";
        QTest::newRow("template /dev/zero") << "good" << "zero" << "good" << "裝置";
        QTest::newRow("template of 50 MB") << "good" << "large" << "good" << "52428800 位元組";
        QTest::newRow("template a folder") << "good" << "folder" << "good" << "資料夾";
        QTest::newRow("data file a FIFO") << "good" << "good" << "fifo" << "具名管道";
        QTest::newRow("data file /dev/zero") << "good" << "good" << "zero" << "裝置";
        QTest::newRow("data file a folder") << "good" << "good" << "folder" << "資料夾";
    }
    void refusedFiles()
    {
        QFETCH(QString, settings);
        QFETCH(QString, path);
        QFETCH(QString, tempfile);
        QFETCH(QString, reason);
        const QString templateFile = at(QStringLiteral("catalogue.rtm"));
        const QString dataFile = at(QStringLiteral("temp.cds"));
        const QString ini = at(QStringLiteral("rpttemp.ini"));
        QVERIFY(make(path, templateFile, shippedTemplate));
        QVERIFY(make(tempfile, dataFile, at(QStringLiteral("good.cds"))));
        if (settings == u"good")
            QVERIFY(writeFile(ini, "[rpttemp]\r\npath=" + templateFile.toUtf8() + "\r\ntempfile=" + dataFile.toUtf8()
                                       + "\r\ntempfile2=" + at(QStringLiteral("temp2.cds")).toUtf8() + "\r\n"));
        else
            QVERIFY(make(settings, ini, QString()));
        const QString named = settings != u"good" ? ini : path != u"good" ? templateFile : dataFile;

        // The preview library's way in: the hand-off, the template, the data.
        const QString error = errorOf([&] {
            const HandOffFiles files = readHandOff(program->path());
            CatalogueReport report(ReportTemplate::load(files.templatePath));
            report.load(files.dataFile);
        });
        if (reason.isEmpty())
            QCOMPARE(error, QStringLiteral("<no error>"));
        else
            QVERIFY2(error.contains(named) && error.contains(reason), qPrintable(error));

        // The PDF tool's: the same files through rpttemp.ini.
        QProcess tool;
        tool.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            return env;
        }());
        const QString pdf = at(QStringLiteral("out.pdf"));
        tool.start(at(QStringLiteral("prodmaster-catalogue-pdf")), {pdf});
        QVERIFY(tool.waitForFinished(60000));
        const QString said = QString::fromUtf8(tool.readAllStandardError());
        if (reason.isEmpty()) {
            QCOMPARE(tool.exitCode(), 0);
            QVERIFY(QFileInfo(pdf).size() > 0);
        } else {
            QCOMPARE(tool.exitCode(), 1);
            QVERIFY2(said.contains(named) && said.contains(reason), qPrintable(said));
            QVERIFY(!QFile::exists(pdf));
        }
    }

    // A PDF is never written into a FIFO (or a device) named as the output.
    void toolOutputNotARegularFile()
    {
        const QString fifo = at(QStringLiteral("out.pdf"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess tool;
        tool.start(at(QStringLiteral("prodmaster-catalogue-pdf")),
                   {QStringLiteral("--data"), at(QStringLiteral("good.cds")), fifo});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);
        const QString said = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(said.contains(fifo) && said.contains(QStringLiteral("不是一般檔案")), qPrintable(said));
        struct stat st{};
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }
};

#include "tst_previewfiles.moc"
QTEST_GUILESS_MAIN(TestPreviewFiles)
