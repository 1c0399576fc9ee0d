/*
 * Reads the first worksheet of an .xlsx file, a zip archive of XML members, as rows of cells. The
 * constructor finds the sheet through the workbook's relations, loads the shared strings whole and
 * leaves the sheet's member open; nextRow() then pulls tokens and calls feed() whenever the parser
 * runs out of bytes. Sizes are checked as the archive declares them and again as the bytes come
 * out. An error deep in the sheet is thrown by the nextRow() call that meets it, after earlier
 * rows were handed out, so those rows alone are not a complete file.
 */
#include "sheet/XlsxReader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <charconv>
#include <future>
#include <limits>

using namespace prodmaster::access;

namespace prodmaster::sheet {

namespace {

// What a member may unpack to: far beyond a real file of 100,000 rows of 106 fields (its
// sheet takes some 400 MB written with inline strings), far below what would stall the desk.
constexpr qint64 smallMemberLimit = qint64(16) << 20;  // workbook, relations
constexpr qint64 sharedStringsLimit = qint64(256) << 20; // held in memory whole
constexpr qint64 sheetLimit = qint64(1) << 30;          // streamed
// Deflate packs XML of real sheets some 10 to 60 times; a zip bomb packs a thousand times.
constexpr qint64 ratioLimit = 500;
// The ratio counts only past this size: a 10 MiB member packed to 10 KiB passes, while 100 MiB
// packed to 100 KiB is over 500 times and is refused.
constexpr qint64 ratioFrom = qint64(64) << 20;
constexpr qint64 feedSize = qint64(1) << 20;
// The size of an Excel sheet, whose last column is XFD.
constexpr int maxColumns = 16384;
constexpr int maxRows = 1048576;

// Excel writes a character XML cannot carry (a carriage return, a control character) as
// "_xHHHH_", and a literal "_x" as "_x005F_".
QString unescape(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Works on the input only, so a decoded character is not decoded again: "_x005F_x000D_"
        // gives "_" and then the plain letters "x000D_". The jump of 6 plus the loop's own step
        // passes all seven characters.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// "C5" → column 2 (from 0), or -1 when the reference has no letters.
int columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        const char16_t c = reference[i].toUpper().unicode();
        if (c < u'A' || c > u'Z')
            return -1;
        // Base 26 with A as 1: "AB3" goes 1, then 1 * 26 + 2 = 28, and returns 27. The digits
        // after the letters are not looked at.
        column = column * 26 + (c - u'A' + 1);
        // Stops before a long run of letters can overflow the int. The value returned is one past
        // the last valid column, which nextRow() refuses.
        if (column > maxColumns)
            return maxColumns;
    }
    return i == 0 ? -1 : column - 1;
}

// A number as a sheet writes it ("650.31", "4.71E+12") straight from the parser's text, without
// the copy to Latin-1 that QString::toDouble makes per cell; anything else (spaces, a sign
// before the digits, "inf", a number out of range) goes the way QString::toDouble takes it.
double toNumber(QStringView text, bool *ok)
{
    char digits[64];
    if (text.size() < qsizetype(sizeof digits)) {
        qsizetype n = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'E' || u == u'e' || u == u'+'))
                break;
            digits[n++] = char(u);
        }
        if (n == text.size() && n > 0 && digits[0] != '+') {
            double number = 0;
            const auto [end, error] = std::from_chars(digits, digits + n, number);
            if (error == std::errc() && end == digits + n) {
                *ok = true;
                return number;
            }
        }
    }
    return text.toString().toDouble(ok);
}

// What a cell's "t" says it holds.
enum class CellType { Number, Shared, Text, Boolean };

CellType cellType(QStringView t)
{
    if (t.isEmpty() || t == u"n")
        return CellType::Number;
    if (t == u"s")
        return CellType::Shared;
    if (t == u"inlineStr" || t == u"str" || t == u"e" || t == u"d")
        return CellType::Text;
    if (t == u"b")
        return CellType::Boolean;
    return CellType::Number; // as before: an unknown type read as a number if it has a value
}

