#include "access/internal/FbApi.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/Logging.h"
#include "access/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prodmaster::access {

namespace fb {

QString checkPrivateDirectory(const QByteArray &dir)
{
    const QString name = QString::fromLocal8Bit(dir);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("無法建立資料庫鎖定資料夾 '%1'：%2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    // lstat: a symbolic link planted under that name is refused, not followed.
    struct stat st{};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0)
        return QStringLiteral("資料庫鎖定資料夾 '%1' 不是只屬於目前使用者的資料夾（擁有者不同、其他人可寫入或不是資料夾），"
                              "為了安全不使用它；請刪除它或改用 FIREBIRD_LOCK 指定另一個資料夾。")
            .arg(name);
    return QString();
}

namespace {

// A user who cannot write to the shared lock directory (made by another user, mode 0770)
// gets one of its own, as the embedded engine cannot run without one.
void chooseLockDirectory()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK") || ::geteuid() == 0)
        return;
    if (::access("/tmp/firebird", F_OK) != 0 || ::access("/tmp/firebird", W_OK | X_OK) == 0)
        return;
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = "/tmp";
    const QByteArray dir = base + "/prodmaster-firebird-" + QByteArray::number(::geteuid());
    // Another user could make this folder first, in /tmp, and read or spoil our lock files.
    const QString refused = checkPrivateDirectory(dir);
    if (!refused.isEmpty())
        throw DatabaseError(refused);
    qputenv("FIREBIRD_LOCK", dir);
}

EmbeddedMode g_requested = EmbeddedMode::SuperClassic;
EmbeddedMode g_inUse = EmbeddedMode::Exclusive;
bool g_started = false;

// The first line of a firebird.conf that this program wrote.
const QByteArray ourConfMark = "# prodmaster: ";

// The installed Firebird root (configuration, messages, plugins): the Debian layout puts it
// beside the client library, in <libdir>/firebird/3.0.
QString systemRoot()
{
    QStringList candidates;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&Firebird::fb_get_master_interface), &info) != 0 && info.dli_fname)
        candidates << QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QStringLiteral("/firebird/3.0");
    candidates << QStringLiteral("/usr/lib/firebird/3.0") << QStringLiteral("/opt/firebird");
    for (const QString &dir : candidates)
        if (QFileInfo::exists(dir + QStringLiteral("/firebird.conf")) && QFileInfo(dir + QStringLiteral("/plugins")).isDir())
            return QDir(dir).absolutePath();
    return QString();
}

bool isOurRoot(const QString &root)
{
    QFile f(root + QStringLiteral("/firebird.conf"));
    return f.open(QIODevice::ReadOnly) && f.readLine().startsWith(ourConfMark);
}

