/*
 * Turns a DatabaseError into the sentence the user reads and the detail text behind it. Both
 * functions rely on fromServer(), which takes a non-zero SQL code or a non-empty SQL state as the
 * sign of a server error, and both treat connection failures apart from that test.
 */
#include "widgets/ErrorText.h"
#include "access/DatabaseError.h"

using namespace prodmaster::access;

namespace prodmaster::widgets {

namespace {

// An error the server raised (it gave its codes), as opposed to one of the layer's own.
bool fromServer(const DatabaseError &e) { return e.sqlCode() != 0 || !e.sqlState().isEmpty(); }

} // namespace

QString userText(const DatabaseError &e)
{
    using Kind = DatabaseError::Kind;
    // Connection failures are handled before the fromServer() test, so they get these sentences
    // with or without server codes.
    switch (e.kind()) {
    case Kind::ConnectionLost:
        return QStringLiteral("與資料庫的連線中斷了，這個動作沒有完成。\n"
                              "尚未儲存的修改都還保留著；下一個動作會重新連線，屆時可再儲存。");
    case Kind::Unreachable:
        return QStringLiteral("無法連線到資料庫，這個動作沒有完成。\n"
                              "尚未儲存的修改都還保留著；請確認資料庫伺服器已啟動、網路正常後再試一次。");
    default:
        break;
    }
    if (!fromServer(e))
        return e.message();
    switch (e.kind()) {
    case Kind::RowChanged:
        return QStringLiteral("這筆資料已被其他使用者修改或刪除。");
    case Kind::KeyTaken:
        return QStringLiteral("代號與資料庫中的其他資料重複。");
    case Kind::ValueRefused:
        return QStringLiteral("資料庫不接受這個值（長度、數值範圍或資料關聯不符）。");
    default:
        return QStringLiteral("資料庫拒絕了這個動作。");
    }
}

QString detailText(const DatabaseError &e)
{
    // Connection failures keep their details even without server codes.
    if (!fromServer(e) && e.kind() != DatabaseError::Kind::ConnectionLost && e.kind() != DatabaseError::Kind::Unreachable)
        return QString();
    return e.details();
}

} // namespace prodmaster::widgets
