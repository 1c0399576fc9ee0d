/*
 * Writes a list's pending changes to the database after a post and deals with what was refused.
 * applyPosted() applies them, then asks about the posted row and reports refused deletions; a
 * reverted stored row or a refused deletion leads to rereadLater(), which refreshes from the event
 * loop. Rows the user keeps stay pending in the list itself, so the questions asked before changes
 * are dropped or left out work from changeCount() and the row statuses.
 */
#include "widgets/SavePath.h"
#include "access/DatabaseError.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorText.h"
#include "widgets/Guard.h"
#include "widgets/Logging.h"

#include <QTimer>
#include <QWidget>

using namespace prodmaster::access;

namespace prodmaster::widgets {

namespace {

// Rows named in a question: a few, then how many more.
constexpr int namedRows = 5;

} // namespace

SavePath::SavePath(ClientDataSet &list, QWidget &window, QString what, QString keyField, QString nameField)
    : m_list(list), m_window(&window), m_what(std::move(what)), m_keyField(std::move(keyField)),
      m_nameField(std::move(nameField))
{
    m_list.pendingAreRefusals = true;
    // A null key means the row the list is on, so its value is taken before refresh(). The
    // bookmark is the fallback when the key is not found.
    reread = [this](const QVariant &storedKey) {
        const ClientDataSet::Bookmark at = m_list.bookmark();
        const QVariant here = m_list.findField(m_keyField) ? m_list.findField(m_keyField)->value() : QVariant();
        m_list.refresh();
        if (!m_list.locate(m_keyField, storedKey.isNull() ? here : storedKey))
            m_list.gotoBookmark(at);
    };
}

// Code and name with a space between, the code alone when the name is empty, and an empty string
// when the list has no key field.
QString SavePath::rowName(int row) const
{
    const Field *key = m_list.findField(m_keyField);
    const Field *name = m_nameField.isEmpty() ? nullptr : m_list.findField(m_nameField);
    if (!key)
        return QString();
    const QString code = m_list.valueAt(row, key->index()).toString();
    const QString text = name ? m_list.valueAt(row, name->index()).toString() : QString();
    return text.isEmpty() ? code : code + u' ' + text;
}

void SavePath::applyPosted()
{
    // Taken before applying: the loop compares refused rows with it to tell the posted row from
    // those refused earlier.
    const ClientDataSet::Bookmark posted = m_list.bookmark();
    if (m_list.applyUpdates(-1) == 0)
        return;
    bool deletionRefused = false;
    for (const ClientDataSet::ApplyError &refused : m_list.applyErrors()) {
        qCDebug(lcWidgets).noquote() << m_what << "not stored:" << refused.error.details();
        if (refused.status == UpdateStatus::Deleted) {
            // The row is gone from the list but not from the table: say so, and show the
            // table as it is.
            Dialogs::instance().warning(QStringLiteral("%1沒有從資料庫刪除:\n%2\n\n清單會重新讀取資料庫中的資料。")
                                            .arg(m_what, userText(refused.error)),
                                        detailText(refused.error));
            deletionRefused = true;
            continue;
        }
        // Rows refused before were told then and stay pending; the user is asked again
        // before anything would drop them.
        if (refused.row != posted || !m_list.gotoBookmark(posted))
            continue;
        const bool revert = Dialogs::instance().confirm(
            QStringLiteral("%1「%2」沒有存入資料庫:\n%3\n\n"
                           "要回復為資料庫中的資料嗎?\n"
                           "(選「否」保留您輸入的內容, 可修改後再儲存)")
                .arg(m_what, rowName(m_list.currentIndex()), userText(refused.error)),
            Dialogs::Buttons::YesNo, detailText(refused.error));
        if (!revert)
            continue;
        // Key and status are read before revertRecord() undoes the change they describe. The old
        // value is used because the user may have typed a different key.
        const Field *key = m_list.findField(m_keyField);
        const QVariant storedKey = key ? key->oldValue() : QVariant();
        // A new row has nothing stored to read again.
        const bool wasNew = m_list.updateStatus() == UpdateStatus::Inserted;
        m_list.revertRecord();
        if (!wasNew)
            rereadLater(storedKey);
    }
    // Done once after the loop, however many deletions were refused. The null key keeps the list
    // on its current row.
    if (deletionRefused) {
        m_list.forgetDeletions();
        rereadLater(QVariant());
    }
}

// The window is the timer's context object, so the call is dropped if the window is destroyed
// first. An empty `reread` turns this off.
void SavePath::rereadLater(const QVariant &storedKey)
{
    if (!reread)
        return;
    // What another desk stored: read again once the post that got here (a save, a move in
    // the list) is over, unless kept changes would be lost by it.
    QTimer::singleShot(0, m_window.data(), [this, storedKey] {
        runGuarded([&] {
            // Checked when the timer fires, not when it is set: by then the list may be closed or
            // in an edit, and other kept rows may still be pending.
            if (!m_list.active() || m_list.state() != DataSetState::Browse || m_list.changeCount() > 0)
                return;
            reread(storedKey);
        });
    });
}

QStringList SavePath::keptRows() const
{
    QStringList rows;
    if (!m_list.active())
        return rows;
    for (int row = 0; row < m_list.recordCount(); ++row)
        if (m_list.updateStatusAt(row) != UpdateStatus::Unmodified)
            rows << rowName(row);
    return rows;
}

QString SavePath::keptText() const
{
    const QStringList rows = keptRows();
    QStringList shown = rows.mid(0, namedRows);
    const int count = m_list.changeCount();
    QString names = shown.join(QStringLiteral("\n"));
    // The closing line gives the total, not the remainder: with 7 changes and 5 rows named it
    // reads 等 7 筆.
    if (count > shown.size())
        names += QStringLiteral("%1等 %2 筆").arg(names.isEmpty() ? QString() : QStringLiteral("\n")).arg(count);
    return QStringLiteral("%1清單中有 %2 筆修改沒有存入資料庫:\n%3\n\n").arg(m_what).arg(count).arg(names);
}

bool SavePath::mayGoOnWithoutKept(const QString &leftOut)
{
    if (!m_list.active() || m_list.changeCount() == 0)
        return true;
    return Dialogs::instance().confirm(keptText() + leftOut);
}

bool SavePath::mayDropKept(const QString &alsoDrops)
{
    if (!m_list.active() || m_list.changeCount() == 0)
        return true;
    QString text = keptText();
    if (!alsoDrops.isEmpty())
        text += alsoDrops + u'\n';
    text += QStringLiteral("要放棄這些修改嗎?\n(選「否」留在這裡, 可修改後再儲存)");
    if (!Dialogs::instance().confirm(text))
        return false;
    // Drops the list's pending changes, including those beyond the few named in the question.
    m_list.cancelUpdates();
    return true;
}

void SavePath::keepOrAbort(const QString &alsoDrops)
{
    if (!mayDropKept(alsoDrops))
        abortSilently();
}

} // namespace prodmaster::widgets
