#include "FbApi.h"
#include "Big5Codec.h"
#include "DatabaseError.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fb {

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
    ::mkdir(dir.constData(), 0700);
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

void raise(const Firebird::FbException &e)
{
    char state[6] = {};
    fb_sqlstate(state, e.getStatus()->getErrors());
    const int code = isc_sqlcode(e.getStatus()->getErrors());
    throw DatabaseError(errorText(e), QString::fromLatin1(state), code);
}

} // namespace fb
