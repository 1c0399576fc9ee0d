#include "sheet/CsvReader.h"
#include "sheet/FormulaText.h"
#include "sheet/Utf8Check.h"

#include "access/Big5Codec.h"

using namespace prodmaster::access;

namespace prodmaster::sheet {

namespace {

constexpr qsizetype chunk = qsizetype(1) << 20;

bool hasUndecodableBig5(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            return true;
    return false;
}

} // namespace

CsvReader::CsvReader(const QString &path, TextEncoding encoding)
    : RowReader(path), m_file(path, fileLimit::sheet, QStringLiteral("試算表檔"))
{
    // What a spreadsheet program saves as "Unicode text": its mark says so, and it is neither.
    const QByteArray mark = m_file.read(2);
    if (mark == "\xFF\xFE" || mark == "\xFE\xFF")
        fail(QStringLiteral("這是 UTF-16 編碼的文字檔，只能讀取 UTF-8 或 Big5；請在試算表程式裡另存為「CSV UTF-8」再匯入。"));
    m_file.rewind();
    m_encoding = encoding == TextEncoding::Detect ? detect() : encoding;
    refill();
    if (m_encoding == TextEncoding::Utf8 && m_buffer.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

// Valid UTF-8 from the first byte to the last means UTF-8 (a file of plain ASCII too);
// anything else is taken as Big5, whose decoding then names the line of a byte that is
// neither. A file that only ends inside a UTF-8 character is a cut UTF-8 file.
TextEncoding CsvReader::detect()
{
    QByteArray carry;
    for (;;) {
        QByteArray part = m_file.read(chunk);
        const bool last = part.isEmpty();
        if (!carry.isEmpty())
            part.prepend(carry);
        bool incomplete = false;
        const qsizetype valid = utf8::validPrefix(part.constData(), part.size(), &incomplete);
        if (valid < part.size() && !incomplete) {
            m_file.rewind();
            return TextEncoding::Big5;
        }
        if (last) {
            m_cutUtf8Tail = !part.isEmpty();
            break;
        }
        carry = part.mid(valid);
    }
    m_file.rewind();
    return TextEncoding::Utf8;
}

bool CsvReader::refill()
{
    m_buffer = m_file.read(chunk);
    m_pos = 0;
    return !m_buffer.isEmpty();
}

inline int CsvReader::get()
{
    if (m_pos == m_buffer.size() && !refill())
        return -1;
    return static_cast<unsigned char>(m_buffer[m_pos++]);
}

QString CsvReader::decode(const QByteArray &bytes, int line) const
{
    if (bytes.contains('\0'))
        fail(QStringLiteral("第 %1 行有二進位資料（NUL 位元組），這不是 CSV 文字檔。").arg(line));
    if (m_encoding == TextEncoding::Big5) {
        QString text = big5::decode(bytes);
        if (hasUndecodableBig5(text))
            fail(QStringLiteral("第 %1 行的文字不是 UTF-8 也不是 Big5，這可能不是 CSV 文字檔。").arg(line));
        return text;
    }
    bool incomplete = false;
    if (utf8::validPrefix(bytes.constData(), bytes.size(), &incomplete) != bytes.size()) {
        if (incomplete && m_cutUtf8Tail)
            fail(QStringLiteral("檔案在第 %1 行的一個字中間結束，檔案不完整。").arg(line));
        fail(QStringLiteral("第 %1 行的文字不是 UTF-8（可改選 Big5 再試）。").arg(line));
    }
    return QString::fromUtf8(bytes);
}

bool CsvReader::nextRow(QVector<Cell> &row)
{
    row.clear();
    int c = get();
    if (c < 0)
        return false;
    m_lineNumber = m_line;
    ++m_rowNumber;
    QByteArray field;
    bool quoted = false;
    bool any = false; // the record has a field (a blank line has none)
    auto endField = [&] {
        QString text = decode(field, m_lineNumber);
        if (text.startsWith(u'\'') && needsTextMark(QStringView(text).mid(1)))
            text.remove(0, 1); // the mark that kept a formula-like text text
        row.append(Cell::ofText(std::move(text)));
        field.clear();
        quoted = false;
    };
    for (;; c = get()) {
        if (c == '"' && field.isEmpty() && !quoted) {
            // A quoted field: up to the quote that no second quote follows.
            quoted = any = true;
            const int opened = m_line;
            for (;;) {
                c = get();
                if (c < 0)
                    fail(QStringLiteral("第 %1 行開始的引號欄位沒有結束，檔案可能不完整。").arg(opened));
                if (c == '\n')
                    ++m_line;
                if (c == '"') {
                    if (m_pos < m_buffer.size() || refill()) {
                        if (m_buffer[m_pos] == '"') {
                            ++m_pos;
                            field.append('"');
                            continue;
                        }
                    }
                    break;
                }
                field.append(char(c));
            }
            continue;
        }
        if (c == ',') {
            any = true;
            endField();
            continue;
        }
        if (c < 0 || c == '\n' || c == '\r') {
            if (c == '\r') {
                if ((m_pos < m_buffer.size() || refill()) && m_buffer[m_pos] == '\n')
                    ++m_pos;
            }
            if (c >= 0)
                ++m_line;
            if (any || !field.isEmpty())
                endField();
            return true;
        }
        any = true;
        field.append(char(c)); // after a closing quote too, as spreadsheet programs keep it
    }
}

double CsvReader::progress() const
{
    if (m_file.size() <= 0)
        return 1;
    const qint64 at = m_file.position() - (m_buffer.size() - m_pos);
    return qBound(0.0, double(at) / double(m_file.size()), 1.0);
}

} // namespace prodmaster::sheet
