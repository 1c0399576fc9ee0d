// bench_desk [--db PATH] [--repeat N] [--large]
//
// The program as a desk uses it, each figure on one line beside its peer measured in the same
// run, medians of N runs: start-up to the main window shown beside a bare Qt window, the
// longest pause of the event loop while the product list sorts 100,000 rows, and the open and
// sort of those rows over a loopback server beside the raw client library over the same server.
// With --large (make bench-large) instead: a category of 1,000,000 products (build/bench/large.fdb,
// made once, some minutes): memory per row, open, fetch-all + sort beside the raw client library,
// and the longest pause of the title-click sort.

#include "access/Big5Codec.h"
#include "access/Connection.h"
#include "access/DatabaseError.h"
#include "access/SqlQuery.h"
#include "BenchDatabase.h"
#include "DeskChild.h"
#include "ExposeProbe.h"
#include "LoopbackServer.h"
#include "Measure.h"
#include "OurDataSet.h"
#include "RawFetch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

using namespace prodmaster::access;

using namespace bench;

namespace {

// The program measures by running itself again: main first looks for a child mode in argv[1], and
// only without one does it act as the parent that runs the sections. A child prints one tagged
// line, runChild turns it into named fields, and each section gathers these over the runs, takes
// medians and prints them beside a peer's. The figures taken inside the parent are the data
// layer's and the raw library's fetches. One ChildDisplay serves every window, and startupSection
// must come before serverStartupSection, because its warm-up finds the window size both use. A
// failed check or child throws and ends the whole run.
const std::string rawSql = "select * from PRODUCT where PD_ITEMID = ? order by PROD_ID";
// Both sides sort by this column after fetching. The raw statement orders by PROD_ID, so the rows
// do not arrive in name order and the sort is part of what is timed.
const QString sortField = QStringLiteral("PROD_NAME");

// What the command line chose. The database stays empty until parse puts in a default beside the
// executable and makes the path absolute.
struct Options
{
    QString database; // the benchmark database (bench_dataset's)
    QString schema = QStringLiteral(PRODMASTER_SOURCE_DIR "/sql/schema.sql");
    // Kept at 1 or more by parse, because the medians are taken over vectors that hold one entry
    // for each run.
    int repeat = 5;
    bool large = false;       // the million-row figures instead
    bool startupOnly = false; // the start-up figures alone
};

// Throws where an assert would vanish in a release build: a figure from a run that fetched or
// sorted the wrong rows must not be printed. main catches it and exits with 1.
void expect(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(std::string("check failed: ") + what);
}

// Needs a QCoreApplication to exist already, which is why the attach child, running without Qt,
// gets its database path as an argument.
QString binDir() { return QCoreApplication::applicationDirPath(); }

// ---------------------------------------------------------------- display of the child processes

// Xvfb when the machine has it (a real X server: the expose comes from it), else Qt's offscreen
// platform. The environment every child process runs in.
class ChildDisplay
{
public:
    // Leaves m_env ready for use in either case: with DISPLAY and the xcb platform when Xvfb
    // answered, else with the offscreen platform. The name records which one it was, since the
    // printed figures carry it.
    ChildDisplay()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        if (!m_env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
            m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path()); // private (0700), as Qt wants it
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (!xvfb.isEmpty()) {
            // With -displayfd 1 the server picks a free display number itself and writes it to its
            // standard output once it accepts clients. So no number can clash with a running
            // display, and no fixed wait is needed.
            m_xvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
            QByteArray number;
            // The number may arrive in pieces, so it is complete only at the newline. Each wait
            // lasts up to 10 seconds; a timeout or an ended process leaves the loop with whatever
            // came.
            while (m_xvfb.waitForReadyRead(10000)) {
                number += m_xvfb.readAllStandardOutput();
                if (number.contains('\n'))
                    break;
            }
            // toInt gives 0 both for display 0 and for text that is no number, so "0" is compared
            // by itself. Empty output fails both tests and falls through to the offscreen
            // platform.
            if (number.trimmed().toInt() > 0 || number.trimmed() == "0") {
                m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
                m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                m_name = QStringLiteral("Xvfb :") + QString::fromLatin1(number.trimmed());
                // Xvfb keeps running from here until the destructor, so the object must outlive
                // every child that draws on it.
                return;
            }
            // A server that gave no number is ended here, so that the destructor finds nothing
            // running.
            m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_name = xvfb.isEmpty() ? QStringLiteral("offscreen (no Xvfb)") : QStringLiteral("offscreen (Xvfb did not start)");
    }
    ~ChildDisplay()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            // A polite request first, so that the server can tidy up after itself, and a kill only
            // if it is still there after 5 seconds. The last wait collects the process in both
            // cases.
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
            m_xvfb.waitForFinished();
        }
    }
    QProcessEnvironment environment() const { return m_env; }
    const QString &name() const { return m_name; }

