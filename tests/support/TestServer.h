#pragma once

// The private loopback test server of the `_server` runs.

#include <QFileInfo>
#include <QProcess>
#include <QString>

// Stops or starts the loopback test server again, keeping its databases ("stop" / "start").
// False when the script fails or does not finish.
inline bool pauseServer(const char *what)
{
    const QString state = QFileInfo(qEnvironmentVariable("PRODMASTER_TEST_SERVER")).absolutePath();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(PRODMASTER_SOURCE_DIR "/scripts/fbserver-pause"), {state, QString::fromLatin1(what)});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
