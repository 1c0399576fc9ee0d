#pragma once

#include <QValidator>

class QLineEdit;

// Keeps a line edit's text within a column's width counted in Big5 bytes, as the database
// stores it: a Chinese character takes two of them, so a 10-byte code holds five. Typing or
// pasting beyond the width is refused instead of being cut off silently later.
class TextWidthValidator : public QValidator
{
    Q_OBJECT

public:
    TextWidthValidator(int width, bool upperCase, QObject *parent);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    int width() const { return m_width; }
    void setWidth(int width) { m_width = width; }

private:
    int m_width;
    bool m_upperCase;
};

// Gives the edit a width validator (reusing the one it has), upper-casing letters when asked.
void limitToWidth(QLineEdit *edit, int width, bool upperCase = false);
