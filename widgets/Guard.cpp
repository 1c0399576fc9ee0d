#include "Guard.h"
#include "DatabaseError.h"
#include "Dialogs.h"

#include <QCoreApplication>

bool runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        Dialogs::instance().error(QStringLiteral("錯誤"), e.message());
    } catch (const std::exception &e) {
        Dialogs::instance().error(QStringLiteral("錯誤"), QString::fromLocal8Bit(e.what()));
    }
    return false;
}
