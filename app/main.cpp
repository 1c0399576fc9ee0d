#include "access/DatabaseError.h"
#include "app/AppNotices.h"
#include "app/TerminationSignals.h"
#include "product/TFormProdItem.h"
#include "widgets/AppFont.h"
#include "widgets/Dialogs.h"

#include <QApplication>

#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::product;
using namespace prodmaster::app;

int main(int argc, char *argv[])
{
    // Before any thread starts, so that only the main thread ever takes these signals.
    TerminationSignals::hold();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("prodmaster"));
    QApplication::setFont(mingFont());

    std::unique_ptr<TFormProdItem> mainWindow;
    bool terminating = false;
    // A termination signal closes the main window as its close button does, which ends the
    // program and releases the database; before the window exists it ends any box shown.
    TerminationSignals signalHandler([&](int) {
        terminating = true;
        if (mainWindow)
            mainWindow->close();
        QCoreApplication::exit(0); // unlike quit(), also ends a box shown before the main loop runs
    });
    signalHandler.install();
    tellUserIfNoCaptionFont();
    if (terminating)
        return 0;

    // The client library sets its own handlers while it connects: hold the signals meanwhile
    // (its threads start with them blocked) and put ours back afterwards.
    TerminationSignals::hold();
    try {
        mainWindow = std::make_unique<TFormProdItem>();
    } catch (const DatabaseError &e) {
        signalHandler.install();
        Dialogs::instance().error(QStringLiteral("Application Error"), e.message());
        return 1;
    }
    signalHandler.install();
    tellUserOnReconnect(mainWindow->SQLConnection1);

    mainWindow->show();
    // Closing the main window ends the process, whatever other windows are open.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    mainWindow->setAttribute(Qt::WA_QuitOnClose, true);
    const int status = app.exec();
    // Detach while our handler still holds the signals: a second SIGTERM cannot cut it short.
    mainWindow.reset();
    return status;
}