private:
    // Declared before the server, so it is destroyed after it: the folder named in XDG_RUNTIME_DIR
    // lasts as long as the display does.
    QTemporaryDir m_runtime;
    QProcess m_xvfb;
    QProcessEnvironment m_env;
    QString m_name;
};

// A configuration folder whose connections.ini names `database` as the program's connection.
class ConfigFolder
{
public:
    // The folder is found through XDG_CONFIG_HOME, which runChild sets from path(). Without a user
    // and password given, the definition is the one for the embedded engine.
    explicit ConfigFolder(const QString &database, const QString &user = QStringLiteral("SYSDBA"),
                          const QString &password = QString())
        : m_database(database)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("prodmaster"));
        QFile f(m_dir.path() + QStringLiteral("/prodmaster/connections.ini"));
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write a connection definition");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // before the password goes in
        // Both values go in with one arg call, which replaces the two places in a single pass.
        // With two chained calls a path holding "%2" would have the user name put into it.
        QString text = QStringLiteral("[Quellon]\nDriverName=Interbase\nDatabase=%1\nUser_Name=%2\nSQLDialect=3\n"
                                      "WaitOnLocks=True\nInterbase TransIsolation=ReadCommited\n")
                           .arg(database, user);
        // An empty password writes no Password line at all, rather than a line with an empty
        // value.
        if (!password.isEmpty())
            text += QStringLiteral("Password=%1\n").arg(password);
        f.write(text.toUtf8());
    }
    QString path() const { return m_dir.path(); }
    const QString &database() const { return m_database; }

private:
    // Deletes the folder when the object goes, so a ConfigFolder has to live until the last child
    // using it has ended.
    QTemporaryDir m_dir;
    QString m_database;
};

// Runs a child process to its end and returns the fields of its line starting with `tag`.
std::map<QString, QString> runChild(const QString &program, const QStringList &args, QProcessEnvironment env,
                                    const QString &configFolder, const char *tag, QByteArray *firstField = nullptr)
{
    // The environment came by value, so this changes only the copy for this child and the
    // display's own stays as it was.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    QProcess p;
    p.setProcessEnvironment(env);
    // Standard error goes straight to the terminal, where a child's message can be read; standard
    // output is kept back to be searched for the tagged line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // A child that runs longer than 300 seconds, crashes or returns anything but 0 stops the
    // benchmark. One still running is killed when p is destroyed.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 failed").arg(program, args.join(u' ')).toStdString());
    // Other lines a child or its libraries print are passed over; the first line with the tag
    // decides.
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(tag))
            continue;
        // A word with "=" is stored under its name, another under its place in the line, the tag
        // being place 0. So "MEMORY growth=500 rows=20" gives growth and rows, while "EXPOSED
        // 0.412 900x600" gives "1" as 0.412 and "2" as 900x600.
        std::map<QString, QString> fields;
        const QList<QByteArray> parts = line.split(' ');
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const qsizetype eq = parts[i].indexOf('=');
            if (eq > 0)
                fields[QString::fromLatin1(parts[i].left(eq))] = QString::fromLatin1(parts[i].mid(eq + 1));
            else
                fields[QString::number(i)] = QString::fromLatin1(parts[i]);
        }
        if (firstField && parts.size() > 1)
            *firstField = parts[1];
        return fields;
    }
    throw std::runtime_error(QStringLiteral("%1 printed no %2 line").arg(program, QString::fromLatin1(tag)).toStdString());
}

// ---------------------------------------------------------------- 1. start-up

QString demoDatabase()
{
    const QString demo = QDir::cleanPath(binDir() + QStringLiteral("/../demo/demo.fdb"));
    // A database that is there is used as it is, without a check of its age; deleting the file is
    // the way to have it made anew.
    if (QFile::exists(demo))
        return demo;
    QDir().mkpath(QFileInfo(demo).absolutePath());
    QProcess p;
    // Making the database can take a while, so the tool's output is passed through as it comes.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QDir::cleanPath(binDir() + QStringLiteral("/../tools/prodmaster-initdb")), {QStringLiteral("--demo"), demo});
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        throw std::runtime_error("cannot make the demo database");
    return demo;
}

