#include "AppFont.h"

#include <QStringList>

QFont mingFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("AR PL UMing TW"), QStringLiteral("新細明體"), QStringLiteral("PMingLiU"),
                      QStringLiteral("Noto Serif CJK TC"), QStringLiteral("Noto Sans CJK TC")});
    font.setPixelSize(pixelSize);
    return font;
}
