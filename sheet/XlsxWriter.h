#pragma once

#include "access/ReplacingFile.h"
#include "sheet/RowWriter.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace prodmaster::sheet {

// An .xlsx file written by libxlsxwriter in its constant-memory mode (each row goes to disk
// as it is finished; text as inline strings). The library is loaded on first use into a
// lookup scope of its own (see XlsxWriter.cpp): its zip functions share their names with
// QuaZip's, which the reader uses.
class XlsxWriter : public RowWriter
{
public:
    XlsxWriter(const QString &path, const WriteOptions &options);
    ~XlsxWriter() override;

    void writeRow(const QVector<Cell> &row, RowRole role) override;

protected:
    void finishFile() override;
    void replaceFile() override;

private:
    [[noreturn]] void failLibrary(int error, const QString &doing);
    void verifyWritten();

    access::ReplacingFile m_file;
    lxw_workbook *m_workbook = nullptr; // owned; freed by close or by the library's free
    lxw_worksheet *m_sheet = nullptr;   // belongs to m_workbook
    lxw_format *m_bold = nullptr;       // belongs to m_workbook
    int m_headerRows = 0;
    bool m_frozen = false;
    qint64 m_rowElements = 0; // rows the sheet holds (a data row without values has none)
};

} // namespace prodmaster::sheet
