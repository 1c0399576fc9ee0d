// Creates a prodmaster database from sql/schema.sql, optionally with the demo data.
//
//   prodmaster-initdb [--demo] DATABASE
//
// DATABASE is a file path (embedded engine, no server needed) or host[/port]:path (a Firebird
// server). The user is $ISC_USER (default SYSDBA). A server's password is read from
// $ISC_PASSWORD only: it never appears on a command line.

#include "access/DatabaseCreator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace prodmaster::access;

namespace {

// Set once in main from the last path component of argv[0], before anything is printed; the usage
// text and the prefix of the program's messages both read it.
QString prog;

// Written from a signal handler and read in normal flow, hence volatile and sig_atomic_t: the
// store cannot be seen half done, and the reads are not optimised away.
volatile std::sig_atomic_t interrupted = 0;

// Does no more than set the flag, since little else is allowed inside a signal handler. The
// callback given to createDatabase reports it.
void onSignal(int) { interrupted = 1; }

// Writes UTF-8 whatever the locale and adds the line end itself, so callers pass text without a
// final newline.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
}

void usage(FILE *to)
{
    print(to, QStringLiteral("Usage: %1 [--demo] DATABASE\n"
                             "       %1 --help | --version\n"
                             "Creates a new, empty prodmaster database (dialect 3, character set NONE) and its tables.\n"
                             "  --demo     also load the demo data (categories, suppliers, units, products, bills)\n"
                             "  DATABASE   a file path for the embedded engine, or host[/port]:path for a server\n"
                             "Environment: ISC_USER (default SYSDBA); ISC_PASSWORD for a server.")
                  .arg(prog));
}

// Exit status 1 means the work failed; a wrong command line gives 2 through usageError. std::exit
// does not unwind the stack, so main's local objects are not destroyed.
[[noreturn]] void die(const QString &message)
{
    print(stderr, prog + QStringLiteral(": ") + message);
    std::exit(1);
}

// The usage text goes first so that the actual complaint is the last line on the terminal.
[[noreturn]] void usageError(const QString &message)
{
    usage(stderr);
    print(stderr, prog + QStringLiteral(": ") + message);
    std::exit(2);
}

// The first folder that exists wins. canonicalPath removes the "..": from /usr/bin the first
// candidate becomes /usr/share/prodmaster/sql. Needs the QCoreApplication, which supplies the
// program's folder.
QString sqlFolder()
{
    const QString beside = QCoreApplication::applicationDirPath();
    // Installed: /usr/bin beside /usr/share/prodmaster/sql; in the build tree: the source's.
    for (const QString &dir : {beside + QStringLiteral("/../share/prodmaster/sql"), beside + QStringLiteral("/../sql"),
                               QStringLiteral(PRODMASTER_SOURCE_DIR "/sql")}) {
        if (QFileInfo(dir).isDir())
            return QDir(dir).canonicalPath();
    }
    die(QStringLiteral("cannot find the sql folder beside %1").arg(beside));
}

