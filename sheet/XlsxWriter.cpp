#include "sheet/XlsxWriter.h"

#include "access/DatabaseError.h"

#include <QIODevice>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <future>

using namespace prodmaster::access;

namespace prodmaster::sheet {

// QuaZip's output: every byte goes through the ReplacingFile, whose checked writes stop at a
// full disk. Its error is kept here (it must not unwind through minizip's C code) and thrown
// again once QuaZip has returned its failure.
class ZipSink : public QIODevice
{
public:
    explicit ZipSink(ReplacingFile &file) : m_file(file) {}
    // Written in one pass, never sought back: QuaZip then puts each member's sizes after it.
    bool isSequential() const override { return true; }
    void rethrow() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_error)
            return -1;
        try {
            m_file.write(data, qsizetype(size));
            return size;
        } catch (...) {
            m_error = std::current_exception();
            return -1;
        }
    }

private:
    ReplacingFile &m_file; // owned by the writer, outlives the sink
    std::exception_ptr m_error;
};

namespace {

constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;
constexpr int maxTextLength = 32767;
// The fastest deflate: a sixth larger than the default level, in a fifth of its time (100,000
// products of 106 fields: 63 MB in 1.3 s against 49 MB in 4.5 s). Stored, the file would be
// six times as large.
constexpr int level = 1;
constexpr qsizetype bufferSize = 1 << 20; // a cell's worst case (32,767 characters escaped) fits many times
// Without ZIP64 (which not every reader takes) a member holds less than 4 GiB.
constexpr qint64 maxSheetBytes = 0xFFFFFFFFLL - bufferSize;

const char *const mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char *const relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray xmlAttribute(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return out;
}

char *put(char *out, const char *text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char *put(char *out, const QByteArray &text)
{
    std::memcpy(out, text.constData(), size_t(text.size()));
    return out + text.size();
}

char *putHex4(char *out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        *out++ = digits[(value >> shift) & 0xF];
    return out;
}

// The shortest digits that read back as the same double, written as Excel writes numbers:
// plainly from 1E-5 up to 17 integer digits ("1000000000000000" stays an integer to a reader
// that tells them apart), in exponent form beyond ("1.5E+308").
char *putNumber(char *out, double value)
{
    char sci[40];
    const std::to_chars_result r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char *p = sci;
    if (*p == '-')
        *out++ = *p++;
    char digits[20];
    int count = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    ++p; // the 'e'
    if (*p == '+')
        ++p;
    std::from_chars(p, r.ptr, exponent);
    if (exponent >= -5 && exponent < 17) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent || i < count; ++i) {
                if (i == exponent + 1)
                    *out++ = '.';
                *out++ = i < count ? digits[i] : '0';
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -exponent - 1; ++i)
                *out++ = '0';
            out = static_cast<char *>(std::memcpy(out, digits, size_t(count))) + count;
        }
        return out;
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        out = static_cast<char *>(std::memcpy(out, digits + 1, size_t(count - 1))) + count - 1;
    }
    *out++ = 'E';
    *out++ = exponent < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, exponent < 0 ? -exponent : exponent).ptr;
}

bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// "_x" + four hex digits + "_" at `at`: what Excel and the readers take for an escaped character.
bool escapeLikeAt(const QChar *text, qsizetype size, qsizetype at)
{
    if (at + 7 > size || text[at + 1] != u'x' || text[at + 6] != u'_')
        return false;
    for (qsizetype i = at + 2; i < at + 6; ++i)
        if (!isHex(text[i].unicode()))
            return false;
    return true;
}

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A width in characters as the file holds it (the digit's 7 pixels and the cell's 5 of
// padding of the default font), as the earlier exports stored it, so columns keep their widths.
double storedWidth(double width)
{
    const double digit = 7, padding = 5;
    if (width < 1)
        return double(int(double(int(width * (digit + padding) + 0.5)) / digit * 256.0)) / 256.0;
    return double(int(double(int(width * digit + 0.5) + padding) / digit * 256.0)) / 256.0;
}

QByteArray numberText(double value)
{
    char text[40];
    return QByteArray(text, putNumber(text, value) - text);
}

} // namespace

