/*
 * Loads Qt's own Traditional Chinese texts and installs them on the running application; when they
 * cannot be loaded it logs a warning and returns false.
 */
#include "widgets/QtTexts.h"
#include "widgets/Logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace prodmaster::widgets {

bool installChineseQtTexts()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    auto *translator = new QTranslator(app); // lives as long as the application
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_TW"), folder)) {
        qCWarning(lcWidgets).noquote() << "no Traditional Chinese texts for Qt in" << folder
                                       << "(package qt6-translations-l10n): its own buttons and menus stay in English";
        // The application is its parent, so without this the unused translator would stay until
        // exit.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace prodmaster::widgets
