#pragma once

#include <QByteArray>
#include <QString>

namespace prodmaster::access {

// A file written in parts that replaces the file at `path` only at commit(): until then the
// parts go to a new file beside it (same folder, so the rename is atomic), which is removed
// when the object goes without a commit (an error, a cancel). Every write(), the fsync and the
// close are checked and the written size compared before the rename, so a full disk never
// leaves a cut file reported as written. Keeps the old file's permissions; a symbolic link
// stays a link to the file it names. Errors are DatabaseError:
// "無法寫入<what>「path」：<reason>原來的檔案保留未動。" (or "檔案沒有建立。").
class ReplacingFile
{
public:
    ReplacingFile(const QString &path, const QString &what);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void write(const QByteArray &bytes);
    void write(const char *data, qsizetype size);
    // The new file's path, for a library that writes the file by name itself. Once asked for,
    // commit() no longer compares the size (the library's own checks and the caller's say
    // whether the file is whole), but still syncs it before the rename.
    QString temporaryPath();
    qint64 written() const { return m_written; }

    // Syncs, checks and closes the new file (the slow part of a commit; may run on another
    // thread than the one that made the object, never on two at once).
    void finish();
    // Puts the new file in place of the old one (after finish(), which it calls when needed).
    void commit();

    const QString &path() const { return m_path; }

    // Gives the new file up and throws the error above with `reason` (a sentence).
    [[noreturn]] void fail(const QString &reason);

private:
    void discard();

    QString m_path;
    QString m_what;
    QByteArray m_targetName;
    QByteArray m_tempName;
    bool m_existed = false;
    bool m_external = false;
    bool m_done = false;
    bool m_finished = false;
    int m_fd = -1;
    qint64 m_written = 0;
};

} // namespace prodmaster::access
