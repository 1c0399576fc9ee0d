#include "sheet/XlsxWriter.h"

#include "access/DatabaseError.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QByteArrayMatcher>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <xlsxwriter.h>

#include <cmath>
#include <dlfcn.h>
#include <mutex>

using namespace prodmaster::access;

namespace prodmaster::sheet {

namespace {

// libxlsxwriter zips through the system's minizip; QuaZip exports a minizip of its own under
// the same names (zipOpen, zipClose, ...) with other arguments. Linked into one program, one
// of the two would call the other's and crash. Loaded with RTLD_DEEPBIND, libxlsxwriter and
// its minizip look their names up among themselves first, and their names stay out of the
// program's, so QuaZip keeps its own.
struct Api
{
    decltype(&::workbook_new_opt) workbookNew = nullptr;
    decltype(&::workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&::workbook_add_format) addFormat = nullptr;
    decltype(&::format_set_bold) setBold = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::worksheet_write_number) writeNumber = nullptr;
    decltype(&::worksheet_set_row_opt) setRow = nullptr;
    decltype(&::worksheet_freeze_panes) freezePanes = nullptr;
    decltype(&::worksheet_set_column) setColumn = nullptr;
    decltype(&::workbook_close) close = nullptr;
    decltype(&::lxw_workbook_free) free = nullptr;
    decltype(&::lxw_strerror) errorText = nullptr;
    QString loadError;
};

const Api &api()
{
    static Api loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = ::dlopen(PRODMASTER_XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!library) {
            loaded.loadError = QString::fromLocal8Bit(::dlerror());
            return;
        }
        bool complete = true;
        const auto resolve = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            if (!function) {
                complete = false;
                loaded.loadError = QStringLiteral("%1 沒有 %2").arg(QLatin1String(PRODMASTER_XLSXWRITER_SONAME),
                                                                    QLatin1String(name));
            }
        };
        resolve(loaded.workbookNew, "workbook_new_opt");
        resolve(loaded.addWorksheet, "workbook_add_worksheet");
        resolve(loaded.addFormat, "workbook_add_format");
        resolve(loaded.setBold, "format_set_bold");
        resolve(loaded.writeString, "worksheet_write_string");
        resolve(loaded.writeNumber, "worksheet_write_number");
        resolve(loaded.setRow, "worksheet_set_row_opt");
        resolve(loaded.freezePanes, "worksheet_freeze_panes");
        resolve(loaded.setColumn, "worksheet_set_column");
        resolve(loaded.close, "workbook_close");
        resolve(loaded.free, "lxw_workbook_free");
        resolve(loaded.errorText, "lxw_strerror");
        if (!complete)
            loaded.workbookNew = nullptr; // the library stays loaded: it is small and may be asked again
    });
    return loaded;
}

// A text that holds "_xHHHH_" itself: Excel (and our reader) take that for an escaped
// character, so its "_" is written as "_x005F_", which libxlsxwriter does not do.
QByteArray xlsxText(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text.toUtf8();
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    QString escaped = text;
    escaped.replace(escapeLike, QStringLiteral("_x005F_\\1"));
    return escaped.toUtf8();
}

} // namespace

XlsxWriter::XlsxWriter(const QString &path, const WriteOptions &options)
    : RowWriter(path, options), m_file(path, QStringLiteral("試算表檔"))
{
    const Api &lib = api();
    if (!lib.workbookNew)
        m_file.fail(QStringLiteral("無法載入 .xlsx 的寫入程式庫 libxlsxwriter（%1）；請安裝 Debian 套件 libxlsxwriter4。")
                        .arg(lib.loadError));
    // The library's own scratch files go beside the file, not to a /tmp that may be memory.
    const QByteArray name = QFile::encodeName(m_file.temporaryPath());
    QByteArray folder = QFile::encodeName(QFileInfo(m_file.temporaryPath()).absolutePath());
    lxw_workbook_options settings{};
    settings.constant_memory = 1;
    settings.tmpdir = folder.data();
    m_workbook = lib.workbookNew(name.constData(), &settings);
    if (!m_workbook)
        m_file.fail(QStringLiteral("libxlsxwriter 無法建立活頁簿。"));
    const QByteArray sheetName = (m_options.sheetName.isEmpty() ? QStringLiteral("Sheet1") : m_options.sheetName).toUtf8();
    m_sheet = lib.addWorksheet(m_workbook, sheetName.constData());
    m_bold = lib.addFormat(m_workbook);
    if (!m_sheet || !m_bold)
        m_file.fail(QStringLiteral("libxlsxwriter 無法建立工作表「%1」。").arg(QString::fromUtf8(sheetName)));
    lib.setBold(m_bold);
    for (int column = 0; column < m_options.columnWidths.size() && column < LXW_COL_MAX; ++column)
        if (m_options.columnWidths[column] > 0)
            lib.setColumn(m_sheet, lxw_col_t(column), lxw_col_t(column), m_options.columnWidths[column], nullptr);
}

