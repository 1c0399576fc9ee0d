// Settings files and file readers: the one INI reader and writer of connections.ini,
// Search.ini and rpttemp.ini; the reader that opens only regular files of a bounded size; the
// writer that keeps the old file whenever anything fails (a full disk, a file-size limit, a
// name taken by a folder or a FIFO).
#include "access/Big5Codec.h"
#include "access/ConnectionStore.h"
#include "access/DataSetFile.h"
#include "access/DatabaseError.h"
#include "access/IniFile.h"
#include "access/RegularFile.h"
#include "support/FileSizeLimit.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access;

namespace {

// A file that cannot be opened gives a marker text, not empty bytes, so a comparison tells a lost
// file from an emptied one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes in place through plain QFile, so the starting files do not depend on the replacing writer
// that the tests examine. False when the file cannot be opened or the bytes are not all taken.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An empty result means nothing was thrown. Only DatabaseError is caught; any other exception
// leaves the test function and so does not pass for an expected refusal.
template <typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const DatabaseError &e) {
        return e.message();
    }
    return QString();
}

QByteArray inBig5(const char *utf8) { return big5::encode(QString::fromUtf8(utf8)); }

// A Search.ini as a Windows program of the suite leaves it: Big5 text, CR LF, comments and
// sections of other callers, a '\' (許) and a ']' (設) as second bytes of characters, and 十
// under its second code (A2CC), which an encoder would write as A451.
QByteArray windowsSearchIni()
{
    // The name in the second header ends in 設 (B35D), so its last byte is followed by a real ']'
    // with the same value; a search byte by byte would end the name too early. Edit stands in
    // three sections, so it can be found only together with its section.
    return "; " + inBig5("搜尋設定（許功蓋）") + "\r\n"
         + "[PROVIDER]\r\n"
         + "Combo=1\r\n"
         + "Radio=2\r\n"
         + "Edit=" + inBig5("味全") + "\r\n"
         + "\r\n"
         + "; " + inBig5("其他程式的設") + "\r\n"
         + "[" + inBig5("廠商設") + "]\r\n"
         + "Edit=" + inBig5("預設") + "\xA2\xCC\r\n"
         + "[PROD]\r\n"
         + "Edit=" + inBig5("許") + "\r\n";
}

