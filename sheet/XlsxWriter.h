#pragma once

#include "access/ReplacingFile.h"
#include "sheet/RowWriter.h"

#include <QByteArray>

#include <future>
#include <memory>
#include <vector>

class QuaZip;
class QuaZipFile;

namespace prodmaster::sheet {

class ZipSink;

// An .xlsx file of our own: the few parts a spreadsheet program needs, packed by QuaZip into
// the new file of a ReplacingFile, the sheet's XML deflated into its member as the rows come
// (text as inline strings, numbers in their shortest digits that read back as the same double),
// so memory stays the same however many rows are written.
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
    void writePart(const QString &name, const QByteArray &xml);
    void openSheet();
    void startSheetData();
    // Room for `size` more bytes of the sheet's XML, flushing what is held when needed.
    char *room(qsizetype size);
    void flush();
    void waitDeflated();
    void deflate(const char *data, qsizetype size);
    void checkZip(bool ok, const QString &doing);
    char *putText(char *out, int column, const QString &text);
    const QByteArray &columnRef(int column);

    access::ReplacingFile m_file;
    std::unique_ptr<ZipSink> m_sink;
    std::unique_ptr<QuaZip> m_zip;
    std::unique_ptr<QuaZipFile> m_member; // the part being written
    std::unique_ptr<char[]> m_buffer; // the XML being written
    std::unique_ptr<char[]> m_spare;  // the XML being deflated while the next rows are written
    qsizetype m_used = 0;
    std::future<void> m_deflating; // of m_spare, on a thread of its own
    // The rows before the first data row, held until it comes: the sheet's head (the frozen
    // rows, the outline) comes before them in the file.
    QByteArray m_heading;
    bool m_started = false; // the sheet's head written, rows go straight to the member
    bool m_outlined = false;
    int m_headerRows = 0;
    qint64 m_sheetBytes = 0;
    std::vector<QByteArray> m_columnRefs; // "A", "B", ... "AA": the letters of each column
};

} // namespace prodmaster::sheet
