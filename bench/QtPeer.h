#pragma once

#include <QString>

class QSqlQueryModel;

namespace bench {

// What a Qt developer would use instead: QSqlQueryModel over Qt's InterBase driver (QIBASE),
// embedded on the same file.
class QtPeer
{
public:
    QtPeer(const QString &path, const QString &user);
    ~QtPeer();
    QtPeer(const QtPeer &) = delete;
    QtPeer &operator=(const QtPeer &) = delete;

    // Runs the product statement into the model and fetches every row; returns the row count.
    int fetchAll(QSqlQueryModel &model, const QString &category);
    // Reads every row forward only, keeping nothing.
    int scan(const QString &category);

private:
    QString m_name;
};

} // namespace bench