// The embedded engine keeps its lock files in /tmp/firebird; a user who may not write there
// gets a private lock folder instead, which must be a real folder of that user's only.
void chooseLockFolder()
{
    // Nothing to do when the caller has already chosen a folder, when /tmp/firebird does not exist
    // yet, or when this user can write to and enter it.
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK") || ::access("/tmp/firebird", F_OK) != 0
        || ::access("/tmp/firebird", W_OK | X_OK) == 0)
        return;
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    // The folder the program itself chooses (access/), so that both meet one file's locks.
    const QString lock = QStringLiteral("%1/prodmaster-firebird-%2").arg(base).arg(::geteuid());
    const QByteArray path = QFile::encodeName(lock);
    // isDir follows symbolic links, so a link to a folder passes here and is only caught by the
    // lstat below.
    if (!QFileInfo(lock).isDir() && ::mkdir(path.constData(), 0700) != 0)
        die(QStringLiteral("cannot create lock folder %1").arg(lock));
    // lstat looks at the entry itself, where stat would report the owner of a link's target.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
        die(QStringLiteral("lock folder %1 is not owned by you").arg(lock));
    // A folder from an earlier run may have a wider mode. chmod follows links, so it must stay
    // after the link and owner check.
    if (::chmod(path.constData(), 0700) != 0)
        die(QStringLiteral("cannot set the mode of %1").arg(lock));
    // Changes this process's environment, so it has to happen before createDatabase starts the
    // engine.
    qputenv("FIREBIRD_LOCK", path);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    prog = QFileInfo(QFile::decodeName(argv[0])).fileName();

    bool demo = false;
    QString db;
    const QStringList args = app.arguments().mid(1);
    // Declared outside the loop because its final value tells whether operands remain after "--".
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--demo") {
            demo = true;
        } else if (a == u"-h" || a == u"--help") {
            usage(stdout);
            return 0;
        } else if (a == u"--version") {
            print(stdout, prog + QStringLiteral(" " PRODMASTER_VERSION));
            return 0;
        } else if (a == u"--") {
            // Steps past "--" so that a name starting with a dash can be given: with "--demo --
            // -x.fdb", i stops at 2 and args[2] becomes the database.
            ++i;
            break;
        } else if (a.startsWith(u'-')) {
            usageError(QStringLiteral("unknown option: %1").arg(a));
        } else {
            if (!db.isEmpty())
                usageError(QStringLiteral("only one DATABASE may be given"));
            db = a;
        }
    }
    // True only after "--" with something behind it; otherwise the loop has used up the arguments.
    if (i < args.size()) {
        if (!db.isEmpty() || args.size() - i != 1)
            usageError(QStringLiteral("only one DATABASE may be given"));
        db = args[i];
    }
    if (db.isEmpty())
        usageError(QStringLiteral("no DATABASE given"));

    const QString sqlDir = sqlFolder();
    const QString schema = sqlDir + QStringLiteral("/schema.sql");
    const QString demoFile = sqlDir + QStringLiteral("/demo.sql");
    // The schema must stay at index 0: it runs before the demo data, and the error report below
    // tells the two apart by index. Reading both here means an unreadable script stops the run
    // before any database exists.
    QList<SqlScript> scripts;
    try {
        scripts << SqlScript::fromFile(schema);
        if (demo)
            scripts << SqlScript::fromFile(demoFile);
    } catch (const DatabaseError &e) {
        die(e.message());
    }

    NewDatabase target;
    target.user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    target.password = qEnvironmentVariable("ISC_PASSWORD");

    // host:path or host/port:path means a server; anything else is a file for the embedded engine.
    static const QRegularExpression server(QStringLiteral("^[A-Za-z0-9._-]+(/[0-9]+)?:.+"));
    // "db1/3051:/data/p.fdb" is a server; "p.fdb" and "/data/p.fdb" are files. A relative file
    // name containing a colon can be written "./a:b.fdb", which does not match.
    const bool embedded = !server.match(db).hasMatch();
    if (!embedded) {
        if (target.password.isEmpty())
            print(stderr, prog + QStringLiteral(": note: ISC_PASSWORD is not set; the server will probably refuse the login"));
    } else {
        if (!db.startsWith(u'/'))
            db = QDir::currentPath() + u'/' + db;
        const QFileInfo file(db);
        // exists() is false for a link whose target is gone, so links are tested separately. The
        // removal after a failure relies on this check: the file was not there before this run.
        if (file.exists() || file.isSymLink())
            die(QStringLiteral("%1 already exists; not overwriting it (remove it first or choose another name)").arg(db));
        const QString dir = file.path();
        if (!QFileInfo(dir).isDir())
            die(QStringLiteral("folder %1 does not exist").arg(dir));
        if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
            die(QStringLiteral("folder %1 is not writable").arg(dir));
        chooseLockFolder();
    }
    target.database = db;

    // Until here an interrupt simply ends the process, as there is nothing to clean up yet.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        createDatabase(target, scripts, [] { return interrupted != 0; });
    } catch (const DatabaseCreationError &e) {
        using Step = DatabaseCreationError::Step;
        if (e.step() != Step::Cancelled)
            print(stderr, e.message());
        // Converting and Creating exit inside the switch; Running and Cancelled go on to the
        // clean-up below it.
        switch (e.step()) {
        case Step::Converting:
            die(QStringLiteral("converting %1 to CP950 failed (a character that Big5 cannot hold?)")
                    .arg(scripts[e.script()].name));
        case Step::Creating:
            die(QStringLiteral("could not create the database %1").arg(db));
        case Step::Running:
            print(stderr, prog + QStringLiteral(": ")
                              + (e.script() == 0 ? QStringLiteral("creating the tables from %1 failed").arg(schema)
                                                 : QStringLiteral("loading the demo data from %1 failed").arg(demoFile)));
            break;
        case Step::Cancelled:
            print(stderr, prog + QStringLiteral(": interrupted"));
            break;
        }
        // The order matters: the file is deleted only if the error says a database was left behind
        // and it is a local one. A server's database cannot be removed as a file from here.
        if (!e.leftBehind() || (embedded && QFile::remove(db)))
            print(stderr, prog + QStringLiteral(": removed the incomplete database %1").arg(db));
        else if (!embedded)
            print(stderr, prog + QStringLiteral(": the incomplete database %1 was left on the server; drop it before trying again").arg(db));
        return 1;
    }

    print(stdout, prog + QStringLiteral(": created %1").arg(db) + (demo ? QStringLiteral(" with the demo data") : QString()));
    return 0;
}
