#include "widgets/AppFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

namespace prodmaster::widgets {

QFont mingFont(int pixelSize)
{
    QFont font;
    // The suite's own face where a desk has it, else the free Ming face Debian ships.
    font.setFamilies({QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("AR PL UMing TW"),
                      QStringLiteral("Noto Serif CJK TC"), QStringLiteral("Noto Sans CJK TC")});
    font.setPixelSize(pixelSize);
    return font;
}

QString missingCaptionFontNotice()
{
    // Characters of the captions; Qt draws each with any face that has it, so one face that
    // has them all is enough.
    const QString sample = QStringLiteral("商品資料維護類別廠商單位儲存");
    const auto drawsAll = [&](const QFontMetrics &metrics) {
        return std::all_of(sample.cbegin(), sample.cend(), [&](QChar c) { return metrics.inFont(c); });
    };
    // The windows' own font first: its face is the one they load anyway, with its fallbacks.
    if (drawsAll(QFontMetrics(mingFont())))
        return QString();
    for (const QString &family : QFontDatabase::families(QFontDatabase::TraditionalChinese))
        if (drawsAll(QFontMetrics{QFont(family)}))
            return QString();
    return QStringLiteral("找不到能顯示中文的字型，畫面上的中文會顯示成方框。請安裝 fonts-arphic-uming 或 "
                          "fonts-noto-cjk 套件（例如 sudo apt install fonts-arphic-uming）後再啟動程式。\n"
                          "No font for Chinese text is installed: install the Debian package "
                          "fonts-arphic-uming or fonts-noto-cjk.");
}

} // namespace prodmaster::widgets
