#pragma once

#include "sheet/Cell.h"
#include "sheet/TextEncoding.h"

#include <QString>
#include <QVector>

#include <memory>

namespace prodmaster::sheet {

struct ReadOptions
{
    TextEncoding csvEncoding = TextEncoding::Detect; // the user's choice overrides the detection
};

// The rows of a spreadsheet file, one at a time, as the caller pulls them: a file of 100,000
// rows is never held whole, and the caller can step a progress box (progress()) and stop
// between any two rows. Every file is opened through access::RegularFile (regular files only,
// within fileLimit::sheet). A file that is not what it claims (binary, cut, a zip bomb, text in
// neither UTF-8 nor Big5) throws access::DatabaseError with a Traditional Chinese message that
// names the file and, where it can, the line or row.
class RowReader
{
public:
    virtual ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // Opens an .xlsx or .csv file, by its suffix (case-insensitive); any other suffix throws.
    static std::unique_ptr<RowReader> open(const QString &path, const ReadOptions &options = {});

    // The next row into `row` (replaced; its cells from column A on, with Empty cells where the
    // file has none, up to the last cell the row holds); false after the last row. Rows an
    // .xlsx file leaves out (empty) are skipped: rowNumber() says where a row stands.
    virtual bool nextRow(QVector<Cell> &row) = 0;
    // The row number of the row last returned, as a spreadsheet program numbers it (from 1;
    // for a CSV file the record, whatever new lines its quoted fields hold).
    int rowNumber() const { return m_rowNumber; }
    // The line of the file where the last row began (CSV); the row number for .xlsx.
    int lineNumber() const { return m_lineNumber; }
    // How far the reading is, from 0 to 1.
    virtual double progress() const = 0;
    // The encoding the text is read in (the detected one, for CSV with Detect).
    TextEncoding encoding() const { return m_encoding; }
    const QString &path() const { return m_path; }

protected:
    explicit RowReader(QString path) : m_path(std::move(path)) {}
    // Throws access::DatabaseError: "無法讀取試算表檔「path」：<reason>".
    [[noreturn]] void fail(const QString &reason) const;

    QString m_path;
    int m_rowNumber = 0;
    int m_lineNumber = 0;
    TextEncoding m_encoding = TextEncoding::Utf8;
};

} // namespace prodmaster::sheet