XlsxWriter::~XlsxWriter()
{
    if (m_workbook)
        api().free(m_workbook); // nothing written; m_file then removes what the library made
}

void XlsxWriter::failLibrary(int error, const QString &doing)
{
    if (m_workbook)
        api().free(std::exchange(m_workbook, nullptr));
    m_file.fail(QStringLiteral("%1時出錯（%2）。").arg(doing, QString::fromUtf8(api().errorText(lxw_error(error)))));
}

void XlsxWriter::writeRow(const QVector<Cell> &row, RowRole role)
{
    const Api &lib = api();
    const lxw_row_t at = lxw_row_t(m_rows);
    if (at >= LXW_ROW_MAX)
        failValue(0, QStringLiteral("超過 .xlsx 工作表可容納的列數。"));
    lxw_format *format = role == RowRole::Data ? nullptr : m_bold;
    if (role != RowRole::Data) {
        lxw_row_col_options grouped{};
        grouped.level = role == RowRole::Names ? 1 : 0;
        if (const lxw_error e = lib.setRow(m_sheet, at, LXW_DEF_ROW_HEIGHT, m_bold, &grouped))
            failLibrary(e, QStringLiteral("設定第 %1 列").arg(m_rows + 1));
        m_headerRows = m_rows + 1;
    } else if (m_headerRows > 0 && !m_frozen) {
        lib.freezePanes(m_sheet, lxw_row_t(m_headerRows), 0);
        m_frozen = true;
    }
    bool any = role != RowRole::Data;
    for (int column = 0; column < row.size(); ++column) {
        const Cell &cell = row[column];
        any = any || (cell.kind == Cell::Kind::Number || (cell.kind == Cell::Kind::Text && !cell.text.isEmpty()));
        if (column >= LXW_COL_MAX)
            failValue(column, QStringLiteral("超過 .xlsx 工作表可容納的欄數。"));
        lxw_error e = LXW_NO_ERROR;
        if (cell.kind == Cell::Kind::Number) {
            if (!std::isfinite(cell.number))
                failValue(column, QStringLiteral("不是有限的數字，無法寫入。"));
            e = lib.writeNumber(m_sheet, at, lxw_col_t(column), cell.number, format);
        } else if (cell.kind == Cell::Kind::Text && !cell.text.isEmpty()) {
            checkUnicode(column, cell.text);
            const QByteArray utf8 = xlsxText(cell.text);
            e = lib.writeString(m_sheet, at, lxw_col_t(column), utf8.constData(), format);
            if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
                failValue(column, QStringLiteral("的文字超過一格可容納的 32,767 字。"));
        }
        if (e != LXW_NO_ERROR)
            failLibrary(e, cellName(column) + QStringLiteral("寫入"));
    }
    if (any)
        ++m_rowElements;
    ++m_rows;
}

void XlsxWriter::finishFile()
{
    const lxw_error e = api().close(std::exchange(m_workbook, nullptr));
    if (e != LXW_NO_ERROR)
        m_file.fail(QStringLiteral("完成活頁簿時出錯（%1）。").arg(QString::fromUtf8(api().errorText(e))));
    // The library does not see a failed write of its scratch file (a full disk): the sheet
    // would just end early. So the file takes the old one's place only when it reads back
    // whole, with a row for every row written.
    verifyWritten();
    m_file.finish();
}

void XlsxWriter::replaceFile() { m_file.commit(); }

void XlsxWriter::verifyWritten()
{
    const QString damaged = QStringLiteral("寫好的檔案讀回時不完整（%1），可能是磁碟空間不足。");
    QuaZip zip(m_file.temporaryPath());
    QuaZipFileInfo64 info;
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(QStringLiteral("xl/worksheets/sheet1.xml")))
        m_file.fail(damaged.arg(QStringLiteral("沒有工作表")));
    QuaZipFile sheet(&zip);
    if (!sheet.open(QIODevice::ReadOnly))
        m_file.fail(damaged.arg(QStringLiteral("工作表無法解開")));
    static const QByteArrayMatcher rowTag("<row ");
    qint64 rows = 0;
    // The last bytes of what was searched: a tag cut between two parts is found in them
    // joined with the next part (a whole tag never fits in them, so none is counted twice).
    QByteArray tail;
    QByteArray end; // the last bytes of the sheet
    for (;;) {
        const QByteArray part = sheet.read(qint64(1) << 20);
        if (part.isEmpty())
            break;
        end = (end + part.right(16)).right(16);
        const QByteArray searched = tail + part;
        for (qsizetype at = rowTag.indexIn(searched); at >= 0; at = rowTag.indexIn(searched, at + 1))
            ++rows;
        tail = searched.right(4);
    }
    sheet.close();
    if (sheet.getZipError() != UNZ_OK || !end.trimmed().endsWith("</worksheet>") || rows != m_rowElements)
        m_file.fail(damaged.arg(QStringLiteral("應有 %1 列，讀回 %2 列").arg(m_rowElements).arg(rows)));
}

} // namespace prodmaster::sheet