// The elements of a sheet's rows, told apart by their first letters: the sheet has tens of
// millions of them, and a comparison of whole names per element shows in the reading time.
enum class Element { Other, Row, C, V, T, RPh };

Element elementOf(QStringView name)
{
    // name() comes without the namespace prefix, so a sheet that writes x:row is read too. The
    // length rules out other names without comparing letters.
    switch (name.size()) {
    case 1:
        switch (name.front().unicode()) {
        case u'c': return Element::C;
        case u'v': return Element::V;
        case u't': return Element::T;
        default: return Element::Other;
        }
    case 3:
        return name == u"row" ? Element::Row : name == u"rPh" ? Element::RPh : Element::Other;
    default:
        return Element::Other;
    }
}

QStringView attribute(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.attributes().value(name);
}

} // namespace

// One file of the archive while it is unpacked. declared and packed come from the archive's
// directory; read counts the bytes that have really come out so far.
struct XlsxReader::Member
{
    QString name;
    std::unique_ptr<QuaZipFile> file;
    qint64 declared = 0;
    qint64 packed = 0;
    qint64 read = 0;
    qint64 limit = 0;
    bool ended = false;
    // The next part, inflated on a thread of its own while the parser reads this one: the
    // inflate then costs the reading nothing. Declared after `file`, so it is waited for first.
    std::future<QByteArray> ahead;

    QByteArray nextPart()
    {
        // The first call has nothing waiting and reads by itself; later calls take the part read
        // ahead. An empty part starts no new read, so no thread uses the file when feed() closes
        // it. While a read is pending, nothing else may touch the file.
        QByteArray part = ahead.valid() ? ahead.get() : file->read(feedSize);
        if (!part.isEmpty())
            ahead = std::async(std::launch::async, [f = file.get()] { return f->read(feedSize); });
        return part;
    }
};

