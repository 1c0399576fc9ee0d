#pragma once

#include "sheet/Cell.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Files for the spreadsheet suites: Python's openpyxl as the independent reader and writer
// of .xlsx files, and the rows of a file as one text to compare.

// A file's bytes ("<missing>" when it cannot be read); a file written whole (false otherwise).
QByteArray bytesOf(const QString &path);
bool writeBytes(const QString &path, const QByteArray &bytes);

// Runs the script `name` of tests/ ("sheet/dump_openpyxl.py") with /usr/bin/python3 (arguments after it); its standard
// output, or "<python failed: ...>" with its error output.
QByteArray runPython(const QString &name, const QStringList &arguments = {});

// Every row of the file through the program's reader, one line a row: cells separated by
// " | ", a number as "n:<value>", an empty cell as "", a row prefixed by its number ("3: ").
QString readRows(const QString &path);
QString rowsText(int rowNumber, const QVector<prodmaster::sheet::Cell> &row);