// The spawn time goes on the command line (after `before`): the child counts from it.
// Returns the seconds to the first frame; `ready` gets those to the lists open and painted.
double spawnExposed(const ChildDisplay &display, const QString &configFolder, const QString &program,
                    const QStringList &before, const QStringList &after, QString *size = nullptr,
                    double *ready = nullptr)
{
    // What the process before left behind (its files written back, its server work) settles
    // first, so that no start-up pays for the one before it.
    QThread::msleep(300);
    // The clock is read after the pause above and just before the start, so the pause is not in
    // the figure. The child subtracts this number from its own reading, which works because both
    // read the same steady clock. A desk child finds it in argv[2], after its mode flag, and the
    // bare window in argv[1], since `before` is empty there.
    const QStringList args = before + QStringList{QString::number(steadyNanoseconds())} + after;
    const auto fields = runChild(program, args, display.environment(), configFolder, "EXPOSED");
    // The second field is the window size for a desk child. at() throws if the field is missing,
    // so a child with a shorter line ends the run instead of giving a zero.
    if (size)
        *size = fields.at(QStringLiteral("2"));
    const double exposed = fields.at(QStringLiteral("1")).toDouble();
    // A child with no lists to open prints no third field, and then being ready means the same as
    // being exposed.
    if (ready)
        *ready = fields.count(QStringLiteral("3")) ? fields.at(QStringLiteral("3")).toDouble() : exposed;
    return exposed;
}

// The desk children are this same executable with a mode flag, so main must recognise every flag
// that is passed with it.
QString deskProgram() { return QCoreApplication::applicationFilePath(); }
QString bareProgram() { return binDir() + QStringLiteral("/bench_barewindow"); }

// One way of starting the program: the engine's mode and the order of its work.
struct Variant
{
    // These two strings travel on the child's command line and are turned into enum values in
    // main, where an unknown mode means SuperClassic and an unknown order AfterPaint. A misspelt
    // entry would therefore measure another variant without an error.
    const char *mode;  // Exclusive, SuperClassic, Classic
    const char *order; // BeforeShow, AfterPaint, BesidePaint
    const char *what;
    // In seconds, one entry a run, filled by startupSeries; both must be empty when it begins.
    std::vector<double> exposed, ready;
};

// Each variant of `variants` and the bare window, started in turn N times; one line each.
void startupSeries(const Options &o, const ChildDisplay &display, const QString &config, std::vector<Variant> &variants,
                   QString &size, const QString &where, double goal)
{
    const QString desk = deskProgram(), bare = bareProgram();
    std::vector<double> peer;
    // One start of each variant and then the bare window, rather than all runs of one after the
    // other, so that a slow spell of the machine falls on all of them alike.
    for (int i = 0; i < o.repeat; ++i) {
        for (Variant &v : variants) {
            double ready = 0;
            v.exposed.push_back(spawnExposed(display, config, desk, {QStringLiteral("--startup-child")},
                                             {QString::fromLatin1(v.mode), QString::fromLatin1(v.order)}, nullptr, &ready));
            v.ready.push_back(ready);
        }
        peer.push_back(spawnExposed(display, config, bare, {}, {size}));
    }
    // The peer's median divides each variant's first frame below: 0.30 s against 0.15 s prints a
    // ratio of 2.00, which just meets a goal of 2.0.
    const double q = median(peer);
    std::printf("start-up to the main window's first frame (%s, demo database, %s): bare QWidget of the same size %s %s\n",
                qPrintable(display.name()), qPrintable(where), qPrintable(size), ms(q).c_str());
    for (const Variant &v : variants) {
        const double us = median(v.exposed);
        // Only the SuperClassic and AfterPaint pair is judged against the goal; the other lines
        // are there for comparison. One side of each comparison is a std::string because two char
        // pointers would compare addresses, not text.
        std::printf("  %-44s first frame %s | lists open and painted %s | ratio %s%s\n", v.what, ms(us).c_str(),
                    ms(median(v.ready)).c_str(), fixed(us / q, 2).c_str(),
                    v.order == std::string("AfterPaint") && v.mode == std::string("SuperClassic")
                        ? verdict(us <= goal * q, "<= " + fixed(goal, 2)).c_str()
                        : "");
    }
}