XlsxReader::XlsxReader(const QString &path)
    : RowReader(path), m_file(path, fileLimit::sheet, QStringLiteral("試算表檔"))
{
    m_encoding = TextEncoding::Utf8;
    m_device = std::make_unique<QFile>();
    if (!m_device->open(m_file.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        fail(m_device->errorString());
    m_zip = std::make_unique<QuaZip>(m_device.get());
    if (!m_zip->open(QuaZip::mdUnzip))
        fail(QStringLiteral("這不是完整的 .xlsx 檔（讀不到壓縮內容的目錄），檔案可能不完整或已損壞。"));
    QString sharedStrings;
    const QString sheet = firstSheetPath(&sharedStrings);
    // The strings are read to the end before the sheet is opened: the archive has one current
    // member at a time, and cells refer to the strings by index.
    readSharedStrings(sharedStrings);
    m_sheet = std::make_unique<Member>();
    openMember(*m_sheet, sheet, sheetLimit);
    m_xml = std::make_unique<QXmlStreamReader>();
}

XlsxReader::~XlsxReader()
{
    // The member's reader goes before the archive it reads, the archive before its device.
    m_xml.reset();
    // Waits for a part still being read ahead, as a future from std::async does when it is
    // destroyed; that read needs the archive open.
    m_sheet.reset();
    m_zip.reset();
}

void XlsxReader::openMember(Member &member, const QString &name, qint64 limit)
{
    member.name = name;
    member.limit = limit;
    if (!m_zip->setCurrentFile(name, QuaZip::csInsensitive))
        fail(QStringLiteral("這不是 .xlsx 檔，或檔案已損壞：裡面沒有「%1」。").arg(name));
    QuaZipFileInfo64 info;
    if (!m_zip->getCurrentFileInfo(&info))
        fail(QStringLiteral("讀不到「%1」的資訊，檔案可能已損壞。").arg(name));
    // What the archive says of itself, which lets an oversized member be refused before a byte is
    // inflated. feed() and readMember() count again, as these figures may be untrue.
    member.declared = qint64(info.uncompressedSize);
    member.packed = qint64(info.compressedSize);
    const auto bomb = [&](qint64 size) {
        return size > limit || (size > ratioFrom && size > ratioLimit * qMax<qint64>(member.packed, 1));
    };
    if (bomb(member.declared))
        fail(QStringLiteral("「%1」解開後有 %2 位元組（壓縮後 %3 位元組），超過可接受的大小，不予讀取（可能是惡意的壓縮檔）。")
                 .arg(name)
                 .arg(member.declared)
                 .arg(member.packed));
    member.file = std::make_unique<QuaZipFile>(m_zip.get());
    if (!member.file->open(QIODevice::ReadOnly))
        fail(QStringLiteral("無法解開「%1」，檔案可能已損壞。").arg(name));
}

// The next part of a member into `xml`; false at the member's end (after its checksum was
// found right).
bool XlsxReader::feed(Member &member, QXmlStreamReader &xml)
{
    // The file is closed by then; a parser still asking for bytes has met a cut document, and the
    // caller reports it.
    if (member.ended)
        return false;
    const QByteArray part = member.nextPart();
    if (part.isEmpty()) {
        member.ended = true;
        // read() returns nothing for an error as well as for the end, so the zip error tells them
        // apart. It is looked at before close(), and again after it, because closing is what
        // compares the checksum.
        const bool failed = member.file->getZipError() != UNZ_OK;
        member.file->close();
        if (failed || member.file->getZipError() != UNZ_OK)
            fail(QStringLiteral("「%1」解壓時出錯（內容不完整或檢查碼不符），檔案可能已損壞。").arg(member.name));
        return false;
    }
    member.read += part.size();
    if (member.read > member.limit
        || (member.read > ratioFrom && member.read > ratioLimit * qMax<qint64>(member.packed, 1)))
        fail(QStringLiteral("「%1」解開後超過可接受的大小，不予讀取（可能是惡意的壓縮檔）。").arg(member.name));
    xml.addData(part);
    return true;
}

void XlsxReader::failXml(const QXmlStreamReader &xml, const QString &member) const
{
    fail(QStringLiteral("「%1」第 %2 行的內容有誤（%3），檔案可能不完整或已損壞。")
             .arg(member)
             .arg(xml.lineNumber())
             .arg(xml.errorString()));
}

void XlsxReader::refuseDtd(const QXmlStreamReader &xml, const QString &member) const
{
    // A DTD can declare entities that grow enormously when expanded, so the parsing loops pass
    // each token through here before using it.
    if (xml.tokenType() == QXmlStreamReader::DTD)
        fail(QStringLiteral("「%1」含有文件類型定義（DTD），.xlsx 檔不會有這種內容，不予讀取（可能是惡意的檔案）。").arg(member));
}

QByteArray XlsxReader::readMember(const QString &name, qint64 limit, bool required)
{
    // A missing optional member comes back as empty bytes, the same as a member with nothing in
    // it.
    if (!required && !m_zip->setCurrentFile(name, QuaZip::csInsensitive))
        return {};
    Member member;
    openMember(member, name, limit);
    QByteArray all;
    for (;;) {
        const QByteArray part = member.file->read(feedSize);
        if (part.isEmpty())
            break;
        member.read += part.size();
        if (member.read > limit)
            fail(QStringLiteral("「%1」解開後超過可接受的大小，不予讀取（可能是惡意的壓縮檔）。").arg(name));
        all += part;
    }
    member.file->close();
    if (member.file->getZipError() != UNZ_OK)
        fail(QStringLiteral("「%1」解壓時出錯（內容不完整或檢查碼不符），檔案可能已損壞。").arg(name));
    return all;
}

// The member of the first sheet the workbook lists, found through the workbook's relations.
QString XlsxReader::firstSheetPath(QString *sharedStringsPath)
{
    const QString workbookName = QStringLiteral("xl/workbook.xml");
    QXmlStreamReader workbook(readMember(workbookName, smallMemberLimit, true));
    QString relation;
    while (!workbook.atEnd()) {
        workbook.readNext();
        refuseDtd(workbook, workbookName);
        if (workbook.tokenType() != QXmlStreamReader::StartElement || workbook.name() != u"sheet")
            continue;
        m_sheetName = attribute(workbook, QLatin1StringView("name")).toString();
        // Matched by the end of the namespace, since the prefix is free and the transitional and
        // strict forms of the format use different namespaces with this ending.
        for (const QXmlStreamAttribute &a : workbook.attributes())
            if (a.name() == u"id" && a.namespaceUri().endsWith(u"/relationships"))
                relation = a.value().toString();
        // The first sheet listed is taken, hidden or not.
        break;
    }
    if (workbook.hasError())
        failXml(workbook, workbookName);
    if (relation.isEmpty())
        fail(QStringLiteral("活頁簿裡沒有工作表。"));

    QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    *sharedStringsPath = QStringLiteral("xl/sharedStrings.xml");
    const QString relsName = QStringLiteral("xl/_rels/workbook.xml.rels");
    const QByteArray relations = readMember(relsName, smallMemberLimit, false);
    QXmlStreamReader rels(relations);
    const auto memberOf = [](QString target) {
        // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml"; "/xl/a.xml" counts from the
        // archive's root and only loses its slash.
        return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
    };
    // An empty document would be an XML error, so missing relations skip the loop and the check
    // after it.
    while (!relations.isEmpty() && !rels.atEnd()) {
        rels.readNext();
        refuseDtd(rels, relsName);
        if (rels.tokenType() != QXmlStreamReader::StartElement || rels.name() != u"Relationship")
            continue;
        const QString target = attribute(rels, QLatin1StringView("Target")).toString();
        if (attribute(rels, QLatin1StringView("Id")) == relation)
            sheet = memberOf(target);
        else if (attribute(rels, QLatin1StringView("Type")).endsWith(u"/sharedStrings"))
            *sharedStringsPath = memberOf(target);
    }
    if (!relations.isEmpty() && rels.hasError())
        failXml(rels, relsName);
    return sheet;
}

void XlsxReader::readSharedStrings(const QString &name)
{
    if (!m_zip->setCurrentFile(name, QuaZip::csInsensitive))
        return; // a workbook of numbers only has none
    Member member;
    openMember(member, name, sharedStringsLimit);
    QXmlStreamReader xml;
    QString current;
    int phonetic = 0;   // inside <rPh>: a reading aid, not part of the text
    bool inText = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Not an error yet: the parser has used up its bytes, as it has before the first part, and
        // goes on where it stopped once addData() brings more.
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            if (feed(member, xml))
                continue;
            failXml(xml, name);
        }
        if (xml.hasError())
            failXml(xml, name);
        refuseDtd(xml, name);
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement) {
            // An si is one string, with several t elements when its parts are formatted
            // differently: "ab" and "c" gather to "abc". It is unescaped only when complete, as a
            // piece of text may end inside an escape. An empty one is appended too, since cells
            // count on the position.
            if (xml.name() == u"si")
                current.clear();
            else if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t")
                inText = phonetic == 0;
        } else if (token == QXmlStreamReader::Characters) {
            if (inText)
                current += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"t")
                inText = false;
            else if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == u"si")
                m_shared.append(unescape(current));
        }
    }
}

