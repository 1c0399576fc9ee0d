#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The file a client dataset is saved to and loaded from (the catalogue print's hand-off file,
// read by the preview library through this same code). The byte layout and the checks a reader
// makes are described in DATASET_FILE_FORMAT.txt next to this file.

enum class FileFieldKind : quint8 { Text = 1, Integer = 2, Float = 3 };

struct DataSetFileField
{
    QString name;
    FileFieldKind kind = FileFieldKind::Text;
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

// Both throw DatabaseError with a Traditional Chinese message that names the file. A save that
// fails leaves an existing file at `path` as it was.
void saveDataSetFile(const QString &path, const DataSetFileContent &content);
DataSetFileContent loadDataSetFile(const QString &path);

// The same on a byte buffer. encode throws DatabaseError when the content is inconsistent
// (a value of the wrong kind, an index naming a missing field, ...), decode when the bytes are
// not a whole, undamaged dataset file of a version this program reads.
QByteArray encodeDataSetFile(const DataSetFileContent &content);
DataSetFileContent decodeDataSetFile(const QByteArray &bytes);