// Fills `size` for itself and for serverStartupSection, which relies on it.
void startupSection(const Options &o, const ChildDisplay &display, QString &size)
{
    const ConfigFolder config(demoDatabase());
    const QString desk = deskProgram(), bare = bareProgram();
    // Warm-up (libraries, fonts and the database file into the page cache), not counted; it
    // also gives the size the bare window takes.
    spawnExposed(display, config.path(), desk, {QStringLiteral("--startup-child")},
                 {QStringLiteral("SuperClassic"), QStringLiteral("AfterPaint")}, &size);
    // Must follow the desk child above, since its size argument was only just filled in.
    spawnExposed(display, config.path(), bare, {}, {size});
    // The first three hold the order fixed and change the engine's mode; the three with
    // SuperClassic hold the mode fixed and change the order. So each difference can be read off
    // alone.
    std::vector<Variant> variants{
        {"Exclusive", "BeforeShow", "engine exclusive, connect before show (before)", {}, {}},
        {"SuperClassic", "BeforeShow", "engine SuperClassic, connect before show", {}, {}},
        {"Classic", "BeforeShow", "engine Classic, connect before show", {}, {}},
        {"SuperClassic", "AfterPaint", "SuperClassic, paint then connect (program)", {}, {}},
        {"SuperClassic", "BesidePaint", "SuperClassic, attach on a thread beside paint", {}, {}},
    };
    startupSeries(o, display, config.path(), variants, size, QStringLiteral("embedded"), 2.0);

    // Where much of the difference goes: the client library's first attach in a fresh process.
    const QStringList attach{QStringLiteral("--attach-child")};
    // Uses the same spawn and the same clock as the windows, so the time can be set directly
    // against theirs. The child takes the database path as an argument and reads no connection
    // definition.
    std::vector<double> attached;
    for (int i = 0; i < o.repeat; ++i)
        attached.push_back(spawnExposed(display, config.path(), desk, attach, {config.database()}));
    std::printf("start-up, diagnosis: spawn to the raw client library attached to the demo database, no Qt %s\n",
                ms(median(attached)).c_str());
}

// The same program with the demo database behind the loopback server: no engine to load in the
// process, as on a desk of the shop's network.
void serverStartupSection(const Options &o, const ChildDisplay &display, const LoopbackServer &server,
                          QString &size)
{
    if (!server.running())
        return;
    const QString file = server.directory + QStringLiteral("/demo.fdb");
    // QFile::copy refuses to write over an existing file, so a copy from an earlier run has to go
    // first.
    QFile::remove(file);
    if (!QFile::copy(demoDatabase(), file))
        throw std::runtime_error("cannot copy the demo database into the server's folder");
    // The form host:path is how the client library names a database on a server; the path is the
    // one the server sees, which on loopback is the same file.
    const ConfigFolder remote(server.host + QLatin1Char(':') + file, server.user, server.password);
    spawnExposed(display, remote.path(), deskProgram(), {QStringLiteral("--startup-child")},
                 {QStringLiteral("SuperClassic"), QStringLiteral("AfterPaint")}); // warm-up
    // The engine's mode is the same in all three, since the database work is done in the server
    // and only the order of the child's own steps is compared.
    std::vector<Variant> variants{
        {"SuperClassic", "BeforeShow", "connect before show (before)", {}, {}},
        {"SuperClassic", "AfterPaint", "paint then connect (program)", {}, {}},
        {"SuperClassic", "BesidePaint", "connect on a thread beside paint", {}, {}},
    };
    startupSeries(o, display, remote.path(), variants, size,
                  QStringLiteral("over the loopback server ") + server.host, 1.8);
}

// ---------------------------------------------------------------- 2. pause while sorting

// The benchmark database with a category group over its two categories, so that the product
// window opens on the large one; remade when the benchmark database is newer.
QString windowDatabase(const Options &o)
{
    const QString path = QFileInfo(o.database).absolutePath() + QStringLiteral("/desk.fdb");
    if (QFile::exists(path) && QFileInfo(path).lastModified() >= QFileInfo(o.database).lastModified())
        return path;
    // The copy gets its final name only when the group row is in it. A run broken off earlier
    // leaves a .part file, which the next run removes, and never a half-made desk.fdb that would
    // pass the test of age above.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    // Removed before the copy because QFile::rename does not replace an existing file.
    QFile::remove(path);
    if (!QFile::copy(o.database, part))
        throw std::runtime_error("cannot copy the benchmark database");
    {
        Connection c;
        connectTo(c, part);
        SqlQuery q(c);
        q.setSql(QStringLiteral("insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('B', :A)"));
        q.setParam(QStringLiteral("A"), QStringLiteral("百貨"));
        q.exec();
    }
    // The connection's scope has ended by now, so it no longer exists when the file changes its
    // name.
    if (!QFile::rename(part, path))
        throw std::runtime_error("cannot rename the window's database");
    return path;
}

