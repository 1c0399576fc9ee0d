#include "AppFont.h"
#include "DatabaseError.h"
#include "Dialogs.h"
#include "TFormProdItem.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("prodmaster"));
    QApplication::setFont(mingFont());

    std::unique_ptr<TFormProdItem> mainWindow;
    try {
        mainWindow = std::make_unique<TFormProdItem>();
    } catch (const DatabaseError &e) {
        Dialogs::instance().error(QStringLiteral("Application Error"), e.message());
        return 1;
    }
    mainWindow->show();
    // Closing the main window ends the process, whatever other windows are open.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    mainWindow->setAttribute(Qt::WA_QuitOnClose, true);
    return app.exec();
}