bool XlsxReader::nextRow(QVector<Cell> &row)
{
    row.clear();
    if (m_ended)
        return false;
    QXmlStreamReader &xml = *m_xml;
    const QString &member = m_sheet->name;
    bool inRow = false;
    // A local copy: m_rowNumber keeps the last finished row until this one ends, for the order
    // check below.
    int rowNumber = m_rowNumber;
    // The cell being read.
    int column = -1;
    CellType type = CellType::Number;
    bool inlineText = false; // t="inlineStr": its text is in <is><t>
    QString value;
    bool inValue = false;   // <v>, or <t> of an inline string outside <rPh>
    int phonetic = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            if (feed(*m_sheet, xml))
                continue;
            failXml(xml, member);
        }
        if (xml.hasError())
            failXml(xml, member);
        refuseDtd(xml, member);
        switch (token) {
        case QXmlStreamReader::EndDocument:
            m_ended = true;
            return false;
        case QXmlStreamReader::StartElement: {
            const Element name = elementOf(xml.name());
            if (name == Element::Row) {
                inRow = true;
                bool ok = false;
                const int r = attribute(xml, QLatin1StringView("r")).toInt(&ok);
                // A row without a number follows the last one: after row 4 it is 5.
                rowNumber = ok ? r : rowNumber + 1;
                // Rows must rise, though they may leave gaps, so that rowNumber() never goes back.
                if (rowNumber <= m_rowNumber || rowNumber > maxRows)
                    fail(QStringLiteral("工作表的第 %1 列位置不對（列號重複或超出範圍），檔案可能已損壞。").arg(rowNumber));
            } else if (name == Element::C && inRow) {
                const QXmlStreamAttributes attributes = xml.attributes();
                const QStringView reference = attributes.value(QLatin1StringView("r"));
                column = reference.isEmpty() ? int(row.size()) : columnOf(reference);
                // columnOf() gives -1 for a reference without letters, such as "5", and 16384 for
                // one beyond XFD; the check also bounds the resize at the cell's end.
                if (column < 0 || column >= maxColumns)
                    fail(QStringLiteral("第 %1 列的儲存格位置「%2」不對，檔案可能已損壞。")
                             .arg(rowNumber)
                             .arg(reference.toString()));
                const QStringView t = attributes.value(QLatin1StringView("t"));
                type = cellType(t);
                // Only an inline string has its text taken from t elements; the other types are
                // read from v.
                inlineText = t == u"inlineStr";
                value.clear();
                phonetic = 0;
            } else if (name == Element::V && column >= 0)
                inValue = true;
            else if (name == Element::RPh)
                ++phonetic;
            else if (name == Element::T && column >= 0 && inlineText)
                inValue = phonetic == 0;
            break;
        }
        case QXmlStreamReader::Characters:
            if (inValue) {
                if (value.isEmpty())
                    value = xml.text().toString();
                else
                    value += xml.text();
            }
            break;
        case QXmlStreamReader::EndElement: {
            const Element name = elementOf(xml.name());
            if (name == Element::V || name == Element::T)
                inValue = false;
            else if (name == Element::RPh)
                --phonetic;
            else if (name == Element::C && column >= 0) {
                Cell cell;
                switch (type) {
                case CellType::Shared: {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    if (!ok || index < 0 || index >= m_shared.size())
                        fail(QStringLiteral("第 %1 列的儲存格指向不存在的共用字串 %2，檔案可能已損壞。")
                                 .arg(rowNumber)
                                 .arg(value));
                    cell = Cell::ofText(m_shared[index]);
                    break;
                }
                case CellType::Text:
                    cell = Cell::ofText(unescape(std::move(value)));
                    break;
                case CellType::Boolean:
                    cell = Cell::ofText(value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                    break;
                case CellType::Number:
                    if (!value.isEmpty()) {
                        bool ok = false;
                        const double number = toNumber(value, &ok);
                        if (!ok)
                            fail(QStringLiteral("第 %1 列的數字「%2」無法讀取，檔案可能已損壞。").arg(rowNumber).arg(value));
                        cell = Cell::ofNumber(number, std::move(value));
                    }
                    break;
                }
                // Puts the string in a known state after the moves above.
                value.clear();
                // Empty cells are not stored, so trailing ones do not lengthen the row. A lone C5
                // gives three cells, the first two Empty; cells out of order land in their own
                // column.
                if (!cell.isEmpty()) {
                    if (row.size() <= column) {
                        // Room for the widest row so far, so that a usual row is allocated once
                        // instead of growing cell by cell.
                        if (row.capacity() <= column)
                            row.reserve(std::max<qsizetype>(column + 1, m_widest));
                        row.resize(column + 1);
                    }
                    row[column] = std::move(cell);
                }
                // -1 means outside a cell: text in a v or t element is not gathered until the next
                // c starts.
                column = -1;
            } else if (name == Element::Row && inRow) {
                m_widest = std::max(m_widest, row.size());
                m_rowNumber = m_lineNumber = rowNumber;
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
}

double XlsxReader::progress() const
{
    if (m_ended || m_sheet->declared <= 0)
        return 1;
    // Counts the bytes given to the parser, not the part read ahead. The declared size may be
    // wrong, hence the bounds.
    return qBound(0.0, double(m_sheet->read) / double(m_sheet->declared), 1.0);
}

} // namespace prodmaster::sheet
