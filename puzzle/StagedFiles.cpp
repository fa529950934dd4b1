#include "StagedFiles.h"

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>

namespace {

// How long a run waits for another run in the same folder, asking in between whether to give up.
constexpr int ClaimWaitMs = 10'000;
constexpr int ClaimSliceMs = 50;

std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

StagedFiles::StagedFiles(const QString &folder)
    : m_folder(folder)
{ }

StagedFiles::~StagedFiles()
{
    for (const QString &name : std::as_const(m_names))
        QFile::remove(m_folder + QLatin1String(Prefix) + name);
}

bool StagedFiles::claim(const std::function<bool()> &stop)
{
    m_lock = std::make_unique<QLockFile>(m_folder + QLatin1String(LockName));
    // Only a lock whose process has ended is stale, however long a run takes.
    m_lock->setStaleLockTime(0);
    bool locked = m_lock->tryLock(0);
    for (int waited = 0;
         !locked && m_lock->error() == QLockFile::LockFailedError && waited < ClaimWaitMs;
         waited += ClaimSliceMs) {
        if (stop && stop()) {
            m_stopped = true;
            m_error = QStringLiteral("stopped waiting for %1").arg(m_folder);
            m_lock.reset();
            return false;
        }
        locked = m_lock->tryLock(ClaimSliceMs);
    }
    if (!locked) {
        m_busy = m_lock->error() == QLockFile::LockFailedError;
        m_error = m_lock->error() == QLockFile::LockFailedError
            ? QStringLiteral("another run is writing into %1").arg(m_folder)
            : QStringLiteral("cannot write into %1").arg(m_folder);
        m_lock.reset();
        return false;
    }
    const QStringList left = QDir(m_folder).entryList({ QLatin1String(Prefix) + QLatin1Char('*') },
                                                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : left)
        QFile::remove(m_folder + name);
    return true;
}

QString StagedFiles::stage(const QString &name)
{
    m_names << name;
    return m_folder + QLatin1String(Prefix) + name;
}

bool StagedFiles::commit()
{
    // A folder in the way is what stops a file being replaced; one listing
    // of the folders here is cheaper than a look at each name.
    const QStringList folders
        = QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : std::as_const(m_names)) {
        if (folders.contains(name)) {
            m_error = QStringLiteral("cannot write %1").arg(m_folder + name);
            return false;
        }
    }
    while (!m_names.isEmpty()) {
        const QString name = m_names.first();
        std::error_code failure;
        std::filesystem::rename(nativePath(m_folder + QLatin1String(Prefix) + name),
                                nativePath(m_folder + name), failure);
        if (failure) {
            m_error = QStringLiteral("cannot write %1").arg(m_folder + name);
            return false;
        }
        m_names.removeFirst();
    }
    return true;
}
