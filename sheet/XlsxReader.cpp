#include "sheet/XlsxReader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>

using namespace prodmaster::access;

namespace prodmaster::sheet {

struct XlsxReader::Member
{
};

XlsxReader::XlsxReader(const QString &path)
    : RowReader(path), m_file(path, fileLimit::sheet, QStringLiteral("試算表檔"))
{
    fail(QStringLiteral(".xlsx 檔的讀取尚未完成。"));
}

XlsxReader::~XlsxReader() = default;

bool XlsxReader::nextRow(QVector<Cell> &row)
{
    row.clear();
    return false;
}

double XlsxReader::progress() const { return 1; }

} // namespace prodmaster::sheet