XlsxWriter::XlsxWriter(const QString &path, const WriteOptions &options)
    : RowWriter(path, options), m_file(path, QStringLiteral("試算表檔")), m_buffer(new char[bufferSize]), m_spare(new char[bufferSize])
{
    const QString sheetName = m_options.sheetName.isEmpty() ? QStringLiteral("Sheet1") : m_options.sheetName;
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    if (sheetName.size() > 31 || sheetName.startsWith(u'\'') || sheetName.endsWith(u'\'')
        || std::any_of(sheetName.begin(), sheetName.end(), [](QChar c) { return forbidden.contains(c); }))
        m_file.fail(QStringLiteral("工作表名稱「%1」不能用（最多 31 字，不可含 [ ] : * ? / \\，不可以 ' 開頭或結尾）。")
                        .arg(sheetName));

    m_sink = std::make_unique<ZipSink>(m_file);
    m_sink->open(QIODevice::WriteOnly);
    m_zip = std::make_unique<QuaZip>(m_sink.get());
    checkZip(m_zip->open(QuaZip::mdCreate), QStringLiteral("開始壓縮檔"));

    writePart(QStringLiteral("[Content_Types].xml"),
              QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                                "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                                "</Types>"));
    writePart(QStringLiteral("_rels/.rels"),
              QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                "</Relationships>"));
    writePart(QStringLiteral("xl/workbook.xml"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"") + mainNs
                  + "\" xmlns:r=\"" + relNs + "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\""
                  + xmlAttribute(sheetName) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    writePart(QStringLiteral("xl/_rels/workbook.xml.rels"),
              QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                                "</Relationships>"));
    // Style 1: the bold of the header rows.
    writePart(QStringLiteral("xl/styles.xml"),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"") + mainNs
                  + "\"><fonts count=\"2\">"
                    "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
                    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
                    "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
                    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                    "</styleSheet>");
    openSheet();
}

XlsxWriter::~XlsxWriter()
{
    if (m_deflating.valid())
        m_deflating.wait(); // its error goes with the writer
    // Dropped without a commit: QuaZip is let go without closing (its last writes would fail
    // anyway or be of no use); m_file then removes the new file.
    if (m_member && m_member->isOpen())
        m_member->close();
    if (m_zip && m_zip->isOpen())
        m_zip->close();
}

void XlsxWriter::checkZip(bool ok, const QString &doing)
{
    if (ok)
        return;
    m_sink->rethrow(); // the file's own error (a full disk) says more than QuaZip's
    m_file.fail(QStringLiteral("%1時出錯（ZIP 錯誤 %2）。").arg(doing).arg(m_zip->getZipError()));
}

void XlsxWriter::writePart(const QString &name, const QByteArray &xml)
{
    QuaZipFile part(m_zip.get());
    checkZip(part.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, level),
             QStringLiteral("寫入「%1」").arg(name));
    checkZip(part.write(xml) == xml.size(), QStringLiteral("寫入「%1」").arg(name));
    part.close();
    checkZip(part.getZipError() == ZIP_OK, QStringLiteral("寫入「%1」").arg(name));
}

void XlsxWriter::openSheet()
{
    const QString name = QStringLiteral("xl/worksheets/sheet1.xml");
    m_member = std::make_unique<QuaZipFile>(m_zip.get());
    checkZip(m_member->open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, level),
             QStringLiteral("寫入工作表"));
}

void XlsxWriter::deflate(const char *data, qsizetype size)
{
    m_sheetBytes += size;
    if (m_sheetBytes > maxSheetBytes)
        m_file.fail(QStringLiteral("工作表超過 .xlsx 檔可容納的 4 GB；請分成幾個檔案匯出。"));
    checkZip(m_member->write(data, size) == size, QStringLiteral("寫入工作表"));
}

