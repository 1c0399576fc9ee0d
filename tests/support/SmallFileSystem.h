#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs (64 KiB) mounted on a new folder, seen by this thread only (a mount namespace
// of its own), for a disk that really fills. Needs the right to mount (root in most
// containers); isValid() is false otherwise and the caller skips.
class SmallFileSystem
{
public:
    SmallFileSystem()
    {
        static const bool privateNamespace = ::unshare(CLONE_NEWNS) == 0
                                          && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!privateNamespace)
            return;
        QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/prodmaster-small-XXXXXX"));
        if (!::mkdtemp(folder.data()))
            return;
        m_folder = QFile::decodeName(folder);
        m_mounted = ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        if (!m_folder.isEmpty())
            QDir().rmdir(m_folder);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isValid() const { return m_mounted; }
    QString path() const { return m_folder; }

    // Takes every free byte with a filler file, so that the next write fails with ENOSPC.
    bool fill() const
    {
        const int fd = ::open(QFile::encodeName(m_folder + QStringLiteral("/filler")).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(512, 'x');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        while (::write(fd, block.constData(), 1) > 0) {
        }
        ::close(fd);
        return true;
    }

private:
    QString m_folder;
    bool m_mounted = false;
};
