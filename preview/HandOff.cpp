#include "preview/HandOff.h"
#include "access/DatabaseError.h"
#include "access/IniFile.h"
#include "preview/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace prodmaster::access;

namespace prodmaster::preview {

namespace {

QString withSlash(const QString &folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

// Whether files can be made in the folder: tried, since permission bits do not tell the
// whole story (a read-only mount, root on a folder of another user, an ACL).
bool canWriteIn(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral(".prodmaster-probe-XXXXXX"));
    return probe.open();
}

QString cacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return withSlash(base + QStringLiteral("/prodmaster"));
}

} // namespace

QString handOffFolder(const QString &programFolder)
{
    const QString own = withSlash(programFolder);
    // Only a program that keeps its own files beside it (its template there) writes there: an
    // installed one, even run by root, leaves /usr/bin alone.
    if (QFileInfo::exists(own + QLatin1String(templateRelativePath)) && canWriteIn(own))
        return own;
    const QString cache = cacheFolder();
    QDir().mkpath(cache);
    if (canWriteIn(cache)) {
        qCDebug(lcPreview).noquote() << "hand-off: program folder" << own << "not writable, using" << cache;
        return cache;
    }
    throw DatabaseError(QStringLiteral("無法寫入報表暫存檔：程式資料夾「%1」與暫存資料夾「%2」都無法寫入。")
                            .arg(QDir::toNativeSeparators(own), QDir::toNativeSeparators(cache)));
}

QString handOffFolder() { return handOffFolder(QCoreApplication::applicationDirPath()); }

QString templatePath(const QString &programFolder)
{
    const QString beside = withSlash(programFolder) + QLatin1String(templateRelativePath);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(withSlash(programFolder) + QStringLiteral(PRODMASTER_DATADIR_FROM_BIN "/")
                           + QLatin1String(templateRelativePath));
}

QString templatePath() { return templatePath(QCoreApplication::applicationDirPath()); }

QStringList libraryCandidates(const QString &programFolder)
{
    QStringList paths{withSlash(programFolder) + QLatin1String(libraryFileName)};
    const QString installed = QDir::cleanPath(withSlash(programFolder) + QStringLiteral(PRODMASTER_LIBDIR_FROM_BIN "/")
                                              + QLatin1String(libraryFileName));
    if (!paths.contains(installed))
        paths << installed;
    return paths;
}

QStringList libraryCandidates() { return libraryCandidates(QCoreApplication::applicationDirPath()); }

HandOffFiles readHandOff(const QString &folder)
{
    const QString ini = withSlash(folder) + QLatin1String(settingsFileName);
    // A FIFO, a device or a binary file in its place is refused with its name.
    const IniFile settings = IniFile::load(ini);
    HandOffFiles files;
    const std::pair<const char *, QString *> keys[] = {
        {"path", &files.templatePath}, {"tempfile", &files.dataFile}, {"tempfile2", &files.auxFile}};
    for (const auto &[key, value] : keys) {
        *value = settings.value(QLatin1String(settingsSection), QLatin1String(key)).value_or(QString());
        if (value->isEmpty())
            throw DatabaseError(QStringLiteral("報表設定檔「%1」的 [%2] 區段沒有「%3」，請由商品資料維護的「印表」重新列印。")
                                    .arg(QDir::toNativeSeparators(ini), QLatin1String(settingsSection), QLatin1String(key)));
    }
    return files;
}

} // namespace prodmaster::preview
