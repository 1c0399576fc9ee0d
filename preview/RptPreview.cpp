// The preview library the program loads for its catalogue print: one export, ShowPreview,
// with no arguments, that returns when the preview is closed.

#include "access/DatabaseError.h"
#include "preview/PreviewDialog.h"
#include "widgets/Dialogs.h"

#include <QApplication>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::preview;

extern "C" Q_DECL_EXPORT void ShowPreview()
{
    // Nothing may be thrown across this C boundary: every error is shown here.
    static int argc = 1;
    static char name[] = "RptPreview";
    static char *argv[] = {name, nullptr};
    std::unique_ptr<QApplication> own; // a host that is not a Qt program gets one for the call
    if (!QCoreApplication::instance())
        own = std::make_unique<QApplication>(argc, argv);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // a console host: there is no screen to preview on
    try {
        showCataloguePreview(QCoreApplication::applicationDirPath(), QApplication::activeWindow());
    } catch (const DatabaseError &e) {
        Dialogs::instance().error(QStringLiteral("錯誤"), e.message());
    } catch (...) {
        Dialogs::instance().error(QStringLiteral("錯誤"), currentExceptionText());
    }
}
