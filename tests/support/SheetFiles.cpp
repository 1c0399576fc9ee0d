/*
 * Reduces files, script runs and sheet rows to plain bytes or text, so that a suite can check each
 * with a single comparison; readRows takes rows one at a time from the reader and has rowsText
 * format them.
 */
#include "support/SheetFiles.h"

#include "sheet/RowReader.h"

#include <QFile>
#include <QProcess>

using namespace prodmaster::sheet;

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure too, not just a failed open.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray runPython(const QString &name, const QStringList &arguments)
{
    QProcess python;
    const QString file = QStringLiteral(PRODMASTER_SOURCE_DIR "/tests/") + name;
    // Debian's own Python, which python3-openpyxl installs into (not one that PATH may find first).
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{file} + arguments);
    // Also true when Python never started or is still running after two minutes; the exit code
    // means something only after a normal exit, hence the order.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return "<python failed: " + python.readAllStandardError() + ">";
    return python.readAllStandardOutput();
}

QString rowsText(int rowNumber, const QVector<Cell> &row)
{
    QStringList cells;
    // 17 significant digits keep any two different doubles apart: 0.1 gives
    // "n:0.10000000000000001".
    for (const Cell &cell : row)
        cells << (cell.kind == Cell::Kind::Number ? QStringLiteral("n:") + QString::number(cell.number, 'g', 17)
                                                  : cell.text);
    return QString::number(rowNumber) + QStringLiteral(": ") + cells.join(QStringLiteral(" | "));
}

QString readRows(const QString &path)
{
    const std::unique_ptr<RowReader> reader = RowReader::open(path);
    QStringList lines;
    QVector<Cell> row;
    while (reader->nextRow(row))
        lines << rowsText(reader->rowNumber(), row);
    return lines.join(u'\n');
}
