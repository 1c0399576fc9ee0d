#include "app/Startup.h"
#include "access/DatabaseError.h"
#include "app/AppNotices.h"
#include "app/TerminationSignals.h"
#include "product/TFormProdItem.h"
#include "widgets/AppFont.h"
#include "widgets/Dialogs.h"
#include "widgets/QtTexts.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace prodmaster::access;
using namespace prodmaster::widgets;
using namespace prodmaster::product;
using namespace prodmaster::app;

namespace {

// --help and --version answer on standard output before anything else starts: no display, no
// window, no database. Anything else is left to Qt (-platform, -style, ...).
bool answeredCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: prodmaster [Qt options]\n"
                        "       prodmaster --help | --version\n"
                        "商品資料維護: product master data of the retail database (categories, products,\n"
                        "bills of materials, costs, the product catalogue).\n"
                        "The database is named by [Quellon] in $XDG_CONFIG_HOME/prodmaster/connections.ini\n"
                        "(default ~/.config/prodmaster/connections.ini); see prodmaster(1).\n");
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("prodmaster " PRODMASTER_VERSION "\n");
            return true;
        }
    }
    return false;
}

} // namespace

// Resources of a static library are registered by a function of the global namespace.
static void initIcons() { Q_INIT_RESOURCE(icons); }

namespace prodmaster::app {

int runProgram(int argc, char *argv[], const std::function<void(QWidget &)> &beforeShow)
{
    if (answeredCommandLine(argc, argv))
        return 0;

    // Before any thread starts, so that only the main thread ever takes these signals.
    TerminationSignals::hold();
    initIcons();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("prodmaster"));
    QApplication::setFont(mingFont());
    installChineseQtTexts();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/app/icons/prodmaster-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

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

    if (beforeShow)
        beforeShow(*mainWindow);
    mainWindow->show();
    // Closing the main window ends the process, whatever other windows are open.
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    mainWindow->setAttribute(Qt::WA_QuitOnClose, true);
    const int status = app.exec();
    // Detach while our handler still holds the signals: a second SIGTERM cannot cut it short.
    mainWindow.reset();
    return status;
}

} // namespace prodmaster::app
