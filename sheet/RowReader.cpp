/*
 * Picks the reader for a spreadsheet file from its name alone, and builds the error text that both
 * readers throw; the content is checked by the reader itself.
 */
#include "sheet/RowReader.h"
#include "sheet/CsvReader.h"
#include "sheet/XlsxReader.h"

#include "access/DatabaseError.h"

#include <QDir>
#include <QFileInfo>

using namespace prodmaster::access;

namespace prodmaster::sheet {

RowReader::~RowReader() = default;

std::unique_ptr<RowReader> RowReader::open(const QString &path, const ReadOptions &options)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return std::make_unique<XlsxReader>(path);
    if (suffix == QLatin1String("csv"))
        return std::make_unique<CsvReader>(path, options.csvEncoding);
    throw DatabaseError(QStringLiteral("無法讀取試算表檔「%1」：只能讀取 .xlsx 或 .csv 檔。")
                            .arg(QDir::toNativeSeparators(path)));
}

void RowReader::fail(const QString &reason) const
{
    // Both values go in with one arg() call, so a "%2" in the path is not taken for a placeholder.
    throw DatabaseError(QStringLiteral("無法讀取試算表檔「%1」：%2").arg(QDir::toNativeSeparators(m_path), reason));
}

} // namespace prodmaster::sheet