// Used for both sizes: `expectedRows` is largeRows in the ordinary run and millionRows with
// --large. Each run is a fresh child, so no run finds the list already sorted.
void pauseSection(const Options &o, const ChildDisplay &display, const QString &database, int expectedRows)
{
    const ConfigFolder config(database);
    std::vector<double> longest, at, click, move;
    int rows = 0;
    for (int i = 0; i < o.repeat; ++i) {
        const auto f = runChild(QCoreApplication::applicationFilePath(), {QStringLiteral("--pause-child")},
                                display.environment(), config.path(), "PAUSE");
        // Checked before the pause is counted, because a click that sorted nothing would give a
        // very short and very good pause.
        expect(f.at(QStringLiteral("sorted")) == QLatin1String("yes"), "the title click sorted the list");
        longest.push_back(f.at(QStringLiteral("longest")).toDouble());
        at.push_back(f.at(QStringLiteral("at")).toDouble());
        click.push_back(f.at(QStringLiteral("click")).toDouble());
        // The same care for the cursor: key presses that went nowhere would cost almost no time.
        expect(f.at(QStringLiteral("moved")) == QLatin1String("yes"), "each Down arrow moved the current row");
        move.push_back(f.at(QStringLiteral("move")).toDouble());
        rows = f.at(QStringLiteral("rows")).toInt();
    }
    expect(rows == expectedRows, "the sorted list holds every row");
    const double l = median(longest);
    // Times are in seconds, so the goal of 100 ms is 0.1: a median of 0.08 prints a ratio of 0.80
    // and meets it. The shortest and longest runs are shown too, since a median alone hides a
    // single long pause.
    std::printf("longest event-loop pause, title-click sort of %d rows in the product window (%s, embedded): "
                "%s (median; runs %s..%s, ending %s after the click) | the click's whole work %s | ratio to the "
                "goal of 100 ms %s%s\n",
                rows, qPrintable(display.name()), ms(l).c_str(), ms(*std::min_element(longest.begin(), longest.end())).c_str(),
                ms(*std::max_element(longest.begin(), longest.end())).c_str(), ms(median(at)).c_str(),
                ms(median(click)).c_str(), fixed(l / 0.1, 2).c_str(), verdict(l <= 0.1, "<= 100 ms").c_str());
    std::printf("cursor move in the product list of %d rows (Down arrow and its repaint, median of 60 presses a run): "
                "%s (median of runs)\n",
                rows, ms(median(move)).c_str());
}

// ---------------------------------------------------------------- a million rows (--large)

// The memory of the large category held, in a fresh process: prints
// "MEMORY growth=<bytes> rows=<n> values=<bytes of values>".
int memoryChild(const QString &database, const QString &kind)
{
    // `values` stays 0 for our own side; the parent takes the size of the raw data from the other
    // child.
    std::int64_t before = 0, after = 0, values = 0;
    int rows = 0;
    if (kind == QLatin1String("ours")) {
        Connection c;
        connectTo(c, database);
        {
            // A whole open and sort on the small category, so that what the layer allocates once
            // for its first use is already resident before the first reading. The chain is gone
            // again before the measured one is made.
            ProductChain warm(c, smallCategory, 1000); // the layer's own set-up, not counted
            warm.cds.open();
            warm.cds.setIndexFieldNames(sortField);
        }
        ProductChain chain(c, largeCategory, 1000);
        // Read after the connection and the chain exist, so the growth is that of opening, holding
        // and sorting the rows.
        before = residentBytes();
        chain.cds.open();
        chain.cds.setIndexFieldNames(sortField);
        // Read while the chain still holds the rows; the row count is asked for only afterwards,
        // so it cannot add to the growth.
        after = residentBytes();
        rows = chain.cds.recordCount();
    } else {
        // Any kind other than "ours" comes here. The attach is done before the first reading, as
        // on our side, and `table` is still alive at the second.
        RawDatabase raw(QFile::encodeName(database).toStdString(), benchUser.toStdString());
        before = residentBytes();
        const RawTable table = raw.fetch(rawSql, largeCategory.toStdString(), sortField.toStdString());
        after = residentBytes();
        rows = static_cast<int>(table.rows.size());
        values = table.valueBytes;
    }
    std::printf("MEMORY growth=%lld rows=%d values=%lld\n", static_cast<long long>(after - before), rows,
                static_cast<long long>(values));
    return 0;
}

