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
#include <QTimer>
#include <QWindow>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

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

// Runs `then` once, from the event loop, after the window's first frame (its first expose,
// which paints it), or after half a second should no expose come (a window manager that
// keeps it hidden).
class AfterFirstFrame : public QObject
{
public:
    AfterFirstFrame(QWidget &window, std::function<void()> then) : QObject(&window), m_then(std::move(then))
    {
        window.winId();
        window.windowHandle()->installEventFilter(this);
        QTimer::singleShot(500, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Two rounds behind the expose, so that what its handling queued (the frame's own
        // follow-ups) goes first.
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { run(); }); });
        return QObject::eventFilter(watched, event);
    }

private:
    void run()
    {
        if (std::exchange(m_done, true))
            return;
        m_then();
    }

    std::function<void()> m_then;
    bool m_done = false;
};

// The icon of the program's windows. Its six images are read as it is made, a twentieth of
// the start-up's work before the first frame: the main window takes it after that frame.
void setProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/app/icons/prodmaster-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

} // namespace

// Resources of a static library are registered by a function of the global namespace.
static void initIcons() { Q_INIT_RESOURCE(icons); }

namespace prodmaster::app {

int runProgram(int argc, char *argv[], const StartupHooks &hooks, const StartupOrder &order)
{
    if (answeredCommandLine(argc, argv))
        return 0;

    Connection::setEmbeddedMode(order.mode);
    // Before any thread starts, so that only the main thread ever takes these signals.
    TerminationSignals::hold();
    initIcons();
    // Fontconfig reads its configuration and font caches (2-3 ms) beside QApplication's set-up
    // instead of at the first font used; Qt's own FcInit then finds it done. Joined before
    // any font is used and before anything of the database starts.
    std::jthread fontConfiguration([] { FcInit(); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("prodmaster"));
    QApplication::setFont(mingFont());
    installChineseQtTexts();
    if (order.attach == StartupOrder::Attach::BeforeShow)
        setProgramIcon();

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
    fontConfiguration.join();
    tellUserIfNoCaptionFont();
    if (terminating)
        return 0;

    // A refused connect ends the program with its box, no main window left on the screen.
    int refusedStatus = 0;
    QMetaObject::Connection quitOnLastWindow;
    const auto refuse = [&](const QString &message, const QString &details) {
        QObject::disconnect(quitOnLastWindow);
        if (mainWindow)
            mainWindow->hide();
        signalHandler.install();
        refusedStatus = 1;
        Dialogs::instance().error(QStringLiteral("Application Error"), message, details);
    };

    // The client library sets its own handlers while it connects: hold the signals meanwhile
    // (its threads, and the attacher below, start with them blocked) and put ours back after.
    TerminationSignals::hold();
    // BesidePaint: a connection of its own loads the engine and attaches the database on a
    // second thread while this one builds and paints the window; the window's own attach is
    // then quick. Started after QApplication, whose set-up is what may fork a helper: nothing
    // forks while the engine holds the file.
    // AfterPaint: a database on a server (no engine in the process, no file held) is connected
    // and authenticated the same way beside the window's building and painting, and that
    // attachment is handed to the window once the thread has ended; an embedded one is
    // attached by the window itself after the first frame.
    std::unique_ptr<Connection> early;
    std::exception_ptr earlyError;
    std::thread attacher;
    if (order.attach != StartupOrder::Attach::BeforeShow) {
        early = std::make_unique<Connection>();
        attacher = std::thread([&, serverOnly = order.attach == StartupOrder::Attach::AfterPaint] {
            try {
                if (serverOnly &&
                    Connection::isLocalFile(
                        ConnectionStore().definition(early->connectionName).value(QStringLiteral("Database"))))
                    return;
                early->open();
            } catch (...) {
                earlyError = std::current_exception();
            }
        });
    }
    const auto joinAttacher = [&] {
        if (attacher.joinable())
            attacher.join();
    };
    try {
        if (order.attach == StartupOrder::Attach::BeforeShow)
            mainWindow = std::make_unique<TFormProdItem>();
        else
            mainWindow = std::make_unique<TFormProdItem>(TFormProdItem::ConnectLater{});
    } catch (const DatabaseError &e) {
        joinAttacher();
        refuse(e.message(), e.details());
        return 1;
    }
    signalHandler.install();
    tellUserOnReconnect(mainWindow->connection());

    const auto openLists = [&] {
        setProgramIcon();
        TerminationSignals::hold();
        try {
            joinAttacher();
            if (earlyError)
                std::rethrow_exception(earlyError);
            if (order.attach == StartupOrder::Attach::AfterPaint)
                mainWindow->connection().takeOver(*early);
            mainWindow->connectAndOpenLists();
            early.reset();
        } catch (const DatabaseError &e) {
            early.reset();
            refuse(e.message(), e.details());
            QCoreApplication::exit(1);
            return;
        } catch (...) {
            early.reset();
            refuse(currentExceptionText(), QString());
            QCoreApplication::exit(1);
            return;
        }
        signalHandler.install();
        if (hooks.listsOpen)
            hooks.listsOpen(*mainWindow);
    };

    if (hooks.beforeShow)
        hooks.beforeShow(*mainWindow);
    if (order.attach != StartupOrder::Attach::BeforeShow)
        new AfterFirstFrame(*mainWindow, openLists); // owned by the window
    mainWindow->show();
    // Closing the main window ends the process, whatever other windows are open.
    quitOnLastWindow = QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    mainWindow->setAttribute(Qt::WA_QuitOnClose, true);
    if (order.attach == StartupOrder::Attach::BeforeShow && hooks.listsOpen)
        hooks.listsOpen(*mainWindow);
    const int status = app.exec();
    joinAttacher(); // a signal may have ended the loop before the lists opened
    // Detach while our handler still holds the signals: a second SIGTERM cannot cut it short.
    early.reset();
    mainWindow.reset();
    return refusedStatus != 0 ? refusedStatus : status;
}

} // namespace prodmaster::app
