#pragma once

#include "access/RegularFile.h"
#include "sheet/RowReader.h"

#include <QStringList>

#include <memory>

class QFile;
class QXmlStreamReader;
class QuaZip;
class QuaZipFile;

namespace prodmaster::sheet {

// The first worksheet of an .xlsx file (the first <sheet> of xl/workbook.xml), streamed out of
// the zip member as it is read; the shared strings are read whole first (plain and rich-text
// runs; phonetic runs left out). Each member is refused before it is read when it claims to
// unpack to more than its kind may take, and while it is read as soon as it does: a zip bomb
// never fills the memory or the time.
class XlsxReader : public RowReader
{
public:
    explicit XlsxReader(const QString &path);
    ~XlsxReader() override;

    bool nextRow(QVector<Cell> &row) override;
    double progress() const override;

private:
    struct Member;
    QString firstSheetPath(QString *sharedStringsPath);
    QByteArray readMember(const QString &name, qint64 limit, bool required);
    void openMember(Member &member, const QString &name, qint64 limit);
    bool feed(Member &member, QXmlStreamReader &xml);
    void readSharedStrings(const QString &name);
    [[noreturn]] void failXml(const QXmlStreamReader &xml, const QString &member) const;
    // A document type in a part (which OOXML never writes) could declare entities: refused
    // before any of them is met, rather than read with the entities left out.
    void refuseDtd(const QXmlStreamReader &xml, const QString &member) const;

    access::RegularFile m_file;
    std::unique_ptr<QFile> m_device; // reads m_file's descriptor
    std::unique_ptr<QuaZip> m_zip;
    std::unique_ptr<Member> m_sheet;
    std::unique_ptr<QXmlStreamReader> m_xml; // over m_sheet's bytes
    QStringList m_shared;
    QString m_sheetName;
    bool m_ended = false;
    qsizetype m_widest = 0; // cells of the widest row so far: the next row's room
};

} // namespace prodmaster::sheet
