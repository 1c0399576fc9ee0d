#pragma once

#include "access/ReplacingFile.h"
#include "sheet/RowWriter.h"

#include <QByteArray>

namespace prodmaster::sheet {

// RFC 4180 records ending in CRLF; a field is quoted when it holds a comma, a quote, a line
// end or a space at either end. UTF-8 files begin with a byte-order mark, by which spreadsheet
// programs take them as UTF-8 rather than as the desk's code page.
class CsvWriter : public RowWriter
{
public:
    CsvWriter(const QString &path, const WriteOptions &options);

    void writeRow(const QVector<Cell> &row, RowRole role) override;

protected:
    void finishFile() override;
    void replaceFile() override;

private:
    void appendField(int column, const Cell &cell);

    access::ReplacingFile m_file;
    QByteArray m_buffer;
};

} // namespace prodmaster::sheet
