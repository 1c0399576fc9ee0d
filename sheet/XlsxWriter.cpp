#include "sheet/XlsxWriter.h"

#include "access/DatabaseError.h"

using namespace prodmaster::access;

namespace prodmaster::sheet {

XlsxWriter::XlsxWriter(const QString &path, const WriteOptions &options)
    : RowWriter(path, options), m_file(path, QStringLiteral("試算表檔"))
{
    throw DatabaseError(QStringLiteral(".xlsx 檔的寫入尚未完成。"));
}

XlsxWriter::~XlsxWriter() = default;

void XlsxWriter::writeRow(const QVector<Cell> &, RowRole) { ++m_rows; }

void XlsxWriter::commit() {}

} // namespace prodmaster::sheet