// A configuration root of the program's own (in the user's cache folder, private): the
// system's firebird.conf included and the server mode set, links to everything else of the
// system's root. Returns the root, or an empty string with `why` set.
QString makeConfigRoot(EmbeddedMode mode, QString *why)
{
    const QString system = systemRoot();
    if (system.isEmpty()) {
        *why = QStringLiteral("no Firebird root found beside the client library");
        return QString();
    }
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString parent = cache + QStringLiteral("/prodmaster");
    const QString name = mode == EmbeddedMode::Classic ? QStringLiteral("firebird-classic") : QStringLiteral("firebird-superclassic");
    const QString root = parent + QLatin1Char('/') + name;
    // Whoever may write here decides which plugins the engine loads: ours alone.
    QDir().mkpath(parent);
    for (const QString &dir : {parent, root}) {
        *why = checkPrivateDirectory(QFile::encodeName(dir));
        if (!why->isEmpty())
            return QString();
    }
    const QByteArray conf = ourConfMark + "the system's settings, the engine shared by one user's processes\n"
                            + "include " + QFile::encodeName(system) + "/firebird.conf\n"
                            + "ServerMode = " + (mode == EmbeddedMode::Classic ? "Classic" : "SuperClassic") + "\n"
                            // The page cache the exclusive engine has per database; these modes
                            // would give each connection an eighth of it.
                            + "DefaultDbCachePages = 2048\n";
    QFile current(root + QStringLiteral("/firebird.conf"));
    if (!current.open(QIODevice::ReadOnly) || current.readAll() != conf) {
        // The one checked writer: a cut file would start the engine in another mode.
        try {
            writeFileReplacing(root + QStringLiteral("/firebird.conf"), conf, QStringLiteral("資料庫引擎設定檔"));
        } catch (const DatabaseError &e) {
            *why = e.message();
            return QString();
        }
    }
    const QDir sys(system);
    for (const QString &entry : sys.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
        if (entry == QLatin1String("firebird.conf"))
            continue;
        const QByteArray target = QFile::encodeName(sys.filePath(entry));
        const QByteArray link = QFile::encodeName(root + QLatin1Char('/') + entry);
        char buffer[4096];
        const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
        if (n >= 0 && QByteArray(buffer, n) == target)
            continue;
        ::unlink(link.constData());
        // Another start of the program may have made it meanwhile.
        if (::symlink(target.constData(), link.constData()) != 0 && errno != EEXIST) {
            *why = QStringLiteral("cannot link %1: %2").arg(QFile::decodeName(link), QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        }
    }
    return root;
}

// Before the client library reads its configuration: the root of the mode asked for. A root
// the user set in FIREBIRD is theirs and is kept; one this program made is replaced by the
// one of the mode asked for.
void chooseConfigRoot()
{
    const QString given = qEnvironmentVariable("FIREBIRD");
    const bool ours = !given.isEmpty() && isOurRoot(given);
    if (!given.isEmpty() && !ours) {
        qCDebug(lcAccess).noquote() << "embedded engine: the configuration root set in FIREBIRD," << given;
        return;
    }
    if (g_requested == EmbeddedMode::Exclusive) {
        if (ours)
            qunsetenv("FIREBIRD"); // inherited from a program in a shared mode
        return;
    }
    QString why;
    const QString root = makeConfigRoot(g_requested, &why);
    if (root.isEmpty()) {
        // The engine then takes each file for this process alone, as it does by default.
        qunsetenv("FIREBIRD");
        qCWarning(lcAccess).noquote() << "embedded engine: no shared configuration root, one process per database file:" << why;
        return;
    }
    qputenv("FIREBIRD", QFile::encodeName(root));
    g_inUse = g_requested;
}

// The byte range past any database's end where processes leave their lock folder's mark.
constexpr off_t markBase = off_t(1) << 61;
constexpr off_t markSlots = off_t(1) << 40;

off_t markOf(const QByteArray &folder)
{
    quint64 h = 1469598103934665603ULL; // FNV-1a
    for (const char c : folder) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return markBase + off_t(h % quint64(markSlots));
}

// Whether another open file description holds a lock in [start, end).
bool otherMarkIn(int fd, off_t start, off_t end)
{
    if (start >= end)
        return false;
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = end - start;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

void setEmbeddedMode(EmbeddedMode mode)
{
    if (!g_started)
        g_requested = mode;
}

EmbeddedMode embeddedMode()
{
    master();
    return g_inUse;
}

QByteArray lockFolder()
{
    master();
    const QByteArray set = qgetenv("FIREBIRD_LOCK");
    return QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(
        set.isEmpty() ? QStringLiteral("/tmp/firebird") : QFile::decodeName(set))));
}

int holdMark(const QByteArray &path, const QByteArray &folder)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct flock mark{};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = markOf(folder);
    mark.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &mark) != 0) {
        ::close(fd);
        return -1; // a file system without such locks: the engine's own lock still holds
    }
    return fd;
}

