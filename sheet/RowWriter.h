#pragma once

#include "sheet/Cell.h"
#include "sheet/TextEncoding.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace prodmaster::sheet {

enum class SheetFormat { Xlsx, Csv };

// The format a file name's suffix asks for (case-insensitive), or nothing.
std::optional<SheetFormat> formatOfPath(const QString &path);

struct WriteOptions
{
    SheetFormat format = SheetFormat::Xlsx;
    TextEncoding csvEncoding = TextEncoding::Utf8; // Utf8 (with a byte-order mark) or Big5
    // What each column holds, named in the message about a value that cannot be written
    // ("第 12 列「商品名稱」"); column letters when missing.
    QStringList columnNames;
    QString sheetName; // .xlsx: the worksheet's name ("Sheet1" when empty)
    QVector<double> columnWidths; // .xlsx: each column's width in characters (0 or missing: the default)
};

// A spreadsheet file written row after row, in constant memory. Nothing replaces the file at
// the path before commit(): the rows go to a new file beside it, and a writer dropped without a
// commit (an error, a cancel) leaves the old file as it was and no new one. Text cells stay
// text (a barcode of 13 digits is never turned into a number), Number cells numbers.
class RowWriter
{
public:
    // How a row is shown in an .xlsx file (a CSV file has only the values).
    enum class RowRole {
        Data,
        Header, // bold; the rows above the first Data row stay in view when scrolling
        Names,  // like Header, and grouped on its own (outline level 1): the "−" beside it or
                // 右鍵 →「隱藏」 hides it, and the file still reads back with it hidden
    };

    virtual ~RowWriter();
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    // Throws access::DatabaseError naming the file when it cannot be written there.
    static std::unique_ptr<RowWriter> create(const QString &path, const WriteOptions &options);

    // Throws access::DatabaseError for a value the file cannot hold (a character Big5 cannot
    // hold, a number that is not finite), naming the row and the column; the file is then
    // left unwritten (the writer is good only for being dropped).
    virtual void writeRow(const QVector<Cell> &row, RowRole role = RowRole::Data) = 0;
    // Ends the file and puts it in place of the old one; throws (old file kept) when anything
    // fails, a full disk too. With `waiting`, the end of the file (an .xlsx file of 100,000
    // rows is packed for seconds) runs on a thread of its own while `waiting` is called on this
    // one at once and every 30 ms (to step a progress box); when it has returned false, the
    // file is given up once the end is over: access::Abort, the old file kept.
    void commit(const std::function<bool()> &waiting = {});

    int rowsWritten() const { return m_rows; }
    const QString &path() const { return m_path; }

protected:
    // All of the end but the rename; runs on another thread while the caller waits.
    virtual void finishFile() = 0;
    virtual void replaceFile() = 0;

    RowWriter(QString path, WriteOptions options) : m_path(std::move(path)), m_options(std::move(options)) {}
    // "第 <row> 列「<column name>」" for the cell at `column` of the row being written.
    QString cellName(int column) const;
    [[noreturn]] void failValue(int column, const QString &reason) const;
    // Refuses text that holds bytes the database's Big5 decoding could not read (kept as lone
    // surrogates so that they go back to the database unchanged): UTF-8 cannot carry them.
    void checkUnicode(int column, const QString &text) const;

    QString m_path;
    WriteOptions m_options;
    int m_rows = 0; // rows written so far (the row being written is m_rows + 1)
};

} // namespace prodmaster::sheet
