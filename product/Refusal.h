#pragma once

#include <QString>

namespace prodmaster::product {

// A value a rule refused: the column it was meant for and why, in the words the edit page's
// warning box shows.
struct Refusal
{
    QString field;  // column name, upper case ("PROD_BARCODE")
    QString reason; // Traditional Chinese
};

// The refusal of a new code that a stored row already holds, naming that row.
inline QString codeTakenText(const QString &holderName)
{
    return QStringLiteral("代號已被使用於") + holderName + QStringLiteral(", 可按ESC 取消編輯!");
}

} // namespace prodmaster::product