// Every name a folder holds, hidden ones too: a failed write leaves no file behind.
QStringList namesIn(const QString &folder)
{
    // The System filter takes in FIFOs and broken links as well. The sort by name is
    // case-sensitive, which puts Search.ini before real.ini in the lists compared below.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// init() and cleanup() run around each test function and each of its data rows, so every row
// starts with an empty folder of its own and can use names such as Search.ini again.
class TestSettingsFiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Valid only between init() and cleanup(), while dir points to a folder.
    QString path(const char *name) const { return dir->filePath(QString::fromUtf8(name)); }

    // What takes a file's name in the refusal rows; true when made.
    bool make(const QString &kind, const QString &at)
    {
        const QByteArray name = QFile::encodeName(at);
        if (kind == u"fifo")
            return ::mkfifo(name.constData(), 0600) == 0;
        // The FIFO gets a name of its own beside the link, and the link takes the name under test,
        // so a reader meets the FIFO only by following the link.
        if (kind == u"fifo link")
            return ::mkfifo((name + ".fifo").constData(), 0600) == 0 && ::symlink((name + ".fifo").constData(), name) == 0;
        // A link reaches a device without the rights that making a device node would need. Reading
        // /dev/zero never comes to an end.
        if (kind == u"/dev/zero")
            return ::symlink("/dev/zero", name.constData()) == 0;
        // The subfolder keeps the folder from being empty, so a plain rmdir could not clear the
        // name for a new file.
        if (kind == u"folder")
            return QDir().mkpath(at + QStringLiteral("/keep"));
        if (kind == u"50 MB") {
            // 50 << 20 is 52428800 bytes, the number that sizeLimits() looks for in the error
            // message.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool ok = fd >= 0 && ::ftruncate(fd, 50 << 20) == 0; // sparse: made at once
            ::close(fd);
            return ok;
        }
        // An unknown kind counts as not made, so a misspelt data row fails at the caller's
        // QVERIFY.
        return false;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // A reader that blocked on a FIFO would hang the run: it ends it instead.
        ::alarm(60);
    }
    // Also runs after a failed test. Cancelling the alarm here gives each data row its own 60
    // seconds; resetting dir removes the folder with all that the row made.
    void cleanup()
    {
        ::alarm(0);
        dir.reset();
    }

    // ------------------------------------------------------------ the format

    void setValueKeepsTheRest_data()
    {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QString>("value");     // of rpttemp/path
        QTest::addColumn<QByteArray>("after");
        // With no file there are no line ends to follow, and plain LF is written.
        QTest::newRow("no file") << QByteArray() << "/p" << QByteArray("[rpttemp]\npath=/p\n");
        QTest::newRow("other sections kept, section added, the file's line ends")
            << QByteArray("; c\r\n[A]\r\nx = 1\r\n") << "/p" << QByteArray("; c\r\n[A]\r\nx = 1\r\n[rpttemp]\r\npath=/p\r\n");
        // Section and key are matched without regard to case, yet only the text of the value
        // changes: neither the spelling PATH nor the blanks around '=' are made uniform.
        QTest::newRow("key replaced in place, its spelling and blanks kept")
            << QByteArray("[RptTemp]\nPATH = old\ny=2\n") << "/p" << QByteArray("[RptTemp]\nPATH = /p\ny=2\n");
        QTest::newRow("each line keeps its own line end")
            << QByteArray("[rpttemp]\r\npath=old\ny=2\r\n") << "/p" << QByteArray("[rpttemp]\r\npath=/p\ny=2\r\n");
        // The new key goes after the last line of its section that is not blank, so the gap before
        // [B] stays where it was.
        QTest::newRow("key added before the blank lines")
            << QByteArray("[rpttemp]\ny=2\n\n[B]\n") << "/p" << QByteArray("[rpttemp]\ny=2\npath=/p\n\n[B]\n");
        // The missing line end has to be added first, or the result would be the single line
        // y=2path=/p.
        QTest::newRow("last line without a line end")
            << QByteArray("[rpttemp]\ny=2") << "/p" << QByteArray("[rpttemp]\ny=2\npath=/p\n");
        QTest::newRow("a commented key is not the key")
            << QByteArray("[rpttemp]\n;path=x\n#path=y\n") << "/p" << QByteArray("[rpttemp]\n;path=x\n#path=y\npath=/p\n");
        // Only the first section counts, for writing and for reading back: path=x in the second is
        // neither changed nor found.
        QTest::newRow("the first of two sections of a name")
            << QByteArray("[rpttemp]\na=1\n[rpttemp]\npath=x\n") << "/p"
            << QByteArray("[rpttemp]\na=1\npath=/p\n[rpttemp]\npath=x\n");
        QTest::newRow("a UTF-8 mark stays") << QByteArray("\xEF\xBB\xBF[rpttemp]\npath=old\n") << "/p"
                                            << QByteArray("\xEF\xBB\xBF[rpttemp]\npath=/p\n");
        // Here the three bytes belong to the key's name, so the line is not the key path and a new
        // line is added.
        QTest::newRow("a mark inside the file is part of its line")
            << QByteArray("[rpttemp]\n\xEF\xBB\xBFpath=old\n") << "/p" << QByteArray("[rpttemp]\n\xEF\xBB\xBFpath=old\npath=/p\n");
        QTest::newRow("blanks at the ends kept by quotes") << QByteArray("[rpttemp]\n") << " a " << QByteArray("[rpttemp]\npath=\" a \"\n");
        // Reading takes off one pair of outer quotes. Written as it is, "q" would come back as q;
        // with a second pair around it, the quotes of the value survive.
        QTest::newRow("a quoted value quoted again") << QByteArray("[rpttemp]\n") << "\"q\"" << QByteArray("[rpttemp]\npath=\"\"q\"\"\n");
        QTest::newRow("Chinese in a UTF-8 file") << QByteArray("[rpttemp]\n") << "/報表/範本" << QByteArray("[rpttemp]\npath=/報表/範本\n");
    }
    void setValueKeepsTheRest()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString file = path("w.ini");
        // A null QByteArray is not the same as an empty one: null leaves the file absent, while
        // empty would make a file of no bytes.
        if (!before.isNull())
            QVERIFY(writeFile(file, before));
        IniFile::writeValues(file, QStringLiteral("rpttemp"), {{QStringLiteral("path"), value}});
        QCOMPARE(readAll(file), after);
        // Reads the value back with another case in both names, which checks that the bytes
        // written mean the same value to the reader.
        QCOMPARE(IniFile::load(file).value(QStringLiteral("RPTTEMP"), QStringLiteral("Path")), std::optional<QString>(value));
    }

    // A value set to what the file holds writes nothing: a settings file is not rewritten
    // (nor put at risk) by a close that changed nothing.
    void unchangedValuesWriteNothing()
    {
        const QString file = path("same.ini");
        // The quoted "1" reads as 1, so setting 1 is no change, even though the bytes of the line
        // differ from x=1.
        QVERIFY(writeFile(file, "[A]\r\nx = \"1\"\r\ny=2\n"));
        IniFile ini = IniFile::load(file);
        ini.setValue(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("1"));
        ini.setValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
        QVERIFY(!ini.modified());
        {
            // With a limit of zero, save() can return normally only if it writes nothing. The
            // block ends the limit before the file is read and compared.
            const FileSizeLimit full(0); // no write could succeed
            QVERIFY(full.isValid());
            ini.save(file);
        }
        QCOMPARE(readAll(file), QByteArray("[A]\r\nx = \"1\"\r\ny=2\n"));
    }

    void lineBreakInAValueRefused()
    {
        IniFile ini;
        // Written out, this value would become two lines, and the second would read as a key b of
        // its own. The refusal comes from setValue() already, names the key and leaves the object
        // unmodified.
        const QString error = errorOf([&] { ini.setValue(QStringLiteral("S"), QStringLiteral("Edit"), QStringLiteral("a\nb=c")); });
        QVERIFY2(error.contains(QStringLiteral("換行")) && error.contains(QStringLiteral("Edit")), qPrintable(error));
        QVERIFY(!ini.modified());
    }

    // A Big5 Search.ini of a Windows program: read as Big5, written back in Big5, byte for
    // byte apart from the keys set.
    void big5FileOfAWindowsProgram()
    {
        const QString file = path("Search.ini");
        const QByteArray before = windowsSearchIni();
        QVERIFY(writeFile(file, before));
        IniFile ini = IniFile::load(file);
        QCOMPARE(ini.encoding(), IniFile::Encoding::Big5);
        QCOMPARE(ini.value(QStringLiteral("PROVIDER"), QStringLiteral("Edit")), std::optional<QString>(QStringLiteral("味全")));
        // The A2CC at the end of the value reads as the same 十 that A451 stands for; from the text
        // alone the two codes can no longer be told apart.
        QCOMPARE(ini.value(QStringLiteral("廠商設"), QStringLiteral("Edit")), std::optional<QString>(QStringLiteral("預設十")));
        QCOMPARE(ini.value(QStringLiteral("PROD"), QStringLiteral("Edit")), std::optional<QString>(QStringLiteral("許")));

        ini.setValue(QStringLiteral("PROVIDER"), QStringLiteral("Combo"), QStringLiteral("2"));
        ini.setValue(QStringLiteral("PROVIDER"), QStringLiteral("Radio"), QStringLiteral("2")); // unchanged
        // The new value ends in 設, whose second byte equals ']', so that byte must also come
        // through writing and reading within a value.
        ini.setValue(QStringLiteral("PROVIDER"), QStringLiteral("Edit"), QStringLiteral("統一企業設"));
        ini.save(file);
        // Built from the old bytes with two lines exchanged, so A2CC has to be there still.
        // Encoding the whole text again would turn it into A451 and fail the comparison.
        QByteArray expected = before;
        expected.replace("Combo=1\r\n", "Combo=2\r\n");
        expected.replace("Edit=" + inBig5("味全") + "\r\n", "Edit=" + inBig5("統一企業設") + "\r\n");
        QCOMPARE(readAll(file), expected);
        QCOMPARE(IniFile::load(file).value(QStringLiteral("provider"), QStringLiteral("edit")),
                 std::optional<QString>(QStringLiteral("統一企業設")));
    }

    // A value that the file's encoding cannot hold is refused, the file left as it was.
    void valueBig5CannotHoldRefused()
    {
        const QString file = path("Search.ini");
        QVERIFY(writeFile(file, windowsSearchIni()));
        IniFile ini = IniFile::load(file);
        // setValue() takes the character; the refusal is expected from save(), where the text has
        // to go into the file's Big5. The first two characters can be encoded, and the message has
        // to name the one that cannot.
        ini.setValue(QStringLiteral("PROVIDER"), QStringLiteral("Edit"), QStringLiteral("咖啡😀"));
        const QString error = errorOf([&] { ini.save(file); });
        QVERIFY2(error.contains(file) && error.contains(QStringLiteral("😀")) && error.contains(QStringLiteral("原來的檔案保留未動")),
                 qPrintable(error));
        QCOMPARE(readAll(file), windowsSearchIni());
        QCOMPARE(namesIn(dir->path()), QStringList{QStringLiteral("Search.ini")});
    }

    // What is not UTF-8 or Big5 text is refused whole, with the file's name.
    void notTextRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString ini = QStringLiteral("[S]\nEdit=x\n");
        QByteArray utf16("\xFF\xFE");
        // size() counts 16-bit units, hence the factor two. The units are in the machine's byte
        // order, which agrees with the FF FE mark on a little-endian machine.
        utf16 += QByteArray(reinterpret_cast<const char *>(ini.utf16()), ini.size() * 2);
        QTest::newRow("UTF-16 with its mark") << utf16;
        QTest::newRow("UTF-16 without a mark") << utf16.mid(2);
        // The length is given because a constructor reading up to the first zero byte would stop
        // before [S]. The literal is split after \x7F because the E that follows would be taken as
        // another hex digit.
        QTest::newRow("binary") << QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0[S]\nEdit=x\n", 22);
        QTest::newRow("control bytes") << QByteArray("[S]\nEdit=\x1B[31m\n");
        // E9 opens a longer sequence in UTF-8 and a two-byte character in Big5, and a line feed
        // can continue neither.
        QTest::newRow("neither UTF-8 nor Big5 (Latin-1)") << QByteArray("[S]\nEdit=caf\xE9\n");
        // The mark declares UTF-8 and the text breaks it; the file is refused, with no second try
        // as Big5.
        QTest::newRow("a UTF-8 mark before Big5") << ("\xEF\xBB\xBF[S]\nEdit=" + inBig5("味全") + "\n");
        // Two characters take four bytes; left(3) leaves the first byte of the second character
        // without its partner.
        QTest::newRow("cut in the middle of a Big5 character") << ("[S]\nEdit=" + inBig5("味全").left(3));
    }
    void notTextRefused()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path("Search.ini");
        QVERIFY(writeFile(file, bytes));
        // Goes through the write call, because a reader that took the file for empty would here
        // replace it with a single section. The bytes are compared afterwards to show that they
        // stayed.
        const QString error = errorOf([&] { IniFile::writeValues(file, QStringLiteral("S"), {{QStringLiteral("Edit"), QStringLiteral("y")}}); });
        QVERIFY2(error.contains(file) && error.contains(QStringLiteral("不是可讀取的設定檔")), qPrintable(error));
        QCOMPARE(readAll(file), bytes);
        // connections.ini is read by the same rules.
        QVERIFY(!errorOf([&] { ConnectionStore({file}).definition(QStringLiteral("S")); }).isEmpty());
    }

    // connections.ini through the same reader: values as written (a password may be quoted),
    // the first of a key, Big5 from a Windows program.
    void connectionDefinition()
    {
        const QString file = path("connections.ini");
        // Database appears twice in the section, in different case, and the first has blanks
        // around '='. Two items are expected: the first Database without the blanks, and Password.
        QVERIFY(writeFile(file, "; " + inBig5("連線") + "\r\n[Other]\r\nDatabase=x\r\n[quellon]\r\nDatabase = /data/"
                                    + inBig5("門市") + ".fdb\r\nPassword=\"pw\"\r\nDATABASE=second\r\n"));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        const ConnectionParams p = ConnectionStore({file}).definition(QStringLiteral("Quellon"));
        QCOMPARE(p.items().size(), 2);
        QCOMPARE(p.value(QStringLiteral("database")), QStringLiteral("/data/門市.fdb"));
        // The quotes stay part of the value, unlike in IniFile::value(), which takes an outer pair
        // off.
        QCOMPARE(p.value(QStringLiteral("Password")), QStringLiteral("\"pw\""));
    }

    // ------------------------------------------------------------ what is not a regular file

    void notARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "具名管道";
        // The reason names what the link leads to, not the link.
        QTest::newRow("link to a FIFO") << "fifo link" << "具名管道";
        QTest::newRow("/dev/zero") << "/dev/zero" << "裝置";
        QTest::newRow("folder") << "folder" << "資料夾";
    }
    void notARegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = path("Search.ini");
        QVERIFY(make(kind, file));
        // lstat looks at the name itself and does not follow a link, so a link exchanged for a
        // regular file would show up as another inode and mode.
        struct stat before{};
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);

        // Readers and writers get the same refusal. Each lambda has a type of its own, and
        // std::function lets them share one list.
        for (const auto &read : std::initializer_list<std::function<void()>>{
                 [&] { IniFile::load(file); },
                 [&] { IniFile::writeValues(file, QStringLiteral("S"), {{QStringLiteral("Edit"), QStringLiteral("x")}}); },
                 [&] { ConnectionStore({file}).definition(QStringLiteral("S")); },
                 [&] { loadDataSetFile(file); },
                 [&] { writeFileReplacing(file, "new", QStringLiteral("設定檔")); }}) {
            const QString error = errorOf(read);
            QVERIFY2(error.contains(file) && error.contains(reason), qPrintable(error));
        }
        struct stat after{};
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino); // never replaced
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // Each kind of file has its limit; the data file's is far above the settings'.
    void sizeLimits()
    {
        const QString file = path("big");
        QVERIFY(make(QStringLiteral("50 MB"), file));
        for (const auto &read : std::initializer_list<std::function<void()>>{
                 [&] { IniFile::load(file); }, [&] { ConnectionStore({file}).definition(QStringLiteral("S")); }}) {
            const QString error = errorOf(read);
            QVERIFY2(error.contains(file) && error.contains(QStringLiteral("52428800 位元組")), qPrintable(error));
        }
        // The very file refused above as settings is read in full here: the limit comes from the
        // caller, not from the reader.
        const std::optional<QByteArray> whole = readRegularFile(file, fileLimit::dataSet, QStringLiteral("資料集檔案"));
        QVERIFY(whole && whole->size() == 50 << 20);
        // An absent file is no error: the reader returns an empty optional, and IniFile::load()
        // gives an object without entries, which is how writeValues() can start a new file.
        QVERIFY(!readRegularFile(path("absent"), fileLimit::settings, QStringLiteral("設定檔")));
        QVERIFY(IniFile::load(path("absent")).entries(QStringLiteral("S")).isEmpty());
    }

    // ------------------------------------------------------------ a write that fails

    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("what"); // settings or dataset
        QTest::addColumn<QString>("reason");
        QTest::newRow("file-size limit, settings") << "limit" << "settings" << "檔案超過系統允許的大小";
        QTest::newRow("file-size limit, dataset file") << "limit" << "dataset" << "檔案超過系統允許的大小";
        QTest::newRow("full disk, settings") << "full" << "settings" << "磁碟空間不足";
        QTest::newRow("full disk, dataset file") << "full" << "dataset" << "磁碟空間不足";
    }
    void failedWriteKeepsTheOldFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, what);
        QFETCH(QString, reason);
        SmallFileSystem small;
        // The small file system matters only to the "full" rows; the "limit" rows work in the
        // ordinary temporary folder and run without the right to mount.
        if (how == u"full" && !small.isValid())
            QSKIP("no right to mount a small file system here");
        const QString folder = how == u"full" ? small.path() : dir->path();
        const QString file = folder + (what == u"settings" ? QStringLiteral("/rpttemp.ini") : QStringLiteral("/temp2.cds"));
        const QByteArray old = what == u"settings" ? QByteArray("[Printer]\nName=HP\n[rpttemp]\npath=/old\n") : QByteArray("old");
        QVERIFY(writeFile(file, old));
        // The old file has to be written before the disk is filled, or there would be no room for
        // it. In the "limit" rows the first condition holds, and fill() is not called.
        QVERIFY(how != u"full" || small.fill());
        // Listed after filling, so anything that fill() leaves in the folder is in both lists and
        // does not count as a leftover of the failed write.
        const QStringList names = namesIn(folder);

        QString error;
        {
            // The optional lets only the "limit" rows set a limit, and the block lifts it before
            // the checks. The old settings take 38 bytes and fit within 40; the new path line
            // alone, without its line end, takes 44.
            std::optional<FileSizeLimit> limit;
            if (how == u"limit")
                QVERIFY(limit.emplace(40).isValid());
            error = errorOf([&] {
                if (what == u"settings") {
                    IniFile::writeValues(file, QStringLiteral("rpttemp"),
                                         {{QStringLiteral("path"), QStringLiteral("/a/much/longer/path/to/the/template.rtm")},
                                          {QStringLiteral("tempfile"), QStringLiteral("/a/much/longer/path/to/temp.cds")}});
                } else {
                    DataSetFileContent aux;
                    aux.fields = {{QStringLiteral("Field1"), FieldKind::Integer, 0}, {QStringLiteral("Field2"), FieldKind::Text, 10}};
                    aux.indexes = {{QStringLiteral("IntIndex"), {QStringLiteral("Field1")}, {}}};
                    saveDataSetFile(file, aux);
                }
            });
        }
        QVERIFY2(error.contains(file) && error.contains(reason) && error.contains(QStringLiteral("原來的檔案保留未動")),
                 qPrintable(error));
        // The full old content is compared, since a file cut short or emptied would still exist
        // under its name.
        QCOMPARE(readAll(file), old);
        QCOMPARE(namesIn(folder), names); // no half-written file left beside it
    }

    void newFileOnAFullDiskNotMade()
    {
        SmallFileSystem small;
        if (!small.isValid())
            QSKIP("no right to mount a small file system here");
        QVERIFY(small.fill());
        const QString file = small.path() + QStringLiteral("/Search.ini");
        const QString error = errorOf([&] { IniFile::writeValues(file, QStringLiteral("S"), {{QStringLiteral("Edit"), QStringLiteral("x")}}); });
        // With no earlier file, the message ends differently from the one above: it says that none
        // was made, not that the old one was kept.
        QVERIFY2(error.contains(QStringLiteral("磁碟空間不足")) && error.contains(QStringLiteral("檔案沒有建立")), qPrintable(error));
        QVERIFY(!QFile::exists(file));
    }

    // A replaced file keeps its permissions, and a link stays a link to the file it names.
    void replaceKeepsModeAndLinks()
    {
        const QString target = path("real.ini");
        QVERIFY(writeFile(target, "[S]\nEdit=a\n"));
        // 0640 differs from the 0600 that temporary files usually get and from the common default
        // 0644, so finding it afterwards means the mode was carried over.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        const QString link = path("Search.ini");
        QVERIFY(QFile::link(target, link));
        // Writes through the link's name. A rename onto that name would put a regular file in
        // place of the link and leave real.ini with the old value; the next two checks rule out
        // both.
        IniFile::writeValues(link, QStringLiteral("S"), {{QStringLiteral("Edit"), QStringLiteral("b")}});
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(target), QByteArray("[S]\nEdit=b\n"));
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The mask removes the file type bits from st_mode and leaves the permission bits with
        // setuid, setgid and sticky.
        QCOMPARE(st.st_mode & 07777, 0640u);
        QCOMPARE(namesIn(dir->path()), (QStringList{QStringLiteral("Search.ini"), QStringLiteral("real.ini")}));
    }
};

#include "tst_settingsfiles.moc"
// The .moc file is included above because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestSettingsFiles)