void largeSection(const Options &o, const ChildDisplay &display)
{
    const QString database = QFileInfo(o.database).absolutePath() + QStringLiteral("/large.fdb");
    // The million rows are made once and kept, so the statements that follow must bear being run
    // again on the same file.
    ensureDatabase(database, o.schema, millionRows);
    {
        // The category group the product window opens on.
        Connection c;
        connectTo(c, database);
        SqlQuery q(c);
        // Update or insert with matching on the key: the first run adds the group and later runs
        // write the same row again, where a plain insert would add it twice or fail.
        q.setSql(QStringLiteral("update or insert into PROD_HIITEM (PD_GRPID, PD_GRPNAME) values ('B', :A) matching (PD_GRPID)"));
        q.setParam(QStringLiteral("A"), QStringLiteral("百貨"));
        q.exec();
    }
    const std::string path = QFile::encodeName(database).toStdString();
    const auto count = [](int n) { return QLocale(QLocale::English).toString(n).toStdString(); };

    // Memory first, each in a process of its own, while this one holds nothing.
    const auto memory = [&](const char *kind) {
        // A memory child shows no window and gets its database as an argument, so the system's
        // environment will do, and the configuration folder is just a folder that exists.
        const auto f = runChild(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--memory-child"), database, QString::fromLatin1(kind)},
                                QProcessEnvironment::systemEnvironment(), QDir::tempPath(), "MEMORY");
        return std::pair{f.at(QStringLiteral("growth")).toDouble(), f.at(QStringLiteral("values")).toDouble()};
    };
    const auto [ours, ignored] = memory("ours");
    const auto [floor, values] = memory("floor");
    // Growth over the million rows gives bytes a row: 300,000,000 bytes are 300 B/row. Against
    // 200,000,000 bytes of values that is a ratio of 1.50, within the goal of 2.
    std::printf("memory, %s rows held: ours %s (%s B/row) | raw client library %s (%s B/row; raw data %s B/row) | "
                "ratio to raw data %s%s\n",
                count(millionRows).c_str(), megabytes(ours).c_str(), fixed(ours / millionRows, 0).c_str(),
                megabytes(floor).c_str(), fixed(floor / millionRows, 0).c_str(), fixed(values / millionRows, 0).c_str(),
                fixed(ours / values, 2).c_str(), verdict(ours <= 2 * values, "<= 2.00 x raw data").c_str());

    Connection c;
    connectTo(c, database);
    RawDatabase raw(path, benchUser.toStdString());
    std::vector<double> open, rawOpen, sorted, oursFirst, floor2, floorFetch;
    // At most 3 counted runs however many were asked for: the usual 5 become 3, while 1 stays 1.
    const int runs = std::max(1, std::min(o.repeat, 3)); // a million rows take seconds a run
    for (int i = 0; i <= runs; ++i) { // the first run warms up, not counted
        double opened = 0;
        // Gives the time for the open, the fetch of all rows and the sort, and puts the time of
        // the open alone into `opened`, so one pass serves both figures.
        const double t = openAndSort(c, sortField, opened, millionRows);
        Stopwatch watch;
        // The peer of our open: the same statement and category, stopped after 1000 rows. The full
        // fetch below is timed on its own watch and does not contain this.
        const int first = raw.firstRows(rawSql, {largeCategory.toStdString()}, 1000);
        const double rawOpened = watch.seconds();
        expect(first == 1000, "the raw first packet holds 1000 rows");
        const Stopwatch whole;
        const RawTable table = raw.fetch(rawSql, largeCategory.toStdString(), sortField.toStdString());
        const double f = whole.seconds();
        expect(table.rows.size() == size_t(millionRows), "the floor holds every row");
        // Skipped only after both checks, so the warm-up run too must have found the right number
        // of rows.
        if (i == 0)
            continue;
        open.push_back(opened);
        rawOpen.push_back(rawOpened);
        sorted.push_back(t);
        floor2.push_back(f);
        floorFetch.push_back(table.fetchSeconds);
    }
    // Both times end at the first 1000 rows: 12 ms against 10 ms is a ratio of 1.20, which still
    // meets the goal.
    std::printf("open, first packet of 1000 of %s rows: ours %s | raw client library %s | ratio %s%s\n",
                count(millionRows).c_str(), ms(median(open)).c_str(), ms(median(rawOpen)).c_str(),
                fixed(median(open) / median(rawOpen), 2).c_str(),
                verdict(median(open) <= 1.2 * median(rawOpen), "<= 1.20").c_str());
    std::printf("open + fetch all %s + sort by %s (median of %d): ours %s | raw client library, OO API into vectors + "
                "std::sort %s (fetch %s) | ratio %s%s\n",
                count(millionRows).c_str(), qPrintable(sortField), runs, secs(median(sorted)).c_str(),
                secs(median(floor2)).c_str(), secs(median(floorFetch)).c_str(),
                fixed(median(sorted) / median(floor2), 2).c_str(),
                verdict(median(sorted) <= 1.5 * median(floor2), "<= 1.50").c_str());
    c.close();

    // The window is measured with the same reduced number of runs, since each of its children also
    // has to load and sort the million rows.
    Options fewer = o;
    fewer.repeat = runs;
    pauseSection(fewer, display, database, millionRows);
}