int markDatabaseFile(const QByteArray &path)
{
    const QByteArray folder = lockFolder();
    // Marked before looking, so that of two processes starting together one sees the other.
    const int fd = holdMark(path, folder);
    if (fd < 0)
        return -1;
    const off_t mine = markOf(folder);
    if (otherMarkIn(fd, markBase, mine) || otherMarkIn(fd, mine + 1, markBase + markSlots)) {
        ::close(fd);
        throw DatabaseError(QStringLiteral("無法開啟資料庫檔案 '%1'：另一個程式（另一位使用者的，或設定了另一個 FIREBIRD_LOCK 的）"
                                           "正開著它，而它的資料庫鎖定資料夾不是本程式的 '%2'。兩個程式若同時寫入，檔案會損壞；"
                                           "請等那個程式結束，或讓大家改經資料庫伺服器連線。")
                                .arg(QFile::decodeName(path), QFile::decodeName(folder)),
                            QString(), 0, DatabaseError::Kind::Unreachable);
    }
    return fd;
}

Firebird::IMaster *master()
{
    static Firebird::IMaster *const m = [] {
        g_started = true;
        chooseLockDirectory();
        chooseConfigRoot();
        return Firebird::fb_get_master_interface();
    }();
    return m;
}

Firebird::IUtil *util()
{
    static Firebird::IUtil *const u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider *provider()
{
    static Firebird::IProvider *const p = master()->getDispatcher();
    return p;
}

QString errorText(const Firebird::FbException &e)
{
    char buffer[2048];
    util()->formatStatus(buffer, sizeof buffer, e.getStatus());
    // Messages may quote column values, which are Big5 bytes.
    return big5::decode(buffer, static_cast<qsizetype>(qstrlen(buffer))).trimmed();
}

bool isLostCode(intptr_t code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_net_server_shutdown:
        return true;
    default:
        return false;
    }
}

DatabaseError::Kind errorKind(const intptr_t *status, bool connecting)
{
    using Kind = DatabaseError::Kind;
    // The first code that says what happened decides; the ones after it add detail.
    for (const intptr_t *v = status; v && *v != isc_arg_end;) {
        const intptr_t tag = *v++;
        const intptr_t code = *v;
        v += tag == isc_arg_cstring ? 2 : 1;
        if (tag != isc_arg_gds)
            continue;
        if (isLostCode(code))
            return connecting ? Kind::Unreachable : Kind::ConnectionLost;
        switch (code) {
        case isc_update_conflict:
            return Kind::RowChanged;
        case isc_unique_key_violation:
        case isc_no_dup:
            return Kind::KeyTaken;
        case isc_login:
        case isc_io_error:
        case isc_unavailable:
        case isc_bad_db_format:
        case isc_psw_attach:
        case isc_net_connect_err:
        case isc_shutinprog:
            return connecting ? Kind::Unreachable : Kind::ServerRefused;
        case isc_arith_except:
        case isc_string_truncation:
        case isc_numeric_out_of_range:
        case isc_not_valid:
        case isc_check_constraint:
        case isc_foreign_key:
        case isc_convert_error:
        case isc_transliteration_failed:
        case isc_malformed_string:
            return Kind::ValueRefused;
        default:
            break;
        }
    }
    return connecting ? Kind::Unreachable : Kind::ServerRefused;
}

void raise(const Firebird::FbException &e)
{
    char state[6] = {};
    fb_sqlstate(state, e.getStatus()->getErrors());
    const int code = isc_sqlcode(e.getStatus()->getErrors());
    throw DatabaseError(errorText(e), QString::fromLatin1(state), code, errorKind(e.getStatus()->getErrors(), false));
}

void raise(const Firebird::FbException &e, const QString &operation, const QString &statement)
{
    try {
        raise(e);
    } catch (DatabaseError &error) {
        if (operation == QLatin1String("connect"))
            error.setKind(errorKind(e.getStatus()->getErrors(), true));
        error.setContext(operation, statement);
        qCDebug(lcAccess).noquote() << "failed:" << error.details();
        throw;
    }
}

} // namespace fb

} // namespace prodmaster::access
