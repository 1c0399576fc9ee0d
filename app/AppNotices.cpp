/*
 * Turns two conditions into notices for the user: a connection made again while the program runs,
 * and captions that no installed font can draw, which are reported on standard error before the
 * box opens.
 */
#include "app/AppNotices.h"
#include "access/Connection.h"
#include "widgets/AppFont.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace prodmaster::access;
using namespace prodmaster::widgets;

namespace prodmaster::app {

void tellUserOnReconnect(Connection &connection)
{
    connection.onReconnect = [] {
        noticeAfterAction(QStringLiteral("與資料庫的連線曾經中斷，現已重新連線；尚未儲存的修改都還保留著。"));
    };
}

bool tellUserIfNoCaptionFont()
{
    const QString notice = missingCaptionFontNotice();
    if (notice.isEmpty())
        return false;
    std::fprintf(stderr, "prodmaster: %s\n", notice.toLocal8Bit().constData());
    std::fflush(stderr);
    Dialogs::instance().warning(notice);
    return true;
}

} // namespace prodmaster::app
