#include "UploadStore.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString PuzzleFolder = QStringLiteral("puzzle");
const QString RecordFile = QStringLiteral("record.ini");
// Made once the receiver holds its staging folder's lock: a folder without it may be one whose
// receiver has just made it and not yet locked it.
const QString ClaimFile = QStringLiteral("claimed");

#ifdef PICTAVIA_FAULT_INJECTION
// Test builds only: the data folder's file "fault-at" names one step of publishing, as
// "fail:STEP" (the step fails) or "kill:STEP" (the receiver dies there, as if killed).
bool faultAt(const QString &data, const char *step)
{
    QFile file(data + QStringLiteral("/fault-at"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray fault = file.readAll().trimmed();
    if (fault == QByteArray("kill:") + step)
        std::_Exit(137);
    return fault == QByteArray("fail:") + step;
}
#else
constexpr bool faultAt(const QString &, const char *)
{
    return false;
}
#endif

// A lock on a staging folder for as long as the object lives; the system lets it go when the
// process dies, which is how a sweep tells a folder whose receiver is gone.
class FolderLock
{
public:
    FolderLock(const QString &folder, bool wait)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString newId()
{
    quint64 bits = QRandomGenerator::system()->generate64();
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::NewOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A record value on one line: the checks allow no line breaks, this keeps it so regardless.
QByteArray oneLine(QByteArray value)
{
    return value.replace('\n', ' ').replace('\r', ' ');
}

}

UploadStore::UploadStore(const QString &dataFolder)
    : m_data(QDir::cleanPath(dataFolder))
{ }

QString UploadStore::documentRoot() const
{
    return m_data + QStringLiteral("/www");
}

QString UploadStore::pagePath(const QString &id)
{
    return QStringLiteral("/p/%1/puzzle.htm").arg(id);
}

QByteArray UploadStore::recordText(const CheckedUpload &upload, const Origin &origin)
{
    return "[puzzle]\nmaker=" + upload.makerKey.toLatin1() + "\ntags=" + oneLine(upload.tags)
        + "\npictid=" + upload.pictureId + "\nsize=" + upload.size
        + "\naddcat=" + (upload.addCatalog ? "1" : "0") + "\nadult=" + (upload.adult ? "1" : "0")
        + "\ntime=" + origin.time.toUTC().toString(Qt::ISODate).toLatin1()
        + "\naddress=" + oneLine(origin.address) + "\n";
}

bool UploadStore::sync(const QString &path)
{
    // A folder is synced through a descriptor of its own, so that the names in it last too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool UploadStore::move(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString UploadStore::store(const CheckedUpload &upload, const Origin &origin, QString *error)
{
    const QString staging = m_data + QStringLiteral("/staging");
    const QString published = documentRoot() + QStringLiteral("/p");
    const QString meta = m_data + QStringLiteral("/meta");
    if (!QDir().mkpath(staging) || !QDir().mkpath(published) || !QDir().mkpath(meta)) {
        *error = QStringLiteral("the site's folders cannot be made");
        return {};
    }
    sweep(origin.time.isValid() ? origin.time : QDateTime::currentDateTimeUtc());

    // A fresh id whose staging folder nobody else holds.
    QString id;
    for (int attempt = 0; attempt < 8 && id.isEmpty(); ++attempt) {
        const QString candidate = newId();
        if (!QFileInfo::exists(published + '/' + candidate) && QDir(staging).mkdir(candidate))
            id = candidate;
    }
    if (id.isEmpty()) {
        *error = QStringLiteral("no staging folder");
        return {};
    }

    QDir work(staging + '/' + id);
    const FolderLock lock(work.path(), true);
    if (!lock.held() || !writeWhole(work.filePath(ClaimFile), {})) {
        work.removeRecursively();
        *error = QStringLiteral("no staging folder");
        return {};
    }
    if (!stage(work.path(), upload, origin, error) || !publish(id, error)) {
        work.removeRecursively();
        return {};
    }
    work.removeRecursively();
    return id;
}

bool UploadStore::stage(const QString &folder, const CheckedUpload &upload, const Origin &origin,
                        QString *error)
{
    const QString puzzle = folder + '/' + PuzzleFolder;
    if (!QDir().mkdir(puzzle)) {
        *error = QStringLiteral("no staging folder");
        return false;
    }
    for (const CheckedUpload::File &file : upload.files) {
        const QString path = puzzle + '/' + file.name;
        if (!writeWhole(path, file.bytes) || !sync(path)) {
            *error = QStringLiteral("cannot write %1").arg(file.name);
            return false;
        }
    }
    const QString record = folder + '/' + RecordFile;
    if (!writeWhole(record, recordText(upload, origin)) || !sync(record)) {
        *error = QStringLiteral("cannot write the record");
        return false;
    }
    if (!sync(puzzle) || !sync(folder)) {
        *error = QStringLiteral("cannot write the staging folder");
        return false;
    }
    return true;
}

bool UploadStore::publish(const QString &id, QString *error)
{
    const QString staged = m_data + QStringLiteral("/staging/") + id;
    const QString published = documentRoot() + QStringLiteral("/p");
    const QString target = published + '/' + id;
    // Both renames happen before the catalogue commits: nothing that can fail comes after it.
    QString reason = QStringLiteral("cannot publish");
    const auto rename = [&] {
        if (!move(staged + '/' + PuzzleFolder, target) || !sync(published)
            || faultAt(m_data, "after-puzzle"))
            return false;
        if (!publishRecord(id)) {
            reason = QStringLiteral("cannot keep the record");
            return false;
        }
        return !faultAt(m_data, "after-record");
    };
    if (m_publishStep ? !m_publishStep(id, rename, &reason) : !rename()) {
        // Published, but what had to go with it failed: off the site again.
        unpublish(id);
        *error = reason;
        return false;
    }
    faultAt(m_data, "after-commit");
    return true;
}

void UploadStore::unpublish(const QString &id)
{
    const QString staged = m_data + QStringLiteral("/staging/") + id;
    const QString record = m_data + QStringLiteral("/meta/") + id + QStringLiteral(".ini");
    const QString target = documentRoot() + QStringLiteral("/p/") + id;
    // The record first: a record never names a puzzle that is gone.
    if (QFileInfo::exists(record) && !move(record, staged + '/' + RecordFile))
        QFile::remove(record);
    if (QFileInfo::exists(target) && !move(target, staged + '/' + PuzzleFolder))
        QDir(target).removeRecursively();
}

bool UploadStore::publishRecord(const QString &id)
{
    const QString meta = m_data + QStringLiteral("/meta");
    if (faultAt(m_data, "record"))
        return false;
    return move(m_data + QStringLiteral("/staging/") + id + '/' + RecordFile,
                meta + '/' + id + QStringLiteral(".ini"))
        && sync(meta);
}

void UploadStore::sweep(const QDateTime &now)
{
    const QDir staging(m_data + QStringLiteral("/staging"));
    const QDateTime limit = now.addSecs(-StaleAfterSeconds);
    const QFileInfoList folders = staging.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        // Held for as long as this sweep decides, so that no other sweep finishes it at once.
        const FolderLock lock(folder.filePath(), false);
        if (!lock.held() || !abandoned(folder, limit))
            continue;
        const QString id = folder.fileName();
        const bool published = QFileInfo::exists(documentRoot() + QStringLiteral("/p/") + id);
        if (published && QFileInfo::exists(folder.filePath() + '/' + RecordFile))
            publishRecord(id);
        const bool recorded
            = QFileInfo::exists(m_data + QStringLiteral("/meta/") + id + QStringLiteral(".ini"));
        if (published && recorded && m_recoverStep)
            m_recoverStep(id);
        QDir(folder.filePath()).removeRecursively();
    }
}

bool UploadStore::abandoned(const QFileInfo &folder, const QDateTime &limit) const
{
    // Without the claim, from a receiver that has made the folder and not yet locked it, or from
    // an earlier version that took no lock: left until it is old.
    return QFileInfo::exists(folder.filePath() + '/' + ClaimFile) || folder.lastModified() <= limit;
}
