// bench_loadfile [ROWS [FIELDS]]
//
// Time and memory of ClientDataSet::loadFromFile on a wide file of nulls (60,000 rows of 1,000
// fields by default), the case where a value-by-value load costs most beside the file's size.
// Prints the file size, the load time and the growth of the peak resident memory.

#include "access/ClientDataSet.h"
#include "access/DatabaseError.h"
#include "access/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace prodmaster::access;

namespace {

template<typename T> void put(QByteArray &b, T v)
{
    v = qToLittleEndian(v);
    b.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Written from DATASET_FILE_FORMAT.txt, so that making the file costs no dataset.
QByteArray wideNullFile(int rows, int fields)
{
    QByteArray b("\x89PMD\r\n\x1a\n", 8);
    put<quint16>(b, 1);
    put<quint16>(b, 0);
    put<quint64>(b, 0);
    put<quint32>(b, quint32(fields));
    for (int i = 0; i < fields; ++i) {
        const QByteArray name = "F" + QByteArray::number(i);
        put<quint32>(b, quint32(name.size()));
        b.append(name);
        b.append(char(2)); // Integer
        put<quint32>(b, 0);
    }
    put<quint32>(b, 0); // no index
    put<quint32>(b, quint32(rows));
    QByteArray nulls((fields + 7) / 8, char(0xFF));
    if (fields % 8)
        nulls[nulls.size() - 1] = char((1 << (fields % 8)) - 1);
    b.reserve(b.size() + qsizetype(rows) * nulls.size() + 4);
    for (int r = 0; r < rows; ++r)
        b.append(nulls);
    put<quint32>(b, 0); // the checksum, filled in by the seal
    testsupport::sealDataSetFile(b);
    return b;
}

// Peak resident memory of this process (VmHWM) in bytes.
qint64 peakBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 60000;
    const int fields = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.cds"));
    {
        const QByteArray bytes = wideNullFile(rows, fields);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }
    const qint64 fileSize = QFile(path).size();
    const qint64 before = peakBytes();
    const auto start = std::chrono::steady_clock::now();
    ClientDataSet d;
    try {
        d.loadFromFile(path);
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const qint64 growth = peakBytes() - before;
    std::printf("load %d rows x %d null fields: file %.1f MB, %.3f s, peak memory +%.1f MB (%.1f x the file), %d rows\n",
                rows, fields, fileSize / 1e6, seconds, growth / 1e6, double(growth) / fileSize, d.recordCount());
    return 0;
}
