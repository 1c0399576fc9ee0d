#include "widgets/TextWidthValidator.h"
#include "access/Big5Codec.h"
#include "access/Field.h"

#include <QLineEdit>

#include <algorithm>

using namespace prodmaster::access;

namespace prodmaster::widgets {

namespace {

// The text with as much of the part just inserted (between what it shares with `before` at
// both ends) as fits in `allowed` bytes; false when none of it fits.
bool keepWhatFits(const QString &before, QString &input, int &pos, qsizetype allowed)
{
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), input.size());
    while (head < shorter && before[head] == input[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
        ++tail;
    const QString inserted = input.mid(head, input.size() - head - tail);
    qsizetype room = allowed - (big5::byteLength(input) - big5::byteLength(inserted));
    qsizetype take = 0;
    while (take < inserted.size()) {
        const qsizetype step = inserted[take].isHighSurrogate() && take + 1 < inserted.size() ? 2 : 1;
        const qsizetype bytes = big5::byteLength(inserted.mid(take, step));
        if (bytes > room)
            break;
        room -= bytes;
        take += step;
    }
    if (take == 0)
        return false;
    input = input.left(head) + inserted.left(take) + input.right(tail);
    pos = static_cast<int>(head + take);
    return true;
}

} // namespace

TextWidthValidator::TextWidthValidator(int width, bool upperCase, QLineEdit *edit)
    : QValidator(edit), m_edit(edit), m_width(width), m_upperCase(upperCase), m_before(edit ? edit->text() : QString())
{
    if (edit)
        connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_before = text; });
}

QValidator::State TextWidthValidator::validate(QString &input, int &pos) const
{
    if (m_width > 0) {
        const qsizetype bytes = big5::byteLength(input);
        // Only typing leaves something to undo: text put in by the program shows whole.
        const bool typed = m_edit && m_edit->isUndoAvailable();
        const qsizetype allowed = std::max<qsizetype>(m_width, typed ? big5::byteLength(m_before) : bytes);
        if (bytes > allowed && !keepWhatFits(m_before, input, pos, allowed))
            return Invalid;
    }
    if (m_upperCase)
        input = input.toUpper();
    return Acceptable;
}

void TextWidthValidator::fixup(QString &input) const
{
    if (m_upperCase)
        input = input.toUpper();
}

void limitToWidth(QLineEdit *edit, int width, bool upperCase)
{
    // No character count: it would cut a longer stored value as it is shown.
    edit->setMaxLength(32767);
    if (auto *v = edit->findChild<TextWidthValidator *>(QString(), Qt::FindDirectChildrenOnly)) {
        v->setWidth(width);
        return;
    }
    edit->setValidator(new TextWidthValidator(width, upperCase, edit));
}

void limitToField(QLineEdit *edit, const Field &field)
{
    if (field.kind() == FieldKind::Text && field.size() > 0)
        limitToWidth(edit, field.refuseLonger ? 0 : field.size());
}

} // namespace prodmaster::widgets
