#pragma once

#include <QString>
#include <QStringList>

namespace prodmaster::preview {

// Where the catalogue print's hand-off lives. The program writes the files and the preview
// library reads them; both find them by these same rules, from the folder of the running
// program (QCoreApplication::applicationDirPath() unless a caller names another).

inline constexpr char settingsFileName[] = "rpttemp.ini";
inline constexpr char settingsSection[] = "rpttemp";
inline constexpr char dataFileName[] = "temp.cds";
inline constexpr char auxFileName[] = "temp2.cds";
inline constexpr char templateRelativePath[] = "rtm/prodcatalog1.rtm";
inline constexpr char libraryFileName[] = "libRptPreview.so";

// The folder the hand-off files go to, with a trailing '/': the program's folder when it keeps
// its template beside it (rtm/, a program run from its own folder) and may be written there,
// else $XDG_CACHE_HOME/prodmaster/ (made when missing): an installed program's folder is a
// system folder. Throws DatabaseError with a message in Chinese when neither is.
QString handOffFolder(const QString &programFolder);
QString handOffFolder();

// The report template: rtm/prodcatalog1.rtm beside the program when it is there (build tree),
// else in the installed data folder (share/prodmaster/ beside the program's bin/). The path is
// returned either way, so that a missing template is reported with the place it was expected.
QString templatePath(const QString &programFolder);
QString templatePath();

// The absolute paths the preview library is loaded from, in order: beside the program, then
// the installed library folder (lib/prodmaster/ beside the program's bin/). Never a bare name: the library search path (LD_LIBRARY_PATH,
// the current folder of a user's shell) must not decide what code runs in the program.
QStringList libraryCandidates(const QString &programFolder);
QStringList libraryCandidates();

// The files rpttemp.ini in a hand-off folder names (section "rpttemp": "path", "tempfile",
// "tempfile2"). Throws DatabaseError when the file or one of the keys is missing.
struct HandOffFiles
{
    QString templatePath;
    QString dataFile;
    QString auxFile;
};
HandOffFiles readHandOff(const QString &folder);

} // namespace prodmaster::preview
