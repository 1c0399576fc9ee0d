#pragma once

#include "access/FieldKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <vector>

namespace prodmaster::access {

// The file a client dataset is saved to and loaded from (the catalogue print's hand-off file,
// read by the preview library through this same code). The byte layout and the checks a reader
// makes are described in DATASET_FILE_FORMAT.txt next to this file.

struct DataSetFileField
{
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // Text: width in Big5 bytes; 0 for the other kinds
};

struct DataSetFileIndex
{
    QString name;
    QStringList fields;
    QStringList descFields; // a subset of fields
};

struct DataSetFileContent
{
    QVector<DataSetFileField> fields;
    QVector<DataSetFileIndex> indexes;
    // One QVariant per field: a null QVariant, qint32 (Integer), double (Float), QString (Text).
    // Empty text and null are different values and both survive a save and a load.
    QVector<QVector<QVariant>> rows;
};

// One row of a file being read, valid only inside the call that receives it: values are read
// straight from the file's bytes, so a row of nulls costs nothing to pass on.
class DataSetFileRow
{
public:
    bool isNull(int field) const { return (m_nulls[field / 8] >> (field % 8)) & 1; }
    qint32 integer(int field) const;
    double floating(int field) const;
    const QString &text(int field) const { return (*m_texts)[static_cast<size_t>(field)]; }

private:
    friend class DataSetFileRowReader;
    // All three point into the reader's buffers: not owned, valid until the reader moves on.
    const uchar *m_nulls = nullptr;
    const std::vector<quint64> *m_numbers = nullptr;
    const std::vector<QString> *m_texts = nullptr;
};

// Reads a dataset file row by row: `layout` receives the fields and indexes (an empty
// `rows`) before the first row, `row` each row in file order. Either may throw to stop; the
// file's damage is reported as loadDataSetFile reports it. A file is read a window at a time,
// so its length costs no memory: its checksum is checked by a first reading before any row is
// given, and a file changed while its rows are read is refused at its end, after those rows.
void readDataSetFile(const QString &path, const std::function<void(const DataSetFileContent &layout)> &layout,
                     const std::function<void(const DataSetFileRow &row)> &row);
void readDataSetFile(const QByteArray &bytes, const std::function<void(const DataSetFileContent &layout)> &layout,
                     const std::function<void(const DataSetFileRow &row)> &row);

// The values of one row being saved, given in the order of the layout's fields, each of its
// field's kind (a null for any kind). Valid only inside the call that receives it.
class DataSetFileRowWriter
{
public:
    void null();
    void integer(qint32 value);
    void floating(double value);
    void text(const QString &value);

private:
    friend class DataSetFileRowSaver;
    DataSetFileRowWriter(QByteArray &bytes, const QVector<DataSetFileField> &fields) : m_bytes(bytes), m_fields(fields) {}
    void begin(qsizetype row);
    void end();
    int next(FieldKind kind);

    QByteArray &m_bytes;
    const QVector<DataSetFileField> &m_fields;
    qsizetype m_row = 0;
    qsizetype m_nullsAt = 0;
    int m_field = 0;
};

// Both throw DatabaseError with a Traditional Chinese message that names the file. A save that
// fails leaves an existing file at `path` as it was.
void saveDataSetFile(const QString &path, const DataSetFileContent &content);
// The same file with the rows given one at a time (`layout.rows` is not read): `writeRow(r, w)`
// gives row r's values, for r from 0 to rowCount - 1. No copy of every row is held meanwhile.
void saveDataSetFile(const QString &path, const DataSetFileContent &layout, qsizetype rowCount,
                     const std::function<void(qsizetype row, DataSetFileRowWriter &writer)> &writeRow);
DataSetFileContent loadDataSetFile(const QString &path);

// The same on a byte buffer. encode throws DatabaseError when the content is inconsistent
// (a value of the wrong kind, an index naming a missing field, ...), decode when the bytes are
// not a whole, undamaged dataset file of a version this program reads.
QByteArray encodeDataSetFile(const DataSetFileContent &content);
DataSetFileContent decodeDataSetFile(const QByteArray &bytes);

} // namespace prodmaster::access
