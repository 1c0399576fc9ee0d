#include "widgets/Guard.h"
#include "access/DatabaseError.h"
#include "widgets/Dialogs.h"
#include "widgets/Logging.h"

#include <QCoreApplication>

using namespace prodmaster::access;

namespace prodmaster::widgets {

bool runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        qCDebug(lcWidgets).noquote() << "handler failed:" << e.details();
        Dialogs::instance().error(QStringLiteral("錯誤"), e.message());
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

} // namespace prodmaster::widgets
