/*
 * Creates the writer for a format, ends its file and words the errors about refused values.
 * commit() drives the two steps a writer supplies: finishFile(), on a second thread when the
 * caller wants to be called meanwhile, then replaceFile() on the caller's thread. An error or a
 * cancel leaves before replaceFile(), so the old file stays.
 */
#include "sheet/RowWriter.h"
#include "sheet/CsvWriter.h"
#include "sheet/XlsxWriter.h"

#include "access/DatabaseError.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <future>

using namespace prodmaster::access;

namespace prodmaster::sheet {

std::optional<SheetFormat> formatOfPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return SheetFormat::Xlsx;
    if (suffix == QLatin1String("csv"))
        return SheetFormat::Csv;
    return std::nullopt;
}

RowWriter::~RowWriter() = default;

void RowWriter::commit(const std::function<bool()> &waiting)
{
    if (waiting) {
        std::future<void> ending = std::async(std::launch::async, [this] { finishFile(); });
        bool keep = true;
        do {
            const bool more = waiting(); // called on after a cancel too, so that the window paints
            keep = keep && more;
        } while (ending.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready);
        // Comes before the test of keep, so an error in ending the file is thrown even when the
        // user has cancelled.
        ending.get(); // the end's error, if any
        if (!keep)
            abortSilently(); // the new file goes with the writer
    } else {
        finishFile();
    }
    replaceFile();
}

std::unique_ptr<RowWriter> RowWriter::create(const QString &path, const WriteOptions &options)
{
    // The format decides here, not the path's suffix.
    if (options.format == SheetFormat::Xlsx)
        return std::make_unique<XlsxWriter>(path, options);
    return std::make_unique<CsvWriter>(path, options);
}

// Column letters as a spreadsheet names them: A..Z, AA..
static QString columnLetters(int column)
{
    QString letters;
    // Letters come from the last to the first, with no zero digit: column 27 gives n = 28, so "B",
    // then n = 1, so "A": "AB".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString RowWriter::cellName(int column) const
{
    const QString name = column < m_options.columnNames.size() && !m_options.columnNames[column].isEmpty()
                             ? m_options.columnNames[column]
                             : columnLetters(column) + QStringLiteral(" 欄");
    return QStringLiteral("第 %1 列「%2」").arg(m_rows + 1).arg(name);
}

void RowWriter::failValue(int column, const QString &reason) const
{
    // The clause about the old file is added only if a file exists at the path.
    throw DatabaseError(QStringLiteral("無法寫入試算表檔「%1」：%2%3檔案沒有寫入%4。")
                            .arg(QDir::toNativeSeparators(m_path), cellName(column), reason,
                                 QFileInfo::exists(m_path) ? QStringLiteral("，原來的檔案保留未動") : QString()),
                        {}, 0, DatabaseError::Kind::ValueRefused);
}

void RowWriter::checkUnicode(int column, const QString &text) const
{
    if (!QStringView(text).isValidUtf16())
        failValue(column, QStringLiteral("的文字含有不是 Big5 的位元組（資料已損壞），無法以 UTF-8 寫出；"
                                         "可改用 Big5 的 CSV 匯出，或先改正這筆資料。"));
}

} // namespace prodmaster::sheet
