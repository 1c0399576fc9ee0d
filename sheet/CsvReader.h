#pragma once

#include "access/RegularFile.h"
#include "sheet/RowReader.h"

#include <QByteArray>

namespace prodmaster::sheet {

// The records of a CSV file (RFC 4180: fields in double quotes may hold commas, new lines and
// doubled quotes; CRLF or LF ends a record). The quotes, commas and line ends are found in
// the bytes, which is sound for UTF-8 and for Big5 alike (a second Big5 byte is never one of
// them); each field is decoded on its own.
class CsvReader : public RowReader
{
public:
    CsvReader(const QString &path, TextEncoding encoding);

    bool nextRow(QVector<Cell> &row) override;
    double progress() const override;

private:
    TextEncoding detect();
    bool refill();
    int get();
    QString decode(const QByteArray &bytes, int line) const;

    access::RegularFile m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    int m_line = 1; // the line the next byte is on
    bool m_cutUtf8Tail = false; // the file ends inside a UTF-8 character
};

} // namespace prodmaster::sheet
