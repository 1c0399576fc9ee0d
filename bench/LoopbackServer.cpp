/*
 * Runs a start script and reads the connection details from the server.ini it leaves in the state
 * directory; the destructor runs the matching stop script. The details are filled in only when
 * running() is true.
 */
#include "LoopbackServer.h"

#include <QFile>
#include <QProcess>
#include <QSettings>

namespace bench {

namespace {

const QString scripts = QStringLiteral(PRODMASTER_SOURCE_DIR "/scripts/");

// Trimming first drops trailing newlines, so the script's last real message is found and not an
// empty line.
QString lastLine(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QString::fromLocal8Bit(lines.isEmpty() ? QByteArray() : lines.last()).trimmed();
}

} // namespace

LoopbackServer::LoopbackServer(const QString &stateDirectory) : m_state(stateDirectory)
{
    QProcess start;
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(scripts + QStringLiteral("fbserver-start"), {m_state});
    // Blocks for up to two minutes; a timeout, a crash and a non-zero exit code all count as
    // failure.
    if (!start.waitForFinished(120000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
        m_whyNot = start.error() == QProcess::FailedToStart ? QStringLiteral("fbserver-start could not run")
                                                             : lastLine(start.readAll());
        return;
    }
    const QString ini = m_state + QStringLiteral("/server.ini");
    if (!QFile::exists(ini)) {
        m_whyNot = QStringLiteral("fbserver-start wrote no server.ini");
        return;
    }
    QSettings s(ini, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("TestServer"));
    host = s.value(QStringLiteral("Host")).toString();
    directory = s.value(QStringLiteral("Directory")).toString();
    user = s.value(QStringLiteral("User_Name"), QStringLiteral("SYSDBA")).toString();
    password = s.value(QStringLiteral("Password")).toString();
    m_running = true;
}

// Runs after a failed start too, since the constructor returns normally then.
LoopbackServer::~LoopbackServer()
{
    QProcess stop;
    stop.start(scripts + QStringLiteral("fbserver-stop"), {m_state});
    stop.waitForFinished(30000);
}

} // namespace bench