// ---------------------------------------------------------------- 3. over a loopback server

void serverSection(const Options &o, const LoopbackServer &server)
{
    // The rest of the benchmark stands without a server, so its absence is told with the reason
    // and is no failure.
    if (!server.running()) {
        std::printf("server figure left out: the loopback server cannot start (%s)\n", qPrintable(server.whyNot()));
        return;
    }
    const QString file = server.directory + QStringLiteral("/bench.fdb");
    if (!QFile::copy(o.database, file))
        throw std::runtime_error("cannot copy the benchmark database into the server's folder");
    const QString remote = server.host + QLatin1Char(':') + file;

    Connection c;
    c.loadParamsOnConnect = false;
    c.params().set(QStringLiteral("Database"), remote);
    c.params().set(QStringLiteral("User_Name"), server.user);
    c.params().set(QStringLiteral("Password"), server.password);
    c.open();
    // The same host, file and user as our connection, so both sides pay for the same network path
    // and server.
    RawDatabase raw(QFile::encodeName(remote).toStdString(), server.user.toStdString(), server.password.toStdString());

    std::vector<double> ours, oursOpen, floor, floorFetch;
    // Returns the whole time and also notes the first packet's, which is why the warm-up's entry
    // has to be cleared below.
    const auto runOurs = [&] {
        double opened = 0;
        const double t = openAndSort(c, sortField, opened);
        oursOpen.push_back(opened);
        return t;
    };
    const auto runFloor = [&] {
        const Stopwatch watch;
        const RawTable table = raw.fetch(rawSql, largeCategory.toStdString(), sortField.toStdString());
        const double t = watch.seconds();
        expect(table.rows.size() == size_t(largeRows), "the floor holds every row");
        floorFetch.push_back(table.fetchSeconds);
        return t;
    };
    runOurs(); // warm-up, not counted
    runFloor();
    // The warm-up calls have each added an entry here; without the clearing the two medians would
    // include a cold run that the totals leave out.
    oursOpen.clear();
    floorFetch.clear();
    // Ours and the raw fetch take turns, so a change in the machine's load meets both.
    for (int i = 0; i < o.repeat; ++i) {
        ours.push_back(runOurs());
        floor.push_back(runFloor());
    }
    // The ratio is taken between the medians, not run by run. A raw time of 2.0 s allows ours up
    // to 2.6 s.
    const double us = median(ours), fl = median(floor);
    std::printf("open + fetch all %d + sort by %s over a loopback server (%s): ours %s (first packet %s) | "
                "raw client library, OO API into vectors + std::sort %s (fetch %s) | ratio %s%s\n",
                largeRows, qPrintable(sortField), qPrintable(server.host), secs(us).c_str(), ms(median(oursOpen)).c_str(),
                secs(fl).c_str(), secs(median(floorFetch)).c_str(), fixed(us / fl, 2).c_str(),
                verdict(us <= 1.3 * fl, "<= 1.30").c_str());
}

// Reads the parent's options only; the child modes never get here.
Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that needs a value but stands last matches none of the branches with a value
        // and ends in the usage message.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--db") && hasValue)
            o.database = args[++i];
        else if (a == QLatin1String("--repeat") && hasValue)
            o.repeat = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--schema") && hasValue)
            o.schema = args[++i];
        else if (a == QLatin1String("--large"))
            o.large = true;
        else if (a == QLatin1String("--startup"))
            o.startupOnly = true;
        else
            throw std::runtime_error("usage: bench_desk [--db PATH] [--repeat N] [--schema schema.sql] [--large | --startup]");
    }
    if (o.database.isEmpty())
        o.database = binDir() + QStringLiteral("/bench.fdb");
    // The other databases and the server's folder are placed beside this file, so its folder must
    // be certain whatever the working directory.
    o.database = QFileInfo(o.database).absoluteFilePath();
    return o;
}

} // namespace