void XlsxWriter::waitDeflated()
{
    if (m_deflating.valid())
        m_deflating.get(); // throws the error of the deflate, if any
}

// Deflating takes about as long as making the XML: the two run side by side, a buffer each.
void XlsxWriter::flush()
{
    if (m_started) {
        waitDeflated();
        std::swap(m_buffer, m_spare);
        m_deflating = std::async(std::launch::async, [this, size = m_used] { deflate(m_spare.get(), size); });
    } else
        m_heading.append(m_buffer.get(), m_used);
    m_used = 0;
    if (!m_started && m_heading.size() > 8 * bufferSize) {
        m_headerRows = 0; // so many header rows would not be frozen in view anyway
        startSheetData();
    }
}

char *XlsxWriter::room(qsizetype size)
{
    if (m_used + size > bufferSize)
        flush();
    return m_buffer.get() + m_used;
}

// The sheet's head, then the rows held for it.
void XlsxWriter::startSheetData()
{
    QByteArray head = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"")
                      + mainNs + "\" xmlns:r=\"" + relNs + "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">";
    if (m_headerRows > 0) {
        const QByteArray rows = QByteArray::number(m_headerRows);
        head += "<pane ySplit=\"" + rows + "\" topLeftCell=\"A" + QByteArray::number(m_headerRows + 1)
                + "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\"/>";
    }
    head += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"";
    if (m_outlined)
        head += " outlineLevelRow=\"1\"";
    head += "/>";
    QByteArray columns;
    for (int column = 0; column < m_options.columnWidths.size() && column < maxColumns; ++column)
        if (m_options.columnWidths[column] > 0)
            columns += "<col min=\"" + QByteArray::number(column + 1) + "\" max=\"" + QByteArray::number(column + 1)
                       + "\" width=\"" + numberText(storedWidth(m_options.columnWidths[column]))
                       + "\" customWidth=\"1\"/>";
    if (!columns.isEmpty())
        head += "<cols>" + columns + "</cols>";
    head += "<sheetData>";
    m_started = true;
    deflate(head.constData(), head.size());
    deflate(m_heading.constData(), m_heading.size());
    m_heading = QByteArray();
}

const QByteArray &XlsxWriter::columnRef(int column)
{
    while (int(m_columnRefs.size()) <= column) {
        QByteArray letters;
        for (int n = int(m_columnRefs.size()) + 1; n > 0; n = (n - 1) / 26)
            letters.prepend(char('A' + (n - 1) % 26));
        m_columnRefs.push_back(letters);
    }
    return m_columnRefs[size_t(column)];
}

