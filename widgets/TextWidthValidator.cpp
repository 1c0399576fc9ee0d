#include "TextWidthValidator.h"
#include "Big5Codec.h"

#include <QLineEdit>

TextWidthValidator::TextWidthValidator(int width, bool upperCase, QObject *parent)
    : QValidator(parent), m_width(width), m_upperCase(upperCase)
{
}

QValidator::State TextWidthValidator::validate(QString &input, int &) const
{
    if (m_upperCase)
        input = input.toUpper();
    return m_width > 0 && big5::byteLength(input) > m_width ? Invalid : Acceptable;
}

void TextWidthValidator::fixup(QString &input) const
{
    if (m_upperCase)
        input = input.toUpper();
}

void limitToWidth(QLineEdit *edit, int width, bool upperCase)
{
    edit->setMaxLength(width > 0 ? width : 32767);
    if (auto *v = edit->findChild<TextWidthValidator *>(QString(), Qt::FindDirectChildrenOnly)) {
        v->setWidth(width);
        return;
    }
    edit->setValidator(new TextWidthValidator(width, upperCase, edit));
}
