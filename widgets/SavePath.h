#pragma once

#include "access/ClientDataSet.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace prodmaster::widgets {

// The one way a list that is stored as soon as a row is posted goes to the database, and how
// a refusal reaches the user. After a post every pending change is written on its own, so a
// row the database refuses holds up no other row; the posted row's refusal is told at once,
// in the user's words with the database's text in the box's details, and the user chooses:
// back to what is stored (the row is read again) or keep what was typed, to correct and save
// again. Kept rows stay pending and are named before anything would drop them.
class SavePath
{
public:
    // `what` names the list's rows in messages ("商品", "類別", "物料"); `keyField` and
    // `nameField` (may be empty) name a row. The list and the window must outlive this object.
    SavePath(access::ClientDataSet &list, QWidget &window, QString what, QString keyField, QString nameField = {});

    // For the list's AfterPost and AfterDelete.
    void applyPosted();

    // Before a close, a refresh or a switch that would drop kept changes: false when there
    // are some and the user chooses to stay; true (the changes dropped) otherwise.
    // `alsoDrops` names what else the action drops (an open edit of another list).
    bool mayDropKept(const QString &alsoDrops = {});
    // The same, ending the action silently when the user stays.
    void keepOrAbort(const QString &alsoDrops = {});
    // Before an action that reads what is stored and so goes without the kept changes (an
    // export): true when there are none or the user goes on; the changes stay kept either way.
    // `leftOut` says what the action leaves out.
    bool mayGoOnWithoutKept(const QString &leftOut);

    // The rows kept after a refusal, named "code name", for messages.
    QStringList keptRows() const;

    // How a reverted row is read again once the post that got here is over; by default the
    // list is refreshed and put back on the row.
    std::function<void(const QVariant &storedKey)> reread;

private:
    QString rowName(int row) const;
    // "商品清單中有 2 筆修改沒有存入資料庫:" and the rows, for the questions about them.
    QString keptText() const;
    void rereadLater(const QVariant &storedKey);

    access::ClientDataSet &m_list;
    QPointer<QWidget> m_window; // the window the list belongs to; owns this object's owner
    QString m_what;
    QString m_keyField;
    QString m_nameField;
};

} // namespace prodmaster::widgets
