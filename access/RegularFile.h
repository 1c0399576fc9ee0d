#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace prodmaster::access {

// How large a file of each kind may be before a reader refuses it: far beyond any real one,
// and small enough that a wrong file (a disk image, a log) cannot eat the memory.
namespace fileLimit {
inline constexpr qint64 settings = qint64(1) << 20;       // INI files
inline constexpr qint64 reportTemplate = qint64(1) << 20; // rtm/*.rtm
inline constexpr qint64 dataSet = qint64(256) << 20;      // temp.cds: 101,000 catalogue rows take 18 MB
inline constexpr qint64 sheet = qint64(256) << 20;        // .xlsx/.csv: 100,000 products of 106 fields take 60 MB
} // namespace fileLimit

// A file opened for reading only when it is a regular file: a FIFO, a device (/dev/zero), a
// socket or a folder is refused before anything blocks on it or reads it without end. The
// checks are made on the descriptor of a non-blocking open, so a name swapped between the check
// and the open changes nothing. Every error is a DatabaseError that names the file:
// "無法讀取<what>「path」：<reason>".
class RegularFile
{
public:
    // Throws when the file is missing too.
    RegularFile(const QString &path, qint64 limit, const QString &what);
    // The file, or nothing when there is no file at `path` (a dangling link counts as none).
    static std::optional<RegularFile> openIfExists(const QString &path, qint64 limit, const QString &what);
    ~RegularFile();
    RegularFile(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    RegularFile &operator=(RegularFile &&) = delete;

    qint64 size() const { return m_size; }
    // The permission bits of the file opened (of a link's target).
    int permissions() const { return m_mode & 07777; }

    // Up to `max` bytes from where the last read stopped.
    QByteArray read(qint64 max);
    // The same into `into`: how many bytes were read (0 at the end of the file).
    qint64 read(char *into, qint64 max);
    // The rest of the file; throws when the file has grown past the limit meanwhile.
    QByteArray readAll();

    // Reads from the start again.
    void rewind();
    // The open descriptor, for a reader that needs to seek (a zip archive); stays owned here.
    int handle() const { return m_fd; }
    // Bytes read so far since the open or the last rewind().
    qint64 position() const { return m_read; }

    [[noreturn]] void fail(const QString &reason) const;

private:
    RegularFile() = default;
    bool open(const QString &path, qint64 limit, const QString &what, bool missingIsError);

    int m_fd = -1;
    QString m_path;
    QString m_what;
    qint64 m_limit = 0;
    qint64 m_size = 0;
    qint64 m_read = 0;
    int m_mode = 0;
};

// The whole of a regular file, or nothing when there is no file (see RegularFile).
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit, const QString &what);

// Replaces the file at `path` (a link's target, when `path` is a symbolic link) with `bytes`,
// or leaves it exactly as it was. The new content goes to a file beside it; every write(), the
// fsync and the close are checked and the written size compared before it is renamed over the
// old one (QSaveFile::commit() was seen returning true after the disk had filled). Keeps the
// old file's permissions; makes the folder when missing. Throws DatabaseError:
// "無法寫入<what>「path」：<reason>。原來的檔案保留未動。"
void writeFileReplacing(const QString &path, const QByteArray &bytes, const QString &what);

// The system's error number as a short Traditional Chinese sentence.
QString systemErrorText(int error);

} // namespace prodmaster::access