// The child modes are tested before parse, which rejects any flag it does not know. Each builds
// only as much of Qt as it needs, because that choice is part of what is measured.
int main(int argc, char **argv)
{
    // Line by line even into a pipe or file, so finished figures can be seen during a long run and
    // keep their order among the output of the children and tools.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The floor of the start-up's connect: spawn to the client library attached, no Qt.
    if (argc >= 4 && std::strcmp(argv[1], "--attach-child") == 0) {
        try {
            const long long spawned = std::atoll(argv[2]);
            const RawDatabase raw(argv[3], benchUser.toStdString());
            // Counted from the parent's reading before the spawn, so loading the process and its
            // libraries is included. The "-" fills the place of the window size, which keeps the
            // line in the form spawnExposed reads.
            std::printf("EXPOSED %.6f -\n", double(steadyNanoseconds() - spawned) / 1e9);
            return 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_desk attach: %s\n", e.what());
            return 1;
        }
    }
    if (argc >= 4 && std::strcmp(argv[1], "--memory-child") == 0) {
        // No window is needed, so the child runs without a display and the memory of the GUI
        // library's start stays out of it.
        QCoreApplication app(argc, argv);
        try {
            return memoryChild(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_desk memory: %s\n", e.what());
            return 1;
        }
    }
    // Child modes: a window on the display the parent chose.
    if (argc >= 5 && std::strcmp(argv[1], "--startup-child") == 0) {
        using prodmaster::app::StartupOrder;
        StartupOrder order;
        const std::string mode = argv[3], when = argv[4];
        // The opposite of the strings in Variant: two modes and two orders are named here, and
        // everything else takes the program's own choice, SuperClassic and AfterPaint.
        order.mode = mode == "Exclusive" ? EmbeddedMode::Exclusive
                     : mode == "Classic" ? EmbeddedMode::Classic
                                         : EmbeddedMode::SuperClassic;
        order.attach = when == "BeforeShow"    ? StartupOrder::Attach::BeforeShow
                       : when == "BesidePaint" ? StartupOrder::Attach::BesidePaint
                                               : StartupOrder::Attach::AfterPaint;
        // No application object exists yet; argc and argv are handed on, so that the cost of
        // making one falls inside the time counted from the spawn.
        return startupChild(argc, argv, std::atoll(argv[2]), order);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--pause-child") == 0) {
        // Here the application is made beforehand, because the figure is about the event loop
        // after a click and not about the start.
        QApplication app(argc, argv);
        try {
            return pauseChild();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_desk child: %s\n", e.what());
            return 1;
        }
    }

    QCoreApplication app(argc, argv);
    try {
        const Options o = parse(app.arguments());
        // Tested first, so --large wins when --startup is given as well.
        if (o.large) {
            std::printf("bench_desk --large: the product list of %d rows, each figure beside its peer\n", millionRows);
            const ChildDisplay display;
            largeSection(o, display);
            return 0;
        }
        std::printf("bench_desk: the program as a desk runs it, median of %d runs, each figure beside its peer\n", o.repeat);
        // The start-up figures use only the demo database, so --startup saves the making of the
        // benchmark rows.
        if (!o.startupOnly)
            ensureDatabase(o.database, o.schema);
        // Made after the database and kept to the end of the block, so all sections draw on one
        // display and their window figures can be compared.
        const ChildDisplay display;
        QString size;
        startupSection(o, display, size);
        // The copy with the category group is made before the section starts, so making it is in
        // none of the times.
        if (!o.startupOnly)
            pauseSection(o, display, windowDatabase(o), largeRows);
        // Started only now, so that nothing of it runs beside the figures above.
        const LoopbackServer server(QFileInfo(o.database).absolutePath() + QStringLiteral("/fbserver"));
        serverStartupSection(o, display, server, size);
        if (!o.startupOnly)
            serverSection(o, server);
        return 0;
    } catch (const std::exception &e) {
        // The first failure ends the run; figures printed before it stay, and the exit code of 1
        // tells a calling script that the set is not complete.
        std::fprintf(stderr, "bench_desk: %s\n", e.what());
    }
    return 1;
}
