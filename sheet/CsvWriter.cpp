/*
 * Turns rows of cells into CSV bytes in memory and hands them to the replacing file about a
 * megabyte at a time. Each cell is encoded first and quoted afterwards. finishFile() writes what
 * is left in the buffer and must run before replaceFile(), which puts the new file in place.
 */
#include "sheet/CsvWriter.h"
#include "sheet/FormulaText.h"

#include "access/Big5Codec.h"

#include <QLocale>

#include <cmath>

using namespace prodmaster::access;

namespace prodmaster::sheet {

namespace {

constexpr qsizetype flushAt = qsizetype(1) << 20;

QString characterShown(char32_t c)
{
    return QStringLiteral("「%1」（U+%2）")
        .arg(QString::fromUcs4(&c, 1), QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

} // namespace

CsvWriter::CsvWriter(const QString &path, const WriteOptions &options)
    : RowWriter(path, options), m_file(path, QStringLiteral("試算表檔"))
{
    if (m_options.csvEncoding != TextEncoding::Big5)
        m_buffer.append("\xEF\xBB\xBF");
}

void CsvWriter::appendField(int column, const Cell &cell)
{
    QByteArray bytes;
    switch (cell.kind) {
    case Cell::Kind::Empty: return;
    case Cell::Kind::Number:
        if (!std::isfinite(cell.number))
            failValue(column, QStringLiteral("不是有限的數字，無法寫入。"));
        // The shortest digits that read back as the same double: 0.1 gives "0.1". A negative
        // number keeps its bare minus sign, as only text gets the apostrophe.
        bytes = QByteArray::number(cell.number, 'g', QLocale::FloatingPointShortest);
        break;
    case Cell::Kind::Text:
        if (needsTextMark(cell.text))
            bytes = "'";
        if (m_options.csvEncoding == TextEncoding::Big5) {
            char32_t bad = 0;
            QByteArray encoded;
            if (!big5::tryEncode(cell.text, &encoded, &bad))
                failValue(column, QStringLiteral("的字元%1無法以 Big5 存放；請改用 UTF-8 匯出，或先改掉這個字。")
                                      .arg(characterShown(bad)));
            bytes += encoded;
        } else {
            checkUnicode(column, cell.text);
            bytes += cell.text.toUtf8();
        }
        break;
    }
    // Tested on the encoded bytes, mark included: the text 5" pipe becomes "5"" pipe" in the file.
    const bool quote = bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')
                       || bytes.startsWith(' ') || bytes.endsWith(' ');
    if (!quote) {
        m_buffer.append(bytes);
        return;
    }
    m_buffer.append('"');
    m_buffer.append(bytes.replace("\"", "\"\""));
    m_buffer.append('"');
}

void CsvWriter::writeRow(const QVector<Cell> &row, RowRole)
{
    for (int column = 0; column < row.size(); ++column) {
        if (column > 0)
            m_buffer.append(',');
        appendField(column, row[column]);
    }
    m_buffer.append("\r\n");
    // Counted only after the cells, because a refused value is reported as being in row m_rows +
    // 1.
    ++m_rows;
    // Checked between rows, so the buffer may pass the mark by one row.
    if (m_buffer.size() >= flushAt) {
        m_file.write(m_buffer);
        m_buffer.clear();
    }
}

void CsvWriter::finishFile()
{
    m_file.write(m_buffer);
    m_buffer.clear();
    m_file.finish();
}

void CsvWriter::replaceFile() { m_file.commit(); }

} // namespace prodmaster::sheet
