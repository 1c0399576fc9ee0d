#pragma once

#include <QByteArray>
#include <QString>

// What the tests reach of the access layer's internals, and nothing else uses.
namespace prodmaster::access::testsupport {

// The check made of the embedded engine's private lock folder: makes `dir` (mode 0700) or
// checks the one there. Returns why it may not be used, or an empty string.
QString checkPrivateDirectory(const QByteArray &dir);

// Plays another process whose embedded engine keeps its lock files in `lockFolder` and has the
// database file `path` open: returns the descriptor that holds its mark (-1 on failure).
int markAsOpenedWith(const QByteArray &path, const QByteArray &lockFolder);
void releaseMark(int descriptor);

// Makes a dataset file written by hand (a fuzz input, a benchmark's file) pass the length and
// checksum checks: sets the header's file length and the checksum in the last four bytes.
// Files shorter than a header and a checksum stay as they are.
void sealDataSetFile(QByteArray &bytes);

// How many bytes a dataset file is read at a time (0: as the program reads it), so that a test
// makes every value cross from one window to the next.
void setDataSetFileWindow(qsizetype bytes);

} // namespace prodmaster::access::testsupport
