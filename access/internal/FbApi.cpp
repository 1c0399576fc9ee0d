#include "access/internal/FbApi.h"
#include "access/Big5Codec.h"
#include "access/DatabaseError.h"
#include "access/Logging.h"

#include <cerrno>
#include <cstring>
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

} // namespace

Firebird::IMaster *master()
{
    static Firebird::IMaster *const m = [] {
        chooseLockDirectory();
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
