#include "UploadStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

const QString PuzzleFolder = QStringLiteral("puzzle");
const QString RecordFile = QStringLiteral("record.ini");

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
    const auto rename = [&] { return move(staged + '/' + PuzzleFolder, target) && sync(published); };
    QString reason = QStringLiteral("cannot publish");
    if (m_publishStep ? !m_publishStep(id, rename, &reason) : !rename()) {
        // Published, but what had to go with it failed: off the site again, in one rename.
        if (QFileInfo::exists(target) && !move(target, staged + '/' + PuzzleFolder))
            QDir(target).removeRecursively();
        *error = reason;
        return false;
    }
    // The puzzle is out; a failure from here on leaves its record for the sweep to move.
    if (!publishRecord(id)) {
        *error = QStringLiteral("cannot keep the record");
        QDir(published + '/' + id).removeRecursively();
        return false;
    }
    return true;
}

bool UploadStore::publishRecord(const QString &id)
{
    const QString meta = m_data + QStringLiteral("/meta");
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
        // A running upload touches its folder or the puzzle folder in it.
        const QFileInfo puzzle(folder.filePath() + '/' + PuzzleFolder);
        if (folder.lastModified() > limit || (puzzle.exists() && puzzle.lastModified() > limit))
            continue;
        const QString id = folder.fileName();
        const bool published = QFileInfo::exists(documentRoot() + QStringLiteral("/p/") + id);
        if (published && QFileInfo::exists(folder.filePath() + '/' + RecordFile))
            publishRecord(id);
        QDir(folder.filePath()).removeRecursively();
    }
}
