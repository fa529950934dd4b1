/*
 * Each object holds at most one slot through an open descriptor whose flock is the slot, so
 * closing it frees the slot. A move hands the descriptor over and leaves the source holding none.
 * take tries each slot file once without blocking and keeps the first one it locks.
 */
#include "UploadSlots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

UploadSlots::~UploadSlots()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UploadSlots::UploadSlots(UploadSlots &&other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

UploadSlots &UploadSlots::operator=(UploadSlots &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

UploadSlots UploadSlots::take(const QString &folder, int count)
{
    UploadSlots taken;
    if (count < 1 || !QDir().mkpath(folder))
        return taken;
    // Starting at a slot that depends on the process spreads receivers over the files.
    const int first = int(::getpid() % count);
    for (int i = 0; i < count; ++i) {
        const QString path
            = QDir(folder).filePath(QStringLiteral("slot-%1").arg((first + i) % count));
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            taken.m_fd = fd;
            return taken;
        }
        ::close(fd);
    }
    return taken;
}