// The text as the content of <t>: UTF-8, XML's own escapes, characters XML cannot carry (and a
// carriage return, which a reader would turn into a line feed) as "_xHHHH_", and the "_" of a
// text that looks like such an escape itself as "_x005F_".
char *XlsxWriter::putText(char *out, int column, const QString &text)
{
    const QChar *chars = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c < 0x80) {
            if (c >= 0x20) {
                switch (c) {
                case u'&': out = put(out, "&amp;"); break;
                case u'<': out = put(out, "&lt;"); break;
                case u'>': out = put(out, "&gt;"); break;
                case u'_':
                    out = escapeLikeAt(chars, size, i) ? put(out, "_x005F_") : (*out++ = '_', out);
                    break;
                default: *out++ = char(c);
                }
            } else if (c == u'\t' || c == u'\n') {
                *out++ = char(c);
            } else {
                out = putHex4(put(out, "_x"), c);
                *out++ = '_';
            }
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(chars[i + 1].unicode())) {
            const char32_t u = QChar::surrogateToUcs4(c, chars[++i].unicode());
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            checkUnicode(column, text); // throws: a lone half of a pair
        } else if (c >= 0xFFFE) {
            out = putHex4(put(out, "_x"), c);
            *out++ = '_';
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void XlsxWriter::writeRow(const QVector<Cell> &row, RowRole role)
{
    if (m_rows >= maxRows)
        failValue(0, QStringLiteral("超過 .xlsx 工作表可容納的列數。"));
    if (row.size() > maxColumns)
        failValue(maxColumns, QStringLiteral("超過 .xlsx 工作表可容納的欄數。"));
    const bool data = role == RowRole::Data;
    if (!data) {
        m_headerRows = m_rows + 1;
        m_outlined = m_outlined || role == RowRole::Names;
    } else if (!m_started) {
        flush();
        startSheetData();
    }
    bool any = !data;
    for (const Cell &cell : row)
        any = any || cell.kind != Cell::Kind::Empty;
    if (!any) {
        ++m_rows;
        return; // no element for a row without values, as spreadsheet programs write
    }
    char rowNumber[16];
    const char *const rowEnd = std::to_chars(rowNumber, rowNumber + sizeof rowNumber, m_rows + 1).ptr;
    const size_t rowDigits = size_t(rowEnd - rowNumber);

    char *out = room(80);
    out = put(out, "<row r=\"");
    out = static_cast<char *>(std::memcpy(out, rowNumber, rowDigits)) + rowDigits;
    if (role == RowRole::Names)
        out = put(out, "\" outlineLevel=\"1");
    out = put(out, data ? "\">" : "\" s=\"1\" customFormat=\"1\">");
    m_used = out - m_buffer.get();

    for (int column = 0; column < row.size(); ++column) {
        const Cell &cell = row[column];
        if (cell.kind == Cell::Kind::Empty || (cell.kind == Cell::Kind::Text && cell.text.isEmpty()))
            continue;
        const QByteArray &ref = columnRef(column);
        if (cell.kind == Cell::Kind::Number) {
            if (!std::isfinite(cell.number))
                failValue(column, QStringLiteral("不是有限的數字，無法寫入。"));
            out = room(100);
            out = put(out, "<c r=\"");
            out = put(out, ref);
            out = static_cast<char *>(std::memcpy(out, rowNumber, rowDigits)) + rowDigits;
            out = put(out, data ? "\"><v>" : "\" s=\"1\"><v>");
            out = putNumber(out, cell.number);
            out = put(out, "</v></c>");
        } else {
            const QString &text = cell.text;
            if (text.size() > maxTextLength)
                failValue(column, QStringLiteral("的文字超過一格可容納的 32,767 字。"));
            out = room(120 + 7 * text.size());
            out = put(out, "<c r=\"");
            out = put(out, ref);
            out = static_cast<char *>(std::memcpy(out, rowNumber, rowDigits)) + rowDigits;
            out = put(out, data ? "\" t=\"inlineStr\"><is><t" : "\" s=\"1\" t=\"inlineStr\"><is><t");
            if (isSpace(text.front()) || isSpace(text.back()))
                out = put(out, " xml:space=\"preserve\"");
            *out++ = '>';
            out = putText(out, column, text);
            out = put(out, "</t></is></c>");
        }
        m_used = out - m_buffer.get();
    }
    out = room(8);
    m_used = put(out, "</row>") - m_buffer.get();
    ++m_rows;
}

void XlsxWriter::finishFile()
{
    if (!m_started) {
        flush();
        startSheetData();
    }
    char *out = room(32);
    m_used = put(out, "</sheetData></worksheet>") - m_buffer.get();
    flush();
    waitDeflated();
    m_member->close();
    checkZip(m_member->getZipError() == ZIP_OK, QStringLiteral("寫入工作表"));
    m_member.reset();
    m_zip->close();
    checkZip(m_zip->getZipError() == ZIP_OK, QStringLiteral("完成壓縮檔"));
    m_sink->rethrow();
    m_file.finish();
}

void XlsxWriter::replaceFile() { m_file.commit(); }

} // namespace prodmaster::sheet
