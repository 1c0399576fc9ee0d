#include "widgets/Guard.h"
#include "access/DatabaseError.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorText.h"
#include "widgets/Logging.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QStringList>
#include <QTimer>

using namespace prodmaster::access;

namespace prodmaster::widgets {

namespace {

bool runGuardedOnce(const std::function<void()> &handler);

int g_depth = 0;           // guarded handlers running, one inside the other
QStringList g_notices;     // notices waiting for the outermost one to return

void showNotices()
{
    while (!g_notices.isEmpty())
        Dialogs::instance().message(g_notices.takeFirst());
}

} // namespace

void noticeAfterAction(const QString &text)
{
    if (!g_notices.contains(text))
        g_notices << text;
    if (g_depth == 0)
        QTimer::singleShot(0, qApp, [] {
            if (g_depth == 0)
                showNotices();
        });
}

bool runGuarded(const std::function<void()> &handler)
{
    const bool ok = [&] {
        const QScopedValueRollback depth(g_depth, g_depth + 1);
        return runGuardedOnce(handler);
    }();
    if (g_depth == 0)
        showNotices();
    return ok;
}

namespace {

bool runGuardedOnce(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        qCDebug(lcWidgets).noquote() << "handler failed:" << e.details();
        // A value refused by the program's own check is bad input, not a failure.
        if (e.kind() == DatabaseError::Kind::ValueRefused && detailText(e).isEmpty())
            Dialogs::instance().warning(userText(e));
        else
            Dialogs::instance().error(QStringLiteral("錯誤"), userText(e), detailText(e));
    } catch (...) {
        // Whatever else was thrown (the client library's own exceptions are not
        // std::exception) is reported too: letting it through Qt's event loop would end the
        // program.
        const QString text = currentExceptionText();
        qCWarning(lcWidgets).noquote() << "handler failed with an unexpected exception:" << text;
        Dialogs::instance().error(QStringLiteral("錯誤"), text);
    }
    return false;
}

} // namespace

} // namespace prodmaster::widgets
