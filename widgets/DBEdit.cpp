#include "widgets/DBEdit.h"
#include "access/DatabaseError.h"
#include "access/Field.h"
#include "widgets/Guard.h"
#include "widgets/KeyConventions.h"
#include "widgets/TextWidthValidator.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

using namespace prodmaster::access;

namespace prodmaster::widgets {

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent)
{
    m_link.onDataChange = [this] { showField(); };
    m_link.onEditingChange = [this] { setReadOnly(m_showOnly || !m_link.canModify()); };
    m_link.onActiveChange = [this] { setReadOnly(m_showOnly || !m_link.canModify()); };
    // Posting asks for the pending text; a refusal goes on to the post, which then stops.
    m_link.onUpdateData = [this] {
        if (Field *f = m_link.field())
            f->setAsString(text());
    };
    connect(this, &QLineEdit::textEdited, this, [this] { m_link.modified = true; });
}

void DBEdit::showField()
{
    if (m_link.modified)
        return; // keep what the user is typing
    const Field *f = m_link.field();
    setText(f ? (hasFocus() && m_link.editing() ? f->asString() : (f->kind() == FieldKind::Float ? f->displayText() : f->asString()))
              : QString());
    if (f)
        limitToField(this, *f);
    setReadOnly(m_showOnly || !m_link.canModify());
}

bool DBEdit::startEditing()
{
    if (!m_link.field())
        return false;
    bool ok = false;
    runGuarded([&] { ok = m_link.edit(); });
    return ok;
}

void DBEdit::keyPressEvent(QKeyEvent *event)
{
    const bool typing = !event->text().isEmpty() && event->text().at(0).isPrint();
    const bool erasing = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                         event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste);
    if (event->key() == Qt::Key_Escape && m_link.modified) {
        m_link.modified = false; // back to the field's value
        showField();
        selectAll();
    } else if ((typing || erasing) && (m_showOnly || (!m_link.editing() && !startEditing()))) {
        return; // the dataset cannot be edited: the text stays as it is
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Chinese input arrives through the input method, not as key presses.
    if (!event->commitString().isEmpty() && !m_link.editing() && !startEditing())
        return;
    QLineEdit::inputMethodEvent(event);
    if (!event->commitString().isEmpty())
        m_link.modified = true;
}

bool DBEdit::commit()
{
    if (!m_link.modified || !m_link.field())
        return true;
    const bool ok = runGuarded([&] {
        m_link.field()->setAsString(text());
        m_link.modified = false;
    });
    if (ok) {
        showField();
    } else if (!m_link.editing()) {
        // The refusal ended the record's edit: the typed text belongs to no record now.
        m_link.modified = false;
        showField();
    }
    return ok;
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!leavesTheControl(event))
        return;
    if (!commit()) {
        // A refused value keeps the focus here, with the typed text.
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) // not when the refusal ended the edit and the page went away
                setFocus(Qt::OtherFocusReason);
        });
    } else {
        showField();
    }
}

} // namespace prodmaster::widgets
