#pragma once

#include <QValidator>

class QLineEdit;

namespace prodmaster::access { class Field; }

namespace prodmaster::widgets {

// Keeps what is typed into a line edit within a column's width counted in Big5 bytes, as the
// database stores it: a Chinese character takes two of them, so a 10-byte code holds five.
// Typing stops at the width and a paste keeps only what fits, instead of anything being cut
// off silently later. A value the program puts into the edit is shown whole, however long;
// such a value may then be shortened but never made longer.
class TextWidthValidator : public QValidator
{
    Q_OBJECT

public:
    TextWidthValidator(int width, bool upperCase, QLineEdit *edit);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    int width() const { return m_width; }
    void setWidth(int width) { m_width = width; }

private:
    QLineEdit *m_edit; // not owned: the edit checked, this validator's Qt parent; may be null
    int m_width;
    bool m_upperCase;
    QString m_before; // the edit's text before the change being validated
};

// Gives the edit a width validator (reusing the one it has), upper-casing letters when asked.
// Width 0 sets no width: a code box lets a longer code through to the check that refuses it by
// name, where a stop at the width would turn a scanned code into a shorter, other code.
void limitToWidth(QLineEdit *edit, int width, bool upperCase = false);
// The edit of a field: free text stops at the column's width, a code is let through whole
// (the field refuses one that is too long).
void limitToField(QLineEdit *edit, const access::Field &field);

} // namespace prodmaster::widgets
