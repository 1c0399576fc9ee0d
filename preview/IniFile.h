#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace prodmaster::preview {

// A small INI reader and writer that touches only the key it is given: every other line of
// the file (sections, keys, comments, blank lines, line ends) stays byte for byte, which
// QSettings does not promise. Text is UTF-8; section and key names compare case-insensitively.

// Sets section/key to value: replaces the key's line when the section has one, else adds it
// at the end of the section, or adds the section at the end of the file. The file is replaced
// in one step (a failed write leaves it as it was). Throws DatabaseError naming the file.
void writeIniValue(const QString &path, const QString &section, const QString &key, const QString &value);
// The keys set one after the other as writeIniValue does, in this order, with the file read
// and replaced once: the same result without a partly updated file in between.
void writeIniValues(const QString &path, const QString &section, const QList<std::pair<QString, QString>> &values);

// The value of section/key (surrounding blanks and one pair of double quotes removed), or a
// null QString when the file, the section or the key is missing.
QString readIniValue(const QString &path, const QString &section, const QString &key);

} // namespace prodmaster::preview
