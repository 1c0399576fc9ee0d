#include "AppFont.h"

#include <QStringList>

QFont mingFont(int pixelSize)
{
    QFont font;
    // The suite's own face where a desk has it, else the free Ming face Debian ships.
    font.setFamilies({QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("AR PL UMing TW"),
                      QStringLiteral("Noto Serif CJK TC"), QStringLiteral("Noto Sans CJK TC")});
    font.setPixelSize(pixelSize);
    return font;
}
